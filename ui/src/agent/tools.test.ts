import { describe, expect, it, vi } from "vitest";

import type { AgentTool as LoopTool } from "../agent_loop";
import { sourceKindWord, toolSource } from "./tool_sources";
import { buildAgentTools } from "./tools";
import { contextItem, empty, filler, num, salesWorkbook, text, toolSourceOf, uuid } from "./testing/fixtures";
import type { AgentTool, AgentToolContext, EvidenceEntry, Memory, ToolArguments } from "./types";

const LONG_PAGE = filler(14_000, { 13_000: "Umsatz 2024" });
const PAGED = contextItem({
  kind: "pdf",
  name: "Bericht.pdf",
  text: "",
  pages: [
    { number: 1, text: LONG_PAGE },
    { number: 2, text: `Kurz. Umsatz 2024 stieg. ${filler(300)}` },
    { number: 5, text: filler(5_000, { 4_000: "Umsatz" }) },
  ],
});
const NOTE_TEXT = filler(13_000, { 7_000: "Umsatz", 7_100: "Umsatz 2024" });
const NOTE = contextItem({ name: "Notiz.txt", text: NOTE_TEXT, source: "https://www.uni-leipzig.de/notiz" });
const TABLE = contextItem({ kind: "table", name: "Umsatz.xlsx", text: "Region;Monat;Betrag" });

function setup(overrides: Partial<AgentToolContext> = {}) {
  const evidence: EvidenceEntry[] = [{ id: "S1", contextId: NOTE.id, name: NOTE.name, hash: NOTE.hash, quote: "aus der Auswahl" }];
  const context: AgentToolContext = {
    sources: [
      toolSourceOf(PAGED, { kind: "PDF" }),
      toolSourceOf(NOTE, { sourceUrl: "https://www.uni-leipzig.de/notiz" }),
      toolSourceOf(TABLE, { kind: "Tabelle", table: salesWorkbook() }),
    ],
    results: [
      { id: uuid(101), title: "Lernzettel Zellbiologie", updatedAt: "2026-12-13T08:00:00.000Z", markdown: () => `# Lernzettel\n\n${"z".repeat(9_000)}` },
      { id: uuid(102), title: "Gliederung", updatedAt: "2026-12-12T08:00:00.000Z", markdown: () => "# Gliederung\n\n- Punkt" },
      { id: uuid(103), title: "Alt", updatedAt: "2026-12-01T08:00:00.000Z", markdown: () => "# Alt" },
    ],
    evidence,
    delivery: { format: "pdf" },
    memories: [],
    learn: true,
    onPlan: vi.fn(),
    onDelivery: vi.fn(),
    onMemory: vi.fn(),
    language: "de",
    now: () => new Date("2026-12-13T12:00:00.000Z"),
    ...overrides,
  };
  const tools = buildAgentTools(context);
  const tool = (name: string): AgentTool => tools.find((entry) => entry.name === name)!;
  const run = (name: string, args: ToolArguments): string => tool(name).run(args) as string;
  return { context, tools, tool, run, evidence: context.evidence };
}

