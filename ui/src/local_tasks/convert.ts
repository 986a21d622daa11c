// Converting sources into one document, and a single table straight into a table file, without a model.
import { cellDisplayText, type Cell, type Workbook } from "../documents/context";
import { createDocument } from "../documents/create";
import { fitBlocks } from "../documents/fit";
import { dateTimeText, newUuid } from "../documents/formats";
import { escapeInline, plainInline } from "../documents/inline";
import { DocumentError } from "../documents/language";
import { sourcesHeading, sourcesSectionEntries } from "../documents/markdown_out";
import {
  blocksJsonLength,
  DOCUMENT_LIMITS,
  DOCUMENT_MESSAGES,
  TavikDocumentSchema,
  type DocumentBlock,
  type TavikDocument,
} from "../documents/model";
import { runDocumentWorker } from "../document_worker";
import { currentLanguage, type Language } from "../shell/language";
import type { WorkspaceRecord, WorkspaceSource } from "../workspace/record";
import type { TableExportResult } from "../xlsx_export";
import { throwIfAborted } from "./merge";
import { LOCAL_TASK_TEXTS } from "./texts";
import type { TargetFormat } from "./types";

/** At most this many rows of a sheet follow its header row in a converted document. */
export const CONVERTED_SHEET_ROWS = 400;

const PAGE_BREAK = "\n\n<!-- pagebreak -->\n\n";

export type TableExporter = (workbook: Workbook, format: "xlsx" | "csv", signal?: AbortSignal) => Promise<TableExportResult>;

export interface ConversionResult {
  /** The converted document, not yet stored in the workspace. */
  document: TavikDocument;
  /** The finished file when it was made directly from a table; otherwise the document still needs exporting. */
  file?: TableExportResult;
  /** With a single source: its origin token, so that saving may replace the file the source came from. */
  originToken?: string;
}

export interface ConversionOptions {
  signal?: AbortSignal;
  /** Makes a table file; by default the document worker's table export (first sheet for CSV). */
  exportTable?: TableExporter;
}

const workerTableExport: TableExporter = async (workbook, format, signal) =>
  (await runDocumentWorker({ operation: "table-export", workbook, format, sheetIndex: 0 }, signal)) as TableExportResult;

/** A file name without its extension: a final "." and 1 to 5 letters or digits; the whole name when nothing would remain. */
export function nameWithoutExtension(name: string): string {
  const stem = name.replace(/\.[A-Za-z0-9]{1,5}$/, "");
  return stem.length > 0 ? stem : name;
}

// A cell as literal inline text on one line, numbers in the language's own form (as the source view shows them).
function cellInline(cell: Cell | undefined, language: Language): string {
  return cell === undefined ? "" : escapeInline(cellDisplayText(cell, language).replace(/\r\n|\r|\n/g, " "));
}

/**
 * Each visible sheet as a level-2 heading and a table of all its columns: the header row, then at most 400
 * rows. The blocks are made directly rather than read from Markdown, which would turn a table of one
 * column into a paragraph of pipes.
 */
export function workbookBlocks(workbook: Workbook, language: Language = currentLanguage()): DocumentBlock[] {
  const blocks: DocumentBlock[] = [];
  for (const sheet of workbook.sheets) {
    if (sheet.hidden === true) continue;
    const rows = sheet.rows.slice(0, CONVERTED_SHEET_ROWS + 1);
    const width = Math.max(1, ...rows.map((row) => row.length));
    const cells = (row: readonly Cell[]) => Array.from({ length: width }, (_, column) => cellInline(row[column], language));
    const [header = [], ...body] = rows;
    blocks.push({ type: "heading", level: 2, text: escapeInline(sheet.name) });
    blocks.push({ type: "table", headers: cells(header), rows: body.map(cells) });
  }
  return blocks;
}

// A new document of the given blocks, fitted to the limits and checked.
function documentOf(title: string, blocks: readonly DocumentBlock[]): TavikDocument {
  const fitted = fitBlocks(blocks);
  if (blocksJsonLength(fitted) > DOCUMENT_LIMITS.json) throw new DocumentError(DOCUMENT_MESSAGES.tooLarge, currentLanguage());
  return TavikDocumentSchema.parse({ ...createDocument(title), blocks: fitted });
}

