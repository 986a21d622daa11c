// Turning one chosen or dropped file into a source: the checks every file passes, then the reader of its format.
import { ContextItemSchema, type ContextItem, type Workbook } from "../documents/context";
import { createDocument } from "../documents/create";
import { fitBlocks } from "../documents/fit";
import { dateTimeText, newUuid } from "../documents/formats";
import { escapeInline } from "../documents/inline";
import { DocumentError, textIn } from "../documents/language";
import { TavikDocumentSchema, type DocumentBlock, type TavikDocument } from "../documents/model";
import { parseCsv } from "./csv";
import { IMPORT_LIMITS } from "./limits";
import { decodeTextFile } from "./text_file";
import { IMPORT_TEXTS } from "./texts";
import { tableScope, workbookText } from "./workbook_text";

/** A browser file object, or anything with the same three members. */
export interface ImportFile {
  readonly name: string;
  readonly type: string;
  readonly size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export interface ImportOptions {
  signal?: AbortSignal;
}

export interface ImportResult {
  context: ContextItem;
  warnings: string[];
  document?: TavikDocument;
  table?: Workbook;
  pdfBytes?: Uint8Array;
  scanPages?: number[];
}

export type ImportExtension = "pdf" | "docx" | "txt" | "md" | "csv" | "xlsx";
const EXTENSIONS: readonly ImportExtension[] = ["pdf", "docx", "txt", "md", "csv", "xlsx"];

const REPORTED_TYPES: Readonly<Record<ImportExtension, readonly string[]>> = {
  pdf: ["application/pdf"],
  docx: ["application/vnd.openxmlformats-officedocument.wordprocessingml.document", "application/zip"],
  xlsx: ["application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "application/zip"],
  txt: ["text/plain"],
  md: ["text/plain", "text/markdown", "text/x-markdown"],
  csv: ["text/csv", "text/plain", "application/csv", "application/vnd.ms-excel"],
};

const READ_OPERATIONS: ContextItem["operations"] = ["preview", "extract", "ask", "export"];
const TABLE_OPERATIONS: ContextItem["operations"] = ["preview", "extract", "ask", "export", "calculate"];

/** Refuses a file whose reported type contradicts its extension; an unknown type is not checked. */
export function checkReportedType(extension: string, reported: string | undefined): void {
  const type = (reported ?? "").toLowerCase().split(";")[0]!.trim();
  if (type === "" || type === "application/octet-stream") return;
  const accepted = REPORTED_TYPES[extension as ImportExtension] ?? [];
  if (!accepted.includes(type)) throw new DocumentError(IMPORT_TEXTS.typeMismatch);
}

function aborted(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw signal.reason ?? new DOMException("Import aborted", "AbortError");
}

async function sha256Hex(bytes: Uint8Array<ArrayBuffer>): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  return Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
}

function titleOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot >= 0 ? name.slice(0, dot) : name;
}

/** The blocks of a plain text: one paragraph per stretch between blank lines. */
export function textParagraphs(text: string): DocumentBlock[] {
  const parts = text.replace(/\r\n?/g, "\n").split(/\n\s*\n/);
  const blocks: DocumentBlock[] = [];
  for (const part of parts) {
    const trimmed = part.trim();
    if (trimmed.length > 0) blocks.push({ type: "paragraph", text: escapeInline(trimmed) });
  }
  return fitBlocks(blocks);
}

interface FormatResult {
  kind: ContextItem["kind"];
  scope: string;
  text: string;
  operations: ContextItem["operations"];
  warnings: string[];
  document?: TavikDocument;
  table?: Workbook;
  pdfBytes?: Uint8Array;
  scanPages?: number[];
  pages?: ContextItem["pages"];
}

/** Reads PDF files in the page; set by the PDF reader when it is part of the bundle. */
export type PdfReader = (bytes: Uint8Array, title: string, options: ImportOptions) => Promise<FormatResult>;
let pdfReader: PdfReader | null = null;
export function setPdfReader(reader: PdfReader | null): void {
  pdfReader = reader;
}

async function readFormat(extension: ImportExtension, bytes: Uint8Array, name: string, title: string, options: ImportOptions): Promise<FormatResult> {
  switch (extension) {
    case "pdf":
      if (!pdfReader) throw new DocumentError(IMPORT_TEXTS.unsupportedFormat);
      return pdfReader(bytes, title, options);
    case "docx": {
      const { importDocx } = await import("./docx");
      const { document, markdown, warnings } = await importDocx(bytes, title);
      return { kind: "document", scope: textIn(IMPORT_TEXTS.docxScope), text: markdown, operations: READ_OPERATIONS, warnings, document };
    }
    case "xlsx": {
      const { importXlsx } = await import("./xlsx");
      const table = await importXlsx(bytes, name);
      return { kind: "table", scope: tableScope(table), text: workbookText(table), operations: TABLE_OPERATIONS, warnings: [...table.warnings], table };
    }
    case "csv": {
      const table = parseCsv(decodeTextFile(bytes), name);
      return { kind: "table", scope: tableScope(table), text: workbookText(table), operations: TABLE_OPERATIONS, warnings: [...table.warnings], table };
    }
    case "md": {
      const text = decodeTextFile(bytes);
      const document = createDocument(title, text);
      return { kind: "text", scope: textIn(IMPORT_TEXTS.markdownScope), text, operations: READ_OPERATIONS, warnings: [], document };
    }
    case "txt": {
      const text = decodeTextFile(bytes);
      const document = TavikDocumentSchema.parse({ ...createDocument(title), blocks: textParagraphs(text) });
      return { kind: "text", scope: textIn(IMPORT_TEXTS.textScope), text, operations: READ_OPERATIONS, warnings: [], document };
    }
  }
}

export async function importDocumentFile(file: ImportFile, options: ImportOptions = {}): Promise<ImportResult> {
  aborted(options.signal);
  if (file.size === 0) throw new DocumentError(IMPORT_TEXTS.empty);
  if (file.size > IMPORT_LIMITS.fileBytes) throw new DocumentError(IMPORT_TEXTS.tooLarge);
  const name = typeof file.name === "string" ? file.name : "";
  if (name.length === 0 || name.length > 240) throw new DocumentError(IMPORT_TEXTS.badName);
  const dot = name.lastIndexOf(".");
  const extension = (dot >= 0 ? name.slice(dot + 1) : "").toLowerCase();
  if (!(EXTENSIONS as readonly string[]).includes(extension)) throw new DocumentError(IMPORT_TEXTS.unsupportedFormat);
  checkReportedType(extension, file.type);

  const bytes = new Uint8Array(await file.arrayBuffer());
  aborted(options.signal);
  if (bytes.byteLength !== file.size) throw new DocumentError(IMPORT_TEXTS.changedWhileReading);

  const title = titleOf(name);
  const common = { id: newUuid(), name, capturedAt: dateTimeText(new Date()), hash: await sha256Hex(bytes), selected: true };
  const read = await readFormat(extension as ImportExtension, bytes, name, title, options);
  const context = ContextItemSchema.parse({
    ...common,
    kind: read.kind,
    scope: read.scope,
    text: read.text,
    operations: read.operations,
    ...(read.pages ? { pages: read.pages } : {}),
  });
  const result: ImportResult = { context, warnings: read.warnings };
  if (read.document) result.document = read.document;
  if (read.table) result.table = read.table;
  if (read.pdfBytes) result.pdfBytes = read.pdfBytes;
  if (read.scanPages) result.scanPages = read.scanPages;
  return result;
}