describe("tool list", () => {
  it("offers eleven tools in order, nine without learning, in the context's language", () => {
    const names = ["list_sources", "read_source", "search_sources", "analyze_table", "calculate", "list_results", "read_result", "set_plan", "create_document"];
    expect(setup().tools.map((tool) => tool.name)).toEqual([...names, "remember", "forget_memory"]);
    expect(setup({ learn: false }).tools.map((tool) => tool.name)).toEqual(names);
    const english = setup({ language: "en" }).tool("read_source");
    expect(english.description).toBe(
      "Reads a material further: up to 6000 characters from a page (PDF) or a character position. Every passage comes with its citation marker [S…].",
    );
    expect(english.parameters).toEqual({
      type: "object",
      properties: {
        source: { type: "string", description: "Id from list_sources, e.g. Q1" },
        page: { type: "integer", minimum: 1, description: "Start page for PDFs (default 1)" },
        offset: { type: "integer", minimum: 0, description: "Character position: in texts without pages, or within the start page (default 0)" },
      },
      required: ["source"],
    });
    for (const tool of setup().tools) {
      expect(tool.parameters.type).toBe("object");
      for (const name of tool.parameters.required ?? []) expect(tool.parameters.properties).toHaveProperty(name);
    }
    expect(setup().tool("analyze_table").parameters.properties.limit).toEqual({ type: "integer", minimum: 1, maximum: 30 });
    // The agent loop runs these tools as they are.
    const loopTools: LoopTool[] = setup().tools;
    expect(loopTools).toHaveLength(11);
    expect(setup().tool("set_plan").parameters.properties.steps).toEqual({ type: "array", items: { type: "string" }, minItems: 1, maxItems: 6 });
  });

  it.each<[string, ToolArguments, string, string]>([
    ["list_sources", {}, "Schaut sich die Unterlagen an", "Looks through the materials"],
    ["read_source", { source: "q2" }, "Liest Notiz.txt", "Reads Notiz.txt"],
    ["read_source", { source: "Q1", page: "3" }, "Liest Bericht.pdf · Seite 3", "Reads Bericht.pdf · page 3"],
    ["read_source", { source: "Q7" }, "Liest eine Unterlage", "Reads a material"],
    ["search_sources", { query: `  ${"u".repeat(80)}` }, `Sucht „${"u".repeat(60)}“`, `Searches "${"u".repeat(60)}"`],
    ["analyze_table", { source: "Q3" }, "Wertet Umsatz.xlsx aus", "Analyzes Umsatz.xlsx"],
    ["analyze_table", { source: [] }, "Wertet eine Tabelle aus", "Analyzes a table"],
    ["calculate", { expression: "1+".repeat(40) }, `Rechnet ${"1+".repeat(25)}`, `Calculates ${"1+".repeat(25)}`],
    ["list_results", {}, "Schaut in frühere Ergebnisse", "Checks earlier results"],
    ["read_result", { result: "r1" }, "Liest „Lernzettel Zellbiologie“", 'Reads "Lernzettel Zellbiologie"'],
    ["read_result", { result: "R9" }, "Liest ein früheres Ergebnis", "Reads an earlier result"],
    ["set_plan", {}, "Plant die Schritte", "Plans the steps"],
    ["create_document", { format: "docx" }, "Legt Word-Dokument an", "Creates a Word document"],
    ["create_document", {}, "Legt PDF-Dokument an", "Creates a PDF document"],
    ["create_document", { format: "odt" }, "Legt ein Dokument an", "Creates a document"],
    ["remember", {}, "Merkt sich etwas", "Makes a note"],
    ["forget_memory", {}, "Vergisst etwas", "Forgets something"],
  ])("labels %s %j", (name, args, german, english) => {
    expect(setup().tool(name).label(args)).toBe(german);
    expect(setup({ language: "en" }).tool(name).label(args)).toBe(english);
  });
});

describe("list_sources", () => {
  it("lists every source with its kind, pages, sheets and length", () => {
    expect(setup().run("list_sources", {})).toBe(
      "Q1 · Bericht.pdf · PDF · 3 Seiten · 0 Zeichen\nQ2 · Notiz.txt · Text · 13.000 Zeichen\n" +
        "Q3 · Umsatz.xlsx · Tabelle · 3 Tabellenblätter (analyze_table) · 19 Zeichen",
    );
    expect(setup({ language: "en" }).run("list_sources", {}).split("\n")[1]).toBe("Q2 · Notiz.txt · Text · 13,000 characters");
    expect(setup({ sources: [], language: "en" }).run("list_sources", {})).toBe("No materials. Work with the request and general knowledge.");
  });
});

