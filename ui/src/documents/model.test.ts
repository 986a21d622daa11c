import { beforeEach, describe, expect, it } from "vitest";

import { citationNumbers, sourceExcerpt, typedSectionNumbers, validateSourceReference, withoutSectionNumber } from "./citations";
import type { ContextItem } from "./context";
import { createDocument } from "./create";
import { fitBlocks } from "./fit";
import { escapeInline, outsideCode, parseInline, plainInline, type InlineNode } from "./inline";
import { setInterfaceLanguageSource } from "./language";
import { textLocale } from "./locale";
import { parseMarkdown } from "./markdown_in";
import { blockToMarkdown, documentToMarkdown } from "./markdown_out";
import { TavikDocumentSchema, blocksJsonLength, listNumbers, type DocumentBlock, type ListBlock, type TavikDocument } from "./model";

beforeEach(() => setInterfaceLanguageSource(() => "de"));

describe("parseInline", () => {
  const link = (href: string) => ({ type: "link" as const, attrs: { href } });
  const cases: [string, string, InlineNode[]][] = [
    ["escaped star", "a\\*b", [{ type: "text", text: "a*b" }]],
    ["code span", "`x*y`", [{ type: "text", text: "x*y", marks: [{ type: "code" }] }]],
    ["empty code stays literal", "``", [{ type: "text", text: "``" }]],
    ["nested emphasis", "**a *b* c**", [
      { type: "text", text: "a ", marks: [{ type: "bold" }] },
      { type: "text", text: "b", marks: [{ type: "bold" }, { type: "italic" }] },
      { type: "text", text: " c", marks: [{ type: "bold" }] },
    ]],
    ["bold italic", "***x***", [{ type: "text", text: "x", marks: [{ type: "bold" }, { type: "italic" }] }]],
    ["unclosed bold", "**a", [{ type: "text", text: "**a" }]],
    ["web link with balanced parentheses", "[w](https://e.org/a_(b))", [
      { type: "text", text: "w", marks: [link("https://e.org/a_(b)")] },
    ]],
    ["non-web target stays literal", "[x](javascript:alert(1))", [{ type: "text", text: "[x](javascript:alert(1))" }]],
    ["hard break", "a\nb", [{ type: "text", text: "a" }, { type: "hardBreak" }, { type: "text", text: "b" }]],
  ];
  it.each(cases)("%s", (_, text, expected) => {
    expect(parseInline(text)).toEqual(expected);
  });

  it("stops interpreting below depth 8", () => {
    const text = `${"[".repeat(10)}x${"](https://e.org)".repeat(10)}`;
    const nodes = parseInline(text);
    expect(plainInline(text)).toContain("x");
    expect(nodes.every((node) => node.type !== "text" || (node.marks?.length ?? 0) <= 9)).toBe(true);
  });

  it.each([
    ["unclosed links", "[a](".repeat(50_000)],
    ["open brackets", "[".repeat(50_000)],
    ["links with spaces in the target", "[a](https://x y".repeat(50_000)],
  ])("keeps %s as text", (_, text) => {
    expect(plainInline(text)).toBe(text);
    // Linear reading takes about a second even on a loaded machine; a rescanning reader takes minutes.
  });

  it("escapes and protects", () => {
    expect(parseInline(escapeInline("a*b[c]`d\\"))).toEqual([{ type: "text", text: "a*b[c]`d\\" }]);
    expect(outsideCode("x `a_b` [l](https://e.org/a_b) https://x.org/_y_ z", (s) => s.toUpperCase())).toBe(
      "X `a_b` [L](https://e.org/a_b) https://x.org/_y_ Z",
    );
  });
});

