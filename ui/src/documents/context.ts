// Sources (`ContextItem`) and the typed cell model of table sources (`Workbook`).
import { z } from "zod";

import { DateTimeSchema, UuidSchema, isDateTime } from "./formats";
import { DocumentError, interfaceLanguage, type Language, type TwoLanguageText } from "./language";

const TEXT_LIMIT = 200_000;

export const ContextKindSchema = z.enum(["pdf", "document", "text", "table", "url", "browser", "snapshot"]);
export const ContextOperationSchema = z.enum(["preview", "extract", "ask", "export", "calculate"]);

const TextSegmentSchema = z.strictObject({
  start: z.number().int().min(0).max(TEXT_LIMIT),
  end: z.number().int().min(1).max(TEXT_LIMIT),
});

export const ContextItemSchema = z
  .strictObject({
    id: UuidSchema,
    kind: ContextKindSchema,
    name: z.string().min(1).max(240),
    capturedAt: DateTimeSchema,
    hash: z.string().min(1).max(128),
    scope: z.string().min(1).max(500),
    source: z.string().max(2_048).optional(),
    text: z.string().max(TEXT_LIMIT),
    selected: z.boolean().default(true),
    textSegments: z.array(TextSegmentSchema).min(1).max(20).optional(),
    pages: z
      .array(z.object({ number: z.number().int().positive(), text: z.string().max(100_000) }))
      .max(500)
      .optional(),
    operations: z.array(ContextOperationSchema),
  })
  .superRefine((item, context) => {
    if (item.textSegments === undefined) return;
    if (item.pages !== undefined && item.pages.length > 0) {
      context.addIssue({
        code: "custom",
        path: ["textSegments"],
        message: "Page excerpts and text segments cannot be combined",
      });
    }
    let previousEnd = 0;
    item.textSegments.forEach((segment, index) => {
      if (!(segment.start < segment.end && segment.end <= item.text.length && segment.start >= previousEnd)) {
        context.addIssue({
          code: "custom",
          path: ["textSegments", index],
          message: "Text segments must be ordered, non-overlapping ranges within the transmitted text",
        });
      }
      previousEnd = Math.max(previousEnd, segment.end);
    });
  });
export type ContextItem = z.infer<typeof ContextItemSchema>;

const CELL_TEXT_LIMIT = 32_767;

const EmptyCell = z.object({ type: z.literal("empty"), value: z.null() });
const TextCell = z.object({ type: z.literal("text"), value: z.string().max(CELL_TEXT_LIMIT) });
const NumberCell = z.object({ type: z.literal("number"), value: z.number().finite() });
const BooleanCell = z.object({ type: z.literal("boolean"), value: z.boolean() });
const DateCell = z.object({ type: z.literal("date"), value: DateTimeSchema });
const ErrorCell = z.object({ type: z.literal("error"), value: z.string().max(240) });
const ValueCellSchema = z.discriminatedUnion("type", [EmptyCell, TextCell, NumberCell, BooleanCell, DateCell, ErrorCell]);
const FormulaCell = z.object({
  type: z.literal("formula"),
  formula: z.string().max(CELL_TEXT_LIMIT),
  cached: ValueCellSchema.optional(),
  value: z.string().max(CELL_TEXT_LIMIT),
});
export const CellSchema = z.discriminatedUnion("type", [EmptyCell, TextCell, NumberCell, BooleanCell, DateCell, ErrorCell, FormulaCell]);
export type Cell = z.infer<typeof CellSchema>;

export const SheetSchema = z.object({
  name: z.string().min(1).max(31),
  rows: z.array(z.array(CellSchema).max(100)).min(1).max(10_000),
  hidden: z.boolean().optional(),
  notes: z
    .array(
      z.object({
        kind: z.enum(["title", "text", "item", "callout"]),
        text: z.string().max(4_000),
        label: z.string().max(60).optional(),
        tone: z.enum(["note", "tip", "important", "warning", "caution", "quote"]).optional(),
      }),
    )
    .max(200)
    .optional(),
});
export type Sheet = z.infer<typeof SheetSchema>;

export const WorkbookSchema = z.object({
  id: UuidSchema,
  name: z.string().min(1).max(240),
  sheets: z.array(SheetSchema).min(1).max(50),
  warnings: z.array(z.string().max(500)).max(200),
  delimiter: z.enum([",", ";", "\t"]).optional(),
  design: z.literal("tavik").optional(),
  charts: z
    .array(
      z.object({
        sheet: z.string().min(1).max(31),
        spec: z.looseObject({ type: z.enum(["bar", "hbar", "line", "donut", "stats"]) }),
      }),
    )
    .max(20)
    .optional(),
});
export type Workbook = z.infer<typeof WorkbookSchema>;