describe("read_source", () => {
  it.each<[unknown, string]>([
    ["Q9", "Q9"],
    ["X1", "X1"],
    ["Q0", "Q0"],
    ["Q0001", "Q0001"],
    ["q 1", "Q 1"],
    [42, ""],
    [["Q1"], ""],
    [`Q1${"x".repeat(10_000)}`, `Q1${"X".repeat(18)}`],
  ])("refuses the source %j", (source, shown) => {
    expect(() => setup().run("read_source", { source })).toThrow(`Unbekannte Quelle „${shown}“. Nutze eine Kennung aus list_sources (z. B. Q1).`);
    expect(() => setup({ language: "en" }).run("read_source", { source })).toThrow(`Unknown source "${shown}". Use an id from list_sources (e.g. Q1).`);
  });

  it("reads a text in windows of 6,000 characters with passages of 1,200", () => {
    const { run, evidence } = setup();
    const first = run("read_source", { source: " q02 " });
    const lines = first.split("\n");
    expect(lines[0]).toBe("Q2 · Notiz.txt · Zeichen 0–6.000 von 13.000");
    expect(lines.slice(1, 6)).toEqual([0, 1, 2, 3, 4].map((index) => `[S${index + 2}] ${NOTE_TEXT.slice(index * 1_200, index * 1_200 + 1_200).trim()}`));
    expect(first.endsWith('\n\nWeiter mit read_source(source="Q2", offset=6000).')).toBe(true);
    expect(evidence).toHaveLength(6);
    expect(evidence[1]).toEqual({
      id: "S2",
      contextId: NOTE.id,
      name: "Notiz.txt",
      hash: NOTE.hash,
      quote: NOTE_TEXT.slice(0, 1_200).trim(),
      sourceUrl: "https://www.uni-leipzig.de/notiz",
    });
    // The same passage read again keeps its id; the last window ends the material.
    expect(run("read_source", { source: "Q2", offset: 0 })).toBe(first);
    expect(evidence).toHaveLength(6);
    const last = run("read_source", { source: "Q2", offset: 12_000.7 });
    expect(last.split("\n")[0]).toBe("Q2 · Notiz.txt · Zeichen 12.000–13.000 von 13.000");
    expect(last.endsWith("\n\nEnde der Unterlage.")).toBe(true);
    expect(run("read_source", { source: "Q2", offset: "99999" })).toBe("Q2 enthält ab Position 13000 keinen Text mehr.");
    // Anything but a number or a digit text counts as no offset.
    expect(run("read_source", { source: "Q2", offset: "12.000" })).toBe(first);
    expect(run("read_source", { source: "Q2", offset: -5 })).toBe(first);
  });

  it("walks pages in slices of 6,000 characters and names where to continue", () => {
    const { run } = setup();
    const first = run("read_source", { source: "Q1" });
    expect(first.split("\n")[0]).toBe("Q1 · Bericht.pdf · Seiten 1–1 von 5");
    expect(first.split("\n")[1]).toBe("--- Seite 1 ---");
    expect(first.split("\n")[2]).toMatch(/^\[S2\] \(S\. 1\) w000000 /);
    expect(first.endsWith('Weiter mit read_source(source="Q1", page=1, offset=6000).')).toBe(true);
    const second = run("read_source", { source: "Q1", page: 1, offset: 6_000 });
    expect(second.split("\n")[1]).toBe("--- Seite 1 · ab Zeichen 6.000 ---");
    expect(second.endsWith('Weiter mit read_source(source="Q1", page=1, offset=12000).')).toBe(true);
    // The rest of page 1 (2,000) and page 2 fit; page 5 (5,000) would pass 6,000.
    const third = run("read_source", { source: "Q1", page: 1, offset: 12_000 });
    expect(third.split("\n")[0]).toBe("Q1 · Bericht.pdf · Seiten 1–2 von 5");
    expect(third).toContain("\n--- Seite 2 ---\n");
    expect(third.endsWith('Weiter mit read_source(source="Q1", page=5).')).toBe(true);
    const fifth = run("read_source", { source: "Q1", page: 3 });
    expect(fifth.split("\n").slice(0, 2)).toEqual(["Q1 · Bericht.pdf · Seiten 5–5 von 5", "--- Seite 5 ---"]);
    expect(fifth.endsWith("\n\nEnde der Unterlage.")).toBe(true);
    expect(() => run("read_source", { source: "Q1", page: 6 })).toThrow("Q1 hat nur 3 Seiten.");
  });

  it("shows pages without text and counts at least 200 characters for each", () => {
    const pages = Array.from({ length: 40 }, (_, index) => ({ number: index + 1, text: index === 0 ? "Titel" : " " }));
    const source = { contextId: uuid(300), name: "Scan.pdf", kind: "PDF", hash: "h", text: "", pages };
    const result = setup({ sources: [source], language: "en" }).run("read_source", { source: "Q1" });
    expect(result.split("\n").slice(0, 5)).toEqual([
      "Q1 · Scan.pdf · pages 1–30 of 40",
      "--- Page 1 ---",
      "[S2] (p. 1) Titel",
      "--- Page 2 ---",
      "(no text layer on this page)",
    ]);
    expect(result.endsWith('Continue with read_source(source="Q1", page=31).')).toBe(true);
  });
});

