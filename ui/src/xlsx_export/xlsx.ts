// A workbook as an XLSX file through ExcelJS, in the program's table design, with native charts
// patched into the package afterwards.
import type * as ExcelJS from "exceljs";

import { cellText, type Cell, type Sheet, type Workbook } from "../documents/context";
import { parseInline, plainInline } from "../documents/inline";
import type { Language } from "../documents/language";
import { patchCharts, type PatchChart } from "./chart_patch";
import { analyseColumns, cellNumber, hasLabelColumn, tableWidth, valueCell, type ColumnInfo } from "./columns";
import { parseChartSpec, type ChartSpec } from "../charts/spec";
import { CALLOUT_TONES, FONT_NAMES, PALETTE } from "../design/palette";
import { isSummaryRow } from "../design/patterns";
import { placeCharts, type ChartPlacement, type SheetCharts } from "./placement";
import { TABLE_EXPORT_TEXTS } from "./texts";

type ExcelModule = typeof ExcelJS;

async function loadExcel(): Promise<ExcelModule> {
  const module = (await import("exceljs")) as unknown as ExcelModule & { default?: ExcelModule };
  return module.default ?? module;
}

const FONT = FONT_NAMES.spreadsheet;
const argb = (colour: string) => `FF${colour.replace("#", "").toUpperCase()}`;
const EXCEL_DEFAULT_WIDTH = 8.43;
const EXCEL_ERRORS = new Set(["#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A", "#GETTING_DATA"]);

export interface XlsxResult {
  bytes: Uint8Array;
  formulaCells: number;
}

/**
 * Sheet names ExcelJS accepts: outer apostrophes dropped, "History" (reserved by Excel) taken as used, and
 * a name that became empty or used gets a number like the document conversion's names.
 */
export function excelSheetNames(names: readonly string[], language: Language): string[] {
  const used = new Set<string>(["history"]);
  return names.map((original, index) => {
    let name = original.replace(/^'+|'+$/g, "").trim();
    if (name.length === 0) name = `${TABLE_EXPORT_TEXTS.defaultSheet[language]} ${index + 1}`;
    const base = name;
    for (let n = 2; used.has(name.toLowerCase()); n += 1) name = `${base.slice(0, 26)} ${n}`;
    used.add(name.toLowerCase());
    return name;
  });
}

function writtenValue(cell: Cell, language: Language): ExcelJS.CellValue {
  switch (cell.type) {
    case "empty":
      return null;
    case "date":
      return new Date(cell.value);
    case "error":
      return EXCEL_ERRORS.has(cell.value) ? ({ error: cell.value } as unknown as ExcelJS.CellErrorValue) : cell.value;
    case "formula":
      return cell.cached ? writtenValue(cell.cached, language) : cellText(cell, language);
    default:
      return cell.value;
  }
}

function longestLine(text: string): number {
  return Math.max(0, ...text.split("\n").map((line) => line.length));
}

function displayText(cell: Cell | undefined, language: Language): string {
  if (!cell) return "";
  const value = cell.type === "formula" && cell.cached ? cell.cached : cell;
  if (value.type === "date") return "yyyy-mm-dd hh:mm";
  return cellText(cell, language);
}

function cellTextOf(cell: Cell | undefined, language: Language): string {
  return cell ? cellText(cell, language) : "";
}

function numberFormat(info: ColumnInfo): string {
  const whole = info.large ? "#,##0" : "0";
  return info.decimals > 0 ? `${whole}.${"0".repeat(info.decimals)}` : whole;
}

function thinBorder(colour: string): Partial<ExcelJS.Borders> {
  return { bottom: { style: "thin", color: { argb: argb(colour) } } };
}

