import { beforeEach, describe, expect, it } from "vitest";

import { canonicalInline } from "./canonical_inline";
import { createDocument } from "./create";
import { setInterfaceLanguageSource } from "./language";
import { latexToText } from "./latex";
import { parseMarkdown } from "./markdown_in";
import { documentToMarkdown } from "./markdown_out";
import type { DocumentBlock, TavikDocument } from "./model";

beforeEach(() => setInterfaceLanguageSource(() => "de"));

describe("parseMarkdown constructs", () => {
  const cases: [string, string, DocumentBlock[]][] = [
    ["ATX headings with closing hashes", "# Title #\n\n### Sub", [
      { type: "heading", level: 1, text: "Title" },
      { type: "heading", level: 3, text: "Sub" },
    ]],
    ["setext heading", "Title\n=====", [{ type: "heading", level: 1, text: "Title" }]],
    ["paragraph lines and <br>", "one\ntwo<br>three", [{ type: "paragraph", text: "one\ntwo\nthree" }]],
    ["numbered then bulleted at the same indentation", "1. a\n- b", [
      { type: "list", ordered: true, items: ["a"] },
      { type: "list", ordered: false, items: ["b"] },
    ]],
    ["nested bullets", "- a\n  - b", [{ type: "list", ordered: false, items: ["a", "b"], levels: [0, 1] }]],
    ["task markers", "- [x] done\n- [ ] open\n- plain", [
      { type: "list", ordered: false, items: ["done", "open", "plain"], markers: ["done", "todo", "bullet"] },
    ]],
    ["ordered start", "3. c\n4. d", [{ type: "list", ordered: true, items: ["c", "d"], start: 3 }]],
    ["list number limit", "1000000. x", [{ type: "list", ordered: true, items: ["x"], start: 1_000_000 }]],
    ["list number above the limit", "1000001. x", [{ type: "paragraph", text: "1000001. x" }]],
    ["loose list with indented continuation", "- a\n\n  more\n- b\nlazy", [
      { type: "list", ordered: false, items: ["a\nmore", "b lazy"] },
    ]],
    ["symbol bullets and dash bullets", "• one\n– two\n– three", [
      { type: "list", ordered: false, items: ["one", "two", "three"] },
    ]],
    ["a lone dash line stays text", "– alone", [{ type: "paragraph", text: "– alone" }]],
    ["table with alignment, escapes and ragged rows", "| a | b | c |\n|:--|:-:|--:|\n| x\\|y | 2 | 3 | 4 |\n| short |", [
      {
        type: "table",
        headers: ["a", "b", "c"],
        rows: [["x|y", "2", "3 | 4"], ["short", "", ""]],
        align: ["left", "center", "right"],
      },
    ]],
    ["one-column table between bars", "| a |\n| :-: |\n|  |\n| b | c |", [
      { type: "table", headers: ["a"], rows: [[""], ["b | c"]], align: ["center"] },
    ]],
    // Without both bars on both lines a lone delimiter cell is a rule's or a paragraph's line, as in other readers.
    ["one-column delimiter without both bars is no table", "| a |\n|---\n\n| b |\n---|\n\nc |\n|---|\n\n| d |\n---", [
      { type: "paragraph", text: "| a |\n|---" },
      { type: "paragraph", text: "| b |\n---|" },
      { type: "paragraph", text: "c |\n|---|" },
      { type: "paragraph", text: "| d |" },
      { type: "rule" },
    ]],
    ["one delimiter cell under two header cells is no table", "| a | b |\n| --- |", [
      { type: "paragraph", text: "| a | b |\n| --- |" },
    ]],
    ["fenced code stays raw", "```ts\nconst a = **b**;\n• not a bullet\n```", [
      { type: "code", text: "const a = **b**;\n• not a bullet", language: "ts" },
    ]],
    ["unclosed fence runs to the end", "~~~\ncode", [{ type: "code", text: "code", language: "" }]],
    ["nested quote markers", "> a\n> > b\n>\n> c", [{ type: "quote", text: "a\nb\nc" }]],
    ["GitHub callout", "> [!WARNING]\n> Hot", [{ type: "quote", text: "**Achtung:** Hot" }]],
    ["rules and page breaks", "---\n<!-- page-break -->\n\\newpage\n* * *", [
      { type: "rule" }, { type: "pageBreak" }, { type: "pageBreak" }, { type: "rule" },
    ]],
    ["display math on one line", "$$\\frac{a+b}{2}$$", [{ type: "paragraph", text: "(a+b)/2" }]],
    ["display math across lines", "$$\nx^2\n$$", [{ type: "paragraph", text: "x²" }]],
    ["inline math and amounts", "$x^2$ costs $5 and $6", [{ type: "paragraph", text: "x² costs $5 and $6" }]],
    ["admonition with indented body", "!!! warning\n    Be careful\n\n    really", [
      { type: "quote", text: "**Achtung:** Be careful\nreally" },
    ]],
    ["admonition with a title", "!!! tip \"Merke\"\n    Body", [{ type: "quote", text: "**Merke:**\nBody" }]],
    ["colon admonition", "::: danger\nStop\n:::\nafter", [
      { type: "quote", text: "**Vorsicht:** Stop" },
      { type: "paragraph", text: "after" },
    ]],
    ["footnotes", "Text[^n] and[^m]\n\n[^m]: Second\n[^n]: Note\n  continued", [
      { type: "paragraph", text: "Text¹ and²" },
      { type: "heading", level: 2, text: "Anmerkungen" },
      { type: "list", ordered: true, items: ["Note continued", "Second"] },
    ]],
    ["fenced Markdown answer with a heading is unwrapped", "```markdown\n## Title\ntext\n```", [
      { type: "heading", level: 2, text: "Title" },
      { type: "paragraph", text: "text" },
    ]],
    ["fenced Markdown without a heading stays code", "```md\ntext\n```", [
      { type: "code", text: "text", language: "md" },
    ]],
  ];

  it.each(cases)("%s", (_, markdown, expected) => {
    expect(parseMarkdown(markdown)).toEqual(expected);
  });

  it("names the notes heading in the document's language", () => {
    const blocks = parseMarkdown("This is the text and it is for the notes.[^1]\n\n[^1]: Note");
    expect(blocks[1]).toEqual({ type: "heading", level: 2, text: "Notes" });
  });

  it("refuses text above one million characters", () => {
    expect(() => parseMarkdown("a".repeat(1_000_001))).toThrow("Das Dokument ist für den lokalen Editor zu groß.");
    expect(() => parseMarkdown("a".repeat(1_000_000))).toThrow("Das Dokument überschreitet eine Million Zeichen.");
    expect(parseMarkdown("a".repeat(990_000)).length).toBe(5);
  });

  it("splits an oversized paragraph instead of refusing it", () => {
    const blocks = parseMarkdown(`${"word ".repeat(50_000)}`);
    expect(blocks.length).toBe(2);
    expect(blocks.every((block) => block.type === "paragraph" && block.text.length <= 200_000)).toBe(true);
  });

  it("stays linear and literal on adversarial inline text", () => {
    const text = "[a](".repeat(50_000);
    expect(parseMarkdown(text)).toEqual([{ type: "paragraph", text }]);
  });
});

