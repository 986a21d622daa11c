// The vector drawing of a chart specification onto any drawing surface: the PDF producer draws onto its
// page, the result preview onto SVG. Coordinates are points from the top-left corner of the chart box.
import { interfaceLanguage, type Language } from "../documents/language";
import { CORNER_RADIUS, HAIRLINE_WIDTH, PALETTE, seriesColor } from "../design/palette";
import { valueAxis, type ChartSpec } from "./spec";

/** One radius for all corners, or four in the order top-left, top-right, bottom-right, bottom-left. */
export type CornerRadius = number | readonly [number, number, number, number];
export type FontWeight = 400 | 500 | 600;

export interface RectStyle {
  fill?: string;
  stroke?: string;
  strokeWidth?: number;
  radius?: CornerRadius;
  opacity?: number;
}

export interface LineStyle {
  stroke: string;
  width: number;
  dash?: readonly number[];
  opacity?: number;
}

export interface PolyStyle {
  fill?: string;
  stroke?: string;
  width?: number;
  close?: boolean;
  opacity?: number;
}

export interface CircleStyle {
  fill?: string;
  stroke?: string;
  width?: number;
}

export interface TextStyle {
  size: number;
  weight: FontWeight;
  color: string;
  align: "left" | "center" | "right";
  /** Tabular figures. */
  tnum?: boolean;
}

export type Point = readonly [number, number];

/** What a chart is drawn onto. Colours are entries of the palette; `text` takes the baseline as y. */
export interface ChartSurface {
  rect(x: number, y: number, width: number, height: number, style: RectStyle): void;
  line(x1: number, y1: number, x2: number, y2: number, style: LineStyle): void;
  poly(points: readonly Point[], style: PolyStyle): void;
  circle(cx: number, cy: number, r: number, style: CircleStyle): void;
  text(text: string, x: number, y: number, style: TextStyle): void;
  measure(text: string, size: number, weight: FontWeight, tnum: boolean): number;
}

const MEDIUM: FontWeight = 500;
const REGULAR: FontWeight = 400;
const ELLIPSIS = "…";

function legendHeight(spec: ChartSpec): number {
  return spec.series.length > 1 && spec.type !== "donut" ? 16 : 0;
}

function statsColumns(count: number): number {
  return count <= 4 ? count : 3;
}

function noteLines(note: string | undefined, width: number, columns: number): number {
  if (note === undefined || note.length === 0) return 0;
  return note.length * 7.6 * 0.52 > width / columns - 26 ? 2 : 1;
}

function statsRows(spec: ChartSpec, width: number): number[] {
  const columns = statsColumns(spec.items.length);
  const heights: number[] = [];
  for (let start = 0; start < spec.items.length; start += columns) {
    const lines = spec.items.slice(start, start + columns).map((item) => noteLines(item.note, width, columns));
    heights.push(50 + 11 * Math.max(0, ...lines));
  }
  return heights;
}

/** The height in points of a chart drawn `width` points wide. */
export function chartHeight(spec: ChartSpec, width: number): number {
  const legend = legendHeight(spec);
  switch (spec.type) {
    case "stats": {
      const rows = statsRows(spec, width);
      return rows.reduce((sum, row) => sum + row, 0) + 18 * Math.max(0, rows.length - 1);
    }
    case "hbar":
      return Math.min(360, 70 + legend + spec.labels.length * 26 * Math.max(1, 0.7 * spec.series.length));
    case "donut":
      return Math.max(184, Math.min(256, 76 + 21 * spec.labels.length));
    default:
      return Math.round(Math.min(252, Math.max(204, 0.44 * width)) + legend);
  }
}

/** The text cut from its end until it and "…" fit `room`; whole code points only. */
export function truncateText(
  surface: Pick<ChartSurface, "measure">,
  text: string,
  room: number,
  size: number,
  weight: FontWeight,
  tnum = false,
): string {
  // Rooms are sums and differences of measured widths: a text measured as exactly the room must fit, whatever
  // the last bit of the arithmetic says.
  const limit = room + 1e-6;
  if (surface.measure(text, size, weight, tnum) <= limit) return text;
  const points = [...text];
  const fits = (count: number) =>
    surface.measure(points.slice(0, count).join("").trimEnd() + ELLIPSIS, size, weight, tnum) <= limit;
  let low = 0;
  let high = points.length - 1;
  if (!fits(0)) return "";
  while (low < high) {
    const middle = Math.ceil((low + high) / 2);
    if (fits(middle)) low = middle;
    else high = middle - 1;
  }
  return points.slice(0, low).join("").trimEnd() + ELLIPSIS;
}