export const WORKBOOK_MESSAGES = {
  sheetCount: { de: "Ungültige Anzahl Tabellenblätter.", en: "Invalid number of sheets." },
  sheetNames: { de: "Die Tabellenblattnamen sind ungültig oder doppelt.", en: "The sheet names are invalid or duplicated." },
  rows: { de: "Ein Tabellenblatt überschreitet 10.000 Zeilen.", en: "A sheet exceeds 10,000 rows." },
  cells: {
    de: "Die Tabelle überschreitet die lokale Zell- oder Spaltengrenze.",
    en: "The table exceeds the local cell or column limit.",
  },
  numbers: { de: "Tabellen enthalten nur endliche Zahlen.", en: "Tables may only contain finite numbers." },
  dates: { de: "Eine Tabellenzelle enthält ein ungültiges Datum.", en: "A table cell contains an invalid date." },
  text: { de: "Eine Tabellenzelle überschreitet die Excel-Textgrenze.", en: "A table cell exceeds the Excel text limit." },
} satisfies Record<string, TwoLanguageText>;

const MAX_CELLS = 200_000;

function cellProblem(cell: unknown): TwoLanguageText | null {
  if (typeof cell !== "object" || cell === null) return null;
  const { type, value, cached, formula } = cell as { type?: unknown; value?: unknown; cached?: unknown; formula?: unknown };
  if (type === "number" && typeof value === "number" && !Number.isFinite(value)) return WORKBOOK_MESSAGES.numbers;
  if (type === "date" && typeof value === "string" && !isDateTime(value)) return WORKBOOK_MESSAGES.dates;
  if (typeof value === "string" && value.length > CELL_TEXT_LIMIT) return WORKBOOK_MESSAGES.text;
  if (typeof formula === "string" && formula.length > CELL_TEXT_LIMIT) return WORKBOOK_MESSAGES.text;
  return cached === undefined ? null : cellProblem(cached);
}

/**
 * The check every table passes before an importer returns it or a producer writes it. The limits
 * are looked at before the schema so that the user learns which one was broken.
 */
export function checkWorkbook(workbook: unknown): Workbook {
  const raw = (typeof workbook === "object" && workbook !== null ? workbook : {}) as { sheets?: unknown };
  const sheets = Array.isArray(raw.sheets) ? (raw.sheets as unknown[]) : [];
  if (sheets.length < 1 || sheets.length > 50) throw new DocumentError(WORKBOOK_MESSAGES.sheetCount);
  const names = new Set<string>();
  let cells = 0;
  for (const sheet of sheets) {
    const { name, rows } = (sheet ?? {}) as { name?: unknown; rows?: unknown };
    if (typeof name !== "string" || name.length < 1 || name.length > 31 || /[\\/*?:[\]]/.test(name) || names.has(name.toLowerCase())) {
      throw new DocumentError(WORKBOOK_MESSAGES.sheetNames);
    }
    names.add(name.toLowerCase());
    if (!Array.isArray(rows)) continue;
    if (rows.length > 10_000) throw new DocumentError(WORKBOOK_MESSAGES.rows);
    for (const row of rows) {
      if (!Array.isArray(row)) continue;
      cells += row.length;
      if (row.length > 100 || cells > MAX_CELLS) throw new DocumentError(WORKBOOK_MESSAGES.cells);
      for (const cell of row) {
        const problem = cellProblem(cell);
        if (problem) throw new DocumentError(problem);
      }
    }
  }
  return WorkbookSchema.parse(workbook);
}

/**
 * The text of a cell as a reader sees it in the source view: numbers in the language's own form ("9,5" in
 * German), everything else as its cell text.
 */
export function cellDisplayText(cell: Cell, language: Language = interfaceLanguage()): string {
  const shown = cell.type === "formula" && cell.cached ? cell.cached : cell;
  if (shown.type === "number" && language === "de") return String(shown.value).replace(".", ",");
  return cellText(cell, language);
}

/** The text shown or written for one cell. */
export function cellText(cell: Cell, language: Language = interfaceLanguage()): string {
  switch (cell.type) {
    case "empty":
      return "";
    case "formula":
      if (cell.cached) return cellText(cell.cached, language);
      return language === "de" ? `=${cell.formula} (kein gespeicherter Wert)` : `=${cell.formula} (no stored value)`;
    case "boolean":
      return cell.value ? "TRUE" : "FALSE";
    default:
      return String(cell.value);
  }
}
