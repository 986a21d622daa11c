// Messages between the page and the document worker, and the texts of the worker client.
import type { TwoLanguageText } from "../documents/language";

export const DOCUMENT_WORKER_NAME = "tavik-local-document";
export const DOCUMENT_WORKER_MAX_RUNNING = 2;
export const DOCUMENT_WORKER_TIME_LIMIT_MS = 120_000;

export type DocumentWorkerRequest =
  | { operation: "import"; file: File }
  | { operation: "document-export"; document: unknown; format: "md" | "docx" | "pdf" }
  | { operation: "table-export"; workbook: unknown; format: "xlsx" | "csv"; sheetIndex?: number };

/** What the page posts: the request plus the page's interface language. */
export type DocumentWorkerMessage = DocumentWorkerRequest & { locale: "de" | "en" };

export type DocumentWorkerReply = { ok: true; result: unknown } | { ok: false; message: string };

export const DOCUMENT_WORKER_TEXTS = {
  busy: {
    de: "Tavik verarbeitet bereits zwei Dateien. Bitte den aktuellen Vorgang abwarten.",
    en: "Tavik is already processing two files. Please wait for the current operation to finish.",
  },
  unavailable: {
    de: "Die lokale Hintergrundverarbeitung ist in dieser Umgebung nicht verfügbar.",
    en: "Local background processing is not available in this environment.",
  },
  startFailed: {
    de: "Die lokale Hintergrundverarbeitung konnte nicht gestartet werden.",
    en: "Local background processing could not be started.",
  },
  timeLimit: {
    de: "Die lokale Dokumentverarbeitung hat das Zeitlimit überschritten. Der Vorgang wurde beendet; bitte einen kleineren Ausschnitt verwenden.",
    en: "Local document processing took longer than its time limit. The operation was stopped; please use a smaller excerpt.",
  },
  invalidReply: {
    de: "Die lokale Dokumentverarbeitung hat keine gültige Antwort geliefert.",
    en: "Local document processing returned an invalid response.",
  },
  failed: {
    de: "Die lokale Dokumentverarbeitung ist fehlgeschlagen.",
    en: "Local document processing failed.",
  },
  interrupted: {
    de: "Die lokale Dokumentverarbeitung wurde unterbrochen. Deine bisherigen Dokumente bleiben erhalten.",
    en: "Local document processing was interrupted. Your existing documents are kept.",
  },
  undeliverable: {
    de: "Das lokale Dokumentergebnis konnte nicht übertragen werden.",
    en: "The local document result could not be transferred.",
  },
  postFailed: {
    de: "Die Datei konnte nicht an die lokale Hintergrundverarbeitung übergeben werden.",
    en: "The file could not be handed over to local background processing.",
  },
  unsupported: {
    de: "Diese lokale Dokumentoperation wird nicht unterstützt.",
    en: "This local document operation is not supported.",
  },
} satisfies Record<string, TwoLanguageText>;

export function abortError(): DOMException {
  return new DOMException("Document operation aborted", "AbortError");
}