describe("search_sources", () => {
  it.each<[unknown, string]>([
    ["ab", "Bitte mindestens einen Suchbegriff mit drei Zeichen angeben."],
    [["Umsatz"], "Bitte mindestens einen Suchbegriff mit drei Zeichen angeben."],
    [{ query: "Umsatz" }, "Bitte mindestens einen Suchbegriff mit drei Zeichen angeben."],
  ])("refuses the query %j", (query, message) => {
    expect(() => setup().run("search_sources", { query })).toThrow(message);
  });

  it("ranks windows by terms, occurrences and the whole query, and cites them", () => {
    const { run, evidence } = setup();
    const result = run("search_sources", { query: "Q1 2024 Umsatz" });
    const entries = result.split("\n\n");
    // Five windows hold a term: one of the note, one on page 1, one on page 2 and two on page 5.
    expect(entries).toHaveLength(5);
    // Both terms (10 + 10) plus occurrences; the note holds "Umsatz" twice in one window.
    expect(entries[0]!.split("\n")[0]).toMatch(/^\[S\d+\] Notiz\.txt$/);
    expect(entries[0]).toContain("Umsatz 2024");
    expect(entries.some((entry) => entry.split("\n")[0]!.endsWith("Bericht.pdf · S. 2"))).toBe(true);
    const ids = entries.map((entry) => /^\[(S\d+)\]/.exec(entry)![1]!);
    for (const id of ids) expect(evidence.some((entry) => entry.id === id)).toBe(true);
    // Searching again gives the same ids.
    expect(run("search_sources", { query: "Q1 2024 Umsatz" })).toBe(result);
  });

  it("adds the whole query's bonus and keeps to one source when asked", () => {
    const source = (name: string, body: string) => ({ contextId: uuid(name.length), name, kind: "Text", hash: name, text: body });
    const sources = [
      source("a.txt", `zins zins zins zins zins zins ${filler(2_000)}`),
      source("bb.txt", `${filler(1_500)} Zins und Tilgung ${filler(1_500)}`),
      source("ccc.txt", filler(20_000, Object.fromEntries(Array.from({ length: 40 }, (_, i) => [i * 500, "Tilgung"])))),
    ];
    const { run } = setup({ sources, evidence: [], language: "en" });
    const result = run("search_sources", { query: "Zins und Tilgung" });
    // The whole query (25) and both terms (20) put bb.txt first; at most six windows are shown.
    expect(result.split("\n")[0]).toBe("[S1] bb.txt");
    expect(result.split("\n\n").map((entry) => entry.split("\n")[0])).toEqual(["[S1] bb.txt", "[S2] a.txt", "[S3] ccc.txt", "[S4] ccc.txt", "[S5] ccc.txt", "[S6] ccc.txt"]);
    expect(run("search_sources", { query: "tilgung", source: "Q1" })).toBe(
      'No matches for "tilgung". Try other terms or read the material with read_source.',
    );
    expect(() => run("search_sources", { query: "tilgung", source: "Q4" })).toThrow('Unknown source "Q4"');
  });
});