function wrapWords(
  surface: ChartSurface,
  text: string,
  room: number,
  size: number,
  maxLines: number,
): string[] {
  const words = text.split(/\s+/).filter((word) => word.length > 0);
  const lines: string[] = [];
  let current = "";
  for (const word of words) {
    const candidate = current.length === 0 ? word : `${current} ${word}`;
    if (current.length > 0 && lines.length < maxLines - 1 && surface.measure(candidate, size, REGULAR, false) > room) {
      lines.push(current);
      current = word;
    } else {
      current = candidate;
    }
  }
  if (current.length > 0) lines.push(current);
  return lines.map((line) => truncateText(surface, line, room, size, REGULAR));
}

function fractionDigits(values: readonly number[]): number {
  let digits = 0;
  for (const value of values) {
    const text = String(value);
    if (/e/i.test(text)) return 2;
    const point = text.indexOf(".");
    if (point >= 0) digits = Math.max(digits, text.length - point - 1);
  }
  return Math.min(2, digits);
}

function numberFormat(language: Language, values: readonly number[]): (value: number) => string {
  const digits = fractionDigits(values);
  const format = new Intl.NumberFormat(language === "de" ? "de-DE" : "en-US", {
    minimumFractionDigits: digits,
    maximumFractionDigits: digits,
  });
  return (value) => format.format(value);
}

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

function header(surface: ChartSurface, spec: ChartSpec, width: number): number {
  const showUnit = spec.unit !== undefined && spec.type !== "donut";
  let unitWidth = 0;
  if (showUnit) {
    const unit = truncateText(surface, spec.unit!, 0.4 * (width - 32), 7.4, REGULAR);
    unitWidth = surface.measure(unit, 7.4, REGULAR, false);
    surface.text(unit, width - 16, 24, { size: 7.4, weight: REGULAR, color: PALETTE.muted, align: "right" });
  }
  if (spec.title !== undefined) {
    const room = width - 32 - (showUnit ? unitWidth + 14 : 0);
    const title = truncateText(surface, spec.title, room, 8.6, MEDIUM);
    surface.text(title, 16, 24, { size: 8.6, weight: MEDIUM, color: PALETTE.ink, align: "left" });
  }
  return 16 + (spec.title !== undefined || showUnit ? 20 : 2);
}

function legend(surface: ChartSurface, spec: ChartSpec, top: number): number {
  let x = 16;
  spec.series.forEach((series, index) => {
    const name = truncateText(surface, series.name, 150, 7.6, REGULAR);
    surface.circle(x + 3.2, top + 5, 3.2, { fill: seriesColor(index) });
    surface.text(name, x + 10, top + 8, { size: 7.6, weight: REGULAR, color: PALETTE.body, align: "left" });
    x += 10 + surface.measure(name, 7.6, REGULAR, false) + 14;
  });
  return top + 16;
}

