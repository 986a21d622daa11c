import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { setInterfaceLanguageSource } from "../documents/language";
import { parseMarkdown } from "../documents/markdown_in";
import type { DocumentBlock, SourceReference, TavikDocument } from "../documents/model";
import { isEmptyInSubstance, prepareBlocks } from "./prepare";

const NB = "\u00A0";
const BAR_CHART = '{"type":"bar","labels":["A","B"],"series":[{"values":[1,2]}]}';

function reference(label: string): SourceReference {
  return { contextId: "00000000-0000-4000-8000-000000000001", hash: "h", label, quote: "Zitat aus der Quelle." };
}

function documentOf(title: string, blocks: DocumentBlock[] | string, labels: string[] = []): TavikDocument {
  return {
    id: "00000000-0000-4000-8000-000000000000",
    title,
    blocks: typeof blocks === "string" ? parseMarkdown(blocks) : blocks,
    sourceRefs: labels.map(reference),
    createdAt: "2026-01-01T00:00:00Z",
    updatedAt: "2026-01-01T00:00:00Z",
  };
}

const p = (text: string): DocumentBlock => ({ type: "paragraph", text });
const h = (level: number, text: string): DocumentBlock => ({ type: "heading", level, text });
const rule: DocumentBlock = { type: "rule" };
const list = (...items: string[]): DocumentBlock => ({ type: "list", ordered: false, items });
const BODY = "Die Zelle ist die kleinste Einheit des Lebens und sie ist wichtig";

beforeEach(() => setInterfaceLanguageSource(() => "de"));
afterEach(() => setInterfaceLanguageSource(null));

describe("isEmptyInSubstance", () => {
  it.each([
    ["", true],
    ["— – - . !", true],
    ["** · | _ ~ **", true],
    ["🎉 ✨", true],
    ["a", false],
    ["`x`", false],
  ])("%j → %s", (text, expected) => {
    expect(isEmptyInSubstance(text)).toBe(expected);
  });
});

describe("prepareBlocks removes model chatter", () => {
  it("drops the opener, the sign-off and the rule before it", () => {
    const blocks = prepareBlocks(
      documentOf("Zellen", [p("Gerne! Hier ist deine Zusammenfassung:"), p(BODY), rule, p("Ich hoffe, das hilft dir!")]),
    );
    expect(blocks).toEqual([p(`Die Zelle ist die kleinste Einheit des Lebens und sie ist${NB}wichtig`)]);
  });

  it("drops at most three leading chatter blocks", () => {
    const blocks = prepareBlocks(documentOf("Zellen", [p("Sure!"), p("Okay."), p("Klar,"), p("Super!"), p(BODY)]));
    expect(blocks.map((block) => (block as { text: string }).text)[0]).toBe("Super!");
  });

  it.each([
    ["a lead-in line", "Here's your summary:"],
    ["a German lead-in line", "Hier findest du die Übersicht:"],
    ["an empty paragraph", "** — **"],
  ])("drops %s at the start", (_name, text) => {
    expect(prepareBlocks(documentOf("Zellen", [p(text), p(BODY)]))).toHaveLength(1);
  });

  it("keeps a long opener that is real content", () => {
    const long = `Okay, ${"die Zelle ".repeat(30)}`;
    expect(prepareBlocks(documentOf("Zellen", [p(long), p(BODY)]))).toHaveLength(2);
  });

  it.each([
    ["a generator credit", "Erstellt mit ChatGPT"],
    ["an AI label", "KI-generiert"],
    ["an offer", "Möchtest du, dass ich noch Karteikarten mache?"],
    ["good luck", "Good luck with your exam!"],
  ])("drops %s at the end", (_name, text) => {
    expect(prepareBlocks(documentOf("Zellen", [p(BODY), p(text)]))).toHaveLength(1);
  });

  it("sets the footnotes aside while the chatter before them goes, and puts them back", () => {
    const blocks = prepareBlocks(
      documentOf("Zellen", [p(BODY), p("Viel Erfolg beim Lernen!"), h(2, "Anmerkungen"), list("Erste Anmerkung")]),
    );
    expect(blocks.map((block) => block.type)).toEqual(["paragraph", "heading", "list"]);
  });

  it("keeps the only block even when it reads like a sign-off", () => {
    expect(prepareBlocks(documentOf("Gruß", [p("Viel Erfolg bei der Prüfung morgen!")]))).toHaveLength(1);
  });
});