/** The table's look: header, body rows, summary rows, column widths. Returns the widths. */
function styleTable(sheet: ExcelJS.Worksheet, rows: readonly (readonly Cell[])[], columns: readonly ColumnInfo[], language: Language): number[] {
  const width = columns.length;
  const label = hasLabelColumn(columns);
  const headerStyles = columns.map(
    (info): Partial<ExcelJS.Style> => ({
      font: { name: FONT, size: 10, color: { argb: argb(PALETTE.muted) } },
      alignment: { vertical: "bottom", horizontal: info.numeric ? "right" : "left", wrapText: true, indent: 1 },
      border: thinBorder(PALETTE.ink),
    }),
  );
  const bodyStyle = (info: ColumnInfo, column: number, summary: boolean): Partial<ExcelJS.Style> => {
    const emphasised = summary || (label && column === 0);
    const style: Partial<ExcelJS.Style> = {
      font: {
        name: FONT,
        size: 11,
        bold: emphasised,
        color: { argb: argb(emphasised || info.numeric ? PALETTE.ink : PALETTE.body) },
      },
      alignment: { vertical: "middle", horizontal: info.numeric ? "right" : "left", wrapText: true, indent: 1 },
      border: thinBorder(PALETTE.line),
    };
    if (summary) style.fill = { type: "pattern", pattern: "solid", fgColor: { argb: argb(PALETTE.panel) } };
    return style;
  };
  // One style object per column and kind of cell: ExcelJS recognises a style object it has seen before, so
  // shared objects keep large sheets fast.
  const variants = (summary: boolean) =>
    columns.map((info, c) => {
      const style = bodyStyle(info, c, summary);
      return { plain: style, number: { ...style, numFmt: numberFormat(info) }, date: { ...style, numFmt: "yyyy-mm-dd hh:mm" } };
    });
  const plainStyles = variants(false);
  const summaryStyles = variants(true);

  rows.forEach((cells, r) => {
    const row = sheet.getRow(r + 1);
    if (r === 0) {
      row.height = 30;
      for (let c = 0; c < width; c += 1) row.getCell(c + 1).style = headerStyles[c]!;
      return;
    }
    row.height = 24;
    const styles = isSummaryRow(plainInline(displayText(cells[0], language))) ? summaryStyles : plainStyles;
    for (let c = 0; c < width; c += 1) {
      const cell = row.getCell(c + 1);
      const value = valueCell(cells[c]);
      const style = styles[c]!;
      if (value.type === "date") cell.style = style.date;
      else if (value.type === "number" && columns[c]!.numeric) cell.style = style.number;
      else cell.style = style.plain;
    }
  });

  const widths = columns.map((_, c) => {
    let longest = 0;
    rows.forEach((cells, r) => {
      const length = longestLine(displayText(cells[c], language));
      longest = Math.max(longest, r === 0 ? length * 1.15 : length);
    });
    return Math.ceil(Math.min(46, Math.max(12, longest + 6)));
  });
  widths.forEach((w, c) => {
    sheet.getColumn(c + 1).width = w;
  });
  return widths;
}

function writeChartData(sheet: ExcelJS.Worksheet, charts: SheetCharts): void {
  const headerStyle: Partial<ExcelJS.Style> = {
    font: { name: FONT, size: 10, color: { argb: argb(PALETTE.muted) } },
    alignment: { vertical: "bottom", wrapText: true },
    border: thinBorder(PALETTE.ink),
  };
  const bodyFont: Partial<ExcelJS.Font> = { name: FONT, size: 11, color: { argb: argb(PALETTE.body) } };
  for (const block of charts.dataBlocks) {
    block.header.forEach((text, i) => {
      const cell = sheet.getCell(1, block.column + i);
      cell.value = text;
      cell.style = headerStyle;
      sheet.getColumn(block.column + i).width = block.widths[i]!;
    });
    block.labels.forEach((label, r) => {
      const cell = sheet.getCell(r + 2, block.column);
      cell.value = label;
      cell.font = bodyFont;
      block.series.forEach((values, s) => {
        const valueCell = sheet.getCell(r + 2, block.column + 1 + s);
        valueCell.value = values[r] ?? null;
        valueCell.font = bodyFont;
      });
    });
  }
}

