import { afterEach, describe, expect, it } from "vitest";

import { setLanguage } from "../shell/language";
import { classifyRequest, defaultTargetFormat, detectTargetFormat } from "./classify";
import { cloudBrief } from "./cloud_brief";
import { suggestionsFor } from "./suggestions";
import type { PlanSource, SourceKind, TaskPlan } from "./types";

afterEach(() => setLanguage("de"));

const NAMES: Record<SourceKind, string> = {
  pdf: "Skript.pdf",
  document: "Bericht.docx",
  text: "Notizen.txt",
  table: "Kosten.xlsx",
  url: "Artikel",
  browser: "Seite",
  snapshot: "Fenster",
};
const sources = (...kinds: SourceKind[]): PlanSource[] => kinds.map((kind) => ({ kind, name: NAMES[kind] }));

describe("classifyRequest", () => {
  const cases: [string, SourceKind[], TaskPlan][] = [
    // nothing to do yet
    ["", ["pdf"], { kind: "need-prompt" }],
    [" \n\t ", [], { kind: "need-prompt" }],
    // merging needs two PDFs, a merge phrase and no work outside the first merge phrase
    ["Füge die PDFs zusammen", ["pdf", "pdf"], { kind: "merge-pdf", format: "pdf" }],
    ["FÜGE DIE PDFS ZUSAMMEN", ["pdf", "pdf"], { kind: "merge-pdf", format: "pdf" }],
    ["Füge die PDFs zusammen", ["pdf"], { kind: "ai", format: "pdf" }],
    ["Füge die Lernzettel zusammen", ["pdf", "pdf"], { kind: "merge-pdf", format: "pdf" }],
    ["Hänge die beiden Skripte aneinander", ["pdf", "pdf", "document"], { kind: "merge-pdf", format: "pdf" }],
    ["Merge the PDFs into one file", ["pdf", "pdf"], { kind: "merge-pdf", format: "pdf" }],
    ["put them together", ["pdf", "pdf"], { kind: "merge-pdf", format: "pdf" }],
    ["Fasse die beiden PDFs zusammen und füge sie zusammen", ["pdf", "pdf"], { kind: "ai", format: "pdf" }],
    ["Combine these and translate them", ["pdf", "pdf"], { kind: "ai", format: "pdf" }],
    // merging comes before converting; a merge phrase without two PDFs falls through to the conversion rule
    ["Kombiniere die PDFs als PDF", ["pdf", "pdf"], { kind: "merge-pdf", format: "pdf" }],
    ["Kombiniere alles als PDF", ["pdf", "document"], { kind: "convert", format: "pdf" }],
    // converting needs sources, an explicit format, a convert verb and no work word
    ["Mach daraus ein PDF", ["document"], { kind: "convert", format: "pdf" }],
    ["Mach daraus ein PDF und korrigiere die Fehler", ["document"], { kind: "ai", format: "pdf" }],
    ["Als PDF", ["document"], { kind: "convert", format: "pdf" }],
    ["Wandle das PDF in ein Word-Dokument um", ["pdf"], { kind: "convert", format: "docx" }],
    ["Konvertiere die Datei nach CSV", ["table"], { kind: "convert", format: "csv" }],
    ["export as csv", ["table"], { kind: "convert", format: "csv" }],
    ["Convert the PDF to a Word document", ["pdf"], { kind: "convert", format: "docx" }],
    ["Turn it into a Word document", ["text"], { kind: "convert", format: "docx" }],
    ["change it to markdown", ["browser"], { kind: "convert", format: "md" }],
    ["Speichere die Tabelle als PDF", ["table"], { kind: "convert", format: "pdf" }],
    ["Als Excel speichern", [], { kind: "ai", format: "xlsx" }],
    ["Word", ["document"], { kind: "ai", format: "docx" }],
    ["Ein PDF wäre gut", ["document"], { kind: "ai", format: "docx" }],
    ["Räum die Tabelle auf und gib sie als Excel-Tabelle zurück", ["table"], { kind: "ai", format: "xlsx" }],
    ["Summarize this as a PDF", ["document"], { kind: "ai", format: "pdf" }],
    // "fix" counts only as a word of its own: in "Präfix" the letter before it is a letter too
    ["Präfix-Liste als PDF speichern", ["document"], { kind: "ai", format: "pdf" }],
    ["Speichere Präfixe als PDF", ["document"], { kind: "convert", format: "pdf" }],
    // without an explicit format: the default
    ["Erstelle eine Tabelle der Kosten", [], { kind: "ai", format: "xlsx" }],
    ["Erstelle eine Tabelle der Kosten", ["pdf"], { kind: "ai", format: "pdf" }],
    ["Beantworte die Fragen", ["document", "table"], { kind: "ai", format: "xlsx" }],
    ["Hallo", ["pdf", "text"], { kind: "ai", format: "docx" }],
  ];
  it.each(cases)("%j with %j", (text, kinds, plan) => {
    expect(classifyRequest(text, sources(...kinds))).toEqual(plan);
  });

  it("gives every ready suggestion the plan its label promises", () => {
    const plans = (kinds: SourceKind[], language: "de" | "en") =>
      Object.fromEntries(suggestionsFor(kinds, language).map((s) => [s.label, classifyRequest(s.prompt, sources(...kinds))]));
    for (const language of ["de", "en"] as const) {
      const pdfs = plans(["pdf", "pdf"], language);
      expect(Object.values(pdfs)[0]).toEqual({ kind: "merge-pdf", format: "pdf" });
      expect(Object.values(pdfs).slice(1).map((plan) => plan.kind)).toEqual(["ai", "ai", "convert", "ai"]);
      expect(Object.values(plans(["table"], language))).toEqual([
        { kind: "ai", format: "xlsx" },
        { kind: "ai", format: "xlsx" },
        { kind: "convert", format: "pdf" },
      ]);
      expect(Object.values(plans(["document"], language))).toEqual([
        { kind: "ai", format: "docx" },
        { kind: "convert", format: "pdf" },
        { kind: "ai", format: "docx" },
        { kind: "ai", format: "docx" },
      ]);
      expect(Object.values(plans(["snapshot"], language))[0]).toEqual({ kind: "convert", format: "docx" });
    }
  });
});

