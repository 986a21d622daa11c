import { describe, expect, it } from "vitest";

import type { DocumentBlock, ListBlock, TableBlock } from "../documents/model";
import {
  alignDecimals,
  displayFormula,
  flashcardColumns,
  flashcardNumber,
  glossaryEntries,
  isLead,
  isSubtitle,
  isSummaryRow,
  numericColumns,
  parseCallout,
  quoteFormula,
} from "./patterns";

const FS = "\u2007";
const PS = "\u2008";
const paragraph = (text: string): DocumentBlock => ({ type: "paragraph", text });
const chart: DocumentBlock = { type: "code", language: "chart", text: "{}" };
const LEAD = "Die Photosynthese wandelt Lichtenergie in chemische Energie um.";

function table(headers: string[], rows: string[][]): TableBlock {
  return { type: "table", headers, rows };
}

function bullets(items: string[]): ListBlock {
  return { type: "list", ordered: false, items };
}

describe("subtitle and lead", () => {
  it.each([
    [[paragraph("*Ein Lernzettel für die Klausur*")], 0, true],
    [[paragraph("**Fett ist kein Untertitel**")], 0, false],
    [[chart, paragraph("*Untertitel nur ganz oben*")], 1, false],
  ])("isSubtitle %#", (blocks, index, expected) => {
    expect(isSubtitle(blocks, index)).toBe(expected);
  });

  it.each([
    [[paragraph(LEAD)], 0, true],
    [[chart, chart, paragraph(LEAD)], 2, true],
    [[paragraph("Vorher"), paragraph(LEAD)], 1, false],
    [[paragraph("Zu kurz.")], 0, false],
    [[paragraph(`${LEAD} Ohne Satzende am Schluss`)], 0, false],
    [[paragraph(`*${LEAD}*`)], 0, false],
    [[paragraph(`**${LEAD}**`)], 0, true],
    [[paragraph(`${"Lang ".repeat(80)}.`)], 0, false],
  ])("isLead %#", (blocks, index, expected) => {
    expect(isLead(blocks, index)).toBe(expected);
  });
});

describe("formulas", () => {
  it.each([
    ["`E = m · c²`", { formula: "E = m · c²", cites: [] }],
    ["`6 CO₂ + 6 H₂O → C₆H₁₂O₆` [S1] [S2].", { formula: "6 CO₂ + 6 H₂O → C₆H₁₂O₆", cites: ["[S1]", "[S2]"] }],
    ["`ab`", undefined],
    ["`print(x)`", undefined],
    ["Text mit `a = b` drin", undefined],
  ])("displayFormula(%j)", (text, expected) => {
    expect(displayFormula(text)).toEqual(expected);
  });

  it.each([
    ["F = m · a [S3].", { formula: "F = m · a", cites: ["[S3]"] }],
    ["Angebot ↑ ⇒ Preis ↓", { formula: "Angebot ↑ ⇒ Preis ↓", cites: [] }],
    ["Das ist ein Satz. Mit = Zeichen", undefined],
    ["Viele lange Wörter ergeben keine Formel = nein", undefined],
    ["**a = b**", undefined],
    ["a + b", undefined],
  ])("quoteFormula(%j)", (text, expected) => {
    expect(quoteFormula(text)).toEqual(expected);
  });
});

describe("glossaryEntries", () => {
  it("reads both term forms and gives other items an empty term", () => {
    const list = bullets(["**Zelle:** kleinste Einheit", "**Gewebe** – Verband von Zellen", "**Organ** - aus Geweben", "frei"]);
    expect(glossaryEntries(list)).toEqual([
      { term: "Zelle", text: "kleinste Einheit" },
      { term: "Gewebe", text: "Verband von Zellen" },
      { term: "Organ", text: "aus Geweben" },
      { term: "", text: "frei" },
    ]);
  });

  it.each([
    ["an ordered list", { ...bullets(["**A:** a", "**B:** b"]), ordered: true }],
    ["a single item", bullets(["**A:** a"])],
    ["nested items", { ...bullets(["**A:** a", "**B:** b"]), levels: [0, 1] }],
    ["to-do items", { ...bullets(["**A:** a", "**B:** b"]), markers: ["bullet", "todo"] as ListBlock["markers"] }],
    ["too few terms", bullets(["**A:** a", "b", "c", "**D:** d"])],
  ])("refuses %s", (_name, list) => {
    expect(glossaryEntries(list as ListBlock)).toBeUndefined();
  });
});

