// Charts as native Word charts, their data in an embedded workbook, and key figures as a table.
import {
  AlignmentType,
  BorderStyle,
  Paragraph,
  Table,
  TableCell,
  TableLayoutType,
  TableRow,
  TextRun,
  WidthType,
  type ParagraphChild,
} from "docx";

import type { ChartSpec } from "../charts/spec";
import { seriesColor } from "../design/palette";
import { COLOURS, TEXT_WIDTH, wordColour, type DocxContext } from "./context";

type ChartsModule = typeof import("docx/charts");
type ChartOptions = import("docx/charts").ChartRunOptions;

let chartsModule: Promise<ChartsModule> | undefined;

/** The chart builder, loaded only for documents with charts. */
export function loadCharts(): Promise<ChartsModule> {
  chartsModule ??= import("docx/charts");
  return chartsModule;
}

function chartHeightPixels(spec: ChartSpec): number {
  if (spec.type === "donut") return 300;
  if (spec.type === "hbar") return Math.min(380, 120 + 34 * spec.labels.length);
  return 320;
}

function seriesName(spec: ChartSpec, index: number): string {
  return spec.series[index]!.name || spec.unit || spec.title || String(index + 1);
}

export function chartOptions(spec: ChartSpec): ChartOptions {
  const common = {
    ...(spec.title ? { title: { text: spec.title, font: { size: 10, bold: false, color: COLOURS.ink } } } : {}),
    font: { name: "Inter", color: COLOURS.muted },
    chartArea: { fill: COLOURS.panel, border: "none" as const },
    plotArea: { fill: "none", border: "none" as const },
    transformation: { width: 640, height: chartHeightPixels(spec) },
  };
  if (spec.type === "donut") {
    const first = spec.series[0]!;
    return {
      ...common,
      type: "doughnut",
      categories: spec.labels,
      holeSize: 66,
      legend: { position: "right" },
      dataLabels: { percentage: true, font: { size: 8, color: "FFFFFF" } },
      series: [
        {
          name: first.name || spec.title || "Data",
          values: first.values,
          colors: spec.labels.map((_, i) => wordColour(seriesColor(i))),
        },
      ],
    };
  }
  const several = spec.series.length > 1;
  const hbar = spec.type === "hbar";
  const line = spec.type === "line";
  const axisFont = { size: 8, color: COLOURS.muted };
  const shared = {
    ...common,
    categories: spec.labels,
    legend: several ? { position: "top" as const } : (false as const),
    dataLabels: { value: true, font: { size: 8, color: COLOURS.ink }, position: line ? ("above" as const) : ("outsideEnd" as const) },
    valueAxis: hbar
      ? { visible: false, gridlines: false }
      : { gridlines: true, font: axisFont, ...(spec.unit ? { title: { text: spec.unit, font: axisFont } } : {}) },
    categoryAxis: { font: { size: 8, color: hbar ? COLOURS.body : COLOURS.muted }, reverseOrder: hbar },
    series: spec.series.map((series, i) => ({ name: seriesName(spec, i), values: series.values, color: wordColour(seriesColor(i)) })),
  };
  if (line) return { ...shared, type: "line", markers: true, smooth: false };
  return { ...shared, type: hbar ? "bar" : "column", gapWidth: several ? 60 : 90, overlap: several ? -8 : 0 };
}

/** One left-aligned paragraph holding the native chart. */
export async function chartParagraph(spec: ChartSpec): Promise<Paragraph> {
  const { ChartRun } = await loadCharts();
  return new Paragraph({
    alignment: AlignmentType.LEFT,
    spacing: { before: 120, after: 280 },
    keepLines: true,
    children: [new ChartRun(chartOptions(spec)) as unknown as ParagraphChild],
  });
}

/** Key figures: values, labels and notes in a borderless table of up to four columns. */
export function keyFigures(spec: ChartSpec, context: DocxContext): (Paragraph | Table)[] {
  const items = spec.items;
  const n = items.length <= 4 ? items.length : 3;
  const width = Math.floor(TEXT_WIDTH / n);
  const longest = Math.max(1, ...items.map((item) => [...item.value].length));
  const valueSize = Math.max(24, Math.min(50, Math.floor((2 * (width - 400)) / 20 / (0.58 * longest))));
  const none = { style: BorderStyle.NONE, size: 0, color: "auto" };
  const rows: TableRow[] = [];
  for (let start = 0; start < items.length; start += n) {
    const first = start === 0;
    const cells: TableCell[] = [];
    for (let column = 0; column < n; column += 1) {
      const item = items[start + column];
      const children = item
        ? [
            new Paragraph({
              spacing: { after: 60 },
              children: [new TextRun({ text: item.value, font: context.accentFont, size: valueSize, color: COLOURS.ink })],
            }),
            new Paragraph({ spacing: { after: 20 }, children: [new TextRun({ text: item.label, size: 16, color: COLOURS.body })] }),
            ...(item.note
              ? [new Paragraph({ children: [new TextRun({ text: item.note, size: 15, color: COLOURS.muted })] })]
              : []),
          ]
        : [new Paragraph({})];
      const leftBorder = column > 0 && item ? { style: BorderStyle.SINGLE, size: 4, color: COLOURS.line } : none;
      cells.push(
        new TableCell({
          width: { size: width, type: WidthType.DXA },
          margins: { top: first ? 40 : 300, bottom: 60, left: column === 0 ? 0 : 300, right: 160 },
          borders: { top: none, bottom: none, right: none, left: leftBorder },
          children,
        }),
      );
    }
    rows.push(new TableRow({ cantSplit: true, children: cells }));
  }
  return [
    new Table({
      rows,
      width: { size: width * n, type: WidthType.DXA },
      columnWidths: Array.from({ length: n }, () => width),
      layout: TableLayoutType.FIXED,
      borders: { top: none, bottom: none, left: none, right: none, insideHorizontal: none, insideVertical: none },
    }),
    new Paragraph({ spacing: { after: 280 } }),
  ];
}