function drawColumns(surface: ChartSurface, spec: ChartSpec, box: Box, language: Language): void {
  const axis = valueAxis(spec);
  if (!axis) return;
  const ticks = axis.ticks;
  const tickText = numberFormat(language, ticks);
  const tickLabels = ticks.map(tickText);
  const widest = Math.max(...tickLabels.map((label) => surface.measure(label, 7.2, REGULAR, true)));
  const plot = { left: box.left + widest + 10, top: box.top + 8, right: box.right, bottom: box.bottom - 16 };
  const low = ticks[0]!;
  const high = ticks[ticks.length - 1]!;
  const y = (value: number) => plot.bottom - ((value - low) / (high - low)) * (plot.bottom - plot.top);
  ticks.forEach((tick, index) => {
    const ty = y(tick);
    surface.text(tickLabels[index]!, box.left + widest, ty + 2.5, {
      size: 7.2, weight: REGULAR, color: PALETTE.muted, align: "right", tnum: true,
    });
    surface.line(plot.left, ty, plot.right, ty, tick === 0 ? { stroke: PALETTE.axis, width: 0.6 } : { stroke: PALETTE.grid, width: 0.5 });
  });
  const zero = y(Math.min(Math.max(0, low), high));
  const count = spec.labels.length;
  const slot = (plot.right - plot.left) / count;
  const centre = (index: number) => plot.left + slot * (index + 0.5);
  const widestLabel = Math.max(...spec.labels.map((label) => surface.measure(label, 7.4, REGULAR, false)));
  const every = Math.max(1, Math.ceil((widestLabel + 8) / slot));
  spec.labels.forEach((label, index) => {
    if (index % every !== 0 && index !== count - 1) return;
    const text = truncateText(surface, label, Math.max(slot * every - 4, 0), 7.4, REGULAR);
    surface.text(text, centre(index), plot.bottom + 12, { size: 7.4, weight: REGULAR, color: PALETTE.muted, align: "center" });
  });
  const valueText = numberFormat(language, spec.series.flatMap((series) => series.values));
  const several = spec.series.length > 1;

  if (spec.type === "line") {
    spec.series.forEach((series, index) => {
      const points: Point[] = series.values.map((value, slotIndex) => [centre(slotIndex), y(value)]);
      const colour = seriesColor(index);
      if (index === 0) {
        const area: Point[] = [[points[0]![0], zero], ...points, [points[points.length - 1]![0], zero]];
        surface.poly(area, { fill: colour, opacity: 0.07, close: true });
      }
      surface.poly(points, { stroke: colour, width: 1.6, close: false });
    });
    spec.series.forEach((series, index) => {
      series.values.forEach((value, slotIndex) => {
        const [px, py] = [centre(slotIndex), y(value)];
        if (count <= 16) surface.circle(px, py, 2.4, { fill: seriesColor(index), stroke: PALETTE.panel, width: 1.2 });
        if (!several && count <= 12) {
          surface.text(valueText(value), px, py - 7, { size: 7.2, weight: MEDIUM, color: PALETTE.ink, align: "center", tnum: true });
        }
      });
    });
    return;
  }

  const seriesCount = spec.series.length;
  const barWidth = Math.min(38, (slot * (several ? 0.7 : 0.56)) / seriesCount);
  const gap = several ? Math.min(2.5, 0.12 * barWidth) : 0;
  const group = seriesCount * barWidth + (seriesCount - 1) * gap;
  const radius = Math.min(2, barWidth / 2);
  const labelled = barWidth >= 11 && seriesCount * count <= 24;
  spec.series.forEach((series, index) => {
    series.values.forEach((value, slotIndex) => {
      const x = centre(slotIndex) - group / 2 + index * (barWidth + gap);
      const end = y(value);
      const height = Math.max(0.8, Math.abs(end - zero));
      const positive = value >= 0;
      const top = positive ? zero - height : zero;
      const corners = positive ? ([radius, radius, 0, 0] as const) : ([0, 0, radius, radius] as const);
      surface.rect(x, top, barWidth, height, { fill: seriesColor(index), radius: corners });
      if (labelled) {
        const style = several
          ? { size: 6.6, weight: MEDIUM, color: PALETTE.body, align: "center", tnum: true } as const
          : { size: 7.2, weight: MEDIUM, color: PALETTE.ink, align: "center", tnum: true } as const;
        surface.text(valueText(value), x + barWidth / 2, positive ? top - 4.5 : top + height + 9, style);
      }
    });
  });
}