describe("flashcardColumns", () => {
  it.each([
    ["two columns", table(["Frage", "Antwort"], [["a", "b"], ["c", "d"]]), { front: 0, back: 1 }],
    ["a number column first", table(["#", "Begriff", "Definition"], [["1", "a", "b"], ["", "c", "d"]]), { front: 1, back: 2, index: 0 }],
    ["a number column last", table(["Q", "A", "Nr."], [["a", "b", "1"], ["c", "d", "2"]]), { front: 0, back: 1, index: 2 }],
    ["wrong headers", table(["Antwort", "Frage"], [["a", "b"], ["c", "d"]]), undefined],
    ["one row", table(["Frage", "Antwort"], [["a", "b"]]), undefined],
    ["a non-number third column", table(["#", "Frage", "Antwort"], [["x", "a", "b"], ["2", "c", "d"]]), undefined],
    ["four columns", table(["#", "Frage", "Antwort", "Notiz"], [["1", "a", "b", "c"], ["2", "c", "d", "e"]]), undefined],
  ])("%s", (_name, block, expected) => {
    expect(flashcardColumns(block)).toEqual(expected);
  });

  it("numbers a card by its number cell when it holds a digit, else by position", () => {
    const columns = { front: 1, back: 2, index: 0 };
    expect(flashcardNumber(["7", "a", "b"], columns, 1)).toBe("7");
    expect(flashcardNumber(["", "a", "b"], columns, 2)).toBe("2");
  });
});

describe("parseCallout", () => {
  it.each([
    ["**Merke:** Zellen teilen sich.", { tone: "tip", label: "Merke", body: "Zellen teilen sich." }],
    ["**Achtung**: heiß\nwirklich", { tone: "warning", label: "Achtung", body: "heiß\nwirklich" }],
    ["**Häufiger Fehler:**\nVorzeichen", { tone: "warning", label: "Häufiger Fehler", body: "Vorzeichen" }],
    ["**Vorsicht:** Gift", { tone: "caution", label: "Vorsicht", body: "Gift" }],
    ["**Ergebnis:** 42", { tone: "important", label: "Ergebnis", body: "42" }],
    ["**Beispiel:** Hund", { tone: "note", label: "Beispiel", body: "Hund" }],
    ["**Irgendwas:** Text", { tone: "note", label: "Irgendwas", body: "Text" }],
    ["Ein schlichtes Zitat", { tone: "quote", body: "Ein schlichtes Zitat" }],
    ["**Fett** im Satz", { tone: "quote", body: "**Fett** im Satz" }],
  ])("%j", (text, expected) => {
    expect(parseCallout(text)).toEqual(expected);
  });
});

describe("isSummaryRow", () => {
  it.each([
    ["Gesamt", true],
    ["**Summe:**", true],
    ["Total (netto)", true],
    ["Ø Temperatur", true],
    ["σ", true],
    ["Summary", false],
    ["Gesamtkosten", false],
    ["Zwischensumme", false],
  ])("%j → %s", (cell, expected) => {
    expect(isSummaryRow(cell)).toBe(expected);
  });
});

describe("numericColumns", () => {
  const block = table(
    ["Name", "Preis", "Anteil", "Zeit", "Code"],
    [
      ["Apfel", "1.234,50 €", "12 %", "3 Std", "A-1"],
      ["Birne", "−2", "7,5 %", "4 Tage", "B-2"],
      ["Kiwi", "", "n/a", "5 Tg.", "C3"],
      ["Summe", "3'000", "19,5 %", "12 min", "—"],
    ],
  );

  it("tells the PDF variant's fixed units from the DOCX variant's short units", () => {
    expect(numericColumns(block, "pdf")).toEqual([false, true, true, false, false]);
    expect(numericColumns(block, "docx")).toEqual([false, true, true, true, false]);
  });

  it("needs numbers in at least 60 % of the non-empty cells", () => {
    const mixed = table(["x"], [["1"], ["2"], ["drei"], ["vier"]]);
    expect(numericColumns(mixed)).toEqual([false]);
    expect(numericColumns(table(["x"], [["1"], ["2"], ["drei"]]))).toEqual([true]);
    expect(numericColumns(table(["x"], [[""], [""]]))).toEqual([false]);
  });
});

describe("alignDecimals", () => {
  it.each([
    ["comma decimals", ["12,5", "3", "7,25"], [`12,5${FS}`, `3${PS}${FS}${FS}`, "7,25"]],
    ["bold, percent and placeholders", ["**1.5**", "2 %", "–", "", "0.25%"], [`**1.5${FS}**`, `2${PS}${FS}${FS} %`, "–", "", "0.25%"]],
    ["thousands groups with a known separator", ["1.234,5", "2,75", "10"], [`1.234,5${FS}`, "2,75", `10${PS}${FS}${FS}`]],
    ["mixed decimal separators", ["1,5", "2.25"], ["1,5", "2.25"]],
    ["a text cell", ["1,5", "viel"], ["1,5", "viel"]],
    ["a single number", ["1,5", "–"], ["1,5", "–"]],
    ["only ambiguous groups", ["1,234", "5"], ["1,234", "5"]],
  ])("%s", (_name, cells, expected) => {
    const rows = alignDecimals(table(["x", "y"], cells.map((cell) => [cell, "a"])));
    expect(rows.map((row) => row[0])).toEqual(expected);
    expect(rows.map((row) => row[1])).toEqual(cells.map(() => "a"));
  });
});
