import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { setInterfaceLanguageSource } from "../documents/language";
import { IMPORT_TEXTS } from "./texts";
import { xlsxFiles, zip } from "./testing/office_fixtures";
import { importXlsx, prescanWorkbook, xlsxCellValue } from "./xlsx";

beforeEach(() => setInterfaceLanguageSource(() => "en"));
afterEach(() => setInterfaceLanguageSource(null));

const encode = (files: Record<string, string | Uint8Array>) =>
  new Map(Object.entries(files).map(([name, data]) => [name, typeof data === "string" ? new TextEncoder().encode(data) : data]));

// The first test loads the spreadsheet library, which takes seconds on a busy machine.
describe("importXlsx", () => {
  it("reads typed cells, formulas with their cached results and hidden sheets", async () => {
    const files = xlsxFiles([
      {
        name: "Noten",
        data:
          `<row r="1"><c r="A1" t="inlineStr"><is><t>Fach</t></is></c><c r="B1" t="inlineStr"><is><t>Note</t></is></c></row>` +
          `<row r="2"><c r="A2" t="inlineStr"><is><t>Mathe</t></is></c><c r="B2"><v>1.5</v></c></row>` +
          `<row r="3"><c r="A3" t="b"><v>1</v></c><c r="B3"><f>B2*2</f><v>3</v></c></row>`,
      },
      { name: "Geheim", state: "hidden", data: `<row r="1"><c r="A1"><f>1/0</f><v>#DIV/0!</v></c><c r="B1" t="e"><v>#N/A</v></c></row>` },
    ]);
    const workbook = await importXlsx(zip(files), "Noten.xlsx");
    expect(workbook.sheets.map((s) => [s.name, s.hidden])).toEqual([["Noten", false], ["Geheim", true]]);
    expect(workbook.sheets[0]!.rows).toEqual([
      [{ type: "text", value: "Fach" }, { type: "text", value: "Note" }],
      [{ type: "text", value: "Mathe" }, { type: "number", value: 1.5 }],
      [{ type: "boolean", value: true }, { type: "formula", formula: "B2*2", value: "B2*2", cached: { type: "number", value: 3 } }],
    ]);
    expect(workbook.sheets[1]!.rows[0]![1]).toEqual({ type: "error", value: "#N/A" });
    expect(workbook.warnings).toEqual(["2 formula cells contain only stored results. They may be out of date; Tavik does not recalculate them."]);
  });

  it("gives a sheet without rows one empty cell", async () => {
    const workbook = await importXlsx(zip(xlsxFiles([{ name: "Leer", data: "" }])), "Leer.xlsx");
    expect(workbook.sheets[0]!.rows).toEqual([[{ type: "empty", value: null }]]);
    expect(workbook.warnings).toEqual([]);
  });
});

describe("prescanWorkbook", () => {
  const sheet = (data: string, after = "") => xlsxFiles([{ name: "A", data, after }]);
  const sheetXml = (xml: string) => ({ ...sheet(""), "xl/worksheets/sheet1.xml": xml });
  it.each([
    ["a cell at column CW", sheet(`<row r="1"><c r="CW1"><v>1</v></c></row>`), IMPORT_TEXTS.cellLimits.en],
    ["a row at 10,001", sheet(`<row r="10001"><c r="A10001"><v>1</v></c></row>`), IMPORT_TEXTS.rowIndex.en],
    ["a row without an index", sheet(`<row><c r="A1"><v>1</v></c></row>`), IMPORT_TEXTS.rowIndex.en],
    ["a dimension beyond the limits", sheetXml(`<worksheet><dimension ref="A1:$CW$1"/><sheetData/></worksheet>`), IMPORT_TEXTS.refRange.en],
    ["a column range beyond 100", sheetXml(`<worksheet><cols><col min="1" max="101"/></cols><sheetData/></worksheet>`), IMPORT_TEXTS.columnIndex.en],
    ["a cell without a plain reference", sheet(`<row r="1"><c r="$A$1"><v>1</v></c></row>`), IMPORT_TEXTS.cellRef.en],
    ["a malformed merge", sheet("", `<mergeCells><mergeCell ref="A1"/></mergeCells>`), IMPORT_TEXTS.mergeRef.en],
    ["a merge ending before it starts", sheet("", `<mergeCells><mergeCell ref="B2:A1"/></mergeCells>`), IMPORT_TEXTS.mergeCells.en],
    ["merges over 200,000 cells", sheet("", `<mergeCells>${'<mergeCell ref="A1:CV2500"/>'.repeat(2)}</mergeCells>`), IMPORT_TEXTS.mergeCells.en],
    ["embedded objects", sheet("", `<oleObjects/>`), IMPORT_TEXTS.embeddedObjects.en],
    ["too many shared texts", { ...sheet(""), "xl/sharedStrings.xml": `<sst>${"<x:si/>".repeat(200_001)}</sst>` }, IMPORT_TEXTS.sharedStrings.en],
    [
      "51 sheets",
      Object.fromEntries(Array.from({ length: 51 }, (_, i) => [`xl/worksheets/s${i}.xml`, "<worksheet/>"])),
      IMPORT_TEXTS.tooManySheets.en,
    ],
  ])("refuses %s", (_name, files, text) => {
    expect(() => prescanWorkbook(encode(files as Record<string, string>))).toThrow(text);
  });

  it("passes a sheet at the limits", () => {
    expect(() => prescanWorkbook(encode(sheet(`<row r="10000"><c r="CV10000"><v>1</v></c></row>`, `<mergeCells><mergeCell ref="A1:CV2000"/></mergeCells>`)))).not.toThrow();
  });
});

describe("xlsxCellValue", () => {
  it.each<[string, unknown, unknown]>([
    ["nothing", undefined, { type: "empty", value: null }],
    ["a date", new Date(Date.UTC(2024, 1, 29)), { type: "date", value: "2024-02-29T00:00:00.000Z" }],
    ["rich text", { richText: [{ text: "Gr" }, { text: "üße" }] }, { type: "text", value: "Grüße" }],
    ["a link", { text: "Tavik", hyperlink: "https://example.org" }, { type: "text", value: "Tavik" }],
    ["an error", { error: "#REF!" }, { type: "error", value: "#REF!" }],
  ])("reads %s", (_name, value, cell) => {
    expect(xlsxCellValue(value)).toEqual(cell);
  });

  it.each<[string, unknown, string]>([
    ["an infinite number", Number.POSITIVE_INFINITY, IMPORT_TEXTS.invalidNumber.en],
    ["an invalid date", new Date(Number.NaN), IMPORT_TEXTS.invalidDate.en],
    ["an unknown object", { checkbox: true }, IMPORT_TEXTS.cellType.en],
  ])("refuses %s", (_name, value, text) => {
    expect(() => xlsxCellValue(value)).toThrow(text);
  });
});