describe("analyze_table", () => {
  const analyze = (args: ToolArguments, language: "de" | "en" = "de") => setup({ language }).run("analyze_table", { source: "Q3", ...args });

  it("describes the columns of the first visible sheet", () => {
    expect(analyze({ operation: "describe" })).toBe(
      [
        "Blatt „Umsatz“ · 5 Zeilen",
        "- Region (A): Text · 4 Werte · 3 verschiedene · häufig: Nord (2), Süd (1), West | Mitte (1)",
        "- Monat (B): Text · 5 Werte · 3 verschiedene · häufig: Jan (2), Feb (2), Mär (1)",
        "- Betrag (C): Zahlen · n=4 · Summe 4500.75 (4.500,75) · Mittel 1125.1875 (1.125,1875) · Median 1000.25 (1.000,25) · min 99.25 (99,25) · max 2401 (2.401)",
        "- Datum (D): Text · 5 Werte · 3 verschiedene · häufig: 2026-01-31 (2), 2026-02-28 (2), 2026-03-31 (1)",
        "- E (E): Text · 0 Werte · 0 verschiedene",
        "Weitere Blätter: Notizen",
      ].join("\n"),
    );
    expect(analyze({ operation: "nonsense", sheet: "notizen" }, "en")).toBe(
      [
        "Sheet „Notizen“ · 2 rows",
        "- A (A): numbers · n=2 · sum 4 · mean 2 · median 2 · min 1 · max 3",
        "- B (B): numbers · n=2 · sum 6 · mean 3 · median 3 · min 2 · max 4",
        "Other sheets: Umsatz",
      ].join("\n"),
    );
  });

  it.each<[string, ToolArguments, string]>([
    ["sum of a column", { operation: "aggregate", column: "betrag" }, "Blatt „Umsatz“ · 5 Zeilen\nsum(Betrag) = 4500.75 (4.500,75) · n=4"],
    ["count of rows", { operation: "aggregate", aggregate: "count" }, "Blatt „Umsatz“ · 5 Zeilen\ncount(*) = 5 · n=5"],
    ["median by letter", { operation: "aggregate", aggregate: "median", column: "c" }, "Blatt „Umsatz“ · 5 Zeilen\nmedian(Betrag) = 1000.25 (1.000,25) · n=4"],
    ["mean by part of a name", { operation: "aggregate", aggregate: "mean", column: "etra" }, "Blatt „Umsatz“ · 5 Zeilen\nmean(Betrag) = 1125.1875 (1.125,1875) · n=4"],
    ["a text column", { operation: "aggregate", column: "Region" }, "Blatt „Umsatz“ · 5 Zeilen\nKeine Zahlen in dieser Spalte."],
    [
      "a filter that matches nothing",
      { operation: "aggregate", column: "Betrag", filter_column: "Region", filter_value: "Ost" },
      "Blatt „Umsatz“ · 0 Zeilen nach Filter\nKeine Zahlen in dieser Spalte.",
    ],
    [
      "equals, ignoring case",
      { operation: "aggregate", column: "Betrag", filter_column: "region", filter_value: "NORD" },
      "Blatt „Umsatz“ · 2 Zeilen nach Filter\nsum(Betrag) = 3601.5 (3.601,5) · n=2",
    ],
    [
      "contains",
      { operation: "aggregate", aggregate: "count", filter_column: "Monat", filter_value: "ä", filter_op: "contains" },
      "Blatt „Umsatz“ · 1 Zeile nach Filter\ncount(*) = 1 · n=1",
    ],
    [
      "greater than a decimal comma",
      { operation: "aggregate", aggregate: "count", filter_column: "Betrag", filter_value: "800,5", filter_op: "gt" },
      "Blatt „Umsatz“ · 2 Zeilen nach Filter\ncount(*) = 2 · n=2",
    ],
    [
      "less than a number argument",
      { operation: "aggregate", aggregate: "count", filter_column: "Betrag", filter_value: 800, filter_op: "lt" },
      "Blatt „Umsatz“ · 1 Zeile nach Filter\ncount(*) = 1 · n=1",
    ],
    [
      "a non-numeric bound",
      { operation: "aggregate", aggregate: "count", filter_column: "Betrag", filter_value: "viel", filter_op: "gt" },
      "Blatt „Umsatz“ · 0 Zeilen nach Filter\ncount(*) = 0 · n=0",
    ],
  ])("aggregates: %s", (_name, args, result) => {
    expect(analyze(args)).toBe(result);
  });

  it("groups, sorts and limits", () => {
    expect(analyze({ operation: "aggregate", column: "Betrag", group_by: "Region" })).toBe(
      [
        "Blatt „Umsatz“ · 5 Zeilen · 3 Gruppen",
        "| Region | sum(Betrag) | n |",
        "| --- | ---: | ---: |",
        "| Nord | 3601.5 (3.601,5) | 2 |",
        "| Süd | 800 | 1 |",
        "| (leer) | 99.25 (99,25) | 1 |",
      ].join("\n"),
    );
    expect(analyze({ operation: "aggregate", aggregate: "count", group_by: "Region", sort: "asc", limit: "1" }, "en")).toBe(
      ["Sheet „Umsatz“ · 5 rows · 4 groups", "| Region | count(*) | n |", "| --- | ---: | ---: |", "| Süd | 1 | 1 |", "… 3 more"].join("\n"),
    );
  });

  it("shows rows sorted, limited and escaped", () => {
    expect(analyze({ operation: "rows", column: "Betrag", sort: "desc", limit: 2 })).toBe(
      [
        "Blatt „Umsatz“ · 5 Zeilen",
        "| Region | Monat | Betrag | Datum | E |",
        "| --- | --- | --- | --- | --- |",
        "| Nord | Feb | 2401 | 2026-02-28 |   |",
        "| Nord | Jan | 1200.5 | 2026-01-31 |   |",
        "… 3 weitere Zeilen",
      ].join("\n"),
    );
    const rows = analyze({ operation: "rows", column: "Region", sort: "asc" }, "en").split("\n");
    expect(rows.slice(3).map((row) => row.split(" | ")[0])).toEqual(["|  ", "| Nord", "| Nord", "| Süd", "| West \\| Mitte"]);
  });

  it.each<[ToolArguments, string]>([
    [{ operation: "describe", sheet: "Verborgen" }, "Tabellenblatt „Verborgen“ nicht gefunden. Vorhanden: Umsatz, Notizen."],
    [{ operation: "aggregate", column: "Preis" }, "Spalte „Preis“ (Wert) nicht gefunden. Vorhanden: Region, Monat, Betrag, Datum, E."],
    [{ operation: "aggregate", aggregate: "sum" }, "Spalte „“ (Wert) nicht gefunden. Vorhanden: Region, Monat, Betrag, Datum, E."],
    [{ operation: "aggregate", column: "Betrag", group_by: "Land" }, "Spalte „Land“ (Gruppe) nicht gefunden."],
    [{ operation: "rows", column: "Land", sort: "asc" }, "Spalte „Land“ (Sortierung) nicht gefunden."],
    [{ operation: "rows", filter_column: "Land", filter_value: "x" }, "Spalte „Land“ (Filter) nicht gefunden."],
  ])("refuses %j", (args, message) => {
    expect(() => analyze(args)).toThrow(message);
  });

  it("refuses a source without a table and treats a first row of numbers as data", () => {
    expect(() => setup().run("analyze_table", { source: "Q2", operation: "describe" })).toThrow("Notiz.txt ist keine Tabelle. Nutze read_source.");
    const workbook = { id: uuid(400), name: "Zahlen", warnings: [], sheets: [{ name: "Tabelle1", rows: [[num(5), text("a")], [num(7), empty]] }] };
    const source = { contextId: uuid(401), name: "Zahlen.csv", kind: "Tabelle", hash: "z", text: "", table: workbook };
    expect(setup({ sources: [source], language: "en" }).run("analyze_table", { source: "Q1", operation: "aggregate", column: "A" })).toBe(
      "Sheet „Tabelle1“ · 2 rows\nsum(A) = 12 · n=2",
    );
  });
});

