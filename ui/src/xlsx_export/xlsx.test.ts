import { strFromU8, unzipSync } from "fflate";
import { afterEach, beforeAll, describe, expect, it } from "vitest";

import type { Cell, Workbook } from "../documents/context";
import { setInterfaceLanguageSource } from "../documents/language";
import { insertDrawingElement } from "./chart_patch";
import { exportTable } from "./table_export";
import { FIXTURE_ID, number, salesWorkbook, text } from "./testing/fixtures";
import { python, READ_XLSX, withFile } from "./testing/readers";

interface ReadCell {
  value: unknown;
  format: string;
  font: string;
  size: number;
  bold: boolean;
  color: string | null;
  fill: string | null;
  horizontal: string | null;
  vertical: string | null;
}
interface ReadSheet {
  title: string;
  state: string;
  freeze: string | null;
  gridLines: boolean;
  autoFilter: string | null;
  tabColor: string | null;
  cells: Record<string, ReadCell>;
  dataBars: { ref: string; cfvo: [string, number][]; color: string }[];
  charts: { type: string; series: { name: string | null; categories: string | null; values: string | null }[] }[];
  rowHeights: Record<string, number>;
  widths: Record<string, number>;
  merged: string[];
  paper: number;
  orientation: string;
  fitWidth: number;
  fitHeight: number;
  printTitles: string;
  margins: number[];
}
interface ReadBook {
  creator: string;
  sheets: ReadSheet[];
}

// Each part's XML checked by a real XML parser: chart kinds, titles, references, the sheet's children in order.
const READ_PACKAGE = `
import json, sys, zipfile, xml.etree.ElementTree as ET
C = "{http://schemas.openxmlformats.org/drawingml/2006/chart}"
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
z = zipfile.ZipFile(sys.argv[1])
out = {"names": sorted(z.namelist()), "charts": {}, "sheets": {}, "drawings": {}}
for name in z.namelist():
    if name.startswith("xl/charts/chart"):
        root = ET.fromstring(z.read(name))
        plot = root.find(f"{C}chart/{C}plotArea")
        title = root.find(f"{C}chart/{C}title")
        out["charts"][name] = {
            "kinds": [child.tag.replace(C, "") for child in plot if child.tag.endswith("Chart")],
            "title": "".join(t.text or "" for t in title.iter(f"{A}t")) if title is not None else None,
            "refs": [f.text for f in root.iter(f"{C}f")],
        }
    elif name.startswith("xl/worksheets/sheet"):
        root = ET.fromstring(z.read(name))
        out["sheets"][name] = [child.tag.split("}")[1] for child in root]
    elif name.startswith("xl/drawings/drawing"):
        root = ET.fromstring(z.read(name))
        out["drawings"][name] = [el.tag.split("}")[1] for el in root.iter() if el.tag.endswith("graphicFrame") or el.tag.endswith("}chart")]
print(json.dumps(out))
`;
interface ReadPackage {
  names: string[];
  charts: Record<string, { kinds: string[]; title: string | null; refs: string[] }>;
  sheets: Record<string, string[]>;
  drawings: Record<string, string[]>;
}

afterEach(() => setInterfaceLanguageSource(null));

