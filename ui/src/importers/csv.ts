// Reading CSV text into a one-sheet workbook: strict quoting, the delimiter guessed from the start.
import { checkWorkbook, type Cell, type Workbook } from "../documents/context";
import { isDateTime, newUuid } from "../documents/formats";
import { DocumentError, interfaceLanguage } from "../documents/language";
import { IMPORT_LIMITS } from "./limits";
import { IMPORT_TEXTS } from "./texts";

type Delimiter = "," | ";" | "\t";
const DELIMITERS: readonly Delimiter[] = [",", ";", "\t"];
const SNIFF_CHARACTERS = 8192;

function guessDelimiter(text: string): Delimiter {
  const counts = new Map<string, number>(DELIMITERS.map((d) => [d, 0]));
  const end = Math.min(text.length, SNIFF_CHARACTERS);
  let quoted = false;
  for (let i = 0; i < end; i += 1) {
    const c = text[i]!;
    if (c === '"') {
      if (quoted && text[i + 1] === '"') {
        i += 1;
        continue;
      }
      quoted = !quoted;
    } else if (!quoted && counts.has(c)) {
      counts.set(c, counts.get(c)! + 1);
    }
  }
  let best: Delimiter = ",";
  let bestCount = 0;
  for (const d of DELIMITERS) {
    if (counts.get(d)! > bestCount) {
      best = d;
      bestCount = counts.get(d)!;
    }
  }
  return best;
}

const DATE = /^(\d{4}-\d{2}-\d{2})(?:T\d{2}:\d{2}:\d{2}(?:\.\d+)?Z)?$/;
const DECIMAL_COMMA = /^[+-]?\d+,\d+(?:[eE][+-]?\d+)?$/;
const NUMBER = /^[+-]?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?$/;

/** The typed value of one CSV field. */
export function csvCellValue(field: string, delimiter: Delimiter = ","): Cell {
  if (field.length === 0) return { type: "empty", value: null };
  if (/^(?:true|false)$/i.test(field)) return { type: "boolean", value: field.toLowerCase() === "true" };
  const date = DATE.exec(field);
  if (date) {
    const time = Date.parse(field);
    if (Number.isFinite(time)) {
      const iso = new Date(time).toISOString();
      if (iso.startsWith(date[1]!) && isDateTime(iso)) return { type: "date", value: iso };
    }
  }
  const numeric = delimiter === ";" && DECIMAL_COMMA.test(field) ? field.replace(",", ".") : field;
  if (NUMBER.test(numeric)) {
    const value = Number(numeric);
    const digits = numeric.replace(/[^0-9]/g, "").length;
    if (Number.isFinite(value) && digits <= 15) return { type: "number", value };
  }
  return { type: "text", value: field };
}

function fail(text: keyof typeof IMPORT_TEXTS): never {
  throw new DocumentError(IMPORT_TEXTS[text]);
}

export function parseCsv(text: string, name: string): Workbook {
  const delimiter = guessDelimiter(text);
  const rows: string[][] = [];
  let row: string[] = [];
  let field = "";
  let quoted = false; // inside a quoted part
  let closedQuote = false; // the field's quoted part has ended
  let cells = 0;

  const endField = () => {
    row.push(field);
    field = "";
    closedQuote = false;
    cells += 1;
    if (cells > IMPORT_LIMITS.tableCells || row.length > IMPORT_LIMITS.tableColumns) fail("csvCells");
  };
  const endRow = () => {
    endField();
    rows.push(row);
    row = [];
    if (rows.length > IMPORT_LIMITS.tableRows) fail("csvRows");
  };

  for (let i = 0; i < text.length; i += 1) {
    const c = text[i]!;
    if (quoted) {
      if (c === '"') {
        if (text[i + 1] === '"') {
          field += '"';
          i += 1;
        } else {
          quoted = false;
          closedQuote = true;
        }
      } else {
        field += c;
      }
      continue;
    }
    if (c === delimiter) {
      endField();
    } else if (c === "\n" || c === "\r") {
      if (c === "\r" && text[i + 1] === "\n") i += 1;
      endRow();
    } else if (closedQuote) {
      fail("csvMissingDelimiter");
    } else if (c === '"') {
      if (field.length > 0) fail("csvMisplacedQuote");
      quoted = true;
    } else {
      field += c;
    }
  }
  if (quoted) fail("csvOpenQuote");
  if (field.length > 0 || row.length > 0 || closedQuote) endRow();
  if (rows.length === 0) rows.push([""]);

  const width = Math.max(1, ...rows.map((r) => r.length));
  const typed = rows.map((r) => {
    const cellsOfRow = r.map((f) => csvCellValue(f, delimiter));
    while (cellsOfRow.length < width) cellsOfRow.push({ type: "empty", value: null });
    return cellsOfRow;
  });
  return checkWorkbook({
    id: newUuid(),
    name,
    sheets: [{ name: interfaceLanguage() === "de" ? "Tabelle 1" : "Sheet 1", rows: typed }],
    warnings: [],
    delimiter,
  });
}
