// Files other than pictures become sources through the document importer: PDF files in the page, every other
// format in the document worker. Both importers plug in here (`installDocumentImporters`); until they are
// installed, plain text and Markdown files are read by the small reader below and every other format is
// refused with the importer's list of supported formats.

import type { ContextItem, TavikDocument, Workbook } from "../documents";
import { pickText } from "../shell/language";
import { IntakeError, INTAKE_TEXTS } from "./texts";

export interface ImportResult {
  context: ContextItem;
  warnings: string[];
  document?: TavikDocument;
  table?: Workbook;
  pdfBytes?: Uint8Array;
  scanPages?: number[];
}

export type FileImporter = (file: File, signal: AbortSignal) => Promise<ImportResult>;

export interface DocumentImporters {
  // A name ending in ".pdf" (any letter case).
  pdf: FileImporter;
  // Every other file (the document worker's operation "import").
  other: FileImporter;
}

const refuse: FileImporter = () => Promise.reject(new IntakeError(INTAKE_TEXTS.unsupportedFormat));

let installed: DocumentImporters = { pdf: refuse, other: (file, signal) => readTextFile(file, signal) };

export function installDocumentImporters(importers: Partial<DocumentImporters>): void {
  installed = { ...installed, ...importers };
}

export function importSourceFile(file: File, signal: AbortSignal, importers: DocumentImporters = installed): Promise<ImportResult> {
  return file.name.toLowerCase().endsWith(".pdf") ? importers.pdf(file, signal) : importers.other(file, signal);
}

export async function sha256HexOf(bytes: Uint8Array): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", bytes as Uint8Array<ArrayBuffer>);
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, "0")).join("");
}

const BINARY = /[\u0000-\u0008\u000b\u000e-\u001f]/;
const MAX_TEXT_FILE_CHARACTERS = 200_000;

// Plain text and Markdown in UTF-8 as a text source, until the document importer takes over.
async function readTextFile(file: File, signal: AbortSignal): Promise<ImportResult> {
  signal.throwIfAborted();
  const extension = file.name.includes(".") ? file.name.slice(file.name.lastIndexOf(".") + 1).toLowerCase() : "";
  if (extension !== "txt" && extension !== "md") throw new IntakeError(INTAKE_TEXTS.unsupportedFormat);
  const bytes = new Uint8Array(await file.arrayBuffer());
  signal.throwIfAborted();
  let text: string;
  try {
    text = new TextDecoder("utf-8", { fatal: true, ignoreBOM: false }).decode(bytes);
  } catch {
    throw new IntakeError(INTAKE_TEXTS.textFileInvalid);
  }
  if (BINARY.test(text) || text.length > MAX_TEXT_FILE_CHARACTERS) throw new IntakeError(INTAKE_TEXTS.textFileInvalid);
  text = text.replace(/\r\n?/g, "\n");
  return {
    context: {
      id: crypto.randomUUID(),
      kind: "text",
      name: file.name,
      capturedAt: new Date().toISOString(),
      hash: await sha256HexOf(bytes),
      scope: pickText(extension === "md" ? INTAKE_TEXTS.markdownScope : INTAKE_TEXTS.textFileScope),
      text,
      selected: true,
      operations: ["preview", "extract", "ask", "export"],
    },
    warnings: [],
  };
}