describe("calculate tool", () => {
  it("answers with the result line or fails with the parser's message", () => {
    const { run } = setup();
    expect(run("calculate", { expression: "avg(12,4; 18,9)" })).toBe("avg(12,4; 18,9) = 15.65 (deutsch: 15,65)");
    expect(() => run("calculate", { expression: "1/0" })).toThrow("Das Ergebnis ist nicht endlich (z. B. Division durch 0).");
    expect(() => run("calculate", { expression: 5 })).toThrow("Der Ausdruck ist leer oder zu lang.");
  });
});

describe("earlier results", () => {
  it("lists results with their age", () => {
    expect(setup().run("list_results", {})).toBe("R1 · Lernzettel Zellbiologie · heute\nR2 · Gliederung · gestern\nR3 · Alt · vor 12 Tagen");
    expect(setup({ language: "en" }).run("list_results", {})).toBe(
      "R1 · Lernzettel Zellbiologie · today\nR2 · Gliederung · yesterday\nR3 · Alt · 12 days ago",
    );
    expect(setup({ results: [] }).run("list_results", {})).toBe("Es gibt noch keine früheren Ergebnisse.");
  });

  it("reads a result in slices of 8,000 characters", () => {
    const { run } = setup();
    const first = run("read_result", { result: "R01" });
    expect(first.startsWith("Lernzettel Zellbiologie · Zeichen 0–8.000 von 9.014\n\n# Lernzettel\n\nzzz")).toBe(true);
    expect(first.endsWith('\n\nWeiter mit read_result(result="R01", offset=8000).')).toBe(true);
    expect(run("read_result", { result: "r1", offset: 8_000 })).toBe(`Lernzettel Zellbiologie · Zeichen 8.000–9.014 von 9.014\n\n${"z".repeat(1_014)}`);
    expect(setup({ language: "en" }).run("read_result", { result: "R2" })).toBe("Gliederung · characters 0–21 of 21\n\n# Gliederung\n\n- Punkt");
  });

  it.each<unknown>(["R4", "R0", "R123", "Q1", 1, null, "R1 "])("refuses the result %j", (result) => {
    if (result === "R1 ") {
      // Text arguments are trimmed before they are read.
      expect(setup().run("read_result", { result })).toContain("Lernzettel");
      return;
    }
    expect(() => setup().run("read_result", { result })).toThrow("Unbekanntes Ergebnis. Nutze eine Kennung aus list_results.");
  });
});

