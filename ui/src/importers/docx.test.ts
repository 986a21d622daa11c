import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { setInterfaceLanguageSource } from "../documents/language";
import { importDocx } from "./docx";
import { IMPORT_TEXTS } from "./texts";
import { docxFiles, wordParagraph, zip } from "./testing/office_fixtures";
import { wordHtmlToBlocks } from "./word_html";

beforeEach(() => setInterfaceLanguageSource(() => "en"));
afterEach(() => setInterfaceLanguageSource(null));

describe("wordHtmlToBlocks", () => {
  it.each([
    ["headings and paragraphs", "<h1>Titel</h1><p>Erster <strong>fetter</strong> und <em>schräger</em> Text</p><h3>Unter</h3>", [
      { type: "heading", level: 1, text: "Titel" },
      { type: "paragraph", text: "Erster **fetter** und *schräger* Text" },
      { type: "heading", level: 3, text: "Unter" },
    ]],
    ["entities, escaping and line breaks", "<p>a &amp; b &LT;c&gt; &#228;&#xFC;&nbsp;[x] * &copy; &#0;&#x110000;&#xD800;<br />z</p>", [
      { type: "paragraph", text: "a & b <c> äü \\[x\\] \\* &copy; \nz" },
    ]],
    ["flat lists", "<ul><li>eins</li><li><p>zwei</p></li></ul><ol><li>erstens</li></ol>", [
      { type: "list", ordered: false, items: ["eins", "zwei"] },
      { type: "list", ordered: true, items: ["erstens"] },
    ]],
    ["tables padded to the widest row", "<table><tr><th>A</th><th>B</th></tr><tr><td><p>1</p><p>2</p></td></tr></table>", [
      { type: "table", headers: ["A", "B"], rows: [["1\n2", ""]] },
    ]],
    ["an empty table", "<table></table>", [{ type: "table", headers: [""], rows: [] }]],
    ["script, style and pictures dropped", "<p>a<script>alert(1)</script><style>p{}</style><img src=\"\" />b</p>", [
      { type: "paragraph", text: "ab" },
    ]],
  ])("reads %s", (_name, html, blocks) => {
    expect(wordHtmlToBlocks(html)).toEqual(blocks);
  });

  it.each([
    ["a table inside a table", "<table><tr><td><table></table></td></tr></table>", IMPORT_TEXTS.nestedTables.en],
    ["a list inside a list", "<ul><li>a<ol><li>b</li></ol></li></ul>", IMPORT_TEXTS.nestedLists.en],
    ["HTML over 2,000,000 characters", `<p>${"x".repeat(2_000_000)}</p>`, IMPORT_TEXTS.wordTooLarge.en],
  ])("refuses %s", (_name, html, text) => {
    expect(() => wordHtmlToBlocks(html)).toThrow(text);
  });
});

// The first test loads the Word converter, which takes seconds on a busy machine.
describe("importDocx", () => {
  it("reads a Word file through the checked archive with the fixed warning", async () => {
    const body = [wordParagraph("Überschrift", "Heading1"), wordParagraph("Grüße aus Köln")].join("");
    const { document, markdown, warnings } = await importDocx(zip(docxFiles(body)), "Brief");
    expect(document.title).toBe("Brief");
    expect(markdown).toContain("Grüße aus Köln");
    expect(warnings[0]).toBe(IMPORT_TEXTS.wordImported.en);
  });

  it.each([
    // Styles the converter has no mapping for (as other writers name theirs) keep their text: no second warning.
    ["unmapped styles", [wordParagraph("Erster Absatz", "FirstParagraph"), wordParagraph("Text", "BodyText")].join(""), [IMPORT_TEXTS.wordImported.en]],
    // An element the converter drops is reported.
    [
      "a dropped element",
      `${wordParagraph("Text")}<w:p><w:r><w:madeUpThing/></w:r></w:p>`,
      [IMPORT_TEXTS.wordImported.en, IMPORT_TEXTS.wordConverterMessages.en],
    ],
  ])("warns about the converter only when it left something out: %s", async (_, body, expected) => {
    const { warnings } = await importDocx(zip(docxFiles(body)), "Brief");
    expect(warnings).toEqual(expected);
  });

  it("refuses Word text over 200,000 characters", async () => {
    const body = Array.from({ length: 21 }, () => wordParagraph("y".repeat(10_000))).join("");
    await expect(importDocx(zip(docxFiles(body)), "Lang")).rejects.toThrow(IMPORT_TEXTS.wordTextTooLong.en);
  });
});