function drawHorizontalBars(surface: ChartSurface, spec: ChartSpec, box: Box, language: Language): void {
  const axis = valueAxis(spec);
  if (!axis) return;
  const low = axis.ticks[0]!;
  const high = axis.ticks[axis.ticks.length - 1]!;
  const width = box.right - box.left;
  const widestLabel = Math.max(...spec.labels.map((label) => surface.measure(label, 7.8, REGULAR, false)));
  const labelColumn = Math.min(0.34 * width, widestLabel + 14);
  const valueText = numberFormat(language, spec.series.flatMap((series) => series.values));
  const widestValue = Math.max(
    ...spec.series.flatMap((series) => series.values.map((value) => surface.measure(valueText(value), 7.6, MEDIUM, true))),
  );
  const barLeft = box.left + labelColumn;
  const barRight = box.right - (widestValue + 10);
  const x = (value: number) => barLeft + ((value - low) / (high - low)) * Math.max(0, barRight - barLeft);
  const zero = x(Math.min(Math.max(0, low), high));
  const rowHeight = (box.bottom - box.top) / spec.labels.length;
  const seriesCount = spec.series.length;
  const thickness = Math.min(13, (0.6 * rowHeight) / seriesCount);
  spec.labels.forEach((label, row) => {
    const middle = box.top + rowHeight * (row + 0.5);
    const text = truncateText(surface, label, labelColumn - 14, 7.8, REGULAR);
    surface.text(text, box.left, middle + 2.8, { size: 7.8, weight: REGULAR, color: PALETTE.body, align: "left" });
    const groupTop = middle - (thickness * seriesCount) / 2;
    spec.series.forEach((series, index) => {
      const value = series.values[row]!;
      const top = groupTop + index * thickness;
      if (seriesCount === 1) {
        surface.rect(zero, top, Math.max(0, barRight - zero), thickness, { fill: PALETTE.line, radius: 2 });
      }
      const end = x(value);
      surface.rect(Math.min(zero, end), top, Math.abs(end - zero), thickness, { fill: seriesColor(index), radius: 2 });
      surface.text(valueText(value), box.right, top + thickness / 2 + 2.7, {
        size: 7.6, weight: MEDIUM, color: PALETTE.ink, align: "right", tnum: true,
      });
    });
  });
}

function ringSegment(cx: number, cy: number, outer: number, inner: number, from: number, to: number): Point[] {
  const steps = Math.max(6, Math.ceil((to - from) / 0.05));
  const points: Point[] = [];
  for (let i = 0; i <= steps; i += 1) {
    const angle = from + ((to - from) * i) / steps;
    points.push([cx + outer * Math.cos(angle), cy + outer * Math.sin(angle)]);
  }
  for (let i = steps; i >= 0; i -= 1) {
    const angle = from + ((to - from) * i) / steps;
    points.push([cx + inner * Math.cos(angle), cy + inner * Math.sin(angle)]);
  }
  return points;
}

function drawDonut(surface: ChartSurface, spec: ChartSpec, box: Box, language: Language): void {
  const values = spec.series[0]!.values;
  const total = values.reduce((sum, value) => sum + value, 0);
  const plotWidth = box.right - box.left;
  const plotHeight = box.bottom - box.top;
  const outer = Math.min(plotHeight / 2, 0.2 * plotWidth);
  const inner = 0.68 * outer;
  const cx = box.left + outer + 4;
  const cy = box.top + plotHeight / 2;
  const positive = values.filter((value) => value > 0).length;
  let angle = -Math.PI / 2;
  values.forEach((value, index) => {
    const sweep = (value / total) * 2 * Math.PI;
    if (sweep > 0) {
      const gap = positive > 1 ? Math.min(0.035, sweep / 4) : 0;
      surface.poly(ringSegment(cx, cy, outer, inner, angle + gap / 2, angle + sweep - gap / 2), {
        fill: seriesColor(index),
        close: true,
      });
    }
    angle += sweep;
  });
  const valueText = numberFormat(language, values);
  const unit = spec.unit;
  surface.text(valueText(total), cx, cy + (unit !== undefined ? 2 : 5), {
    size: 15, weight: MEDIUM, color: PALETTE.ink, align: "center", tnum: true,
  });
  if (unit !== undefined) {
    const text = truncateText(surface, unit, inner * 2 - 6, 7, REGULAR);
    surface.text(text, cx, cy + 13, { size: 7, weight: REGULAR, color: PALETTE.muted, align: "center" });
  }
  const left = cx + outer + 30;
  const right = box.right;
  const count = spec.labels.length;
  const rowHeight = Math.min(21, plotHeight / count);
  const top = cy - (rowHeight * count) / 2;
  const percent = new Intl.NumberFormat(language === "de" ? "de-DE" : "en-US", { style: "percent", maximumFractionDigits: 0 });
  const values_ = values.map(valueText);
  const shares = values.map((value) => percent.format(value / total));
  const valueColumn = Math.max(...values_.map((text) => surface.measure(text, 7.8, MEDIUM, true))) + 12;
  const shareColumn = Math.max(...shares.map((text) => surface.measure(text, 7.6, REGULAR, true))) + 12;
  spec.labels.forEach((label, index) => {
    const rowTop = top + rowHeight * index;
    const middle = rowTop + rowHeight / 2;
    if (index > 0) surface.line(left, rowTop, right, rowTop, { stroke: PALETTE.grid, width: 0.5 });
    surface.circle(left + 3.2, middle, 3.2, { fill: seriesColor(index) });
    const room = Math.max(0, right - left - 12 - valueColumn - shareColumn);
    surface.text(truncateText(surface, label, room, 7.8, REGULAR), left + 12, middle + 2.8, {
      size: 7.8, weight: REGULAR, color: PALETTE.body, align: "left",
    });
    surface.text(shares[index]!, right - valueColumn, middle + 2.7, {
      size: 7.6, weight: REGULAR, color: PALETTE.muted, align: "right", tnum: true,
    });
    surface.text(values_[index]!, right, middle + 2.8, {
      size: 7.8, weight: MEDIUM, color: PALETTE.ink, align: "right", tnum: true,
    });
  });
}