// An answer wrapped in a fence naming Markdown, of backticks or of tildes, is read as the document inside it when it
// holds a heading of level 1 to 3; lines before and after the wrapper stay. The wrapper's closing line is found by
// nesting: fences inside it open and close code blocks of the answer.
describe("parseMarkdown on a fenced Markdown answer", () => {
  it.each<[string, string, DocumentBlock[]]>([
    ["a tilde fence with a heading", "~~~markdown\n## Title\ntext\n~~~", [
      { type: "heading", level: 2, text: "Title" },
      { type: "paragraph", text: "text" },
    ]],
    ["a tilde fence without a heading", "~~~markdown\ntext\n~~~", [{ type: "code", text: "text", language: "markdown" }]],
    ["a tilde fence with only a level-4 heading", "~~~md\n#### Deep\n~~~", [
      { type: "code", text: "#### Deep", language: "md" },
    ]],
    ["an indented tilde fence in capitals, closed by a longer one", "  ~~~~GFM\n# T\n~~~~~~", [
      { type: "heading", level: 1, text: "T" },
    ]],
    ["an unclosed tilde fence", "~~~mdx\n### T\nx", [
      { type: "heading", level: 3, text: "T" },
      { type: "paragraph", text: "x" },
    ]],
    ["a tilde fence around code of backticks", "~~~md\n# T\n```py\nx\n```\n~~~", [
      { type: "heading", level: 1, text: "T" },
      { type: "code", text: "x", language: "py" },
    ]],
    ["a backtick fence around code of tildes", "```md\n# T\n~~~\nx\n~~~\n```", [
      { type: "heading", level: 1, text: "T" },
      { type: "code", text: "x", language: "" },
    ]],
    ["a fence naming another language", "~~~md5\n# T\n~~~", [{ type: "code", text: "# T", language: "md5" }]],
    // The heading is inside a code block of the answer, not a heading of its own.
    ["an unclosed wrapper around a Markdown code block", "```md\n```md\n# !", [
      { type: "code", text: "```md\n# !", language: "md" },
    ]],
    ["a Markdown code block closed before a heading by the last line of tildes", "~~~md\nx\n~~~\n\n# H\n\n```\ny\n```", [
      { type: "code", text: "x", language: "md" },
      { type: "heading", level: 1, text: "H" },
      { type: "code", text: "y", language: "" },
    ]],
    ["a Markdown code block followed by a heading and another code block", "```md\nx\n```\n\n# H\n\n```\ny\n```", [
      { type: "code", text: "x", language: "md" },
      { type: "heading", level: 1, text: "H" },
      { type: "code", text: "y", language: "" },
    ]],
    ["a wrapper followed by text", "```md\n# T\n```\nmehr", [
      { type: "heading", level: 1, text: "T" },
      { type: "paragraph", text: "mehr" },
    ]],
    ["a wrapper after text", "Hier:\n\n```md\n# T\n```", [
      { type: "paragraph", text: "Hier:" },
      { type: "heading", level: 1, text: "T" },
    ]],
    ["a wrapper between blank lines", "\n \n```md\n# T\n```\n\n", [{ type: "heading", level: 1, text: "T" }]],
    ["a wrapper around code of the same fence character", "```md\n# T\n```py\nx\n```\ntext\n```", [
      { type: "heading", level: 1, text: "T" },
      { type: "code", text: "x", language: "py" },
      { type: "paragraph", text: "text" },
    ]],
    ["an unclosed wrapper around closed code of the same fence character", "```md\n# T\n```py\nx\n```", [
      { type: "heading", level: 1, text: "T" },
      { type: "code", text: "x", language: "py" },
    ]],
  ])("%s", (_, markdown, expected) => {
    expect(parseMarkdown(markdown)).toEqual(expected);
  });
});

