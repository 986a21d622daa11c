import { beforeEach, describe, expect, it } from "vitest";

import { createDocument } from "./create";
import { documentToEditorJson, editorJsonToDocument, type EditorNode } from "./editor_json";
import { editorErrorMessage, isAllowedEditorLink } from "./editor_texts";
import { setInterfaceLanguageSource } from "./language";
import type { DocumentBlock, TavikDocument } from "./model";

beforeEach(() => setInterfaceLanguageSource(() => "de"));

const withBlocks = (blocks: DocumentBlock[]): TavikDocument => ({ ...createDocument("Editor"), blocks });
const paragraph = (text: string): EditorNode => ({ type: "paragraph", content: [{ type: "text", text }] });
const item = (...content: EditorNode[]): EditorNode => ({ type: "listItem", content });
const doc = (...content: EditorNode[]) => ({ type: "doc", content });

describe("document to editor and back", () => {
  it("round-trips every block kind", () => {
    const document = withBlocks([
      { type: "heading", level: 3, text: "Head **bold** and `co\\`de`" },
      { type: "paragraph", text: "a *b* ***c*** [link](https://e.org/x)\nnext \\*literal\\*" },
      { type: "list", ordered: true, items: ["one", "deep", "two"], levels: [0, 1, 0], markers: ["number", "bullet", "number"], start: 4 },
      { type: "list", ordered: false, items: ["open", "closed", "plain"], markers: ["todo", "done", "bullet"] },
      { type: "table", headers: ["h1", "h2"], rows: [["a\nb", "**c**"]] },
      { type: "code", text: "x <y>\n  z", language: "ts" },
      { type: "code", text: "", language: "" },
      { type: "quote", text: "q1\nq2" },
      { type: "rule" },
      { type: "pageBreak" },
    ]);
    const back = editorJsonToDocument(document, documentToEditorJson(document));
    expect(back.blocks).toEqual(document.blocks);
    expect(Date.parse(back.updatedAt)).toBeGreaterThan(Date.parse(document.updatedAt));
  });

  it("opens task items with prefixes and an ordered start", () => {
    const json = documentToEditorJson(withBlocks([
      { type: "list", ordered: false, items: ["a", "b"], markers: ["todo", "done"] },
      { type: "list", ordered: true, items: ["x"], start: 4 },
      { type: "list", ordered: true, items: ["y"] },
    ]));
    expect(json.content?.[0]).toEqual({ type: "bulletList", content: [item(paragraph("☐ a")), item(paragraph("☑ b"))] });
    expect(json.content?.[1]?.attrs).toEqual({ start: 4 });
    expect(json.content?.[2]?.attrs).toBeUndefined();
  });

  it("caps list depth at five and starts nested lists under an empty item", () => {
    let node: EditorNode = { type: "bulletList", content: [item(paragraph("L6"))] };
    for (let level = 5; level >= 0; level -= 1) node = { type: "bulletList", content: [item(paragraph(`L${level}`), node)] };
    const list = editorJsonToDocument(withBlocks([]), doc(node)).blocks[0];
    expect(list).toMatchObject({ levels: [0, 1, 2, 3, 4, 5, 5] });
    const json = documentToEditorJson(withBlocks([{ type: "list", ordered: false, items: ["deep"], levels: [1] }]));
    expect(json.content?.[0]).toEqual({
      type: "bulletList",
      content: [item({ type: "paragraph" }, { type: "bulletList", content: [item(paragraph("deep"))] })],
    });
  });

  it("writes links safely", () => {
    const link = (href: string): EditorNode => ({ type: "text", text: "x", marks: [{ type: "link", attrs: { href } }] });
    const blocks = editorJsonToDocument(withBlocks([]), doc(
      { type: "paragraph", content: [link("https://e.org/a)b")] },
      { type: "paragraph", content: [link("https://e.org/a_(b)")] },
      { type: "paragraph", content: [link("javascript:alert(1)")] },
    )).blocks;
    expect(blocks).toEqual([
      { type: "paragraph", text: "[x](https://e.org/a%29b)" },
      { type: "paragraph", text: "[x](https://e.org/a_(b))" },
      { type: "paragraph", text: "x" },
    ]);
  });

  it.each<[string, unknown, string]>([
    ["not a document", { type: "paragraph" }, "Der Editor enthält kein gültiges Dokument."],
    ["an unknown node", doc({ type: "image" }), "Dieses Editor-Element wird nicht unterstützt."],
    ["a list in a quote", doc({ type: "blockquote", content: [{ type: "bulletList", content: [] }] }), "Dieses Zitat-Element wird nicht unterstützt."],
    ["an image in code", doc({ type: "codeBlock", content: [{ type: "image" }] }), "Dieses Codeblock-Element wird nicht unterstützt."],
    ["a paragraph in a table", doc({ type: "table", content: [paragraph("x")] }), "Diese Tabellenstruktur wird nicht unterstützt."],
    ["a list in a cell", doc({ type: "table", content: [{ type: "tableRow", content: [{ type: "tableCell", content: [{ type: "bulletList", content: [] }] }] }] }), "Verschachtelte Listen und komplexe Tabelleninhalte werden nicht unterstützt."],
    ["a merged cell", doc({ type: "table", content: [{ type: "tableRow", content: [{ type: "tableCell", attrs: { colspan: 2 }, content: [paragraph("x")] }] }] }), "Verbundene Tabellenzellen werden nicht unterstützt."],
    ["a paragraph in a list", doc({ type: "bulletList", content: [paragraph("x")] }), "Diese Listenstruktur wird nicht unterstützt."],
    ["a negative start", doc({ type: "orderedList", attrs: { start: -1 }, content: [item(paragraph("x"))] }), "Diese Listenstruktur wird nicht unterstützt."],
  ])("refuses %s", (_, json, message) => {
    expect(() => editorJsonToDocument(withBlocks([]), json)).toThrow(message);
  });

  it("gives an empty table one empty header", () => {
    expect(editorJsonToDocument(withBlocks([]), doc({ type: "table", content: [] })).blocks).toEqual([
      { type: "table", headers: [""], rows: [] },
    ]);
  });
});

describe("editor rules", () => {
  it.each([
    ["https://e.org/x", true],
    ["http://e.org/x", false],
    ["https://user:pw@e.org/", false],
    ["javascript:alert(1)", false],
    ["not a url", false],
  ])("isAllowedEditorLink(%s)", (address, allowed) => {
    expect(isAllowedEditorLink(address)).toBe(allowed);
  });

  it("explains refused edits", () => {
    expect(editorErrorMessage(new Error("Dieses Editor-Element wird nicht unterstützt."), "de")).toBe(
      "Dieses Editor-Element wird nicht unterstützt. Passe die Änderung an oder mache sie rückgängig. Bis dahin wird diese Fassung weder gespeichert noch exportiert.",
    );
    expect(editorErrorMessage(new Error("too big"), "en")).toBe(
      "This edit goes beyond the supported document format. Adjust the change or undo it. Until then, this version won't be saved or exported.",
    );
  });
});
