// What the document worker does with one message; kept apart from the worker's global scope so that it
// can be exercised directly.
import { DocumentError, setInterfaceLanguageSource, type Language } from "../documents/language";
import { setLanguage } from "../shell/language";
import { exportDocument } from "../export/export_document";
import { importDocumentFile } from "../importers/import_document";
import { exportTable } from "../xlsx_export";
import { DOCUMENT_WORKER_TEXTS as TEXTS, type DocumentWorkerReply } from "./protocol";

export interface WorkerAnswer {
  reply: DocumentWorkerReply;
  transfer: Transferable[];
}

type Operation = (message: Record<string, unknown>) => Promise<unknown>;

// Producers register their export operations here when their modules are part of the worker.
const OPERATIONS = new Map<string, Operation>([
  ["import", (message) => importDocumentFile(message.file as File)],
  ["document-export", (message) => exportDocument(message.document, message.format)],
  [
    "table-export",
    (message) =>
      exportTable(message.workbook, message.format, typeof message.sheetIndex === "number" ? { sheetIndex: message.sheetIndex } : {}),
  ],
]);

function workerLanguage(locale: unknown, browserLanguages: readonly string[]): Language {
  if (locale === "de" || locale === "en") return locale;
  for (const tag of browserLanguages) {
    const primary = tag.split(/[-_]/)[0]?.toLowerCase();
    if (primary === "de" || primary === "en") return primary;
  }
  return "en";
}

function transferOf(result: unknown): Transferable[] {
  if (typeof result !== "object" || result === null) return [];
  const bytes = (result as { bytes?: unknown }).bytes;
  if (bytes instanceof ArrayBuffer) return [bytes];
  if (ArrayBuffer.isView(bytes) && bytes.buffer instanceof ArrayBuffer) return [bytes.buffer];
  return [];
}

export async function answerDocumentMessage(
  data: unknown,
  browserLanguages: readonly string[] = globalThis.navigator?.languages ?? [],
): Promise<WorkerAnswer> {
  const message = (typeof data === "object" && data !== null ? data : {}) as Record<string, unknown>;
  const language = workerLanguage(message.locale, browserLanguages);
  setInterfaceLanguageSource(() => language);
  // Texts picked through the interface's own language module follow the page too, not the browser.
  setLanguage(language);
  try {
    const operation = typeof message.operation === "string" ? OPERATIONS.get(message.operation) : undefined;
    if (!operation) throw new DocumentError(TEXTS.unsupported, language);
    const result = await operation(message);
    return { reply: { ok: true, result }, transfer: transferOf(result) };
  } catch (error) {
    const text = error instanceof Error && error.message.length > 0 ? error.message : TEXTS.failed[language];
    return { reply: { ok: false, message: text }, transfer: [] };
  }
}
