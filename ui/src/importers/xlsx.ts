// Excel files: the archive check, a pre-scan of the sheets' XML that refuses oversized tables before the
// spreadsheet library (loaded only for Excel files) builds its model, then typed cells from that model.
import { checkWorkbook, type Cell, type Workbook } from "../documents/context";
import { newUuid } from "../documents/formats";
import { DocumentError, interfaceLanguage } from "../documents/language";
import { IMPORT_LIMITS } from "./limits";
import { checkOfficeArchive, storedArchive } from "./office_archive";
import { IMPORT_TEXTS } from "./texts";

function fail(text: keyof typeof IMPORT_TEXTS): never {
  throw new DocumentError(IMPORT_TEXTS[text]);
}

const XML_NAMED: Readonly<Record<string, string>> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" };

function decodeXmlEntities(text: string): string {
  return text.replace(/&(#[0-9]+|#x[0-9a-fA-F]+|[a-z]+);/g, (whole, body: string) => {
    if (body.startsWith("#")) {
      const code = body[1] === "x" ? Number.parseInt(body.slice(2), 16) : Number.parseInt(body.slice(1), 10);
      return Number.isFinite(code) && code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : "";
    }
    return XML_NAMED[body] ?? whole;
  });
}

function attribute(attributes: string, name: string): string | undefined {
  const match = new RegExp(`(?:^|\\s)${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)')`).exec(attributes);
  return match ? decodeXmlEntities(match[1] ?? match[2] ?? "") : undefined;
}

/** Column letters as a number, A = 1; capped so that absurdly long letter runs stay comparable. */
function columnNumber(letters: string): number {
  let value = 0;
  for (const letter of letters.toUpperCase()) {
    value = Math.min(value * 26 + (letter.charCodeAt(0) - 64), Number.MAX_SAFE_INTEGER / 32);
  }
  return value;
}

const REFERENCE = /^\$?([A-Za-z]+)\$?([1-9][0-9]*)$/;
const PLAIN_REFERENCE = /^([A-Za-z]+)([1-9][0-9]*)$/;

function position(match: RegExpExecArray): { column: number; row: number } {
  return { column: columnNumber(match[1]!), row: Number(match[2]!) };
}

function positiveInteger(value: string | undefined, max: number): boolean {
  return value !== undefined && /^[1-9][0-9]*$/.test(value) && Number(value) <= max;
}

function countAtLeast(text: string, pattern: RegExp, limit: number): boolean {
  let count = 0;
  for (const _ of text.matchAll(pattern)) {
    count += 1;
    if (count > limit) return true;
  }
  return false;
}

const SHEET_ENTRY = /^xl\/worksheets\/[^/]+\.xml$/;

/** Refuses workbooks beyond the table limits by looking at their XML text only. */
export function prescanWorkbook(files: ReadonlyMap<string, Uint8Array>): void {
  const lenient = new TextDecoder("utf-8");
  const shared = files.get("xl/sharedStrings.xml");
  if (shared && countAtLeast(lenient.decode(shared), /<(?:[A-Za-z_][\w.-]*:)?si[\s>/]/g, IMPORT_LIMITS.tableCells)) fail("sharedStrings");

  const sheets = [...files.keys()].filter((name) => SHEET_ENTRY.test(name));
  if (sheets.length > IMPORT_LIMITS.tableSheets) fail("tooManySheets");
  let cells = 0;
  let merged = 0;
  for (const name of sheets) {
    const xml = lenient.decode(files.get(name));
    for (const match of xml.matchAll(/\sref\s*=\s*(?:"([^"]*)"|'([^']*)')/g)) {
      for (const part of decodeXmlEntities(match[1] ?? match[2] ?? "").split(/[:\s]+/)) {
        const reference = REFERENCE.exec(part);
        if (!reference) continue;
        const { column, row } = position(reference);
        if (column > IMPORT_LIMITS.tableColumns || row > IMPORT_LIMITS.tableRows) fail("refRange");
      }
    }
    for (const match of xml.matchAll(/<(?:[\w.-]+:)?row\b([^>]*)>/g)) {
      if (!positiveInteger(attribute(match[1]!, "r"), IMPORT_LIMITS.tableRows)) fail("rowIndex");
    }
    for (const match of xml.matchAll(/<(?:[\w.-]+:)?col\b([^>]*)>/g)) {
      if (!positiveInteger(attribute(match[1]!, "max"), IMPORT_LIMITS.tableColumns)) fail("columnIndex");
    }
    for (const match of xml.matchAll(/<(?:[\w.-]+:)?mergeCell\b([^>]*)>/g)) {
      const [first, last, ...rest] = (attribute(match[1]!, "ref") ?? "").split(":");
      const start = PLAIN_REFERENCE.exec(first ?? "");
      const end = PLAIN_REFERENCE.exec(last ?? "");
      if (!start || !end || rest.length > 0) fail("mergeRef");
      const from = position(start);
      const to = position(end);
      const rows = to.row - from.row + 1;
      const columns = to.column - from.column + 1;
      if (rows < 1 || columns < 1) fail("mergeCells");
      merged += rows * columns;
      if (merged > IMPORT_LIMITS.tableCells) fail("mergeCells");
    }
    for (const match of xml.matchAll(/<(?:[\w.-]+:)?c\b([^>]*)>/g)) {
      const reference = PLAIN_REFERENCE.exec(attribute(match[1]!, "r") ?? "");
      if (!reference) fail("cellRef");
      const { column, row } = position(reference);
      cells += 1;
      if (column > IMPORT_LIMITS.tableColumns || row > IMPORT_LIMITS.tableRows || cells > IMPORT_LIMITS.tableCells) fail("cellLimits");
    }
    if (/<(?:[\w.-]+:)?(?:oleobjects|controls)\b/i.test(xml)) fail("embeddedObjects");
  }
}