describe("set_plan and create_document", () => {
  it("keeps up to six trimmed steps and reports them", () => {
    const { run, context } = setup();
    const steps = ["  Quellen lesen ", "", 7, "x".repeat(100), "Gliedern", "Schreiben", "Prüfen", "Kürzen", "Zuviel"];
    expect(run("set_plan", { steps })).toBe(`Plan gespeichert: 1. Quellen lesen · 2. ${"x".repeat(80)} · 3. Gliedern · 4. Schreiben · 5. Prüfen · 6. Kürzen`);
    expect(context.onPlan).toHaveBeenCalledWith(["Quellen lesen", "x".repeat(80), "Gliedern", "Schreiben", "Prüfen", "Kürzen"]);
    expect(() => run("set_plan", { steps: "Lesen" })).toThrow("Bitte mindestens einen Schritt angeben.");
    expect(setup({ language: "en" }).run("set_plan", { steps: ["Read"] })).toBe("Plan saved: 1. Read");
  });

  it("sets the delivery's format and title", () => {
    const { run, context } = setup();
    expect(run("create_document", { format: "xlsx", title: "  Umsatz 2024 " })).toBe(
      "Dokument angelegt: Excel · Titel „Umsatz 2024“. Schreibe jetzt das vollständige Dokument als Antwort, beginnend mit einer #-Überschrift. Liefere die Daten als Markdown-Tabellen mit ##-Überschrift je Blatt.",
    );
    expect(context.delivery).toEqual({ format: "xlsx", document: true, title: "Umsatz 2024" });
    // A later call without a format keeps the current one; without a title the earlier title stays.
    expect(run("create_document", {})).toBe(
      "Dokument angelegt: Excel. Schreibe jetzt das vollständige Dokument als Antwort, beginnend mit einer #-Überschrift. Liefere die Daten als Markdown-Tabellen mit ##-Überschrift je Blatt.",
    );
    expect(context.onDelivery).toHaveBeenLastCalledWith({ format: "xlsx", title: "Umsatz 2024" });
    expect(() => run("create_document", { format: "PDF" })).toThrow("Unbekanntes Format. Erlaubt: pdf, docx, xlsx, csv, md.");
    const english = setup({ language: "en" });
    expect(english.run("create_document", { format: "md", title: "x".repeat(200) })).toBe(
      `Document created: Markdown · title "${"x".repeat(120)}". Now write the complete document as your answer, starting with a # heading.`,
    );
    expect(english.context.onDelivery).toHaveBeenCalledWith({ format: "md", title: "x".repeat(120) });
  });
});

describe("memories", () => {
  function withMemories(count: number, language: "de" | "en" = "de") {
    const memories: Memory[] = Array.from({ length: count }, (_, index) => ({
      id: uuid(500 + index),
      text: `Fakt ${index}`,
      createdAt: "2026-12-01T10:00:00.000Z",
    }));
    return setup({ memories, language });
  }

  it.each<[string, string]>([
    ["Meine PIN ist 1234", "Sensible Angaben"],
    ["Mein Passwort lautet geheim123", "Sensible Angaben"],
    ["passwords: hunter2", "Sensible Angaben"],
    ["Der API-Key ist abc", "Sensible Angaben"],
    ["api_key=abc", "Sensible Angaben"],
    ["apikey abc", "Sensible Angaben"],
    ["Kreditkarte 4111", "Sensible Angaben"],
    ["credit card 4111", "Sensible Angaben"],
    ["creditcard 4111", "Sensible Angaben"],
    ["Meine IBAN: DE00", "Sensible Angaben"],
    ["ok", "Bitte eine kurze Tatsache angeben."],
    ["  \u200b\u202e a \u0007 ", "Bitte eine kurze Tatsache angeben."],
  ])("refuses the fact %j", (fact, message) => {
    const { run, context } = setup();
    expect(() => run("remember", { fact })).toThrow(message);
    expect(context.memories).toEqual([]);
    expect(context.onMemory).not.toHaveBeenCalled();
  });

  it.each<[string, string]>([
    ["Studiert Pinguinforschung", "Studiert Pinguinforschung"],
    ["Mag Tango\nund\t\tSalsa", "Mag Tango und Salsa"],
    ["Prüfung\u200b am \u202e3.\u2066 März\u0000", "Prüfung am 3. März"],
    ["Lieblingsformat: <b>fett</b> </person>", "Lieblingsformat: ‹b›fett‹/b› ‹/person›"],
  ])("keeps the fact %j as %j", (fact, stored) => {
    const { run, context } = setup();
    expect(run("remember", { fact })).toBe(`Gemerkt: ${stored}`);
    expect(context.memories).toHaveLength(1);
    const [memory] = context.memories;
    expect(memory).toEqual({ id: expect.stringMatching(/^[0-9a-f-]{36}$/), text: stored, createdAt: "2026-12-13T12:00:00.000Z" });
    expect(context.onMemory).toHaveBeenCalledWith("saved", memory);
  });

  it("knows a fact only once, keeps the last 60, and cuts a long fact", () => {
    const { run, context } = withMemories(60);
    expect(run("remember", { fact: "fakt 3" })).toBe("Das weiß Tavik schon.");
    expect(run("remember", { fact: "Neu" })).toBe("Gemerkt: Neu");
    expect(context.memories).toHaveLength(60);
    expect(context.memories[0]!.text).toBe("Fakt 1");
    expect(context.memories.at(-1)!.text).toBe("Neu");
    expect(run("remember", { fact: `Lang ${"w ".repeat(5_000)}` })).toBe(`Gemerkt: ${`Lang ${"w ".repeat(5_000)}`.slice(0, 300).trim()}`);
  });

  it("forgets by id or by text and reports each removal", () => {
    const { run, context } = withMemories(3);
    expect(run("forget_memory", { memory: `[${uuid(501).slice(0, 8)}` })).toBe("Vergessen: Fakt 0");
    expect(run("forget_memory", { memory: " AKT 2]" })).toBe("Vergessen: Fakt 2");
    expect(context.memories.map((memory) => memory.text)).toEqual(["Fakt 1"]);
    expect(context.onMemory).toHaveBeenCalledTimes(2);
    expect(context.onMemory).toHaveBeenNthCalledWith(2, "forgotten", expect.objectContaining({ text: "Fakt 2" }));
    expect(run("forget_memory", { memory: "Zebra" })).toBe("Dazu ist nichts gemerkt.");
    expect(() => run("forget_memory", { memory: "[ab]" })).toThrow("Bitte die Kennung oder einen Textausschnitt angeben.");
    expect(withMemories(1, "en").run("forget_memory", { memory: "fakt 0" })).toBe("Forgotten: Fakt 0");
  });
});