function drawStats(surface: ChartSurface, spec: ChartSpec, width: number): void {
  const columns = statsColumns(spec.items.length);
  const columnWidth = width / columns;
  const inset = (column: number) => (column > 0 ? 16 : 0);
  const room = (column: number) => Math.max(0, columnWidth - inset(column) - 10);
  let size = 25;
  while (
    size > 12 &&
    spec.items.some((item, index) => surface.measure(item.value, size, MEDIUM, true) > room(index % columns))
  ) {
    size -= 1;
  }
  const rows = statsRows(spec, width);
  let rowTop = 0;
  rows.forEach((rowHeight, row) => {
    spec.items.slice(row * columns, row * columns + columns).forEach((item, column) => {
      const x = column * columnWidth + inset(column);
      if (column > 0) {
        surface.line(column * columnWidth, rowTop, column * columnWidth, rowTop + rowHeight, {
          stroke: PALETTE.line, width: HAIRLINE_WIDTH,
        });
      }
      surface.text(truncateText(surface, item.value, room(column), size, MEDIUM, true), x, rowTop + 21, {
        size, weight: MEDIUM, color: PALETTE.ink, align: "left", tnum: true,
      });
      surface.text(truncateText(surface, item.label, room(column), 8, REGULAR), x, rowTop + 38, {
        size: 8, weight: REGULAR, color: PALETTE.body, align: "left",
      });
      if (item.note !== undefined) {
        wrapWords(surface, item.note, room(column), 7.6, 2).forEach((line, index) => {
          surface.text(line, x, rowTop + 57 + 11 * index, { size: 7.6, weight: REGULAR, color: PALETTE.muted, align: "left" });
        });
      }
    });
    rowTop += rowHeight + 18;
  });
}

/** Draws the chart into a box of `width` by `height` points; numbers follow the document's language. */
export function drawChart(
  surface: ChartSurface,
  spec: ChartSpec,
  width: number,
  height: number,
  language: Language = interfaceLanguage(),
): void {
  if (spec.type === "stats") {
    drawStats(surface, spec, width);
    return;
  }
  surface.rect(0, 0, width, height, { fill: PALETTE.panel, radius: CORNER_RADIUS });
  let top = header(surface, spec, width);
  if (spec.series.length > 1 && spec.type !== "donut") top = legend(surface, spec, top);
  const box: Box = { left: 16, top: top + 6, right: width - 16, bottom: height - 16 };
  if (spec.type === "hbar") drawHorizontalBars(surface, spec, box, language);
  else if (spec.type === "donut") drawDonut(surface, spec, box, language);
  else drawColumns(surface, spec, box, language);
}