describe("detectTargetFormat", () => {
  const cases: [string, string | undefined][] = [
    // preposition, optional article, format word
    ["bitte als PDF", "pdf"],
    ["zu einer Excel", "xlsx"],
    ["nach csv", "csv"],
    ["into a doc", "docx"],
    ["as an xls", "xlsx"],
    ["in neues Markdown", "md"],
    // format word with an optional suffix, then a verb
    ["PDF-Datei erstellen", "pdf"],
    ["Word Dokument machen", "docx"],
    ["CSVexport generieren", "csv"],
    ["xlsx file, save", undefined],
    ["markdown version save", "md"],
    // verb, at most 48 characters without . ? !, format word
    ["Erstelle mir daraus bitte ein hübsches Word", "docx"],
    [`Erstelle ${"x".repeat(46)} pdf`, "pdf"], // 48 characters between the verb and the format word
    [`Erstelle ${"x".repeat(47)} pdf`, undefined],
    ["Erstelle eine Übersicht. Das PDF ist alt.", undefined],
    ["Schreib mir was? Word", undefined],
    // the preposition pattern comes first, wherever it matches
    ["Convert to word the pdf", "docx"],
    // only whole words
    ["als PDFs", undefined],
    ["als Wordpress-Seite", undefined],
    ["Fasse zusammen", undefined],
  ];
  it.each(cases)("%j", (text, format) => {
    expect(detectTargetFormat(text)).toBe(format);
  });
});

describe("defaultTargetFormat", () => {
  const cases: [SourceKind[], string, string][] = [
    [[], "Erstelle eine Tabelle", "xlsx"],
    [[], "eine Liste mit Spalten für Name und Preis", "xlsx"],
    [["text"], "a spreadsheet of the dates", "xlsx"],
    [["document"], "Erstelle eine Tabelle", "docx"],
    [["pdf"], "make a table", "pdf"],
    [["pdf", "table"], "", "xlsx"],
    [["document", "pdf"], "", "docx"],
    [["pdf", "pdf"], "", "pdf"],
    [["pdf", "snapshot"], "", "docx"],
    [[], "Hallo", "docx"],
  ];
  it.each(cases)("%j %j", (kinds, text, format) => {
    expect(defaultTargetFormat(sources(...kinds), text)).toBe(format);
  });
});

