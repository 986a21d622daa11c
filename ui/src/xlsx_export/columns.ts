// What the sheet style needs to know about a table's columns, read from the cells' values.
import { cellText, type Cell } from "../documents/context";
import type { Language } from "../documents/language";

export interface ColumnInfo {
  numeric: boolean;
  /** Decimal places shown, at most 3. */
  decimals: number;
  /** A numeric column counting 1, 2, 3, … */
  index: boolean;
  /** Some value of at least 10,000 in magnitude. */
  large: boolean;
  distinct: number;
}

/** The cell that stands for a value: a formula's cached result, else the cell itself. */
export function valueCell(cell: Cell | undefined): Cell {
  if (!cell) return { type: "empty", value: null };
  if (cell.type === "formula") return cell.cached ?? cell;
  return cell;
}

export function cellNumber(cell: Cell | undefined): number | undefined {
  const value = valueCell(cell);
  return value.type === "number" ? value.value : undefined;
}

function isEmptyCell(cell: Cell | undefined, language: Language): boolean {
  return cell === undefined || cell.type === "empty" || cellText(cell, language).trim().length === 0;
}

export function decimalPlaces(value: number): number {
  for (let places = 0; places < 3; places += 1) {
    const scaled = value * 10 ** places;
    if (Math.abs(scaled - Math.round(scaled)) <= 1e-9 * Math.max(1, Math.abs(scaled))) return places;
  }
  return 3;
}

export function tableWidth(rows: readonly (readonly Cell[])[]): number {
  return Math.max(1, ...rows.map((row) => row.length));
}

export function analyseColumns(rows: readonly (readonly Cell[])[], language: Language): ColumnInfo[] {
  const width = tableWidth(rows);
  const body = rows.slice(1);
  const columns: ColumnInfo[] = [];
  for (let c = 0; c < width; c += 1) {
    const numbers: number[] = [];
    let filled = 0;
    for (const row of body) {
      const cell = row[c];
      if (isEmptyCell(cell, language)) continue;
      filled += 1;
      const number = cellNumber(cell);
      if (number !== undefined) numbers.push(number);
    }
    const numeric = numbers.length > 0 && numbers.length >= 0.6 * filled;
    columns.push({
      numeric,
      decimals: numeric ? Math.min(3, Math.max(0, ...numbers.map(decimalPlaces))) : 0,
      index: numeric && numbers.length > 2 && numbers.every((value, i) => value === i + 1),
      large: numbers.some((value) => Math.abs(value) >= 10_000),
      distinct: new Set(numbers).size,
    });
  }
  return columns;
}

/** The first column carries the row labels when there are several columns and it is not numeric. */
export function hasLabelColumn(columns: readonly ColumnInfo[]): boolean {
  return columns.length > 1 && !columns[0]!.numeric;
}

/** Lower-case letters and digits only: how labels, headers and series names are compared. */
export function reduced(text: string): string {
  return text.toLowerCase().replace(/[^\p{L}\p{N}]/gu, "");
}

/** Column letters of a 1-based column number. */
export function columnLetters(column: number): string {
  let letters = "";
  let n = column;
  while (n > 0) {
    const rest = (n - 1) % 26;
    letters = String.fromCharCode(65 + rest) + letters;
    n = Math.floor((n - 1) / 26);
  }
  return letters;
}