describe("lists and fitting", () => {
  it("numbers nested lists", () => {
    const list: ListBlock = {
      type: "list", ordered: true, items: ["a", "b", "c"], levels: [0, 1, 0], markers: ["number", "bullet", "number"], start: 3,
    };
    expect(listNumbers(list)).toEqual([3, undefined, 4]);
  });

  it("cuts a long list into lists that keep counting", () => {
    const items = Array.from({ length: 5_001 }, (_, i) => `item ${i}`);
    const [first, second, ...rest] = fitBlocks([{ type: "list", ordered: true, items }]) as ListBlock[];
    expect(rest).toEqual([]);
    expect(first?.items.length).toBe(5_000);
    expect(first?.start).toBeUndefined();
    expect(second).toEqual({ type: "list", ordered: true, items: ["item 5000"], start: 5_001 });
  });

  it("fits wide and long tables, long code and too many blocks", () => {
    const headers = Array.from({ length: 52 }, (_, i) => `h${i}`);
    const [wide] = fitBlocks([{ type: "table", headers, rows: [headers] }]) as Extract<DocumentBlock, { type: "table" }>[];
    expect(wide?.headers.length).toBe(50);
    expect(wide?.headers[49]).toBe("h49 | h50 | h51");
    const rows = Array.from({ length: 5_001 }, () => ["x"]);
    expect(fitBlocks([{ type: "table", headers: ["a"], rows }]).length).toBe(2);
    const code = fitBlocks([{ type: "code", text: "x".repeat(200_001), language: "l".repeat(50) }]);
    expect(code.map((block) => (block.type === "code" ? [block.text.length, block.language.length] : null))).toEqual([
      [200_000, 40],
      [1, 40],
    ]);
    const many = fitBlocks(Array.from({ length: 10_005 }, (_, i) => ({ type: "paragraph" as const, text: `p${i}` })));
    expect(many.length).toBe(10_000);
    expect(many[9_999]).toEqual({ type: "paragraph", text: Array.from({ length: 6 }, (_, i) => `p${9_999 + i}`).join("\n\n") });
  });

  it("never splits an escape or a surrogate pair", () => {
    const escaped = fitBlocks([{ type: "paragraph", text: `${"x".repeat(199_999)}\\*${"y".repeat(10)}` }]);
    expect(escaped.map((block) => (block.type === "paragraph" ? block.text.slice(0, 2) : ""))[1]).toBe("\\*");
    const emoji = fitBlocks([{ type: "paragraph", text: `${"x".repeat(199_999)}😀` }]);
    expect(emoji.map((block) => (block.type === "paragraph" ? block.text : ""))[1]).toBe("😀");
  });
});

