// Small sources, tables and readers of the first message for the agent's tests.
import type { Cell, ContextItem, Workbook } from "../../documents";
import type { ToolSource } from "../types";

let counter = 0;

export function uuid(n: number): string {
  return `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`;
}

export function contextItem(fields: Partial<ContextItem> = {}): ContextItem {
  counter += 1;
  return {
    id: uuid(counter),
    kind: "text",
    name: `Quelle ${counter}`,
    capturedAt: "2026-12-01T10:00:00.000Z",
    hash: `hash-${counter}`,
    scope: "Ganze Datei",
    text: "",
    selected: true,
    operations: ["preview", "ask"],
    ...fields,
  };
}

/** A text of `length` characters of numbered filler words (no two alike), with `marks` written at given positions. */
export function filler(length: number, marks: Record<number, string> = {}): string {
  let words = "";
  for (let index = 0; words.length < length; index += 1) words += `w${String(index).padStart(6, "0")} `;
  const chars = words.slice(0, length).split("");
  for (const [at, word] of Object.entries(marks)) {
    for (let index = 0; index < word.length; index += 1) chars[Number(at) + index] = word[index]!;
  }
  return chars.join("");
}

export function toolSourceOf(item: ContextItem, fields: Partial<ToolSource> = {}): ToolSource {
  return {
    contextId: item.id,
    name: item.name,
    kind: "Text",
    hash: item.hash,
    text: item.text,
    ...(item.pages ? { pages: item.pages } : {}),
    ...fields,
  };
}

export const text = (value: string): Cell => ({ type: "text", value });
export const num = (value: number): Cell => ({ type: "number", value });
export const empty: Cell = { type: "empty", value: null };
export const date = (value: string): Cell => ({ type: "date", value });
export const formula = (formulaText: string, cached?: Cell): Cell =>
  cached === undefined
    ? { type: "formula", formula: formulaText, value: formulaText }
    : { type: "formula", formula: formulaText, value: formulaText, cached: cached as Exclude<Cell, { type: "formula" }> };

/** A sales sheet with a header row, groups, formulas with and without stored results, dates and an empty row. */
export function salesWorkbook(): Workbook {
  return {
    id: uuid(900),
    name: "Umsatz.xlsx",
    warnings: [],
    sheets: [
      {
        name: "Umsatz",
        rows: [
          [text("Region"), text("Monat"), text("Betrag"), text("Datum"), empty],
          [text("Nord"), text("Jan"), num(1200.5), date("2026-01-31T00:00:00.000Z")],
          [text("Süd"), text("Jan"), num(800), date("2026-01-31T00:00:00.000Z")],
          [empty, empty, empty, empty],
          [text("Nord"), text("Feb"), formula("B2*2", num(2401)), date("2026-02-28T00:00:00.000Z")],
          [text("West | Mitte"), text("Feb"), formula("C9+1"), date("2026-02-28T00:00:00.000Z")],
          [empty, text("Mär"), num(99.25), date("2026-03-31T00:00:00.000Z")],
        ],
      },
      { name: "Verborgen", hidden: true, rows: [[text("geheim")]] },
      { name: "Notizen", rows: [[num(1), num(2)], [num(3), num(4)]] },
    ],
  };
}

export interface MessageElement {
  /** How often the element's opening tag occurs in the message. */
  opened: number;
  closed: number;
  json: unknown;
  lines: string[];
}

/** A reader of the first message: the element's opening line, its JSON line and the lines up to its closing tag. */
export function readElement(message: string, name: string): MessageElement {
  const opened = message.split(`<${name}`).length - 1;
  const closed = message.split(`</${name}>`).length - 1;
  const lines = message.split("\n");
  const start = lines.findIndex((line) => line.startsWith(`<${name} `));
  const end = lines.indexOf(`</${name}>`);
  return { opened, closed, json: JSON.parse(lines[start + 1]!), lines: lines.slice(start + 1, end) };
}
