// Tables: the column plan (sizes, minimum and natural widths, landscape when a wide table does not fit),
// and rows set across pages with a repeated header.
import { PALETTE, alignDecimals, isSummaryRow, numericColumns } from "../design";
import type { TableBlock } from "../documents/model";
import { drawBox, drawRule } from "./draw";
import type { Line, LineSetter } from "./lines";
import { A4_HEIGHT, A4_WIDTH, MARGIN_LEFT, MARGIN_RIGHT, type PageModel } from "./pages";

type Align = "left" | "right" | "center";
type Weight = "regular" | "medium" | "semibold";

interface CellSpec {
  size: number;
  color: string;
  weight?: Weight;
  tnum?: boolean;
}

/** What the table layout needs of the typesetter. */
export interface TableContext {
  readonly model: PageModel;
  setter(text: string, spec: CellSpec): LineSetter;
  lines(text: string, spec: CellSpec, width: number): Line[];
  drawTextLine(line: Line, spec: CellSpec, x: number, top: number, width: number, lineHeight: number, align?: Align): void;
}

const SIZES = [9.2, 8.6, 8, 7.4, 7];
const PADDING_X = 7;
const PADDING_Y = 6.4;

interface Plan {
  size: number;
  widths: number[];
}

interface PreparedTable {
  headers: string[];
  rows: string[][];
  align: Align[];
  numeric: boolean[];
  /** The first column is set in ink at medium weight. */
  labelColumn: boolean;
  /** Per column, widest word and widest line at 10 pt. */
  words: number[];
  naturals: number[];
}

const prepared = new WeakMap<TableBlock, PreparedTable>();

function prepare(context: TableContext, table: TableBlock): PreparedTable {
  const known = prepared.get(table);
  if (known) return known;
  const columns = table.headers.length;
  const numeric = numericColumns(table, "pdf");
  const rows = alignDecimals(table);
  const align: Align[] = table.headers.map((_, column) => table.align?.[column] ?? (numeric[column] && !(column === 0 && columns > 1) ? "right" : "left"));
  const labelColumn = columns > 1 && !numeric[0];
  const words = new Array<number>(columns).fill(0);
  const naturals = new Array<number>(columns).fill(0);
  const measureCell = (text: string, column: number, spec: CellSpec) => {
    const setter = context.setter(text, spec);
    words[column] = Math.max(words[column]!, setter.widestWord());
    for (const line of setter.lines(Number.POSITIVE_INFINITY)) naturals[column] = Math.max(naturals[column]!, line.width);
  };
  table.headers.forEach((header, column) => measureCell(header, column, { size: 9, color: PALETTE.muted, weight: "medium" }));
  for (const row of rows) {
    row.forEach((cell, column) => measureCell(cell, column, cellSpec({ numeric, labelColumn } as PreparedTable, column, 10, false)));
  }
  const result = { headers: table.headers, rows, align, numeric, labelColumn, words, naturals };
  prepared.set(table, result);
  return result;
}

function cellSpec(table: Pick<PreparedTable, "numeric" | "labelColumn">, column: number, size: number, summary: boolean): CellSpec {
  if (table.numeric[column]) return { size, color: PALETTE.ink, tnum: true, ...(summary ? { weight: "semibold" as const } : {}) };
  if (column === 0 && table.labelColumn) return { size, color: PALETTE.ink, weight: summary ? "semibold" : "medium" };
  return { size, color: summary ? PALETTE.ink : PALETTE.body, ...(summary ? { weight: "semibold" as const } : {}) };
}