function sourceMarkdown(source: WorkspaceSource): string {
  const pages = (source.context.pages ?? []).map((page) => page.text.trim()).filter((text) => text.length > 0);
  if (pages.length > 0) return pages.join(PAGE_BREAK);
  return source.context.text;
}

// The sources section a document's Markdown ends with when it has source references, its entries named as the
// document's marks name them.
function referenceBlocks(document: TavikDocument, language: Language): DocumentBlock[] {
  if (document.sourceRefs.length === 0) return [];
  return [
    { type: "heading", level: 2, text: sourcesHeading(language) },
    ...sourcesSectionEntries(document, language).map((text): DocumentBlock => ({ type: "paragraph", text })),
  ];
}

/** The document of a source: the one linked to it in the workspace, else one made from its table, pages or text. */
export function sourceDocument(record: Pick<WorkspaceRecord, "documents" | "sourceDocuments">, source: WorkspaceSource): TavikDocument {
  const title = nameWithoutExtension(source.context.name);
  const linkedId = record.sourceDocuments?.[source.context.id];
  const linked = linkedId === undefined ? undefined : record.documents.find((document) => document.id === linkedId);
  if (linked !== undefined) return titledByOwnHeading(linked, title);
  const table = source.table === undefined ? [] : workbookBlocks(source.table);
  return table.length > 0 ? documentOf(title, table) : titledByOwnHeading(createDocument(title, sourceMarkdown(source)), title);
}

/**
 * A file that opens with its own top-level heading (and has no other) is titled by it: the heading becomes the
 * document's title instead of a heading under the file name. A title the user gave stays.
 */
function titledByOwnHeading(document: TavikDocument, fileTitle: string): TavikDocument {
  const [first, ...rest] = document.blocks;
  if (document.title !== fileTitle || first?.type !== "heading" || first.level !== 1) return document;
  if (rest.some((block) => block.type === "heading" && block.level === 1)) return document;
  const heading = plainInline(first.text).replace(/\s+/g, " ").trim();
  if (heading === "" || heading.length > 240) return document;
  return { ...document, title: heading, blocks: rest };
}

/**
 * Converts the chosen sources: one document for all of them, and for a single table source and a table
 * format the file itself. The signal is checked before each source.
 */
export async function convertSources(
  record: Pick<WorkspaceRecord, "documents" | "sourceDocuments">,
  sources: readonly WorkspaceSource[],
  format: TargetFormat,
  options: ConversionOptions = {},
): Promise<ConversionResult> {
  const { signal } = options;
  const first = sources[0];
  if (first === undefined) throw new DocumentError(LOCAL_TASK_TEXTS.nothingToConvert, currentLanguage());
  const documents: TavikDocument[] = [];
  for (const source of sources) {
    throwIfAborted(signal);
    documents.push(sourceDocument(record, source));
  }

  let document: TavikDocument;
  if (sources.length === 1) {
    const now = dateTimeText(new Date());
    document = { ...documents[0]!, id: newUuid(), sourceRefs: [], createdAt: now, updatedAt: now };
  } else {
    const language = currentLanguage();
    const blocks = documents.flatMap((part, index): DocumentBlock[] => [
      ...(index > 0 ? [{ type: "pageBreak" } as const] : []),
      { type: "heading", level: 1, text: escapeInline(part.title) },
      ...part.blocks,
      ...referenceBlocks(part, language),
    ]);
    document = documentOf(nameWithoutExtension(first.context.name), blocks);
  }

  const result: ConversionResult = { document };
  if (sources.length === 1 && first.originToken !== undefined) result.originToken = first.originToken;
  if (sources.length === 1 && first.table !== undefined && (format === "xlsx" || format === "csv")) {
    throwIfAborted(signal);
    result.file = await (options.exportTable ?? workerTableExport)(first.table, format, signal);
  }
  return result;
}
