import { afterEach, describe, expect, it } from "vitest";

import type { Cell, Workbook } from "../documents/context";
import { setInterfaceLanguageSource } from "../documents/language";
import { exportTable } from "./table_export";
import { python, READ_CSV, withFile } from "./testing/readers";

const text = (value: string): Cell => ({ type: "text", value });
const number = (value: number): Cell => ({ type: "number", value });

function book(rows: Cell[][], extra: Partial<Workbook> = {}): Workbook {
  return { id: "0b5c2f3e-1f6a-4c1e-9c39-3d5f8c1b2a10", name: "Liste.xlsx", sheets: [{ name: "Daten", rows }], warnings: [], ...extra };
}

const decode = (bytes: Uint8Array) => new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes);

afterEach(() => setInterfaceLanguageSource(null));

describe("CSV export", () => {
  it("protects every written text that a spreadsheet would start as a formula, and counts it", async () => {
    setInterfaceLanguageSource(() => "en");
    const cases: [Cell, string][] = [
      [text("=SUM(A1)"), "'=SUM(A1)"],
      [text("+1"), "'+1"],
      [text("-x"), "'-x"],
      [text("@x"), "'@x"],
      [text(" =1"), "' =1"],
      [text("\tcmd"), "'\tcmd"],
      [text("\r=1"), "'\r=1"],
      [{ type: "error", value: "-ERR" }, "'-ERR"],
      [{ type: "formula", formula: "A1*2", value: "A1*2" }, "'=A1*2 (no stored value)"],
      [{ type: "formula", formula: "A1", cached: { type: "text", value: "=HYPERLINK(1)" }, value: "A1" }, "'=HYPERLINK(1)"],
      // Numbers and a formula's cached number stay as they are.
      [number(-5), "-5"],
      [{ type: "formula", formula: "A1", cached: { type: "number", value: -2.5 }, value: "A1" }, "-2.5"],
      [text("a-b"), "a-b"],
      [{ type: "boolean", value: true }, "TRUE"],
    ];
    const workbook = book([cases.map(([cell]) => cell)], { delimiter: "," });
    const result = await exportTable(workbook, "csv");
    const rows = withFile("t.csv", result.bytes, (path) => python<string[][]>(READ_CSV, path, ","));
    expect(rows).toEqual([cases.map(([, written]) => written)]);
    const protectedCount = cases.filter(([, written]) => written.startsWith("'")).length;
    expect(result.warnings).toEqual([`${protectedCount} text cells were protected so they cannot run as spreadsheet formulas.`]);
    expect(result.mime).toBe("text/csv;charset=utf-8");
  });

  it("writes numbers and quotes by the delimiter", async () => {
    const rows = [[number(3.5), text("a,b"), text("a;b"), text('sag "hi"'), text("zwei\nZeilen"), number(1234.25)]];
    const semicolon = decode((await exportTable(book(rows), "csv")).bytes);
    expect(semicolon).toBe('\uFEFF3,5;a,b;"a;b";"sag ""hi""";"zwei\nZeilen";1234,25\r\n');
    const comma = decode((await exportTable(book(rows, { delimiter: "," }), "csv")).bytes);
    expect(comma).toBe('\uFEFF3.5,"a,b",a;b,"sag ""hi""","zwei\nZeilen",1234.25\r\n');
    const tab = decode((await exportTable(book([[text("a\tb"), number(2.5)]], { delimiter: "\t" }), "csv")).bytes);
    expect(tab).toBe('\uFEFF"a\tb"\t2.5\r\n');
    const back = withFile("t.csv", (await exportTable(book(rows), "csv")).bytes, (path) => python<string[][]>(READ_CSV, path, ";"));
    expect(back).toEqual([["3,5", "a,b", "a;b", 'sag "hi"', "zwei\nZeilen", "1234,25"]]);
  });

  it("writes only the chosen sheet, names the file after it and says so", async () => {
    setInterfaceLanguageSource(() => "de");
    const workbook: Workbook = {
      ...book([[text("x")]]),
      name: "Noten.xlsx",
      sheets: [
        { name: "Erstes", rows: [[text("a")]] },
        { name: "Zweites", rows: [[text("b"), text("=1")]] },
      ],
    };
    const result = await exportTable(workbook, "csv", { sheetIndex: 1 });
    expect(decode(result.bytes)).toBe("\uFEFFb;'=1\r\n");
    expect(result.name).toBe("Noten-Zweites.csv");
    expect(result.warnings).toEqual([
      "CSV enthält ausschließlich das Blatt „Zweites“.",
      "1 Textzellen wurden gegen die Ausführung als Tabellenformel geschützt.",
    ]);
    await expect(exportTable(workbook, "csv", { sheetIndex: 2 })).rejects.toThrow("Dieses Tabellenblatt existiert nicht.");
    await expect(exportTable(workbook, "ods")).rejects.toThrow("Dieses Tabellenformat wird nicht unterstützt.");
  });

  it("names a one-sheet file after the workbook and counts one protected cell in the singular", async () => {
    setInterfaceLanguageSource(() => "en");
    const result = await exportTable({ ...book([[text("@x")]]), name: "Messwerte.csv" }, "csv");
    expect(result.name).toBe("Messwerte.csv");
    expect(result.warnings).toEqual(["1 text cell was protected so it cannot run as a spreadsheet formula."]);
  });

  it("refuses a workbook that fails the check, with the check's message", async () => {
    setInterfaceLanguageSource(() => "en");
    const rows = Array.from({ length: 10_001 }, () => [text("x")]);
    await expect(exportTable(book(rows), "csv")).rejects.toThrow("A sheet exceeds 10,000 rows.");
  });
});