/** The column and last row of the data bar, when the sheet's numbers suit one. */
function dataBarTarget(
  rows: readonly (readonly Cell[])[],
  columns: readonly ColumnInfo[],
  placements: readonly ChartPlacement[],
  language: Language,
): { column: number; lastRow: number; max: number } | undefined {
  const fromChart = placements.find((p) => p.onTable);
  let column = fromChart ? fromChart.seriesColumns[0]! - 1 : -1;
  if (column < 0) {
    let best = -1;
    columns.forEach((info, c) => {
      if (c === 0 || !info.numeric || info.index) return;
      if (info.distinct > best) {
        best = info.distinct;
        column = c;
      }
    });
  }
  if (column < 0) return undefined;
  let lastRow = rows.length;
  while (lastRow > 1 && isSummaryRow(plainInline(displayText(rows[lastRow - 1]![0], language)))) lastRow -= 1;
  if (lastRow < 3) return undefined;
  const numbers = rows
    .slice(1, lastRow)
    .map((row) => cellNumber(row[column]))
    .filter((n): n is number => n !== undefined);
  if (numbers.length === 0) return undefined;
  const max = Math.max(...numbers);
  const min = Math.min(...numbers);
  if (min < 0 || max <= 0 || (max - min) / max < 0.15) return undefined;
  return { column: column + 1, lastRow, max };
}

interface NoteLayout {
  startRow: number;
  columns: number;
  totalWidth: number;
}

function noteLines(text: string, extra: number, perLine: number): number {
  return text.split("\n").reduce((sum, line) => sum + Math.max(1, Math.ceil((line.length + extra) / perLine)), 0);
}

function richRuns(text: string, base: Partial<ExcelJS.Font>): ExcelJS.RichText[] {
  const runs: ExcelJS.RichText[] = [];
  for (const node of parseInline(text)) {
    if (node.type === "hardBreak") {
      runs.push({ text: "\n", font: base });
      continue;
    }
    const bold = node.marks?.some((m) => m.type === "bold") ?? false;
    const italic = node.marks?.some((m) => m.type === "italic") ?? false;
    const font: Partial<ExcelJS.Font> = { ...base };
    if (bold) {
      font.bold = true;
      font.color = { argb: argb(PALETTE.ink) };
    }
    if (italic) font.italic = true;
    runs.push({ text: node.text, font });
  }
  return runs;
}

function writeNotes(sheet: ExcelJS.Worksheet, notes: NonNullable<Sheet["notes"]>, layout: NoteLayout): void {
  const perLine = Math.max(24, layout.totalWidth * 1.02);
  const base: Partial<ExcelJS.Font> = { name: FONT, size: 11, color: { argb: argb(PALETTE.body) } };
  let row = layout.startRow;
  const place = (height: number, value: ExcelJS.CellValue, style: Partial<ExcelJS.Style>) => {
    if (layout.columns > 1) sheet.mergeCells(row, 1, row, layout.columns);
    const cell = sheet.getCell(row, 1);
    cell.value = value;
    cell.style = style;
    sheet.getRow(row).height = height;
    row += 1;
  };
  notes.forEach((note, index) => {
    const plain = plainInline(note.text);
    switch (note.kind) {
      case "title": {
        if (index > 0) row += 1;
        const lines = noteLines(plain, 0, perLine);
        const font = { ...base, size: 16, color: { argb: argb(PALETTE.ink) } };
        place(Math.max(36, lines * 22 + 14), { richText: richRuns(note.text, font) }, {
          font,
          alignment: { vertical: "bottom", wrapText: true },
          border: thinBorder(PALETTE.line),
        });
        break;
      }
      case "callout": {
        const tone = CALLOUT_TONES[note.tone ?? "note"];
        const runs: ExcelJS.RichText[] = [];
        if (note.label) {
          runs.push({ text: "● ", font: { ...base, size: 9, color: { argb: argb(tone.colour) } } });
          runs.push({ text: note.label, font: { ...base, size: 10, bold: true, color: { argb: argb(tone.ink) } } });
          runs.push({ text: "\n", font: base });
        }
        runs.push(...richRuns(note.text, base));
        const lines = noteLines(plain, 4, perLine) + (note.label ? 1 : 0);
        place(lines * 15 + 22, { richText: runs }, {
          font: base,
          fill: { type: "pattern", pattern: "solid", fgColor: { argb: argb(tone.tint) } },
          alignment: { vertical: "middle", wrapText: true, indent: 1 },
        });
        row += 1;
        break;
      }
      case "item": {
        const label = note.label ?? "";
        const runs: ExcelJS.RichText[] = [];
        if (label) runs.push({ text: `${label}  `, font: { ...base, color: { argb: argb(PALETTE.muted) } } });
        runs.push(...richRuns(note.text, base));
        const lines = noteLines(plain, label.length + 3, perLine);
        place(lines * 15 + 5, { richText: runs }, { font: base, alignment: { vertical: "top", wrapText: true, indent: 1 } });
        break;
      }
      default: {
        const lines = noteLines(plain, 0, perLine);
        place(lines * 15 + 5, { richText: richRuns(note.text, base) }, { font: base, alignment: { vertical: "top", wrapText: true } });
      }
    }
  });
}

