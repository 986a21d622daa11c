// The request pipeline: running a request to a chat reply or a file, saving and exporting its result, and its views.
export * from "./pipeline";
export * from "./produce";
export * from "./save";
export * from "./task";
export * from "./texts";
export { ConflictDialog, SaveActions, offeredFormats } from "./SaveActions";
export { usePipelineState } from "./use_pipeline";
