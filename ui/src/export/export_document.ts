// The document export of the document worker: checks the document, names the file and hands it to the
// producer of the requested format. Producers are loaded on first use, so a format's libraries stay in a
// chunk of their own.
import { DocumentError, interfaceLanguage } from "../documents/language";
import { DOCUMENT_MESSAGES, TavikDocumentSchema } from "../documents/model";
import { produceMarkdown } from "./markdown";
import { exportFileName } from "./names";
import { EXPORT_MIME_TYPES, type DocumentFormat, type DocumentProducer, type ExportResult } from "./types";

export const EXPORT_TEXTS = {
  unsupportedFormat: {
    de: "Dieses Dokumentformat wird nicht unterstützt.",
    en: "This document format is not supported.",
  },
  invalidDocument: {
    de: "Das Dokument ist unvollständig oder beschädigt und kann nicht gespeichert werden.",
    en: "The document is incomplete or damaged and can't be saved.",
  },
};

// One entry per format; "docx" and "pdf" join with their producers.
const PRODUCERS: Partial<Record<DocumentFormat, () => Promise<DocumentProducer>>> = {
  md: async () => produceMarkdown,
  docx: async () => (await import("../docx_export/produce")).produceDocx,
  pdf: () => import("../pdf_export/produce").then((module) => module.producePdf),
};

function isDocumentFormat(format: unknown): format is DocumentFormat {
  return typeof format === "string" && Object.hasOwn(EXPORT_MIME_TYPES, format);
}

/** Produces the document as a file of the format ("md", "docx" or "pdf"). */
export async function exportDocument(document: unknown, format: unknown): Promise<ExportResult> {
  const checked = TavikDocumentSchema.safeParse(document);
  if (!checked.success) {
    // Only the document's own checks explain themselves to the user; the schema library's reports are English
    // and name its internals.
    const language = interfaceLanguage();
    const own = new Set(Object.values(DOCUMENT_MESSAGES).map((text) => text[language]));
    const issue = checked.error.issues.find((candidate) => own.has(candidate.message));
    throw issue ? new Error(issue.message) : new DocumentError(EXPORT_TEXTS.invalidDocument, language);
  }
  const load = isDocumentFormat(format) ? PRODUCERS[format] : undefined;
  if (!isDocumentFormat(format) || load === undefined) {
    throw new DocumentError(EXPORT_TEXTS.unsupportedFormat, interfaceLanguage());
  }
  const name = exportFileName(checked.data.title, format);
  const produce = await load();
  const file = await produce(checked.data);
  const result: ExportResult = { name, bytes: file.bytes, mime: EXPORT_MIME_TYPES[format] };
  if (file.warnings !== undefined && file.warnings.length > 0) result.warnings = [...file.warnings];
  return result;
}