/** Column widths at one size, or undefined when the minimum widths do not fit. */
function planAt(table: PreparedTable, width: number, size: number): number[] | undefined {
  const scale = size / 10;
  const minimum = table.words.map((word) => Math.min(word * scale, 0.45 * width) + 2 * PADDING_X);
  const natural = table.naturals.map((line) => line * scale + 2 * PADDING_X);
  if (minimum.reduce((sum, value) => sum + value, 0) > width + 1e-6) return undefined;
  const widths = natural.map((value, column) => Math.max(value, minimum[column]!));
  let pool = widths.map((_, column) => column);
  let rest = width;
  for (;;) {
    const share = rest / Math.max(1, pool.length);
    const leaving = pool.filter((column) => widths[column]! <= share);
    if (leaving.length === 0 || pool.length === 0) break;
    for (const column of leaving) rest -= widths[column]!;
    pool = pool.filter((column) => !leaving.includes(column));
  }
  while (pool.length > 0) {
    const total = pool.reduce((sum, column) => sum + natural[column]!, 0);
    const short = pool.filter((column) => (total > 0 ? (rest * natural[column]!) / total : rest / pool.length) < minimum[column]!);
    if (short.length === 0) {
      for (const column of pool) widths[column] = total > 0 ? (rest * natural[column]!) / total : rest / pool.length;
      break;
    }
    for (const column of short) {
      widths[column] = minimum[column]!;
      rest -= minimum[column]!;
    }
    pool = pool.filter((column) => !short.includes(column));
  }
  const sum = widths.reduce((total, value) => total + value, 0);
  return sum > 0 ? widths.map((value) => (value * width) / sum) : widths.map(() => width / widths.length);
}

function startSize(columns: number): number {
  return columns <= 4 ? 9.2 : columns <= 6 ? 8.6 : 8;
}

function plan(table: PreparedTable, width: number): Plan | undefined {
  const start = startSize(table.headers.length);
  for (const size of SIZES.filter((candidate) => candidate <= start)) {
    const widths = planAt(table, width, size);
    if (widths) return { size, widths };
  }
  return undefined;
}

function fallbackPlan(table: PreparedTable, width: number): Plan {
  const minimum = table.words.map((word) => Math.min(word * 0.7, 0.45 * width) + 2 * PADDING_X + 1);
  const sum = minimum.reduce((total, value) => total + value, 0);
  return { size: 7, widths: minimum.map((value) => (value * width) / sum) };
}

const PORTRAIT_WIDTH = A4_WIDTH - MARGIN_LEFT - MARGIN_RIGHT;
const LANDSCAPE_WIDTH = A4_HEIGHT - MARGIN_LEFT - MARGIN_RIGHT;

/** A table of more than 6 columns without a portrait plan goes onto a landscape page. */
export function tableNeedsLandscape(context: TableContext, table: TableBlock): boolean {
  return table.headers.length > 6 && plan(prepare(context, table), PORTRAIT_WIDTH) === undefined;
}

interface RowLayout {
  cells: Line[][];
  lines: number;
  height: number;
  summary: boolean;
}

function layoutRows(context: TableContext, table: PreparedTable, chosen: Plan): { header: RowLayout; rows: RowLayout[]; lineHeight: number } {
  const lineHeight = 1.42 * chosen.size;
  const cellWidth = (column: number) => Math.max(1, chosen.widths[column]! - 2 * PADDING_X);
  const headerSpec: CellSpec = { size: 0.9 * chosen.size, color: PALETTE.muted, weight: "medium" };
  const headerCells = table.headers.map((header, column) => context.lines(header, headerSpec, cellWidth(column)));
  const headerLines = Math.max(1, ...headerCells.map((lines) => lines.length));
  const header = { cells: headerCells, lines: headerLines, height: headerLines * lineHeight + 2 * PADDING_Y, summary: false };
  const rows = table.rows.map((row) => {
    const summary = isSummaryRow(row[0] ?? "");
    const cells = row.map((cell, column) => context.lines(cell, cellSpec(table, column, chosen.size, summary), cellWidth(column)));
    const lines = Math.max(1, ...cells.map((cell) => cell.length));
    return { cells, lines, height: lines * lineHeight + 2 * PADDING_Y, summary };
  });
  return { header, rows, lineHeight };
}

function chosenPlan(table: PreparedTable, width: number): Plan {
  return plan(table, width) ?? fallbackPlan(table, width);
}