describe("document record", () => {
  const base = (): TavikDocument => createDocument("Test");

  it.each([
    ["ragged table", { type: "table", headers: ["a", "b"], rows: [["1"]] }, "Tabellenzeilen müssen gleich viele Spalten enthalten."],
    ["alignment length", { type: "table", headers: ["a"], rows: [], align: ["left", "right"] }, "Die Tabellenausrichtung passt nicht zur Spaltenzahl."],
    ["levels length", { type: "list", ordered: false, items: ["a"], levels: [0, 1] }, "Listeneinträge und ihre Ebenen passen nicht zusammen."],
  ])("refuses a %s", (_, block, message) => {
    const result = TavikDocumentSchema.safeParse({ ...base(), blocks: [block] });
    expect(result.success).toBe(false);
    expect(result.error?.issues.map((issue) => issue.message)).toContain(message);
  });

  // Long texts are counted rather than written out: every character JSON writes with an escape, at either end of the text.
  it.each([
    ["plain", "x"],
    ["quotes and backslashes", '"a\\b"'],
    ["short escapes", "\b\t\n\f\r"],
    ["other control characters", "\u0000\u0007\u001f\u007f"],
    ["surrogate pairs", "😀a😀"],
    ["lone surrogates", "\ud83d a \ude00\ude00\ud83d"],
  ])("counts the JSON of blocks with long texts holding %s", (_, piece) => {
    const text = `${piece}${"y".repeat(70_000)}${piece}`;
    const blocks: DocumentBlock[] = [
      { type: "heading", level: 2, text },
      { type: "paragraph", text: `${text}\ud83d` },
      { type: "code", text, language: "t\"s" },
      { type: "quote", text: piece },
      { type: "table", headers: [text], rows: [] },
    ];
    expect(blocksJsonLength(blocks)).toBe(blocks.reduce((sum, block) => sum + JSON.stringify(block).length, 0));
  });

  it("refuses block JSON above one million characters", () => {
    const blocks = Array.from({ length: 6 }, () => ({ type: "paragraph" as const, text: "x".repeat(170_000) }));
    expect(TavikDocumentSchema.safeParse({ ...base(), blocks }).error?.issues[0]?.message).toBe(
      "Das Dokument überschreitet eine Million Zeichen.",
    );
  });

  it("fits titles", () => {
    expect(createDocument("   ").title).toBe("Neues Dokument");
    setInterfaceLanguageSource(() => "en");
    expect(createDocument("").title).toBe("New document");
    const long = createDocument("t".repeat(300)).title;
    expect(long).toBe(`${"t".repeat(239)}…`);
    expect(createDocument(`${"t".repeat(238)}😀 tail`).title).toBe(`${"t".repeat(238)}…`);
  });

  it("writes blocks as Markdown", () => {
    expect(blockToMarkdown({ type: "code", text: "a\n```\nb", language: "ts" })).toBe("````ts\na\n```\nb\n````");
    expect(blockToMarkdown({ type: "code", text: "# a\n~~~~\nb", language: "md" })).toBe("```md\n# a\n~~~~\nb\n```");
    expect(blockToMarkdown({ type: "table", headers: ["a|b"], rows: [["c\\d"]], align: ["center"] })).toBe(
      "| a\\|b |\n| :---: |\n| c\\\\d |",
    );
    expect(blockToMarkdown({ type: "quote", text: "a\n\nb" })).toBe("> a\n>\n> b");
    expect(
      blockToMarkdown({ type: "list", ordered: false, items: ["a", "b", "c"], levels: [0, 1, 0], markers: ["todo", "number", "done"] }),
    ).toBe("- [ ] a\n    1. b\n- [x] c");
  });

  it("writes the title and the sources section", () => {
    const document: TavikDocument = {
      ...base(),
      title: "A *title*",
      blocks: [{ type: "paragraph", text: "Body [S1]" }],
      sourceRefs: [{
        contextId: "0f8fad5b-d9cb-469f-a165-70867728950e", hash: "h", label: "S1 · Report.pdf · p. 3",
        quote: "The results were clear and the study was repeated twice. More text follows here.", page: 3,
        url: "https://e.org/r", retrievedAt: "2026-03-04T05:06:07Z",
      }],
    };
    expect(documentToMarkdown(document, { includeTitle: true })).toBe(
      "# A \\*title\\*\n\nBody [S1]\n\n## Quellen\n\n" +
        "[S1] Report.pdf, Seite 3 - https://e.org/r, abgerufen am 04.03.2026, 05:06 UTC\n" +
        "„The results were clear and the study was repeated twice.“",
    );
    expect(documentToMarkdown(document, { includeSources: false })).toBe("Body [S1]");
    expect(() => documentToMarkdown({ ...document, title: "" })).toThrow();
  });

  it("names each sources entry by the mark that cites it, and the marks survive reading the file back", () => {
    const reference = (label: string, page?: number) => ({
      contextId: "0f8fad5b-d9cb-469f-a165-70867728950e", hash: "h", label, quote: "q", ...(page === undefined ? {} : { page }),
    });
    const cases: [TavikDocument["sourceRefs"], string, string[]][] = [
      // References in their order of first appearance, each label naming its mark.
      [[reference("S3 · c.pdf · S. 1", 1), reference("S1 · a.pdf"), reference("S2 · b.pdf")], "Body [S3], [S1] and [S2].", ["[S3] c.pdf, Seite 1", "[S1] a.pdf", "[S2] b.pdf"]],
      // Labels without marks: the marks by first appearance name the entries in order.
      [[reference("c.pdf"), reference("a.pdf")], "Body [S7] and [S2].", ["[S7] c.pdf", "[S2] a.pdf"]],
      // Nothing names the entries: they keep their plain numbers.
      [[reference("c.pdf"), reference("a.pdf")], "Body [S7].", ["\\[1\\] c.pdf", "\\[2\\] a.pdf"]],
      // A range and a list name each of their sources, as single marks do.
      [[reference("a.pdf"), reference("b.pdf"), reference("c.pdf"), reference("e.pdf")], "Body [S1–3], then [S2, S5].", ["[S1] a.pdf", "[S2] b.pdf", "[S3] c.pdf", "[S5] e.pdf"]],
    ];
    for (const [sourceRefs, body, entries] of cases) {
      const markdown = documentToMarkdown({ ...base(), blocks: [{ type: "paragraph", text: body }], sourceRefs });
      expect(markdown).toBe(`${body}\n\n## Quellen\n\n${entries.join("\n\n")}`);
      const readBack = parseMarkdown(markdown).slice(2);
      expect(readBack.map((block) => (block.type === "paragraph" ? block.text.replaceAll("\\", "") : ""))).toEqual(
        entries.map((entry) => entry.replaceAll("\\", "")),
      );
    }
  });

});

