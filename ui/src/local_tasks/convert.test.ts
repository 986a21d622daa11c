import { beforeEach, describe, expect, it, vi } from "vitest";

import type { Cell, Sheet, TavikDocument, Workbook } from "../documents";
import { plainInline } from "../documents/inline";
import { setLanguage } from "../shell/language";
import { emptyWorkspace, type WorkspaceRecord, type WorkspaceSource } from "../workspace/record";
import { source as textSource, uuid } from "../workspace/testing/fixtures";
import { exportTable } from "../xlsx_export";
import { convertSources, nameWithoutExtension, type TableExporter } from "./convert";

beforeEach(() => setLanguage("de"));

const text = (value: string): Cell => ({ type: "text", value });
const number = (value: number): Cell => ({ type: "number", value });
const EMPTY: Cell = { type: "empty", value: null };

function workbook(name: string, sheets: Sheet[]): Workbook {
  return { id: uuid(), name, sheets, warnings: [] };
}

function tableSource(table: Workbook, originToken?: string): WorkspaceSource {
  const base = textSource({ table, ...(originToken === undefined ? {} : { originToken }) }, "Tabelle als Text");
  return { ...base, context: { ...base.context, kind: "table", name: table.name } };
}

function pdfSource(name: string, pages: string[], originToken?: string): WorkspaceSource {
  const base = textSource(originToken === undefined ? {} : { originToken }, pages.join("\n\n"));
  return { ...base, context: { ...base.context, kind: "pdf", name, pages: pages.map((text, i) => ({ number: i + 1, text })) } };
}

function record(changes: Partial<WorkspaceRecord> = {}): WorkspaceRecord {
  return { ...emptyWorkspace(), ...changes };
}

// The cells of a document table as the user reads them.
const readCells = (row: readonly string[]) => row.map(plainInline);

const COSTS = workbook("Kosten.xlsx", [
  {
    name: "Ausgaben",
    rows: [
      [text("Posten"), text("Betrag"), text("Notiz")],
      [text("Miete | warm"), number(12.5), text("Zeile 1\nZeile 2\r\nZeile 3")],
      [text("C:\\Belege\\*2024*"), EMPTY],
      ...Array.from({ length: 447 }, (_, i) => [text(`Posten ${i + 3}`), number(i + 3), EMPTY]),
    ],
  },
  { name: "Geheim", hidden: true, rows: [[text("verborgen")]] },
  { name: "Summen", rows: [[text("Summe")], [{ type: "formula", formula: "SUM(Ausgaben!B2:B450)", value: "", cached: { type: "number", value: 99 } }]] },
]);