// Answers as models write them: a study sheet in a Markdown fence with a line before or after it, or holding code
// fenced like the wrapper, is the sheet; a Markdown code block among other blocks ends at its own closing line.
describe("parseMarkdown on model answers with a fenced study sheet", () => {
  const sheet = "# Klima\n\nDas Klima ändert sich.\n\n## Teil\n\nMehr dazu.";
  const sheetBlocks: DocumentBlock[] = [
    { type: "heading", level: 1, text: "Klima" },
    { type: "paragraph", text: "Das Klima ändert sich." },
    { type: "heading", level: 2, text: "Teil" },
    { type: "paragraph", text: "Mehr dazu." },
  ];
  it.each<[string, string, DocumentBlock[]]>([
    ["a line before the sheet", `Hier ist dein Lernzettel:\n\n\`\`\`markdown\n${sheet}\n\`\`\``, [
      { type: "paragraph", text: "Hier ist dein Lernzettel:" },
      ...sheetBlocks,
    ]],
    ["a line after the sheet", `\`\`\`markdown\n${sheet}\n\`\`\`\n\nViel Erfolg!`, [
      ...sheetBlocks,
      { type: "paragraph", text: "Viel Erfolg!" },
    ]],
    ["an unlabelled code block inside the sheet", "```markdown\n# Klima\nText\n\n```\nprint(1)\n```\n\n## Ende\nSchluss\n```", [
      { type: "heading", level: 1, text: "Klima" },
      { type: "paragraph", text: "Text" },
      { type: "code", text: "print(1)", language: "" },
      { type: "heading", level: 2, text: "Ende" },
      { type: "paragraph", text: "Schluss" },
    ]],
    ["a python block inside the sheet", "```markdown\n# Klima\n\n```python\nprint(1)\n```\n\nSchluss\n```", [
      { type: "heading", level: 1, text: "Klima" },
      { type: "code", text: "print(1)", language: "python" },
      { type: "paragraph", text: "Schluss" },
    ]],
    ["a Markdown code block, a heading and a js code block", "```md\n- Punkt\n```\n\n## Beispiel\n\n```js\nlet x = 1;\n```", [
      { type: "code", text: "- Punkt", language: "md" },
      { type: "heading", level: 2, text: "Beispiel" },
      { type: "code", text: "let x = 1;", language: "js" },
    ]],
  ])("%s", (_, markdown, expected) => {
    expect(parseMarkdown(markdown)).toEqual(expected);
  });
});