/** The typed cell of one value as the spreadsheet library gives it. */
export function xlsxCellValue(value: unknown): Cell {
  if (value === null || value === undefined) return { type: "empty", value: null };
  if (typeof value === "number") {
    if (!Number.isFinite(value)) fail("invalidNumber");
    return { type: "number", value };
  }
  if (typeof value === "string") return { type: "text", value };
  if (typeof value === "boolean") return { type: "boolean", value };
  if (value instanceof Date) {
    if (Number.isNaN(value.getTime())) fail("invalidDate");
    const iso = value.toISOString();
    return { type: "date", value: iso };
  }
  if (typeof value === "object") {
    const record = value as { error?: unknown; richText?: unknown; text?: unknown };
    if (typeof record.error === "string") return { type: "error", value: record.error };
    if (Array.isArray(record.richText)) {
      return { type: "text", value: record.richText.map((run: { text?: unknown }) => (typeof run?.text === "string" ? run.text : "")).join("") };
    }
    if (typeof record.text === "string") return { type: "text", value: record.text };
    if (typeof record.text === "object" && record.text !== null) return xlsxCellValue(record.text);
  }
  fail("cellType");
}

interface LibraryCell {
  value: unknown;
  formula?: string;
}
interface LibrarySheet {
  name: string;
  state: string;
  rowCount: number;
  columnCount: number;
  getRow(row: number): { getCell(column: number): LibraryCell };
}
interface LibraryWorkbook {
  worksheets: LibrarySheet[];
  xlsx: { load(data: Uint8Array | ArrayBuffer): Promise<unknown> };
}

async function loadLibraryWorkbook(archive: Uint8Array): Promise<LibraryWorkbook> {
  const module = (await import("exceljs")) as unknown as { default?: { Workbook: new () => LibraryWorkbook }; Workbook?: new () => LibraryWorkbook };
  const Library = module.Workbook ?? module.default!.Workbook;
  const workbook = new Library();
  await workbook.xlsx.load(archive.buffer as ArrayBuffer);
  return workbook;
}

function formulaText(cell: LibraryCell): string | null {
  const value = cell.value as { formula?: unknown; sharedFormula?: unknown } | null;
  if (typeof value !== "object" || value === null || value instanceof Date) return null;
  if (!("formula" in value) && !("sharedFormula" in value)) return null;
  const own = typeof cell.formula === "string" && cell.formula.length > 0 ? cell.formula : null;
  return own ?? String(value.formula ?? value.sharedFormula ?? "");
}

export async function importXlsx(bytes: Uint8Array, name: string): Promise<Workbook> {
  const files = checkOfficeArchive(bytes, "xlsx");
  prescanWorkbook(files);
  const library = await loadLibraryWorkbook(storedArchive(files));

  // The library computes these sizes by walking every row, so each is asked for once.
  const sizes = library.worksheets.map((sheet) => ({ rows: sheet.rowCount, columns: sheet.columnCount }));
  let area = 0;
  for (const size of sizes) {
    area += Math.max(size.rows, 1) * Math.max(size.columns, 1);
    if (area > IMPORT_LIMITS.tableCells) fail("rectangles");
  }
  let formulas = 0;
  const sheets = library.worksheets.map((sheet, index) => {
    const size = sizes[index]!;
    if (size.rows > IMPORT_LIMITS.tableRows || size.columns > IMPORT_LIMITS.tableColumns) fail("sheetRange");
    const rows: Cell[][] = [];
    for (let r = 1; r <= size.rows; r += 1) {
      const row = sheet.getRow(r);
      const cells: Cell[] = [];
      for (let c = 1; c <= size.columns; c += 1) {
        const cell = row.getCell(c);
        const formula = formulaText(cell);
        if (formula !== null) {
          formulas += 1;
          const result = (cell.value as { result?: unknown }).result;
          const typed: Cell = { type: "formula", formula, value: formula };
          if (result !== undefined && result !== null) {
            const cached = xlsxCellValue(result);
            if (cached.type !== "formula") typed.cached = cached;
          }
          cells.push(typed);
        } else {
          cells.push(xlsxCellValue(cell.value));
        }
      }
      rows.push(cells);
    }
    if (rows.length === 0) rows.push([{ type: "empty", value: null }]);
    return { name: sheet.name, rows, hidden: sheet.state !== "visible" };
  });

  const warnings: string[] = [];
  if (formulas > 0) {
    const de = interfaceLanguage() === "de";
    warnings.push(
      de
        ? `${formulas} Formelzellen enthalten nur gespeicherte Ergebnisse. Sie können veraltet sein; Tavik berechnet sie nicht neu.`
        : formulas === 1
          ? "1 formula cell contains only a stored result. It may be out of date; Tavik does not recalculate it."
          : `${formulas} formula cells contain only stored results. They may be out of date; Tavik does not recalculate them.`,
    );
  }
  return checkWorkbook({ id: newUuid(), name, sheets, warnings });
}