describe("prepareBlocks removes a repeated title", () => {
  it.each([
    ["the same heading", "Photosynthese", h(1, "Photosynthese"), 1],
    ["a heading that is most of the title", "Photosynthese", h(2, "**Photosynthese:**"), 1],
    ["a longer title", "Photosynthese – Lernzettel", h(1, "Photosynthese"), 2],
    ["most title words in a level-1 heading", "Mitose Meiose Zellteilung", h(1, "Zellteilung: Mitose und Meiose im Vergleich"), 1],
    ["most title words in a level-2 heading", "Mitose Meiose Zellteilung", h(2, "Zellteilung: Mitose und Meiose im Vergleich"), 2],
    ["a level-3 heading", "Photosynthese", h(3, "Photosynthese"), 2],
  ])("%s", (_name, title, heading, count) => {
    expect(prepareBlocks(documentOf(title, [heading, p(BODY)]))).toHaveLength(count);
  });
});

describe("prepareBlocks removes what the producers make themselves", () => {
  it("removes invalid chart blocks and keeps valid ones", () => {
    const blocks = prepareBlocks(
      documentOf("Zellen", [
        p(BODY),
        { type: "code", language: "chart", text: BAR_CHART },
        { type: "code", language: "Chart", text: '{"type":"bar","series":[{"values":["abc"]}]}' },
        { type: "code", language: "json", text: "kein json" },
      ]),
    );
    expect(blocks.map((block) => (block.type === "code" ? block.language : block.type))).toEqual(["paragraph", "chart", "json"]);
  });

  it("removes a table of contents whose items name later headings", () => {
    const markdown = "## Inhaltsverzeichnis\n\n1. Einleitung\n2. Methoden\n3. Fazit\n\n## Einleitung\n\nText eins.\n\n## Methoden\n\nText zwei.";
    const blocks = prepareBlocks(documentOf("Bericht", markdown));
    expect(blocks.map((block) => (block as { text?: string }).text)).toEqual(["Einleitung", "Text eins.", "Methoden", "Text zwei."]);
  });

  it("keeps a contents-like list that does not match the headings", () => {
    const markdown = "## Inhalt\n\n- Mehl\n- Zucker\n\n## Zubereitung\n\nRühren.";
    expect(prepareBlocks(documentOf("Kuchen", markdown))).toHaveLength(4);
  });

  it.each([
    ["entries citing sources", ["Skript.pdf"], ["[S1] Skript, Seite 4", "[S2] Folien"], 1],
    ["entries sharing label words", ["Skript Zellbiologie.pdf"], ["Skript zur Zellbiologie, Kapitel 2"], 1],
    ["entries sharing one word with a one-word label", ["Vorlesungsskript.pdf"], ["Das Vorlesungsskript"], 1],
    ["a label without long words (Q3.pdf)", ["Q3.pdf"], ["Q3 Bericht von Müller"], 3],
    ["an entry matching no label", ["Skript Zellbiologie.pdf"], ["[S1] Skript", "Campbell Biologie, 2019"], 3],
    ["a document without source references", [], ["[S1] Skript"], 3],
  ])("written sources section with %s", (_name, labels, entries, count) => {
    const blocks = prepareBlocks(documentOf("Zellen", [p(BODY), h(2, "Quellen"), list(...entries)], labels));
    expect(blocks).toHaveLength(count);
  });

  it("removes a sources section up to the next heading of the same level", () => {
    const blocks = prepareBlocks(
      documentOf("Zellen", [p(BODY), h(2, "📚 Literatur:"), p("[S1] Skript"), h(3, "Weitere"), list("[S2] Buch"), h(2, "Anhang"), p("Mehr.")], ["Skript"]),
    );
    expect(blocks.map((block) => (block as { text?: string }).text)).toEqual([expect.any(String), "Anhang", "Mehr."]);
  });
});