// The line forms are read by hand-written scanners where patterns would backtrack; these are the edges where
// a scanner could part from the forms: trailing blanks, closing hashes that borrow the opening's blanks, line
// separators (which keep a line from being a form), and pipes around a delimiter row.
describe("parseMarkdown line forms at their edges", () => {
  const cases: [string, string, DocumentBlock[]][] = [
    ["closing hashes after two blanks leave an empty heading", "#  #  ", [{ type: "heading", level: 1, text: "" }]],
    ["hashes right after the opening blank are the text", "# ##", [{ type: "heading", level: 1, text: "##" }]],
    ["only the last run of hashes closes", "# a ## #\t", [{ type: "heading", level: 1, text: "a ##" }]],
    ["a heading line with a line separator is a heading", "# a\u2028b", [{ type: "heading", level: 1, text: "a\u2028b" }]],
    ["fence with trailing blanks", "```js \t\ncode\n```", [{ type: "code", text: "code", language: "js" }]],
    ["bang admonition with trailing blanks", "!!! note \t\n    body", [{ type: "quote", text: "**Hinweis:** body" }]],
    ["colon admonition with trailing blanks", "::: note  \t\nx\n:::", [{ type: "quote", text: "**Hinweis:** x" }]],
    ["colon admonition with a line separator is text", "::: note Titel \u2028\nx\n:::", [
      { type: "paragraph", text: "::: note Titel \u2028\nx\n:::" },
    ]],
    ["list item with a line separator is an entry", "- a\u2028b", [{ type: "list", ordered: false, items: ["a\u2028b"] }]],
    ["footnote definition with a line separator is text", "[^1]:  a\u2028\n\nx[^1]", [
      { type: "paragraph", text: "[^1]:  a\u2028" },
      { type: "paragraph", text: "x[^1]" },
    ]],
    ["delimiter row with blanks and tabs", "a | b\n --- \t|\t---", [{ type: "table", headers: ["a", "b"], rows: [] }]],
    ["delimiter row with a doubled leading pipe", "a | b\n||---|---|", [{ type: "paragraph", text: "a | b\n||---|---|" }]],
    ["delimiter row with a doubled trailing pipe", "a | b\n---|---||", [{ type: "paragraph", text: "a | b\n---|---||" }]],
  ];

  it.each(cases)("%s", (_, markdown, expected) => {
    expect(parseMarkdown(markdown)).toEqual(expected);
  });
});

// A table keeps 50 columns; the cells of a line beyond them are joined into the last, and of a delimiter row only the
// cells under the headers count. Lines of hundreds of thousands of cells (a header of nothing but bars) are read
// alike, up to the size limit.
describe("parseMarkdown on lines of many table cells", () => {
  const empty = (count: number) => Array<string>(count).fill("");
  const named = Array.from({ length: 1_100 }, (_, i) => `c${i}`);
  const cases: [string, string, DocumentBlock[]][] = [
    ["a header of bars", `${"|".repeat(5)}\n|---|---|`, [{ type: "table", headers: empty(4), rows: [] }]],
    ["a header of more bars than columns", `${"|".repeat(60)}\n|---|---|`, [
      { type: "table", headers: [...empty(49), " | ".repeat(9)], rows: [] },
    ]],
    ["a header of bars and blanks under a shorter aligned delimiter row", `${"| ".repeat(60)}\n|:-|---|`, [
      { type: "table", headers: [...empty(49), " | ".repeat(9)], rows: [], align: Array<"left">(50).fill("left") },
    ]],
    // More cells beyond the columns than are joined at once.
    ["a header and a row of 1,100 cells", `${named.join(" | ")}\n|:-|--:|\n${named.map((cell) => `${cell}\\|<br>`).join("|")}`, [
      {
        type: "table",
        headers: [...named.slice(0, 49), named.slice(49).join(" | ")],
        rows: [[...named.slice(0, 49).map((cell) => `${cell}|\n`), named.slice(49).map((cell) => `${cell}|\n`).join(" | ")]],
        align: ["left", "right", ...Array<"left">(48).fill("left")],
      },
    ]],
    ["a delimiter row of 1,000 cells", `a | b\n${"|:-:".repeat(1_000)}|`, [
      { type: "table", headers: ["a", "b"], rows: [], align: ["center", "center"] },
    ]],
    ["a delimiter row of 1,000 cells and one of text", `a | b\n${"|-".repeat(1_000)}|x`, [
      { type: "paragraph", text: `a | b\n${"|-".repeat(1_000)}|x` },
    ]],
    ["a header of bars over a delimiter row of one cell", `${"|".repeat(1_000)}\n|---|`, [
      { type: "paragraph", text: `${"|".repeat(1_000)}\n|---|` },
    ]],
  ];

  it.each(cases)("%s", (_, markdown, expected) => {
    expect(parseMarkdown(markdown)).toEqual(expected);
  });

  const tooLarge = "Das Dokument überschreitet eine Million Zeichen.";
  it.each([
    ["a header of 999,000 bars", `${"|".repeat(999_000)}\n|---|---|`],
    ["a header of 499,500 bars and blanks", `${"| ".repeat(499_500)}\n|---|---|`],
    ["a row of 999,000 bars", `a|b\n|---|---|\n${"|".repeat(999_000)}`],
  ])("refuses %s for the size of its blocks", (_, markdown) => {
    expect(() => parseMarkdown(markdown)).toThrow(tooLarge);
  });

  it("reads a delimiter row of half a million cells under the headers", () => {
    expect(parseMarkdown(`a|b\n${"|-".repeat(499_000)}`)).toEqual([{ type: "table", headers: ["a", "b"], rows: [] }]);
    expect(parseMarkdown(`a | b\n${"|:-:".repeat(249_000)}|`)).toEqual([
      { type: "table", headers: ["a", "b"], rows: [], align: ["center", "center"] },
    ]);
  });

  it("reads a header of 999,000 bars over a delimiter row of one cell as paragraphs", () => {
    const bars = "|".repeat(200_000);
    expect(parseMarkdown(`${"|".repeat(999_000)}\n|---|`)).toEqual([
      ...[bars, bars, bars, bars].map((text) => ({ type: "paragraph", text })),
      { type: "paragraph", text: `${"|".repeat(199_000)}\n|---|` },
    ]);
  });

  // The last column holds 300,000 characters, more than a block's text: the table is written as Markdown paragraphs.
  it("writes a header of 100,000 bars as paragraphs", () => {
    const blocks = parseMarkdown(`${"|".repeat(100_000)}\n|---|---|`);
    expect(blocks.map((block) => (block.type === "paragraph" ? block.text.length : block.type))).toEqual([200_000, 199_946, 301]);
    expect(blocks[2]).toEqual({ type: "paragraph", text: `| ${Array<string>(50).fill("---").join(" | ")} |` });
  });
});

