// The document module: records, inline Markdown, reading and writing Markdown, and editor JSON.
export * from "./canonical_inline";
export * from "./citations";
export * from "./context";
export * from "./create";
export * from "./editor_json";
export * from "./fit";
export * from "./formats";
export * from "./inline";
export * from "./language";
export * from "./latex";
export * from "./locale";
export * from "./markdown_in";
export * from "./markdown_out";
export * from "./model";