function columnWidth(sheet: ExcelJS.Worksheet, column: number): number {
  return sheet.getColumn(column).width ?? EXCEL_DEFAULT_WIDTH;
}

function noteLayout(sheet: ExcelJS.Worksheet, rowCount: number, tableWidths: readonly number[], charts: SheetCharts | undefined): NoteLayout {
  const tableTotal = tableWidths.reduce((a, b) => a + b, 0);
  const hasCharts = charts !== undefined && charts.placements.length > 0;
  let startRow: number;
  let columns: number;
  let widen: boolean;
  if (!hasCharts || tableTotal >= 70) {
    startRow = rowCount + 2;
    columns = tableWidths.length;
    widen = !hasCharts;
  } else {
    startRow = Math.max(rowCount, 1 + charts.chartRows) + 2;
    columns = charts.runningColumn + 8;
    widen = true;
  }
  let total = 0;
  for (let c = 1; c <= columns; c += 1) total += columnWidth(sheet, c);
  while (widen && total < 96 && columns < 40) {
    columns += 1;
    total += columnWidth(sheet, columns);
  }
  return { startRow, columns, totalWidth: total };
}

function chartsOfSheet(workbook: Workbook, sheet: Sheet): ChartSpec[] {
  if (workbook.design !== "tavik") return [];
  const specs: ChartSpec[] = [];
  for (const chart of workbook.charts ?? []) {
    if (chart.sheet !== sheet.name) continue;
    const spec = parseChartSpec(JSON.stringify(chart.spec));
    if (spec && spec.type !== "stats") specs.push(spec);
  }
  return specs;
}

function patchChartOf(placement: ChartPlacement, rows: readonly (readonly Cell[])[], language: Language): PatchChart {
  const { spec } = placement;
  const count = placement.lastRow - placement.firstRow + 1;
  const data = placement.onTable
    ? {
        categories: rows.slice(1, count + 1).map((row) => cellTextOf(row[placement.categoryColumn - 1], language)),
        seriesNames: placement.seriesColumns.map((c) => cellTextOf(rows[0]?.[c - 1], language)),
        values: placement.seriesColumns.map((c) => rows.slice(1, count + 1).map((row) => cellNumber(row[c - 1]) ?? null)),
      }
    : {
        categories: spec.labels,
        seriesNames: spec.series.map((s, i) => s.name || spec.unit || String(i + 1)),
        values: spec.series.map((s) => s.values),
      };
  return {
    sheetIndex: placement.sheetIndex,
    spec,
    anchor: placement.anchor,
    data: {
      sheet: placement.sheetName,
      categoryColumn: placement.categoryColumn,
      seriesColumns: placement.seriesColumns,
      headerRow: placement.headerRow,
      firstRow: placement.firstRow,
      lastRow: placement.lastRow,
      ...data,
    },
  };
}