describe("canonicalInline", () => {
  const cases: [string, string, boolean?][] = [
    ["__a__ ==b== _c_ ~~d~~", "**a** **b** *c* d"],
    ["snake_case_name", "snake_case_name"],
    ["&amp; &#x41; &Delta; &unknown; &#xD800;", "& A Δ &unknown; &#xD800;"],
    ["<b>x</b> H<sub>2</sub>O<sup>n</sup>", "**x** H₂Oⁿ"],
    ['<a href="https://e.org/x">site</a> <a href="javascript:alert(1)">bad</a>', "[site](https://e.org/x) bad"],
    ["<script>alert(1)</script>", "<script>alert(1)</script>"],
    ["<q>hi</q><br/><kbd>K</kbd>", "„hi“\n`K`"],
    ["see [part](#intro)", "see part"],
    ["【S1】 and [S2, S3; S4]", "[S1] and [S2][S3][S4]"],
    ["(S1, S2)", "(S1, S2)"],
    ["(S1, S2)", "[S1][S2]", true],
    ["\\#1 \\_x\\_ \\* \\\\(", "#1 _x_ \\* \\\\("],
    ["`__keep__` and https://e.org/a__b__c", "`__keep__` and https://e.org/a__b__c"],
  ];
  it.each(cases)("%s", (input, expected, citationMode) => {
    expect(canonicalInline(input, undefined, citationMode ?? false)).toBe(expected);
  });

  it("numbers known footnotes and drops unknown ones", () => {
    expect(canonicalInline("a[^x] b[^y]", new Map([["x", 12]]))).toBe("a¹² b");
  });
});

describe("latexToText", () => {
  const cases: [string, string][] = [
    ["\\frac{a+b}{2}", "(a+b)/2"],
    ["x^2 + y_{10}", "x² + y₁₀"],
    ["x^{ab} y^{a+b}", "x^ab y^(a+b)"],
    ["\\sqrt{2} \\cdot \\pi", "√2 · π"],
    ["\\alpha \\le \\beta", "α ≤ β"],
    ["\\text{m} \\mu", "m µ"],
    ["\\bar{x}", "x\u0304"],
    ["1{,}5 \\% \\unknown", "1,5 % unknown"],
    ["\\left( x \\right)", "( x )"],
  ];
  it.each(cases)("%s", (formula, expected) => {
    expect(latexToText(formula)).toBe(expected);
  });

  it("survives deeply nested groups", () => {
    expect(latexToText(`${"{".repeat(20_000)}x${"}".repeat(20_000)}`)).toBe("x");
  });
});