describe("suggestionsFor", () => {
  it("offers beginnings of a request without sources", () => {
    expect(suggestionsFor([], "de")).toEqual([
      { label: "Bewerbung schreiben", prompt: "Schreib mir ein Bewerbungsanschreiben als Word-Dokument für: ", run: false },
      { label: "Hausarbeit gliedern", prompt: "Erstelle eine Gliederung für eine Hausarbeit zum Thema: ", run: false },
      { label: "Lernplan", prompt: "Erstelle mir einen Lernplan als PDF für meine Prüfung in: ", run: false },
      { label: "Tabelle erstellen", prompt: "Erstelle eine Excel-Tabelle mit ", run: false },
    ]);
  });

  it("orders the groups, drops repeated labels and keeps five", () => {
    const labels = (kinds: SourceKind[], language: "de" | "en") => suggestionsFor(kinds, language).map((s) => s.label);
    expect(labels(["pdf", "pdf"], "de")).toEqual(["PDFs zusammenfügen", "Zusammenfassen", "Lernzettel", "In Word umwandeln", "Karteikarten"]);
    expect(labels(["pdf"], "en")).toEqual(["Summarize", "Study sheet", "Convert to Word", "Flashcards"]);
    expect(labels(["document", "table"], "de")).toEqual(["Auswerten", "Aufräumen", "Als PDF", "Korrigieren", "Kürzer"]);
    expect(labels(["url", "snapshot"], "en")).toEqual(["Text as Word", "Summarize", "As PDF", "As Word", "Explain"]);
    const capture = suggestionsFor(["browser", "snapshot"], "de");
    expect(capture.find((s) => s.label === "Zusammenfassen")).toEqual({ label: "Zusammenfassen", prompt: "Fasse den Inhalt zusammen", run: true });
    expect(suggestionsFor(["text"], "de").every((s) => s.run)).toBe(true);
  });

  it("follows the interface language when none is given", () => {
    setLanguage("en");
    expect(suggestionsFor(["table"]).map((s) => s.prompt)).toEqual([
      "Analyze the table and summarize the key findings",
      "Clean up the table and give it back as an Excel table",
      "Save the table as a PDF",
    ]);
  });
});

describe("cloudBrief", () => {
  it("adds the German brief with materials and the table rule", () => {
    expect(cloudBrief("  Erstelle eine Kostenliste \n", "xlsx", [{ name: "Kosten.xlsx" }, { name: "Belege.pdf" }], "de")).toBe(
      "Erstelle eine Kostenliste\n\n[Tavik-Auftrag: Erledige die Aufgabe vollständig und selbstständig, ohne Rückfragen und " +
        "ohne Einleitungssatz wie „Hier ist“. Arbeite mit den mitgegebenen Unterlagen (Kosten.xlsx, Belege.pdf). " +
        "Liefere die Daten als eine oder mehrere saubere Markdown-Tabellen (erste Zeile Spaltennamen, keine leeren Spalten). " +
        "Jede Tabelle wird ein Tabellenblatt; setze vor jede Tabelle eine kurze ##-Überschrift als Blattname. Zielformat: Excel.]",
    );
  });

  it("adds the English brief without materials and with the document rule", () => {
    expect(cloudBrief("Write an essay", "md", [], "en")).toBe(
      'Write an essay\n\n[Tavik brief: Complete the task fully and on your own, without follow-up questions and without an opening line like "Here is". ' +
        "Answer in the language of the request. Deliver the finished result directly as a complete, well-structured Markdown document " +
        "with a # heading as the title. Target format: Markdown.]",
    );
    expect(cloudBrief("x", "csv", [{ name: "a.csv" }], "en")).toContain(" Work with the provided materials (a.csv). Deliver the data as one");
  });

  it("cuts the request to 7,400 characters and the names to 300, never inside a surrogate pair", () => {
    const request = `${"a".repeat(7_399)}😀tail`;
    const names = Array.from({ length: 40 }, (_, i) => ({ name: `Datei-${String(i).padStart(2, "0")}.pdf` }));
    const brief = cloudBrief(request, "pdf", names, "de");
    expect(brief.startsWith(`${"a".repeat(7_399)}\n\n[Tavik-Auftrag:`)).toBe(true);
    const listed = /Unterlagen \((.*)\)\. Liefere/.exec(brief)![1]!;
    expect(listed).toHaveLength(300);
    expect(listed.startsWith("Datei-00.pdf, Datei-01.pdf")).toBe(true);
    expect(brief.endsWith("Zielformat: PDF.]")).toBe(true);
  });
});
