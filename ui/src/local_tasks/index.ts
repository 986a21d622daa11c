// Request classification and the tasks done without a model: merging PDFs and converting sources.
export * from "./types";
export { classifyRequest, defaultTargetFormat, detectTargetFormat } from "./classify";
export { suggestionsFor, type Suggestion } from "./suggestions";
export { cloudBrief, cutRequestText } from "./cloud_brief";