describe("language, excerpts and numbering", () => {
  it.each([
    ["der die das", undefined],
    ["der die das und ist the and", "de"],
    ["the cat and the dog is in the house", "en"],
    ["der the die and", undefined],
  ])("textLocale(%s)", (text, expected) => {
    expect(textLocale(text)).toBe(expected);
  });

  it.each([
    ["a".repeat(80) + " " + "b".repeat(80), undefined],
    ["## A heading text", undefined],
    ["Costs are $5 and {x} here", undefined],
    ["Short but clean sentence here.", "Short but clean sentence here."],
    [`${"word ".repeat(30).trim()}.`, `${"word ".repeat(26).trim()} …`],
  ])("sourceExcerpt(%s)", (quote, expected) => {
    expect(sourceExcerpt(quote)).toBe(expected);
  });

  it("numbers citations and sections", () => {
    const document = { ...createDocument("x"), blocks: [
      { type: "paragraph" as const, text: "See [S7] and [S3], again [S7]." },
      { type: "table" as const, headers: ["[S9]"], rows: [] },
    ] };
    expect([...citationNumbers(document)]).toEqual([[7, 7], [3, 3], [9, 9]]);
    const refs = Array.from({ length: 3 }, () => ({ contextId: "0f8fad5b-d9cb-469f-a165-70867728950e", hash: "h", label: "l", quote: "q" }));
    expect([...citationNumbers({ ...document, sourceRefs: refs })]).toEqual([[7, 1], [3, 2], [9, 3]]);
    // Every source a range or list names is cited, in the order the marks name them.
    const ranges = { ...document, blocks: [{ type: "paragraph" as const, text: "See [S4-6], [S2, S4] and [S1–S2; S9]." }] };
    expect([...citationNumbers(ranges)].map(([cited]) => cited)).toEqual([4, 5, 6, 2, 1, 9]);
    const sixRefs = Array.from({ length: 6 }, () => refs[0]!);
    expect([...citationNumbers({ ...ranges, sourceRefs: sixRefs })]).toEqual([[4, 1], [5, 2], [6, 3], [2, 4], [1, 5], [9, 6]]);
    const headings = (texts: string[]) => texts.map((text) => ({ type: "heading" as const, level: 2, text }));
    expect(typedSectionNumbers(headings(["1. Intro", "2) Method", "3 – End"]))).toBe(true);
    expect(typedSectionNumbers(headings(["1. Intro", "3. End"]))).toBe(false);
    expect(typedSectionNumbers(headings(["1. Intro"]))).toBe(false);
    expect(withoutSectionNumber("12. Results")).toBe("Results");
  });
});

describe("validateSourceReference", () => {
  const source: ContextItem = {
    id: "0f8fad5b-d9cb-469f-a165-70867728950e", kind: "pdf", name: "Report.pdf", capturedAt: "2026-01-01T00:00:00Z",
    hash: "v2", scope: "all pages", source: "HTTPS://e.org/report", text: "", selected: true, operations: ["ask"],
    pages: [{ number: 2, text: "The   measured\nvalue was 42 units." }],
  };
  const citation = { contextId: source.id, page: 2, quote: "measured value  was 42", label: "Report" };

  it("accepts a quote that differs only in whitespace", () => {
    expect(validateSourceReference(citation, [source])).toEqual({
      contextId: source.id, hash: "v2", label: "Report", quote: "measured value  was 42", page: 2, url: "HTTPS://e.org/report",
    });
  });

  it.each([
    ["unknown source", { ...citation, contextId: "1f8fad5b-d9cb-469f-a165-70867728950e" }, "Die Quellenstelle verweist auf keinen vorhandenen Kontext."],
    ["older version", { ...citation, sourceHash: "v1" }, "Die Quellenstelle bezieht sich auf eine andere Dokumentversion."],
    ["quote elsewhere", { ...citation, quote: "not there" }, "Die angegebene Textstelle ist in dieser Quelle nicht belegt."],
    ["wrong page", { ...citation, page: 3 }, "Die angegebene Textstelle ist in dieser Quelle nicht belegt."],
  ])("refuses an %s", (_, value, message) => {
    expect(() => validateSourceReference(value, [source])).toThrow(message);
  });

  it("refuses an empty label and extra members", () => {
    expect(() => validateSourceReference({ ...citation, label: "" }, [source])).toThrow();
    expect(() => validateSourceReference({ ...citation, extra: 1 }, [source])).toThrow();
  });
});
