// The PDF branch of the file import: PDF files are read in the page (pdf.js runs its own worker), never in the
// document worker; the reader and pdf.js are loaded with the first PDF.

import { textIn } from "../documents/language";
import type { PdfReader } from "../importers/import_document";

export const readPdfFile: PdfReader = async (bytes, _title, options) => {
  const { importPdf } = await import("./import");
  const read = await importPdf(bytes, options.signal);
  return {
    kind: "pdf",
    scope: textIn(read.scope),
    text: read.text,
    operations: read.operations,
    warnings: read.warnings.map((warning) => textIn(warning)),
    pdfBytes: read.pdfBytes,
    scanPages: read.scanPages,
    pages: read.pages,
  };
};
