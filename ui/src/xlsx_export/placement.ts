// Where a sheet's charts take their data from, and where they stand: on the table's own columns when
// the chart's labels and values are found there, otherwise on a copy of the chart's data beside the table.
import { cellText, type Cell } from "../documents/context";
import type { Language } from "../documents/language";
import { cellNumber, reduced, type ColumnInfo } from "./columns";
import type { ChartSpec } from "../charts/spec";

export interface ChartPlacement {
  sheetIndex: number;
  sheetName: string;
  spec: ChartSpec;
  /** 1-based column numbers and row numbers. */
  categoryColumn: number;
  seriesColumns: number[];
  headerRow: number;
  firstRow: number;
  lastRow: number;
  anchor: { column: number; row: number };
  /** The chart refers to the table itself (not to a copy of its data). */
  onTable: boolean;
}

/** A block of chart data written beside the table. */
export interface ChartDataBlock {
  column: number;
  /** Row 1: the chart title, then one header per series; below: labels and values. */
  header: string[];
  labels: string[];
  series: number[][];
  widths: number[];
}

export interface SheetCharts {
  placements: ChartPlacement[];
  dataBlocks: ChartDataBlock[];
  /** The first column after the table and every data block. */
  runningColumn: number;
  /** Rows taken by the charts stacked at the running column. */
  chartRows: number;
}

const VALUE_TOLERANCE = 1e-9;

function sameValue(a: number, b: number): boolean {
  return Math.abs(a - b) <= Math.abs(b) * VALUE_TOLERANCE + VALUE_TOLERANCE;
}

export function chartRows(spec: ChartSpec): number {
  return spec.type === "hbar" ? 6 + spec.labels.length : 18;
}

function findOnTable(rows: readonly (readonly Cell[])[], columns: readonly ColumnInfo[], spec: ChartSpec, language: Language) {
  const count = spec.labels.length;
  if (rows.length - 1 < count || count === 0) return undefined;
  const body = rows.slice(1, count + 1);
  const labels = spec.labels.map(reduced);
  const categoryIndex = columns.findIndex((_, c) =>
    body.every((row, i) => reduced(row[c] ? cellText(row[c]!, language) : "") === labels[i]),
  );
  if (categoryIndex < 0) return undefined;
  const header = rows[0] ?? [];
  const seriesColumns: number[] = [];
  for (const series of spec.series) {
    const name = reduced(series.name);
    let found = columns.findIndex(
      (info, c) => info.numeric && name.length > 0 && reduced(header[c] ? cellText(header[c]!, language) : "") === name,
    );
    if (found < 0) {
      found = columns.findIndex(
        (info, c) =>
          info.numeric &&
          body.every((row, i) => {
            const number = cellNumber(row[c]);
            return number !== undefined && sameValue(number, series.values[i]!);
          }),
      );
    }
    if (found < 0) return undefined;
    seriesColumns.push(found + 1);
  }
  return { categoryColumn: categoryIndex + 1, seriesColumns };
}

function seriesHeader(spec: ChartSpec, index: number): string {
  return spec.series[index]!.name || spec.unit || String(index + 1);
}

/** Places the charts of one sheet; the table is `width` columns wide. */
export function placeCharts(
  rows: readonly (readonly Cell[])[],
  columns: readonly ColumnInfo[],
  width: number,
  specs: readonly ChartSpec[],
  sheetIndex: number,
  sheetName: string,
  language: Language,
): SheetCharts {
  const placements: ChartPlacement[] = [];
  const dataBlocks: ChartDataBlock[] = [];
  let running = width + 1;
  for (const spec of specs) {
    const count = spec.labels.length;
    const onTable = findOnTable(rows, columns, spec, language);
    if (onTable) {
      placements.push({
        sheetIndex,
        sheetName,
        spec,
        ...onTable,
        headerRow: 1,
        firstRow: 2,
        lastRow: count + 1,
        anchor: { column: 0, row: 0 },
        onTable: true,
      });
      continue;
    }
    const start = running + 1;
    const title = spec.title ?? "";
    const headers = [title, ...spec.series.map((_, i) => seriesHeader(spec, i))];
    const labelWidth = Math.max(14, Math.min(26, Math.ceil(title.length / 2) + 4), ...spec.labels.map((l) => l.length + 4));
    dataBlocks.push({
      column: start,
      header: headers,
      labels: spec.labels,
      series: spec.series.map((series) => series.values),
      widths: [labelWidth, ...headers.slice(1).map((h) => Math.max(14, h.length + 4))],
    });
    placements.push({
      sheetIndex,
      sheetName,
      spec,
      categoryColumn: start,
      seriesColumns: spec.series.map((_, i) => start + 1 + i),
      headerRow: 1,
      firstRow: 2,
      lastRow: count + 1,
      anchor: { column: 0, row: 0 },
      onTable: false,
    });
    running = start + spec.series.length + 1;
  }
  // The charts stand one below the other in the first free column after all data.
  let row = 1;
  for (const placement of placements) {
    placement.anchor = { column: running, row };
    row += chartRows(placement.spec);
  }
  return { placements, dataBlocks, runningColumn: running, chartRows: row - 1 };
}
