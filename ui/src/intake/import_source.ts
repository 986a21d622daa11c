// Files other than pictures become sources through the document importer: PDF files in the page, every other
// format in the document worker, which runs the same importer there.

import { runDocumentWorker } from "../document_worker";
import { importDocumentFile, type ImportResult } from "../importers";

export type { ImportResult } from "../importers";

export type FileImporter = (file: File, signal: AbortSignal) => Promise<ImportResult>;

export interface DocumentImporters {
  // A name ending in ".pdf" (any letter case).
  pdf: FileImporter;
  // Every other file.
  other: FileImporter;
}

export const DOCUMENT_IMPORTERS: DocumentImporters = {
  pdf: (file, signal) => importDocumentFile(file, { signal }),
  other: (file, signal) => runDocumentWorker({ operation: "import", file }, signal) as Promise<ImportResult>,
};

export function importSourceFile(file: File, signal: AbortSignal, importers: DocumentImporters = DOCUMENT_IMPORTERS): Promise<ImportResult> {
  return file.name.toLowerCase().endsWith(".pdf") ? importers.pdf(file, signal) : importers.other(file, signal);
}

export async function sha256HexOf(bytes: Uint8Array): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", bytes as Uint8Array<ArrayBuffer>);
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, "0")).join("");
}
