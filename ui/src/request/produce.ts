// Producing the file of a result in its target format: tables through the table export, everything else
// through the document export, both in the document worker.
import { runDocumentWorker } from "../document_worker/client";
import { DOCUMENT_WORKER_TEXTS } from "../document_worker/protocol";
import { DocumentError } from "../documents/language";
import type { TavikDocument } from "../documents/model";
import type { TargetFormat } from "../local_tasks";
import { formatExtension, type DocumentFormat } from "../export";
import { pickText } from "../shell/language";
import { documentToWorkbook } from "../xlsx_export/document_to_workbook";
import { REQUEST_TEXTS } from "./texts";

/** A produced file and the format it was made in (a table target without a table becomes Word). */
export interface ResultFile {
  name: string;
  bytes: Uint8Array;
  mime: string;
  warnings: string[];
  format: TargetFormat;
}

/** The document worker's two export operations; tests replace them. */
export interface FileProducers {
  exportDocument(document: TavikDocument, format: DocumentFormat, signal?: AbortSignal): Promise<unknown>;
  exportTable(workbook: unknown, format: "xlsx" | "csv", signal?: AbortSignal): Promise<unknown>;
}

export const WORKER_PRODUCERS: FileProducers = {
  exportDocument: (document, format, signal) => runDocumentWorker({ operation: "document-export", document, format }, signal),
  exportTable: (workbook, format, signal) => runDocumentWorker({ operation: "table-export", workbook, format, sheetIndex: 0 }, signal),
};

function checkedFile(value: unknown): { name: string; bytes: Uint8Array; mime: string; warnings: string[] } {
  const file = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  if (!(file.bytes instanceof Uint8Array) || typeof file.mime !== "string" || typeof file.name !== "string") {
    throw new DocumentError(DOCUMENT_WORKER_TEXTS.invalidReply);
  }
  const warnings = Array.isArray(file.warnings) ? file.warnings.filter((entry): entry is string => typeof entry === "string") : [];
  return { name: file.name, bytes: file.bytes, mime: file.mime, warnings };
}

/** Whether a document holds a table (the Excel format is offered only then). */
export function hasTable(document: TavikDocument): boolean {
  return document.blocks.some((block) => block.type === "table");
}

/** The format a file name's extension stands for, when it is one of the target formats. */
export function formatOfName(name: string): TargetFormat | undefined {
  const extension = /\.([a-z]+)$/i.exec(name)?.[1]?.toLowerCase();
  return (["pdf", "docx", "xlsx", "csv", "md"] as const).find((format) => formatExtension(format) === extension);
}

/**
 * Makes the document's file in the format. A table format turns the document into a workbook; without any
 * table the file is made as Word instead, with a warning saying so.
 */
export async function produceResultFile(
  document: TavikDocument,
  format: TargetFormat,
  producers: FileProducers = WORKER_PRODUCERS,
  signal?: AbortSignal,
): Promise<ResultFile> {
  if (format === "xlsx" || format === "csv") {
    const workbook = documentToWorkbook(document);
    if (workbook !== undefined) {
      return { ...checkedFile(await producers.exportTable(workbook, format, signal)), format };
    }
    const file = checkedFile(await producers.exportDocument(document, "docx", signal));
    return { ...file, warnings: [pickText(REQUEST_TEXTS.noTable), ...file.warnings], format: "docx" };
  }
  return { ...checkedFile(await producers.exportDocument(document, format, signal)), format };
}
