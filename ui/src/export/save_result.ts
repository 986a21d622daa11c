// Saving a result from the result view in another format: the document worker produces the file, which is
// saved through the save dialog under the result's file name.
import { runDocumentWorker } from "../document_worker/client";
import { DOCUMENT_WORKER_TEXTS } from "../document_worker/protocol";
import { DocumentError, type TwoLanguageText } from "../documents/language";
import type { TavikDocument } from "../documents/model";
import { saveExportFile } from "../shell/command_client";
import { resultFileName } from "./names";
import type { DocumentFormat, ExportResult } from "./types";

export const SAVE_RESULT_TEXTS = {
  saveMarkdown: { de: "Als Markdown speichern", en: "Save as Markdown" },
  saved: { de: "Gespeichert: {name}", en: "Saved: {name}" },
} satisfies Record<string, TwoLanguageText>;

export interface SaveResultServices {
  produce(document: TavikDocument, format: DocumentFormat): Promise<unknown>;
  save(name: string, bytes: Uint8Array, mime: string, expectedOrigin: string | null): Promise<string | null>;
}

const DEFAULT_SERVICES: SaveResultServices = {
  produce: (document, format) => runDocumentWorker({ operation: "document-export", document, format }),
  save: (name, bytes, mime, expectedOrigin) => saveExportFile(name, bytes, mime, expectedOrigin),
};

function isExportResult(value: unknown): value is ExportResult {
  if (typeof value !== "object" || value === null) return false;
  const result = value as Partial<ExportResult>;
  return result.bytes instanceof Uint8Array && typeof result.mime === "string";
}

export interface SavedResult {
  name: string;
  warnings: string[];
}

/**
 * Produces the document in the format and saves it under its result name; null when the user cancelled the
 * save dialog. The origin token of an imported original lets the save check that it is not overwritten.
 */
export async function saveResultAs(
  document: TavikDocument,
  format: DocumentFormat,
  expectedOrigin: string | null = null,
  services: SaveResultServices = DEFAULT_SERVICES,
): Promise<SavedResult | null> {
  const produced = await services.produce(document, format);
  if (!isExportResult(produced)) throw new DocumentError(DOCUMENT_WORKER_TEXTS.invalidReply);
  const name = resultFileName(document.title, format);
  const saved = await services.save(name, produced.bytes, produced.mime, expectedOrigin);
  if (saved === null) return null;
  return { name, warnings: produced.warnings ?? [] };
}
