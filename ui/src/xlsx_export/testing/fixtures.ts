// Workbooks for the table export tests and the benchmark.
import type { Cell, Workbook } from "../../documents/context";

export const text = (value: string): Cell => ({ type: "text", value });
export const number = (value: number): Cell => ({ type: "number", value });

export const FIXTURE_ID = "0b5c2f3e-1f6a-4c1e-9c39-3d5f8c1b2a10";

/**
 * A design workbook: a sales table with a summary row, a chart on its own columns, charts whose data match no
 * column (written beside the table), a donut with a zero slice, notes of every kind, and a second sheet.
 */
export function salesWorkbook(sheetName = "Umsatz (€)"): Workbook {
  return {
    id: FIXTURE_ID,
    name: "Quartal.xlsx",
    warnings: [],
    design: "tavik",
    sheets: [
      {
        name: sheetName,
        rows: [
          [text("Monat"), text("Umsatz (€)"), text("Kunden"), text("Nr")],
          [text("Jänner"), number(12_000.5), number(31), number(1)],
          [text("Februar"), number(15_250), number(40), number(2)],
          [text("März"), number(9_000.25), number(28), number(3)],
          [text("Summe"), number(36_250.75), number(99), number(4)],
        ],
        notes: [
          { kind: "title", text: "Hinweise & <Quellen>" },
          { kind: "text", text: "Ein **fetter** und *kursiver* Satz." },
          { kind: "callout", text: "Die Zahlen sind vorläufig.", label: "Achtung", tone: "warning" },
          { kind: "item", text: "Erster Punkt", label: "1." },
        ],
      },
      { name: "Rohdaten", rows: [[text("a"), text("b")], [number(1), number(2)]] },
    ],
    charts: [
      {
        sheet: sheetName,
        spec: { type: "bar", title: "Umsatz & <Kunden>\u0001", labels: ["Jänner", "Februar", "März"], series: [{ name: "Umsatz (€)", values: [12_000.5, 15_250, 9_000.25] }], items: [] },
      },
      {
        sheet: sheetName,
        spec: { type: "line", title: "Trend", unit: "%", labels: ["Q1", "Q2", "Q3"], series: [{ name: "A", values: [1, 2, 3] }, { name: "B", values: [2, 2, 1] }], items: [] },
      },
      { sheet: sheetName, spec: { type: "donut", title: "Anteile", labels: ["X", "Y", "Z"], series: [{ name: "", values: [3, 0, 1] }], items: [] } },
      { sheet: sheetName, spec: { type: "hbar", labels: ["Kurz", "Lang"], series: [{ name: "Zeit", values: [5, 8] }], items: [] } },
      { sheet: sheetName, spec: { type: "stats", labels: [], series: [], items: [{ label: "Puls", value: "36 /min" }] } },
    ],
  };
}
