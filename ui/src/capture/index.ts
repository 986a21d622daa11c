// Window capture in the web user interface.
export * from "./capture_source";
export { CaptureWindowButton } from "./CaptureWindowButton";