/** The height a heading keeps with a table that follows it. */
export function tableStartHeight(context: TableContext, block: TableBlock): number {
  const table = prepare(context, block);
  const width = tableNeedsLandscape(context, block) ? LANDSCAPE_WIDTH : context.model.width;
  const { header, rows } = layoutRows(context, table, chosenPlan(table, width));
  const usable = context.model.usable;
  const all = header.height + rows.reduce((sum, row) => sum + row.height, 0);
  const start = all <= usable / 2 ? all : Math.min(usable / 2, header.height + rows.slice(0, 3).reduce((sum, row) => sum + row.height, 0));
  return start + 4;
}

/** Sets the table at the current position; true when it turned the page to landscape. */
export function layoutTable(context: TableContext, block: TableBlock): boolean {
  const model = context.model;
  const table = prepare(context, block);
  model.space(6);
  let turned = false;
  let chosen = plan(table, model.width);
  if (!chosen && table.headers.length > 6 && !model.landscape) {
    model.turn(true);
    turned = true;
    chosen = plan(table, model.width);
  }
  chosen ??= fallbackPlan(table, model.width);
  const { header, rows, lineHeight } = layoutRows(context, table, chosen);
  const usable = model.usable;
  const total = header.height + rows.reduce((sum, row) => sum + row.height, 0);
  const opening = header.height + rows.slice(0, 3).reduce((sum, row) => sum + row.height, 0);
  if (!model.atTop && !((total <= usable / 2 && total <= model.room) || opening <= model.room)) model.newPage();
  const repeatHeader = header.height <= usable / 4;
  const xs = chosen.widths.reduce<number[]>((starts, width, index) => [...starts, starts[index]! + width], [MARGIN_LEFT]);
  const tableWidth = chosen.widths.reduce((sum, width) => sum + width, 0);
  const headerSpec: CellSpec = { size: 0.9 * chosen.size, color: PALETTE.muted, weight: "medium" };

  const drawCells = (row: RowLayout, specOf: (column: number) => CellSpec, from: number, count: number) => {
    const top = model.top;
    if (row.summary) drawBox(model.page, MARGIN_LEFT, top, tableWidth, count * lineHeight + 2 * PADDING_Y, { fill: PALETTE.panel });
    row.cells.forEach((lines, column) => {
      const x = xs[column]! + PADDING_X;
      const width = chosen.widths[column]! - 2 * PADDING_X;
      lines.slice(from, from + count).forEach((line, index) => {
        context.drawTextLine(line, specOf(column), x, top + PADDING_Y + index * lineHeight, width, lineHeight, table.align[column]);
      });
    });
    model.down(count * lineHeight + 2 * PADDING_Y);
  };
  const underHeader = () => drawRule(model.page, MARGIN_LEFT, model.top, MARGIN_LEFT + tableWidth, model.top, PALETTE.axis, 0.7);
  const continuePage = (withHeader: boolean) => {
    model.newPage();
    if (withHeader && repeatHeader) {
      drawCells(header, () => headerSpec, 0, header.lines);
      underHeader();
    }
  };
  // A row that does not fit moves to the next page; a row taller than a page is split between its lines.
  const placeRow = (row: RowLayout, specOf: (column: number) => CellSpec, isHeader: boolean) => {
    if (row.height > model.room + 1e-6 && !model.atTop) {
      const fitsPage = row.height <= usable - (repeatHeader && !isHeader ? header.height : 0);
      if (fitsPage || model.room < 2 * PADDING_Y + lineHeight) continuePage(!isHeader);
    }
    let from = 0;
    while (from < row.lines) {
      const fit = Math.max(1, Math.floor((model.room - 2 * PADDING_Y + 1e-6) / lineHeight));
      const count = Math.min(fit, row.lines - from);
      drawCells(row, specOf, from, count);
      from += count;
      if (from < row.lines) continuePage(!isHeader);
    }
  };
  placeRow(header, () => headerSpec, true);
  underHeader();
  for (const row of rows) {
    placeRow(row, (column) => cellSpec(table, column, chosen.size, row.summary), false);
    drawRule(model.page, MARGIN_LEFT, model.top, MARGIN_LEFT + tableWidth, model.top, PALETTE.line, 0.5);
  }
  model.gap(16);
  return turned;
}
