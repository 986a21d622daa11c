// Reading files into sources.
export { checkReportedType, importDocumentFile, setPdfReader, textParagraphs } from "./import_document";
export type { ImportExtension, ImportFile, ImportOptions, ImportResult, PdfReader } from "./import_document";
export { IMPORT_LIMITS } from "./limits";
export { IMPORT_TEXTS } from "./texts";
export { decodeTextFile } from "./text_file";
export { csvCellValue, parseCsv } from "./csv";
export { tableScope, workbookText } from "./workbook_text";
