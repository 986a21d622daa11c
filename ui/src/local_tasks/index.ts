// Request classification and the tasks done without a model: merging PDFs and converting sources.
export * from "./types";
export { classifyRequest, defaultTargetFormat, detectTargetFormat } from "./classify";
export { suggestionsFor, type Suggestion } from "./suggestions";
export { cloudBrief, cutRequestText } from "./cloud_brief";
export { mergePdfs, localAbortError, PDF_MIME, type LocalFile } from "./merge";
export {
  CONVERTED_SHEET_ROWS,
  convertSources,
  nameWithoutExtension,
  sourceDocument,
  workbookBlocks,
  type ConversionOptions,
  type ConversionResult,
  type TableExporter,
} from "./convert";