describe("Markdown round trip", () => {
  it("reads back the blocks it wrote", () => {
    const document: TavikDocument = {
      ...createDocument("Round trip"),
      blocks: [
        { type: "heading", level: 2, text: "Intro **bold** and *it*" },
        { type: "paragraph", text: "Line one\nline two with `code` and [a link](https://e.org/a_(b))" },
        { type: "paragraph", text: "Escaped \\* star and \\[S1\\]" },
        { type: "list", ordered: true, items: ["one", "nested", "two"], levels: [0, 1, 0], markers: ["number", "bullet", "number"], start: 3 },
        { type: "list", ordered: false, items: ["todo", "done"], markers: ["todo", "done"] },
        { type: "table", headers: ["a|b", "c"], rows: [["1\n2", "back\\slash"]], align: ["left", "right"] },
        { type: "code", text: "```\ninner\n```", language: "md" },
        { type: "quote", text: "quoted\nlines" },
        { type: "rule" },
        { type: "pageBreak" },
        { type: "paragraph", text: "end" },
      ],
    };
    expect(parseMarkdown(documentToMarkdown(document))).toEqual(document.blocks);
  });

  // Long cells are escaped a piece at a time: a unit of seven code units (a bar, a backslash, a line break and a
  // character of two code units among them) puts each of its positions at some edge between the pieces.
  it("reads back a table whose cells are longer than the writer escapes at once", () => {
    const cell = `a${"|\\\n😀xy".repeat(5_000)}z`;
    const blocks: DocumentBlock[] = [{ type: "table", headers: ["h", cell], rows: [[cell.slice(1), "b"]] }];
    expect(parseMarkdown(documentToMarkdown({ ...createDocument("Round trip"), blocks }))).toEqual(blocks);
  });

  // Texts that read as one block and were written back as another, or as nothing.
  it.each<[string, DocumentBlock[]]>([
    ["\\# not a heading", [{ type: "paragraph", text: "# not a heading" }]],
    ["&#35; not a heading", [{ type: "paragraph", text: "# not a heading" }]],
    ["1\\. not a list", [{ type: "paragraph", text: "1. not a list" }]],
    ["&gt; not a quote", [{ type: "paragraph", text: "> not a quote" }]],
    ["line\n\\- not a list either", [{ type: "paragraph", text: "line\n- not a list either" }]],
    ["<b><i>", [{ type: "paragraph", text: "***" }]],
    ["<br>```md", [{ type: "paragraph", text: "```md" }]],
    ["<b></b>", []],
    ["<br><br>", []],
    ["> <br>", []],
    ["a<br>", [{ type: "paragraph", text: "a" }]],
    ["  <br>b", [{ type: "paragraph", text: "b" }]],
    ["c<br> ", [{ type: "paragraph", text: "c" }]],
    ["d\n<br>e<br><br> <br>f", [{ type: "paragraph", text: "d\n\ne\n\n \nf" }]],
    ["> &gt; a marker in a quote", [{ type: "quote", text: "> a marker in a quote" }]],
    ["# a<br>b", [{ type: "heading", level: 1, text: "a b" }]],
    ["- a<br><br>b", [{ type: "list", ordered: false, items: ["a\n\nb"] }]],
    ["- [ ] \r!", [{ type: "list", ordered: false, items: ["!"], markers: ["todo"] }]],
    // Characters that only an escape or a reference kept from the reader's foreign forms.
    ["_!\\_ and \\__init\\_\\_", [{ type: "paragraph", text: "_!_ and __init__" }]],
    ["# $$}$$", [{ type: "heading", level: 1, text: "$}$" }]],
    ["=\\=high=\\= ~\\~struck~\\~", [{ type: "paragraph", text: "==high== ~~struck~~" }]],
    ["- &amp;#35; &lt;b>bold&lt;/b>", [{ type: "list", ordered: false, items: ["&#35; <b>bold</b>"] }]],
    ["> &lt;br> x_y", [{ type: "quote", text: "<br> x_y" }]],
    ["```\\)`", [{ type: "paragraph", text: "```\\)`" }]],
    // Lines of a block that would start another: a footnote definition, a table's delimiter row, a rule or a task after
    // a "-" marker, closing hashes, and separators the reader takes no heading or entry line with.
    ["<br>[^1]: x", [{ type: "paragraph", text: "[^1]: x" }]],
    ["|\r|:-:|\\-", [{ type: "paragraph", text: "|\n|:-:|-" }]],
    ["|```md\n\\-|:-:|", [{ type: "paragraph", text: "|```md\n-|:-:|" }]],
    ["a | b\n\\--- | ---", [{ type: "paragraph", text: "a | b\n--- | ---" }]],
    ["+ \\-- ", [{ type: "list", ordered: false, items: ["--"] }]],
    ["- &#91; ] box", [{ type: "list", ordered: false, items: ["[ ] box"] }]],
    ["# # \\#", [{ type: "heading", level: 1, text: "# #" }]],
    ["- a\nb\u2028c", [{ type: "list", ordered: false, items: ["a b\u2028c"] }]],
    ["a\u2029b\n===", [{ type: "heading", level: 1, text: "a\u2029b" }]],
    // Inside a code span a separator cannot be written as a reference: heading and entry lines take it as it stands.
    ["- a\n`b\u2028c`", [{ type: "list", ordered: false, items: ["a `b\u2028c`"] }]],
    ["- ```md\n# \u2028```", [{ type: "list", ordered: false, items: ["```md"] }, { type: "heading", level: 1, text: "```" }]],
    ["`a\u2029b`\n===", [{ type: "heading", level: 1, text: "`a\u2029b`" }]],
    ["# a\u2028b #", [{ type: "heading", level: 1, text: "a\u2028b" }]],
    // A paragraph's indented first line after a list is read as the last entry's continuation.
    ["\t1. \n\n\t!", [{ type: "list", ordered: true, items: [""] }, { type: "paragraph", text: "\t!" }]],
    ["  - a\n\n  \\# b", [{ type: "list", ordered: false, items: ["a"] }, { type: "paragraph", text: "  # b" }]],
    // Ends that the cleaning leaves blank are trimmed as the lines' own blanks are.
    ["> # <br>", [{ type: "quote", text: "#" }]],
    ["> a&nbsp;", [{ type: "quote", text: "a" }]],
    ["[^1]: <br>", [{ type: "heading", level: 2, text: "Anmerkungen" }, { type: "list", ordered: true, items: ["–"] }]],
    // A lone code tag is dropped: its backtick would pair with a code span's and change what is code.
    ["</code>`\\)`", [{ type: "paragraph", text: "`\\)`" }]],
    ["<code>```[S12, S3]`", [{ type: "paragraph", text: "```[S12, S3]`" }]],
    ["<code> `\\(`", [{ type: "paragraph", text: " `\\(`" }]],
    // Two backticks with nothing between them open no code span.
    ["``\\)` x", [{ type: "paragraph", text: "``\\)` x" }]],
    // "<br>" in an entry is a line break before the cleaning, so backticks pair as in the written entry.
    ["+ `<br>`", [{ type: "list", ordered: false, items: ["`\n`"] }]],
    ["[^1]: `a<br>b`", [{ type: "heading", level: 2, text: "Anmerkungen" }, { type: "list", ordered: true, items: ["`a\nb`"] }]],
    // Formulas are not read inside code spans or web addresses, which the writer leaves as they are.
    ["`$x^2$` and $x^2$", [{ type: "paragraph", text: "`$x^2$` and x²" }]],
    ["https://e.org/a_(b)$$}$$", [{ type: "paragraph", text: "https://e.org/a_(b)$$}$$" }]],
    ["`$`\\~$", [{ type: "paragraph", text: "`$`~$" }]],
    // Paragraphs that start like a display formula.
    ["$$!$$</code>", [{ type: "paragraph", text: "$$!$$" }]],
    ["<b></b>\\[x\\]", [{ type: "paragraph", text: "\\[x\\]" }]],
    // A formula's citation mark is read as in a paragraph.
    ["$$【S2】$$", [{ type: "paragraph", text: "[S2]" }]],
    ["$$x_1 【 S 12 】$$", [{ type: "paragraph", text: "x₁ [S12]" }]],
    // A full-width citation mark before an anchor's target is read as the link it becomes.
    ["【S2】(#12) x", [{ type: "paragraph", text: "S2 x" }]],
    // A carriage return from a reference is written as one: the reader takes a bare one as a line break.
    ["&#xD;# x", [{ type: "paragraph", text: "\r# x" }]],
    ["# x&#13;y", [{ type: "heading", level: 1, text: "x\ry" }]],
    // A tag-like "<" right after a web address: "&lt;" there would be read as part of the address.
    ["https://e.org/a_(b)<P/", [{ type: "paragraph", text: "https://e.org/a_(b)<P/" }]],
    ["https://e.org/a_(b)<code>`<sup>2</sup>`", [{ type: "paragraph", text: "https://e.org/a_(b)`<sup>2</sup>`" }]],
    // A web address or link target ends at a backtick, where the inline reader opens a code span: its escapes stay.
    ["https://e.org/a_(b)<sup>2</sup>`` \\>`", [{ type: "paragraph", text: "https://e.org/a_(b)²`` \\>`" }]],
    ["https://e.org/x<b></b>`a \\_`", [{ type: "paragraph", text: "https://e.org/x`a \\_`" }]],
    ["[a](x<span class=x>`)\\>`", [{ type: "paragraph", text: "[a](x`)\\>`" }]],
    // An escaped parenthesis keeps "[label](#anchor)" from being read as a link to an anchor.
    ["[S12, S3]\\(#1) ", [{ type: "paragraph", text: "[S12][S3](#1) " }]],
    ["[a]\\(#b) x", [{ type: "paragraph", text: "[a](#b) x" }]],
    // … and so does one before the "#", which opens no formula with a later "\)" as an escaped parenthesis would.
    ["](# \\\\)", [{ type: "paragraph", text: "](# \\\\)" }]],
    ["[a](\\#b) x", [{ type: "paragraph", text: "[a](#b) x" }]],
    // Fences inside code are not taken for the wrapper of an answer.
    ["````\n```md\n# x\n~~~~\n````", [{ type: "code", text: "```md\n# x\n~~~~", language: "" }]],
    // A one-column table is written with bars on both sides of its cells, the form the reader takes for one.
    ["|\r\n---|:-:|", [{ type: "table", headers: [""], rows: [] }]],
    ["| a |\n|:-:|\n|  |\n| \\| |", [{ type: "table", headers: ["a"], rows: [[""], ["|"]], align: ["center"] }]],
  ])("reads %j as the blocks it writes back", (text, blocks) => {
    expect(parseMarkdown(text)).toEqual(blocks);
    expect(parseMarkdown(documentToMarkdown({ ...createDocument("Round trip"), blocks }))).toEqual(blocks);
  });

  // A written code block of Markdown is fenced as the wrapper of an answer is: when it holds a heading of level 1 to
  // 3 outside its own code, it is read back as a wrapper and unwrapped, wherever it stands.
  it.each<[string, DocumentBlock[], DocumentBlock[]]>([
    ["holding a level-1 heading", [{ type: "code", text: "# !", language: "md" }], [{ type: "heading", level: 1, text: "!" }]],
    ["holding a level-2 heading", [{ type: "code", text: "x\n## T", language: "Markdown" }], [
      { type: "paragraph", text: "x" },
      { type: "heading", level: 2, text: "T" },
    ]],
    ["holding a heading, followed by a paragraph", [
      { type: "code", text: "## T\ntext", language: "md" },
      { type: "paragraph", text: "danach" },
    ], [
      { type: "heading", level: 2, text: "T" },
      { type: "paragraph", text: "text" },
      { type: "paragraph", text: "danach" },
    ]],
    ["holding a heading and fenced code, between paragraphs, a heading and code", [
      { type: "paragraph", text: "Vorher" },
      { type: "code", text: "# T\n\n```py\nx\n```", language: "markdown" },
      { type: "heading", level: 2, text: "H" },
      { type: "code", text: "y", language: "md" },
      { type: "paragraph", text: "Nachher" },
    ], [
      { type: "paragraph", text: "Vorher" },
      { type: "heading", level: 1, text: "T" },
      { type: "code", text: "x", language: "py" },
      { type: "heading", level: 2, text: "H" },
      { type: "code", text: "y", language: "md" },
      { type: "paragraph", text: "Nachher" },
    ]],
  ])("reads back a Markdown code block %s as the Markdown of an answer", (_, blocks, read) => {
    expect(parseMarkdown(documentToMarkdown({ ...createDocument("Round trip"), blocks }))).toEqual(read);
  });

  // Without such a heading it stays code: its own closing fence ends it, whatever fences follow in the file.
  it.each<[string, DocumentBlock[]]>([
    ["followed by a heading and another code block", [
      { type: "code", text: "x", language: "md" },
      { type: "heading", level: 1, text: "H" },
      { type: "code", text: "y", language: "" },
    ]],
    ["holding a heading inside its own code, between paragraphs and code", [
      { type: "paragraph", text: "Vorher" },
      { type: "code", text: "```\n# T\n```", language: "markdown" },
      { type: "heading", level: 2, text: "H" },
      { type: "code", text: "y", language: "md" },
      { type: "paragraph", text: "Nachher" },
    ]],
  ])("keeps a Markdown code block %s when written and read back", (_, blocks) => {
    expect(parseMarkdown(documentToMarkdown({ ...createDocument("Round trip"), blocks }))).toEqual(blocks);
  });
});