const FOOTER = '&L&"Aptos,Bold"&8Tavik&"Aptos,Regular"   &A&R&"Aptos,Regular"&8&P / &N';

/** Writes a checked workbook. */
export async function workbookToXlsx(workbook: Workbook, language: Language, now = new Date()): Promise<XlsxResult> {
  const Excel = await loadExcel();
  const book = new Excel.Workbook();
  book.creator = "Tavik";
  book.created = now;
  const names = excelSheetNames(
    workbook.sheets.map((s) => s.name),
    language,
  );
  const anyVisible = workbook.sheets.some((s) => !s.hidden);
  let formulaCells = 0;
  const patches: PatchChart[] = [];

  workbook.sheets.forEach((source, index) => {
    const name = names[index]!;
    const hidden = Boolean(source.hidden) && (anyVisible || index > 0);
    const sheet = book.addWorksheet(name, {
      state: hidden ? "hidden" : "visible",
      views: [{ state: "frozen", ySplit: 1, xSplit: 0, topLeftCell: "A2", showGridLines: false }],
      properties: { tabColor: { argb: argb(index === 0 ? PALETTE.ink : PALETTE.faint) } } as ExcelJS.WorksheetProperties,
    });
    const rows = source.rows;
    const width = tableWidth(rows);
    rows.forEach((cells, r) => {
      const row = sheet.getRow(r + 1);
      cells.forEach((cell, c) => {
        if (cell.type === "formula") formulaCells += 1;
        const value = writtenValue(cell, language);
        if (value !== null) row.getCell(c + 1).value = value;
      });
    });
    const columns = analyseColumns(rows, language);
    while (columns.length < width) columns.push({ numeric: false, decimals: 0, index: false, large: false, distinct: 0 });
    const widths = styleTable(sheet, rows, columns, language);
    if (rows.length >= 3) sheet.autoFilter = { from: { row: 1, column: 1 }, to: { row: 1, column: width } };

    const specs = chartsOfSheet(workbook, source);
    const charts = specs.length > 0 ? placeCharts(rows, columns, width, specs, index, name, language) : undefined;
    if (charts) {
      writeChartData(sheet, charts);
      for (const placement of charts.placements) patches.push(patchChartOf(placement, rows, language));
    }
    if (workbook.design === "tavik") {
      const bar = dataBarTarget(rows, columns, charts?.placements ?? [], language);
      if (bar) {
        const letters = sheet.getColumn(bar.column).letter;
        sheet.addConditionalFormatting({
          ref: `${letters}2:${letters}${bar.lastRow}`,
          rules: [
            {
              type: "dataBar",
              priority: 1,
              gradient: false,
              minLength: 0,
              maxLength: 100,
              cfvo: [
                { type: "num", value: 0 },
                { type: "num", value: bar.max },
              ],
              color: { argb: argb(PALETTE.accentSoft) },
            } as ExcelJS.DataBarRuleType,
          ],
        });
      }
    }
    if (source.notes && source.notes.length > 0) writeNotes(sheet, source.notes, noteLayout(sheet, rows.length, widths, charts));

    const totalWidth = widths.reduce((a, b) => a + b, 0);
    sheet.pageSetup = {
      ...sheet.pageSetup,
      paperSize: 9 as ExcelJS.PaperSize,
      orientation: (charts?.placements.length ?? 0) > 0 || totalWidth > 100 ? "landscape" : "portrait",
      fitToPage: true,
      fitToWidth: 1,
      fitToHeight: 0,
      margins: { left: 0.55, right: 0.55, top: 0.6, bottom: 0.7, header: 0.3, footer: 0.35 },
      printTitlesRow: "1:1",
    };
    sheet.headerFooter = { ...sheet.headerFooter, oddFooter: FOOTER };
  });

  const written = new Uint8Array(await book.xlsx.writeBuffer());
  return { bytes: patchCharts(written, patches), formulaCells };
}
