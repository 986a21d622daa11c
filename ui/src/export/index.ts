// Producing files from documents: the export dispatch, the Markdown file and the names of produced files.
export * from "./export_document";
export * from "./markdown";
export * from "./names";
export * from "./types";