describe("XLSX export of a design workbook", () => {
  let bytes: Uint8Array;
  let book: ReadBook;
  let pkg: ReadPackage;
  let warnings: string[];
  let name: string;

  beforeAll(async () => {
    setInterfaceLanguageSource(() => "de");
    const result = await exportTable(salesWorkbook(), "xlsx");
    ({ bytes, warnings, name } = result);
    expect(result.mime).toBe("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    book = withFile("q.xlsx", bytes, (path) => python<ReadBook>(READ_XLSX, path));
    pkg = withFile("q.xlsx", bytes, (path) => python<ReadPackage>(READ_PACKAGE, path));
  });

  it("writes values, number formats, fonts and the sheet's set-up", () => {
    expect(name).toBe("Quartal.xlsx");
    expect(warnings).toEqual([]);
    expect(book.creator).toBe("Tavik");
    const [sheet, second] = book.sheets;
    expect(sheet!.title).toBe("Umsatz (€)");
    expect(sheet!.freeze).toBe("A2");
    expect(sheet!.gridLines).toBe(false);
    expect(sheet!.tabColor).toBe("FF18181B");
    expect(second!.tabColor).toBe("FFA1A1AA");
    expect(sheet!.autoFilter).toBe("A1:D1");
    expect(second!.autoFilter).toBeNull();
    const c = sheet!.cells;
    expect(c.A1).toMatchObject({ value: "Monat", font: "Aptos", size: 10, color: "FF71717A", vertical: "bottom", horizontal: "left" });
    expect(c.B1).toMatchObject({ horizontal: "right" });
    expect(c.A2).toMatchObject({ value: "Jänner", bold: true, color: "FF18181B", size: 11, vertical: "center" });
    expect(c.B2).toMatchObject({ value: 12000.5, format: "#,##0.00", color: "FF18181B", bold: false, horizontal: "right" });
    expect(c.C2).toMatchObject({ value: 31, format: "0" });
    expect(c.A5).toMatchObject({ value: "Summe", bold: true, fill: "FFF4F4F5" });
    expect(c.C5).toMatchObject({ bold: true, fill: "FFF4F4F5" });
    expect(sheet!.rowHeights["1"]).toBe(30);
    expect(sheet!.rowHeights["2"]).toBe(24);
    // "Umsatz (€)" as header: 10 × 1.15 + 6, rounded up; short columns take the minimum.
    expect(sheet!.widths.B).toBe(18);
    expect(sheet!.widths.D).toBe(12);
    expect(sheet!).toMatchObject({ paper: 9, orientation: "landscape", fitWidth: 1, fitHeight: 0, printTitles: "$1:$1" });
    expect(sheet!.margins).toEqual([0.55, 0.55, 0.6, 0.7, 0.3, 0.35]);
    expect(second!.orientation).toBe("portrait");
  });

  it("puts a data bar on the charted column, without the summary row", () => {
    expect(book.sheets[0]!.dataBars).toEqual([
      { ref: "B2:B4", cfvo: [["num", 0], ["num", 15250]], color: "FFDCE7FF" },
    ]);
    expect(book.sheets[1]!.dataBars).toEqual([]);
  });

  it("refers the charts to the table's cells, or to their data written beside it", () => {
    const charts = book.sheets[0]!.charts;
    expect(charts.map((chart) => chart.type)).toEqual(["BarChart", "LineChart", "DoughnutChart", "BarChart"]);
    expect(charts[0]!.series).toEqual([
      { name: "'Umsatz (€)'!$B$1", categories: "'Umsatz (€)'!$A$2:$A$4", values: "'Umsatz (€)'!$B$2:$B$4" },
    ]);
    // The line chart's labels match no column: title in F1, labels below, one column per series.
    expect(charts[1]!.series).toEqual([
      { name: "'Umsatz (€)'!$G$1", categories: "'Umsatz (€)'!$F$2:$F$4", values: "'Umsatz (€)'!$G$2:$G$4" },
      { name: "'Umsatz (€)'!$H$1", categories: "'Umsatz (€)'!$F$2:$F$4", values: "'Umsatz (€)'!$H$2:$H$4" },
    ]);
    const c = book.sheets[0]!.cells;
    expect([c.F1?.value, c.F2?.value, c.G1?.value, c.H4?.value]).toEqual(["Trend", "Q1", "A", 1]);
    expect(c.G1).toMatchObject({ size: 10, color: "FF71717A", vertical: "bottom" });
    // The donut keeps its zero slice.
    expect(c.K3?.value).toBe(0);
    expect(book.sheets[1]!.charts).toEqual([]);
  });

  it("holds every chart as a chart part behind a graphic frame, with its title escaped", () => {
    const charts = Object.values(pkg.charts);
    expect(charts.map((chart) => chart.kinds)).toEqual([["barChart"], ["lineChart"], ["doughnutChart"], ["barChart"]]);
    expect(charts[0]!.title).toBe("Umsatz & <Kunden>");
    expect(charts[3]!.title).toBeNull();
    expect(pkg.drawings["xl/drawings/drawing1.xml"]!.filter((tag) => tag === "graphicFrame")).toHaveLength(4);
    expect(pkg.names.some((entry) => entry.startsWith("xl/media/"))).toBe(false);
    const files = unzipSync(bytes);
    const types = strFromU8(files["[Content_Types].xml"]!);
    expect(types).toContain('PartName="/xl/charts/chart4.xml" ContentType="application/vnd.openxmlformats-officedocument.drawingml.chart+xml"');
    expect(types).toContain('PartName="/xl/drawings/drawing1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"');
    expect(strFromU8(files["xl/worksheets/_rels/sheet1.xml.rels"]!)).toContain('Id="rIdTavikDrawing1"');
  });

  it("places the drawing element after the page set-up and before the extension list", () => {
    const order = pkg.sheets["xl/worksheets/sheet1.xml"]!;
    const at = (tag: string) => order.indexOf(tag);
    expect(at("conditionalFormatting")).toBeGreaterThan(0);
    expect(at("drawing")).toBeGreaterThan(at("headerFooter"));
    expect(at("headerFooter")).toBeGreaterThan(at("pageSetup"));
    expect(at("drawing")).toBe(at("extLst") - 1);
  });

  it("writes the notes below the charts, merged across the columns", () => {
    const sheet = book.sheets[0]!;
    // Four charts of 18, 18, 18 and 8 rows stand from row 1 at column O (after the table and two data
    // blocks); the notes start two rows below row 1 + 62 and reach eight columns past the charts' column.
    expect(sheet.merged).toEqual(["A65:W65", "A66:W66", "A67:W67", "A69:W69"]);
    expect(sheet.cells.A65).toMatchObject({ size: 16, color: "FF18181B", vertical: "bottom" });
    expect(String(sheet.cells.A65!.value)).toContain("Hinweise & <Quellen>");
    expect(String(sheet.cells.A67!.value)).toContain("Achtung");
    expect(sheet.cells.A67!.fill).toBe("FFF4F4F5");
    expect(String(sheet.cells.A69!.value)).toContain("Erster Punkt");
  });
});

describe("XLSX export", () => {
  const workbook = (sheets: Workbook["sheets"], extra: Partial<Workbook> = {}): Workbook => ({
    id: FIXTURE_ID,
    name: "Test.csv",
    sheets,
    warnings: [],
    ...extra,
  });

  it("writes formulas as their stored values and dates with their format, and warns", async () => {
    setInterfaceLanguageSource(() => "en");
    const rows: Cell[][] = [
      [text("Wann"), text("Wert")],
      [{ type: "date", value: "2024-03-01T10:30:00.000Z" }, { type: "formula", formula: "1+1", cached: { type: "number", value: 2 }, value: "1+1" }],
      [text("x"), { type: "formula", formula: "A1", value: "A1" }],
    ];
    const result = await exportTable(workbook([{ name: "S", rows }]), "xlsx");
    expect(result.name).toBe("Test.xlsx");
    expect(result.warnings).toEqual(["2 formula cells were exported as their stored values. Formulas are not carried over or recalculated."]);
    const read = withFile("t.xlsx", result.bytes, (path) => python<ReadBook>(READ_XLSX, path));
    const cells = read.sheets[0]!.cells;
    expect(cells.A2).toMatchObject({ value: "2024-03-01T10:30:00", format: "yyyy-mm-dd hh:mm" });
    expect(cells.B2!.value).toBe(2);
    expect(cells.B3!.value).toBe("=A1 (no stored value)");
  });

  it("exports sheet names Excel refuses, and a hidden-only workbook with its first sheet shown", async () => {
    setInterfaceLanguageSource(() => "en");
    const rows = [[text("Tag"), text("Wert")], [text("Mo"), number(3)], [text("Di"), number(5)]];
    const spec = { type: "bar" as const, labels: ["Mo", "Di"], series: [{ name: "Wert", values: [3, 5] }], items: [] };
    const result = await exportTable(
      workbook(
        [
          { name: "'Zitat'", rows, hidden: true },
          { name: "History", rows, hidden: true },
          { name: "Bob's", rows, hidden: true },
        ],
        { design: "tavik", charts: [{ sheet: "History", spec }, { sheet: "Bob's", spec }] },
      ),
      "xlsx",
    );
    const read = withFile("t.xlsx", result.bytes, (path) => python<ReadBook>(READ_XLSX, path));
    expect(read.sheets.map((s) => [s.title, s.state])).toEqual([
      ["Zitat", "visible"],
      ["History 2", "hidden"],
      ["Bob's", "hidden"],
    ]);
    expect(read.sheets[1]!.charts[0]!.series[0]!.values).toBe("'History 2'!$B$2:$B$3");
    expect(read.sheets[2]!.charts[0]!.series[0]!.values).toBe("'Bob''s'!$B$2:$B$3");
  });

  it("leaves out charts and the data bar in a workbook not made by the table design", async () => {
    const { design: _design, ...plain } = salesWorkbook();
    const result = await exportTable(plain, "xlsx");
    const files = unzipSync(result.bytes);
    expect(Object.keys(files).some((entry) => entry.startsWith("xl/charts/"))).toBe(false);
    expect(strFromU8(files["xl/worksheets/sheet1.xml"]!)).not.toContain("dataBar");
  });

  it("writes 200,000 cells", async () => {
    const rows = Array.from({ length: 2_000 }, (_, r) => Array.from({ length: 100 }, (_, c) => number(r * 100 + c)));
    const result = await exportTable(workbook([{ name: "Gross", rows }]), "xlsx");
    const sheet = strFromU8(unzipSync(result.bytes)["xl/worksheets/sheet1.xml"]!);
    expect(sheet).toContain('<c r="CV2000"');
  });
});

describe("drawing element in the sheet XML", () => {
  const sheet = (tail: string) =>
    `<worksheet xmlns="m"><sheetData><row r="1"/></sheetData>${tail}</worksheet>`;
  const cases: [string, string, string][] = [
    ["nothing after the sheet data", "", '<sheetData><row r="1"/></sheetData><drawing r:id="rIdX"/></worksheet>'],
    ["page set-up, then the extension list", "<pageMargins/><headerFooter/><extLst/>", '<headerFooter/><drawing r:id="rIdX"/><extLst/>'],
    [
      "a rule's own extension list inside conditional formatting",
      '<conditionalFormatting><cfRule><extLst><ext/></extLst></cfRule></conditionalFormatting><pageMargins/><pageSetup/>',
      '<pageSetup/><drawing r:id="rIdX"/></worksheet>',
    ],
    ["legacy drawing and table parts", "<headerFooter/><legacyDrawing r:id=\"a\"/><tableParts/>", '<headerFooter/><drawing r:id="rIdX"/><legacyDrawing'],
  ];
  it.each(cases)("%s", (_, tail, expected) => {
    const patched = insertDrawingElement(sheet(tail), "rIdX");
    expect(patched).toContain(expected);
    expect(patched.match(/<drawing /g)).toHaveLength(1);
    expect(patched).toContain('xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"');
  });
});
