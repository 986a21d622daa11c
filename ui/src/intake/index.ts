// Adding material as sources.
export * from "./browser_capture";
export * from "./clean";
export * from "./drop";
export * from "./import_source";
export * from "./intake";
export * from "./pictures";
export * from "./queue";
export * from "./texts";