describe("prepareBlocks cleans texts", () => {
  it("removes citation markers only when the document has no source references", () => {
    expect(prepareBlocks(documentOf("Zellen", [p("Zellen teilen sich [S1].")]))).toEqual([p("Zellen teilen sich.")]);
    expect(prepareBlocks(documentOf("Zellen", [p("Zellen teilen sich [S1].")], ["Skript"]))).toEqual([p("Zellen teilen sich [S1].")]);
    expect(prepareBlocks(documentOf("Zellen", [p("Zellen teilen sich [S1-3], wachsen [S1, 4] und sterben [S2–S3].")]))).toEqual([
      p("Zellen teilen sich, wachsen und\u00A0sterben."),
    ]);
  });

  it.each([
    ["a bold label", "**Wichtige Begriffe:**", list("Zelle"), h(4, "Wichtige Begriffe")],
    ["a bold label with its colon outside", "**Merke**:", p("Text."), h(4, "Merke")],
    ["a short lead-in before a table", "Die drei Phasen:", { type: "table", headers: ["a"], rows: [["b"]] } as DocumentBlock, h(4, "Die drei Phasen")],
  ])("turns %s into a level-4 heading", (_name, text, next, expected) => {
    const blocks = prepareBlocks(documentOf("Zellen", [p(BODY), p(text), next]));
    expect(blocks[1]).toEqual(expected);
  });

  it.each([
    ["a lead-in before a paragraph", "Die drei Phasen:", p("Text.")],
    ["a lead-in starting with »folgende«", "Folgende Phasen gibt es:", list("a")],
    ["a lead-in with a citation", "Die Phasen [S1]:", list("a")],
    ["a lead-in of eight words", "Eins zwei drei vier fünf sechs sieben acht:", list("a")],
    ["a bold label before a heading", "**Merke:**", h(2, "Weiter")],
  ])("keeps %s as a paragraph", (_name, text, next) => {
    const blocks = prepareBlocks(documentOf("Zellen", [p(BODY), p(text), next, p(BODY)], ["Skript"]));
    expect(blocks[1]!.type).toBe("paragraph");
  });

  it("sets German quotation marks in a German document and English ones in an English one", () => {
    const german = prepareBlocks(documentOf("Zellen", [p('Die Zelle ist "klein" und das ist gut für den Körper.')]));
    expect(german).toEqual([p(`Die Zelle ist „klein“ und das ist gut für den${NB}Körper.`)]);
    const english = prepareBlocks(documentOf("Cells", [p('The cell is "small" and this is the way it is.')]));
    expect(english).toEqual([p(`The cell is “small” and this is the way it${NB}is.`)]);
  });

  it("gives headings symbol cleanup and typography, and table cells no non-breaking spaces", () => {
    const blocks = prepareBlocks(
      documentOf("Zellen", [h(2, "🔬 Zellen -> Gewebe"), { type: "table", headers: ["Masse"], rows: [["5 kg"]] }]),
    );
    expect(blocks).toEqual([h(2, "Zellen → Gewebe"), { type: "table", headers: ["Masse"], rows: [["5 kg"]] }]);
  });
});

describe("prepareBlocks tidies headings and rules", () => {
  it.each([
    ["an empty heading", [h(2, "**  **"), p(BODY)], ["paragraph"]],
    ["a heading at the end", [p(BODY), h(2, "Ende"), rule], ["paragraph"]],
    ["a heading followed by one of the same level", [h(2, "A"), h(2, "B"), p(BODY)], ["B", "paragraph"]],
    ["a heading followed by one of a higher level", [h(3, "A"), rule, h(2, "B"), p(BODY)], ["B", "paragraph"]],
    ["a heading whose only sub-heading goes", [h(2, "A"), h(3, "B"), h(2, "C"), p(BODY)], ["C", "paragraph"]],
    ["a heading followed by the same words", [h(2, "Fazit"), h(3, "**Fazit**"), p(BODY)], ["Fazit", "paragraph"]],
    ["nothing when there is no content", [h(2, "A"), h(2, "B")], ["A", "B"]],
    ["rules at the ends, doubled, after headings and before big headings", [rule, p(BODY), rule, rule, p("x"), rule, h(2, "B"), rule, p("y"), rule], ["paragraph", "rule", "paragraph", "B", "paragraph"]],
    ["a rule before a page break", [p(BODY), rule, { type: "pageBreak" }, p("x")], ["paragraph", "pageBreak", "paragraph"]],
    ["a rule before a level-4 heading stays", [p(BODY), rule, h(4, "D"), p("x")], ["paragraph", "rule", "D", "paragraph"]],
  ])("removes %s", (_name, blocks, expected) => {
    const prepared = prepareBlocks(documentOf("Titel", blocks as DocumentBlock[]));
    expect(prepared.map((block) => (block.type === "heading" ? block.text : block.type))).toEqual(expected);
  });
});
