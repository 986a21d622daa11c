import { beforeEach, describe, expect, it } from "vitest";

import { ContextItemSchema, WorkbookSchema, cellText, checkWorkbook, type Cell } from "./context";
import { setInterfaceLanguageSource } from "./language";

beforeEach(() => setInterfaceLanguageSource(() => "en"));

const item = {
  id: "0f8fad5b-d9cb-469f-a165-70867728950e",
  kind: "text",
  name: "notes.txt",
  capturedAt: "2026-02-28T10:00:00.123Z",
  hash: "ab",
  scope: "whole file",
  text: "x".repeat(20),
  operations: ["preview", "ask"],
};

describe("ContextItem", () => {
  it("defaults selection and refuses extra members", () => {
    expect(ContextItemSchema.parse(item).selected).toBe(true);
    expect(ContextItemSchema.safeParse({ ...item, extra: true }).success).toBe(false);
  });

  it.each([
    ["adjacent segments", { textSegments: [{ start: 0, end: 10 }, { start: 10, end: 20 }] }, true],
    ["overlapping segments", { textSegments: [{ start: 0, end: 10 }, { start: 5, end: 15 }] }, false],
    ["segment past the text", { textSegments: [{ start: 0, end: 21 }] }, false],
    ["empty segment list", { textSegments: [] }, false],
    ["segments with pages", { textSegments: [{ start: 0, end: 5 }], pages: [{ number: 1, text: "p" }] }, false],
    ["segments with an empty page list", { textSegments: [{ start: 0, end: 5 }], pages: [] }, true],
    ["invalid date", { capturedAt: "2026-02-30T10:00:00Z" }, false],
    ["date with an offset", { capturedAt: "2026-02-28T10:00:00+01:00" }, false],
    ["upper-case UUID", { id: "0F8FAD5B-D9CB-469F-A165-70867728950E" }, true],
    ["UUID with a bad variant", { id: "0f8fad5b-d9cb-469f-c165-70867728950e" }, false],
  ])("%s", (_, change, valid) => {
    expect(ContextItemSchema.safeParse({ ...item, ...change }).success).toBe(valid);
  });
});

describe("Workbook", () => {
  const row = (cells: Cell[]) => cells;
  const workbook = (change: Record<string, unknown> = {}, sheet: Record<string, unknown> = {}) => ({
    id: item.id,
    name: "Book",
    sheets: [{ name: "Data", rows: [row([{ type: "text", value: "a" }, { type: "number", value: 1 }])], ...sheet }],
    warnings: [],
    ...change,
  });

  it.each([
    ["a valid workbook", workbook(), null],
    ["the own design", workbook({ design: "tavik" }), null],
    ["another design", workbook({ design: "other" }), "invalid"],
    ["51 sheets", workbook({ sheets: Array.from({ length: 51 }, (_, i) => ({ name: `S${i}`, rows: [[]] })) }), "Invalid number of sheets."],
    ["a 32-character sheet name", workbook({}, { name: "n".repeat(32) }), "The sheet names are invalid or duplicated."],
    ["a sheet name with a slash", workbook({}, { name: "a/b" }), "The sheet names are invalid or duplicated."],
    ["duplicate names ignoring case", workbook({ sheets: [{ name: "A", rows: [[]] }, { name: "a", rows: [[]] }] }), "The sheet names are invalid or duplicated."],
    ["a row of 101 cells", workbook({}, { rows: [Array.from({ length: 101 }, () => ({ type: "empty", value: null }))] }), "The table exceeds the local cell or column limit."],
    ["10,001 rows", workbook({}, { rows: Array.from({ length: 10_001 }, () => []) }), "A sheet exceeds 10,000 rows."],
    ["an infinite number", workbook({}, { rows: [[{ type: "number", value: Infinity }]] }), "Tables may only contain finite numbers."],
    ["an invalid date", workbook({}, { rows: [[{ type: "date", value: "2026-13-01T00:00:00Z" }]] }), "A table cell contains an invalid date."],
    ["an overlong text", workbook({}, { rows: [[{ type: "text", value: "x".repeat(32_768) }]] }), "A table cell exceeds the Excel text limit."],
    ["a formula cached as a formula", workbook({}, { rows: [[{ type: "formula", formula: "A1", value: "A1", cached: { type: "formula", formula: "B1", value: "B1" } }]] }), "invalid"],
  ])("%s", (_, value, message) => {
    if (message === null) expect(checkWorkbook(value)).toEqual(WorkbookSchema.parse(value));
    else if (message === "invalid") expect(() => checkWorkbook(value)).toThrow();
    else expect(() => checkWorkbook(value)).toThrow(message);
  });

  it.each<[Cell, string]>([
    [{ type: "empty", value: null }, ""],
    [{ type: "boolean", value: false }, "FALSE"],
    [{ type: "number", value: 1.5 }, "1.5"],
    [{ type: "formula", formula: "A1*2", value: "A1*2", cached: { type: "number", value: 4 } }, "4"],
    [{ type: "formula", formula: "A1*2", value: "A1*2" }, "=A1*2 (no stored value)"],
  ])("cellText(%j)", (cell, text) => {
    expect(cellText(cell)).toBe(text);
  });
});