describe("convertSources", () => {
  it.each([
    ["de", "Es ist nichts zum Umwandeln ausgewählt."],
    ["en", "Nothing is selected to convert."],
  ] as const)("refuses an empty choice in the window's language (%s)", async (language, message) => {
    setLanguage(language);
    await expect(convertSources(record(), [], "docx")).rejects.toThrow(new RegExp(`^${message}$`));
  });

  it("turns a table source into visible sheets of at most 400 rows, cells kept as their text, numbers in the window's form", async () => {
    const exporter = vi.fn<TableExporter>();
    const { document, file, originToken } = await convertSources(record(), [tableSource(COSTS, "token-kosten")], "docx", {
      exportTable: exporter,
    });
    expect(exporter).not.toHaveBeenCalled();
    expect(file).toBeUndefined();
    expect(originToken).toBe("token-kosten");
    expect(document.title).toBe("Kosten");
    expect(document.sourceRefs).toEqual([]);
    expect(document.blocks.map((block) => block.type)).toEqual(["heading", "table", "heading", "table"]);
    const [heading, table, , sums] = document.blocks;
    expect(heading).toEqual({ type: "heading", level: 2, text: "Ausgaben" });
    if (table?.type !== "table" || sums?.type !== "table") throw new Error("tables expected");
    expect(readCells(table.headers)).toEqual(["Posten", "Betrag", "Notiz"]);
    expect(table.rows).toHaveLength(400);
    expect(readCells(table.rows[0]!)).toEqual(["Miete | warm", "12,5", "Zeile 1 Zeile 2 Zeile 3"]);
    expect(readCells(table.rows[1]!)).toEqual(["C:\\Belege\\*2024*", "", ""]);
    expect(readCells(table.rows[399]!)).toEqual(["Posten 400", "400", ""]);
    expect(readCells(sums.rows[0]!)).toEqual(["99"]);
    expect(JSON.stringify(document)).not.toContain("verborgen");
  });

  it("writes a table's decimals with a point in an English window", async () => {
    setLanguage("en");
    const { document } = await convertSources(record(), [tableSource(COSTS)], "pdf", { exportTable: vi.fn<TableExporter>() });
    const table = document.blocks[1];
    if (table?.type !== "table") throw new Error("table expected");
    expect(readCells(table.rows[0]!)).toEqual(["Miete | warm", "12.5", "Zeile 1 Zeile 2 Zeile 3"]);
  });

  it("makes a table file for a single table source straight from the table", async () => {
    const exported: unknown[] = [];
    const exporter: TableExporter = (table, format, signal) => {
      exported.push([table, format]);
      return exportTable(table, format, {}).then((result) => (signal?.aborted ? Promise.reject(new Error("late")) : result));
    };
    const source = tableSource(COSTS);
    const { file, document, originToken } = await convertSources(record(), [source], "csv", { exportTable: exporter });
    expect(exported).toEqual([[COSTS, "csv"]]);
    expect(originToken).toBeUndefined();
    expect(file?.name).toBe("Kosten-Ausgaben.csv");
    const csv = new TextDecoder().decode(file!.bytes);
    expect(csv).toContain("Posten 449");
    expect(document.blocks[1]?.type).toBe("table");

    // Several sources, or a source without a table, make only the document.
    const other = pdfSource("Skript.pdf", ["Seite"]);
    expect((await convertSources(record(), [source, other], "xlsx", { exportTable: exporter })).file).toBeUndefined();
    expect((await convertSources(record(), [other], "xlsx", { exportTable: exporter })).file).toBeUndefined();
    expect(exported).toHaveLength(1);
  });

  it("joins the non-empty page texts of a PDF source with page breaks", async () => {
    const source = pdfSource("Skript.Kapitel-1.pdf", ["  Erste Seite \n", "   ", "Dritte Seite"], "token-skript");
    const { document, originToken } = await convertSources(record(), [source], "pdf");
    expect(document.title).toBe("Skript.Kapitel-1");
    expect(document.blocks).toEqual([
      { type: "paragraph", text: "Erste Seite" },
      { type: "pageBreak" },
      { type: "paragraph", text: "Dritte Seite" },
    ]);
    expect(originToken).toBe("token-skript");
    // Without page texts the source's text is taken.
    const plain = textSource({}, "Nur **Text**");
    expect((await convertSources(record(), [plain], "pdf")).document.blocks).toEqual([{ type: "paragraph", text: "Nur **Text**" }]);
  });

  it.each([
    // The file's own top-level heading is its title, not a demoted heading under the file name.
    ["# Zellbiologie\n\n## Aufbau\n\nText", "Zellbiologie", ["2:Aufbau", "paragraph"]],
    ["# **Zell**biologie\n\nText", "Zellbiologie", ["paragraph"]],
    // Two top-level headings, or none first: the file name stays the title and the headings stay.
    ["# Teil A\n\nText\n\n# Teil B", "notes", ["1:Teil A", "paragraph", "1:Teil B"]],
    ["Vorwort\n\n# Teil A", "notes", ["paragraph", "1:Teil A"]],
  ])("titles a Markdown file %j by its own heading", async (markdown, title, blocks) => {
    const notes = textSource({}, markdown);
    notes.context.name = "notes.md";
    const { document } = await convertSources(record(), [notes], "pdf");
    expect(document.title).toBe(title);
    expect(document.blocks.map((block) => (block.type === "heading" ? `${block.level}:${block.text}` : block.type))).toEqual(blocks);
  });

  it("uses the document linked to a source, as a new document without source references", async () => {
    const source = pdfSource("Bericht.pdf", ["Seitentext"], "token-bericht");
    const linked: TavikDocument = {
      id: uuid(),
      title: "Bericht (bearbeitet)",
      blocks: [{ type: "paragraph", text: "Bearbeiteter Text" }],
      sourceRefs: [{ contextId: source.context.id, hash: source.context.hash, label: "Bericht.pdf", quote: "Seitentext" }],
      createdAt: "2026-01-01T00:00:00.000Z",
      updatedAt: "2026-01-02T00:00:00.000Z",
    };
    const linkedRecord = record({ documents: [linked], sourceDocuments: { [source.context.id]: linked.id } });
    const { document, originToken } = await convertSources(linkedRecord, [source], "docx");
    expect(document).toMatchObject({ title: "Bericht (bearbeitet)", blocks: linked.blocks, sourceRefs: [] });
    expect(document.id).not.toBe(linked.id);
    expect(document.updatedAt > linked.updatedAt).toBe(true);
    expect(originToken).toBe("token-bericht");
    expect(linkedRecord.documents[0]).toBe(linked);
    expect(linked.sourceRefs).toHaveLength(1);

    // A link to a document that is gone falls back to the source's own content.
    const dangling = record({ sourceDocuments: { [source.context.id]: uuid() } });
    expect((await convertSources(dangling, [source], "docx")).document.blocks).toEqual([{ type: "paragraph", text: "Seitentext" }]);
  });

  it("puts several sources into one document titled by the first, one section each", async () => {
    const first = pdfSource("Vorlesung 3.pdf", ["Folie eins"], "token-1");
    const second = tableSource(workbook("Noten.csv", [{ name: "Noten", rows: [[text("Name"), text("Note")], [text("Ada"), number(1)]] }]), "token-2");
    const { document, originToken, file } = await convertSources(record(), [first, second], "xlsx", {
      exportTable: () => Promise.reject(new Error("not expected")),
    });
    expect(originToken).toBeUndefined();
    expect(file).toBeUndefined();
    expect(document.title).toBe("Vorlesung 3");
    expect(document.blocks.map((block) => (block.type === "heading" ? `${block.level}:${block.text}` : block.type))).toEqual([
      "1:Vorlesung 3",
      "paragraph",
      "pageBreak",
      "1:Noten",
      "2:Noten",
      "table",
    ]);
  });

  // The sources list of each part is named as its text cites: by the mark a reference's label begins with, else by
  // the marks in the order the text cites them; a reference no mark names keeps its number.
  it("names the entries of each part's sources list by the marks its text cites", async () => {
    const script = pdfSource("Skript.pdf", ["Seitentext"]);
    const notes = pdfSource("Notizen.pdf", ["Notiztext"]);
    const other = pdfSource("Anhang.pdf", ["Anhangtext"]);
    const cited = (source: WorkspaceSource, body: string, labels: string[]): TavikDocument => ({
      id: uuid(),
      title: source.context.name,
      blocks: [{ type: "paragraph", text: body }],
      sourceRefs: labels.map((label) => ({ contextId: source.context.id, hash: source.context.hash, label, quote: "Seitentext", page: 2 })),
      createdAt: "2026-01-01T00:00:00.000Z",
      updatedAt: "2026-01-01T00:00:00.000Z",
    });
    const documents = [
      cited(script, "Satz [S3].", ["S3 · Skript.pdf · S. 2"]),
      cited(notes, "Punkt [S1] und [S2].", ["Alt.md", "Neu.md"]),
      cited(other, "Ohne Marke.", ["Anhang.pdf"]),
    ];
    const links = Object.fromEntries([script, notes, other].map((source, i) => [source.context.id, documents[i]!.id]));
    const { document } = await convertSources(record({ documents, sourceDocuments: links }), [script, notes, other], "md");
    const paragraphs = document.blocks.flatMap((block) => (block.type === "paragraph" ? [block.text] : []));
    expect(paragraphs).toEqual([
      "Satz [S3].",
      "[S3] Skript.pdf, Seite 2",
      "Punkt [S1] und [S2].",
      "[S1] Alt.md, Seite 2",
      "[S2] Neu.md, Seite 2",
      "Ohne Marke.",
      "\\[1\\] Anhang.pdf, Seite 2",
    ]);
  });

  it("stops before the next source when the request is cancelled", async () => {
    const controller = new AbortController();
    controller.abort();
    const exporter = vi.fn<TableExporter>();
    await expect(
      convertSources(record(), [tableSource(COSTS)], "xlsx", { signal: controller.signal, exportTable: exporter }),
    ).rejects.toMatchObject({ name: "AbortError", message: "Abgebrochen" });
    expect(exporter).not.toHaveBeenCalled();
  });
});

describe("nameWithoutExtension", () => {
  it.each([
    ["Bericht.docx", "Bericht"],
    ["archiv.tar.gz", "archiv.tar"],
    ["Version 2.0", "Version 2"],
    ["Notizen", "Notizen"],
    ["Datei.abcdef", "Datei.abcdef"],
    ["Kapitel.ä", "Kapitel.ä"],
    [".pdf", ".pdf"],
  ])("%j → %j", (name, stem) => {
    expect(nameWithoutExtension(name)).toBe(stem);
  });
});
