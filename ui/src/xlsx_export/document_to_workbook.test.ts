import { afterEach, describe, expect, it } from "vitest";

import { cellText, checkWorkbook } from "../documents/context";
import { createDocument } from "../documents/create";
import { setInterfaceLanguageSource } from "../documents/language";
import { documentToWorkbook } from "./document_to_workbook";
import { workbookToMarkdown } from "./markdown";
import { exportTable } from "./table_export";
import { python, READ_XLSX, withFile } from "./testing/readers";

afterEach(() => setInterfaceLanguageSource(null));

const CHART = (json: object) => "```chart\n" + JSON.stringify(json) + "\n```";

describe("document to workbook", () => {
  it("makes a sheet per table named by its heading, with notes, key figures and charts on the table", async () => {
    const markdown = [
      "Die Zahlen des ersten Quartals im Überblick, wie sie die Buchhaltung gemeldet hat.",
      CHART({ type: "stats", items: [{ label: "Kunden", value: "99", note: "neu" }, { label: "Umsatz", value: "36 T€" }] }),
      "## Umsatz",
      "| **Monat** | Umsatz (€) | `Kosten` |\n|---|---|---|\n| Jänner | 1.200,5 | 300 |\n| Februar | 1.500 | 350 |\n| März | 900,25 | 400 |\n| Summe | 3.600,75 | 1050 |",
      CHART({ type: "bar", title: "Umsatz", labels: ["Jänner", "Februar", "März"], series: [{ name: "Umsatz (€)", values: [1200.5, 1500, 900.25] }] }),
      "> **Achtung:** Die Werte sind vorläufig [S1].",
      "- [ ] offen\n- [x] erledigt",
      "## Rohdaten: A/B [1]",
      "| a | b |\n|---|---|\n| 2024-03-01 | wahr |",
      "1. erstens\n2. zweitens",
    ].join("\n\n");
    const workbook = documentToWorkbook(createDocument("Quartalsbericht", markdown))!;
    expect(checkWorkbook(workbook)).toBeTruthy();
    expect(workbook.name).toBe("Quartalsbericht.xlsx");
    expect(workbook.design).toBe("tavik");
    expect(workbook.sheets.map((sheet) => sheet.name)).toEqual(["Umsatz", "Rohdaten A B 1"]);
    const [sales, raw] = workbook.sheets;
    expect(sales!.rows[0]).toEqual([
      { type: "text", value: "Monat" },
      { type: "text", value: "Umsatz (€)" },
      { type: "text", value: "Kosten" },
    ]);
    expect(sales!.rows[1]).toEqual([
      { type: "text", value: "Jänner" },
      { type: "number", value: 1200.5 },
      { type: "number", value: 300 },
    ]);
    expect(sales!.rows[4]![1]).toEqual({ type: "number", value: 3600.75 });
    expect(raw!.rows[1]![0]).toMatchObject({ type: "date" });
    // Leading notes, then key figures under their own title, then the notes after the table.
    expect(sales!.notes).toEqual([
      { kind: "text", text: expect.stringContaining("Die Zahlen des ersten Quartals") },
      { kind: "title", text: "Kennzahlen" },
      { kind: "item", label: "•", text: "**Kunden:** 99 – neu" },
      { kind: "item", label: "•", text: "**Umsatz:** 36 T€" },
      { kind: "callout", label: "Achtung", tone: "warning", text: "Die Werte sind vorläufig." },
      { kind: "item", label: "☐", text: "offen" },
      { kind: "item", label: "☑", text: "erledigt" },
    ]);
    expect(raw!.notes).toEqual([
      { kind: "item", label: "1.", text: "erstens" },
      { kind: "item", label: "2.", text: "zweitens" },
    ]);
    expect(workbook.charts).toEqual([{ sheet: "Umsatz", spec: expect.objectContaining({ type: "bar", title: "Umsatz" }) }]);

    const result = await exportTable(workbook, "xlsx");
    const read = withFile("d.xlsx", result.bytes, (path) =>
      python<{ sheets: { charts: { series: { values: string }[] }[]; dataBars: { ref: string }[] }[] }>(READ_XLSX, path),
    );
    expect(read.sheets[0]!.charts[0]!.series[0]!.values).toBe("'Umsatz'!$B$2:$B$4");
    expect(read.sheets[0]!.dataBars.map((bar) => bar.ref)).toEqual(["B2:B4"]);
  });

  it("names sheets as Excel accepts them", () => {
    // Too little text to tell the document's language: the interface language decides.
    setInterfaceLanguageSource(() => "de");
    const table = "| a | b |\n|---|---|\n| 1 | 2 |";
    const headings = ["## 'Zitat", "## History", "## ZITAT", "## " + "Sehr langer Name ".repeat(3), "## " + "Sehr langer Name ".repeat(3)];
    const markdown = [...headings.flatMap((heading) => [heading, table]), table].join("\n\n");
    const workbook = documentToWorkbook(createDocument("Namen", markdown))!;
    expect(workbook.sheets.map((sheet) => sheet.name)).toEqual([
      "Zitat",
      "History 2",
      "ZITAT 2",
      "Sehr langer Name Sehr langer",
      "Sehr langer Name Sehr lang 2",
      "Tabelle 6",
    ]);
    expect(checkWorkbook(workbook).sheets).toHaveLength(6);
  });

  // The cells keep their marks; the sources the document cites follow the last sheet's notes, named by those marks.
  it.each<[string, string, string]>([
    ["German", "Die Befunde der Untersuchung, wie sie im Skript stehen [S2].", "Quellen"],
    ["English", "The findings of the study, as they are written in the script [S2].", "Sources"],
  ])("lists the cited sources below the last sheet of a %s document", (_language, intro, heading) => {
    const table = "| Begriff | Beleg |\n|---|---|\n| Zelle | [S1] |\n| Kern | [S2] |";
    const document = {
      ...createDocument("Zellen", `${intro}\n\n${table}\n\n## Rest\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n## Ohne Inhalt`),
      sourceRefs: [
        { contextId: "0f8fad5b-d9cb-469f-a165-70867728950e", hash: "h1", label: "S1 · Skript.pdf · S. 4", page: 4, quote: "Die Zelle ist die kleinste Einheit." },
        { contextId: "1f8fad5b-d9cb-469f-a165-70867728950e", hash: "h2", label: "S2 · Notizen_v2.md", quote: "Kern" },
      ],
    };
    const workbook = documentToWorkbook(document)!;
    expect(checkWorkbook(workbook)).toBeTruthy();
    const [first, last] = workbook.sheets;
    expect(first!.rows.slice(1).map((row) => row[1])).toEqual([{ type: "text", value: "[S1]" }, { type: "text", value: "[S2]" }]);
    expect(first!.notes?.map((note) => note.kind)).toEqual(["text"]);
    expect(last!.notes).toEqual([
      { kind: "title", text: heading },
      { kind: "item", label: "[S1]", text: expect.stringMatching(/^Skript\.pdf, (Seite|page) 4\n[„“]Die Zelle ist die kleinste Einheit\.[“”]$/) },
      { kind: "item", label: "[S2]", text: "Notizen_v2.md" },
    ]);
  });

  // Notes lose every citation mark, ranges and lists as well as single marks.
  it("leaves citation ranges and lists out of the notes", () => {
    const markdown = "Es wird wärmer [S1–2]. Die Messungen stimmen überein [S1, S2].\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n- Trend [S1-2; S1]\n- Gleich [S2]";
    const document = {
      ...createDocument("Klima", markdown),
      sourceRefs: [
        { contextId: "0f8fad5b-d9cb-469f-a165-70867728950e", hash: "h1", label: "S1 · Klima.pdf", quote: "wärmer" },
        { contextId: "1f8fad5b-d9cb-469f-a165-70867728950e", hash: "h2", label: "S2 · Messung.pdf", quote: "Messung" },
      ],
    };
    const notes = documentToWorkbook(document)!.sheets[0]!.notes!;
    expect(notes.slice(0, 3)).toEqual([
      { kind: "text", text: "Es wird wärmer. Die Messungen stimmen überein." },
      { kind: "item", label: "•", text: "Trend" },
      { kind: "item", label: "•", text: "Gleich" },
    ]);
    // References whose labels name no mark are named by the marks that cite them, a range naming each of its own.
    const unlabelled = {
      ...createDocument("Klima", "| Wert | Beleg |\n|---|---|\n| 1 | [S1–3] |"),
      sourceRefs: ["Klima.pdf", "Messung.pdf", "Wetter.pdf"].map((label, index) => ({
        contextId: "0f8fad5b-d9cb-469f-a165-70867728950e", hash: `h${index}`, label, quote: "q",
      })),
    };
    const sources = documentToWorkbook(unlabelled)!.sheets[0]!.notes!.filter((note) => note.kind === "item");
    expect(sources.map((note) => [note.kind === "item" && note.label, note.text])).toEqual([
      ["[S1]", "Klima.pdf"],
      ["[S2]", "Messung.pdf"],
      ["[S3]", "Wetter.pdf"],
    ]);
  });

  it("gives nothing for a document without a table", () => {
    expect(documentToWorkbook(createDocument("Nur Text", "## Teil\n\nEin Absatz."))).toBeUndefined();
  });
});

describe("workbook to Markdown", () => {
  it("writes the visible sheets as tables, padded, escaped and cut to the row limit", () => {
    const workbook = checkWorkbook({
      id: "0b5c2f3e-1f6a-4c1e-9c39-3d5f8c1b2a10",
      name: "x.xlsx",
      warnings: [],
      sheets: [
        {
          name: "Eins",
          rows: [
            [{ type: "text", value: "a|b" }],
            [{ type: "number", value: 1 }, { type: "text", value: "zwei\nZeilen" }],
            [{ type: "empty", value: null }],
            [{ type: "number", value: 3 }],
          ],
        },
        { name: "Versteckt", rows: [[{ type: "text", value: "nein" }]], hidden: true },
        { name: "Drei", rows: [[{ type: "boolean", value: true }]] },
      ],
    });
    expect(workbookToMarkdown(workbook, (cell) => cellText(cell, "en"), 2)).toBe(
      "## Eins\n| a\\|b |   |\n| --- | --- |\n| 1 | zwei Zeilen |\n|   |   |\n\n## Drei\n| TRUE |\n| --- |",
    );
  });
});
