// PDF sources: text import in the page and, loaded only when needed, local text recognition.
export const loadPdfImport = () => import("./import");
export const loadRecognition = () => import("./recognition");
export { OCR_LIMITS } from "./limits";
export type { OcrPageResult } from "./recognition";
export type { PdfImport, PdfText } from "./import";