describe("hostile arguments", () => {
  const values: unknown[] = [undefined, null, 42, -1, Number.NaN, Infinity, true, [], ["Q1"], { source: "Q1" }, "x".repeat(10_000), "Q1".repeat(5_000)];
  const names = ["list_sources", "read_source", "search_sources", "analyze_table", "calculate", "list_results", "read_result", "set_plan", "create_document", "remember", "forget_memory"];

  it.each(names)("%s answers or fails with a message for every odd argument", (name) => {
    for (const value of values) {
      const { tool } = setup();
      const args = Object.fromEntries(Object.keys(tool(name).parameters.properties).map((key) => [key, value]));
      expect(typeof tool(name).label(args)).toBe("string");
      try {
        expect(typeof tool(name).run(args)).toBe("string");
      } catch (error) {
        expect(error).toBeInstanceOf(Error);
        expect((error as Error).message.length).toBeGreaterThan(0);
        expect((error as Error).name).not.toBe("TypeError");
        expect((error as Error).name).not.toBe("RangeError");
      }
    }
  });
});

describe("toolSource", () => {
  it.each<[Parameters<typeof sourceKindWord>[0], string, string]>([
    ["pdf", "PDF", "PDF"],
    ["document", "Word-Dokument", "Word document"],
    ["table", "Tabelle", "Table"],
    ["text", "Text", "Text"],
    ["url", "Link", "Link"],
    ["browser", "Webseite", "Web page"],
    ["snapshot", "Fensteraufnahme", "Window capture"],
  ])("names the kind %s", (kind, german, english) => {
    expect(sourceKindWord(kind, "de")).toBe(german);
    expect(sourceKindWord(kind, "en")).toBe(english);
  });

  it("keeps the full text, pages and table, and an address only when it is secure", () => {
    const workbook = salesWorkbook();
    expect(toolSource(PAGED, undefined, "en")).toEqual({
      contextId: PAGED.id,
      name: "Bericht.pdf",
      kind: "PDF",
      hash: PAGED.hash,
      text: "",
      pages: PAGED.pages,
    });
    expect(toolSource(TABLE, workbook, "de").table).toBe(workbook);
    expect(toolSource(NOTE, undefined, "de").sourceUrl).toBe("https://www.uni-leipzig.de/notiz");
    expect(toolSource({ ...NOTE, source: "http://www.uni-leipzig.de/notiz" }, undefined, "de").sourceUrl).toBeUndefined();
  });
});
