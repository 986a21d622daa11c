import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { setLanguage } from "../shell/language";
import { extractTitle, headingText } from "./title";

beforeEach(() => setLanguage("de"));
afterEach(() => setLanguage("de"));

const words = (count: number) => Array.from({ length: count }, (_, index) => `Wort${index}`).join(" ");

describe("extractTitle", () => {
  it.each([
    // [markdown, title, body]
    ["# Bericht\n\nText", "Bericht", "\nText"],
    ["\ufeff \n  ## Bericht ##  \r\nText", "Bericht", "Text"],
    ["# C# lernen #\nText", "C# lernen", "Text"],
    ["Bericht\n=======\nText", "Bericht", "Text"],
    ["Bericht\n---  \nText", "Bericht", "Text"],
    // Headings after other text are the title, but the body keeps everything.
    ["Vorweg.\n# Titel\nText", "Titel", "Vorweg.\n# Titel\nText"],
    // A heading with nothing after it stays in the body.
    ["# Nur Titel\n  \n", "Nur Titel", "# Nur Titel\n  \n"],
    // Code blocks, indented code and quotes hold no heading; an empty heading is passed over.
    ["```md\n# Kein Titel\n~~~\n``\n```\n# Titel\nText", "Titel", "```md\n# Kein Titel\n~~~\n``\n```\n# Titel\nText"],
    ["```\n# Kein Titel\n````\nText\n```\n# Auch nicht", "Tavik-Ergebnis", "```\n# Kein Titel\n````\nText\n```\n# Auch nicht"],
    ["~~~~\n# Nein\n~~~\n# Nein\n~~~~~  \n# Ja\nText", "Ja", "~~~~\n# Nein\n~~~\n# Nein\n~~~~~  \n# Ja\nText"],
    ["    # Code\n\t# Code\n > # Zitat\n#  [S1] \n# Echt\nText", "Echt", "    # Code\n\t# Code\n > # Zitat\n#  [S1] \n# Echt\nText"],
    // A list item over a rule is no heading; "#Wort" without a blank is none either.
    ["- Punkt\n---\n#Kein\n1. Eins\n===\nText", "Tavik-Ergebnis", "- Punkt\n---\n#Kein\n1. Eins\n===\nText"],
    ["Nur Text ohne Überschrift.", "Tavik-Ergebnis", "Nur Text ohne Überschrift."],
  ])("%j", (markdown, title, body) => {
    expect(extractTitle(markdown)).toMatchObject({ title, body });
  });

  it("gives the fixed title in English", () => {
    setLanguage("en");
    expect(extractTitle("No heading").title).toBe("Tavik result");
  });

  it.each([
    {
      name: "ends at the last word end and keeps the heading in the body",
      heading: words(30),
      title: "Wort0 Wort1 Wort2 Wort3 Wort4 Wort5 Wort6 Wort7 Wort8 Wort9 Wort10 Wort11 Wort12 Wort13 Wort14…",
    },
    { name: "cuts a single long word at 99 characters", heading: "a".repeat(150), title: `${"a".repeat(99)}…` },
    {
      name: "cuts early words only when the word end lies at 60 % or later",
      heading: `Kurz ${"b".repeat(150)}`,
      title: `Kurz ${"b".repeat(94)}…`,
    },
    { name: "never splits a grapheme cluster", heading: "👍🏽".repeat(40), title: `${"👍🏽".repeat(24)}…` },
  ])("a title over 100 characters $name", ({ heading, title }) => {
    const markdown = `# ${heading}\n\nText`;
    const extracted = extractTitle(markdown);
    expect(extracted).toEqual({ title, body: markdown, shortened: true });
    expect(extracted.title.length).toBeLessThanOrEqual(100);
  });

  it("keeps a title of exactly 100 characters whole", () => {
    expect(extractTitle(`# ${"c".repeat(100)}\nText`)).toEqual({ title: "c".repeat(100), body: "Text", shortened: false });
  });
});

describe("headingText", () => {
  it.each([
    ["**Fett** und *schräg*", "Fett und schräg"],
    ["`co_de_` _kursiv_ __fett__ ___beides___ ~~weg~~ snake_case_name", "co_de_ kursiv fett beides weg snake_case_name"],
    ["[Link](https://example.org) \\*echt\\*", "Link *echt*"],
    ["Titel [S12] mit Fußnote[^3]", "Titel mit Fußnote"],
    ["A\u0007B\u200bC\u202eD\ufeff  E\u0085F", "A BCD E F"],
    ["Cafe\u0301", "Café"],
  ])("%j", (inline, plain) => {
    expect(headingText(inline)).toBe(plain);
  });
});
