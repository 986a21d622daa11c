// The workspace record, its text form, its saving and its following of the other window.
export * from "./keeper";
export * from "./record";
export * from "./retention";
export * from "./save_queue";
export * from "./session_follow";
export { WORKSPACE_TEXTS } from "./texts";
