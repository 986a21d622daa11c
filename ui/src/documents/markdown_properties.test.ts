import fc from "fast-check";
import { beforeEach, describe, expect, it } from "vitest";

import { createDocument } from "./create";
import { setInterfaceLanguageSource } from "./language";
import { parseMarkdown } from "./markdown_in";
import { documentToMarkdown } from "./markdown_out";
import type { DocumentBlock, TavikDocument } from "./model";

beforeEach(() => setInterfaceLanguageSource(() => "de"));

// Fixed seeds: every run checks the same inputs.
const RUNS = { seed: 37, numRuns: 400 };

// Each run first lets the worker's event loop turn: a property run of hundreds of inputs otherwise holds the
// thread for minutes on a busy machine, and the test runner's own calls time out meanwhile.
const nextTurn = () => new Promise<void>((resolve) => setImmediate(resolve));

// Pieces that start or end the forms the reader knows, so that random texts reach its line and inline scanners.
const PIECES = [
  "# ", "## ", "###### ", "#", " ", "  ", "\t", "\n", "\n\n", "\r\n", "\r", "\u2028",
  "*", "**", "_", "__", "~~", "`", "``", "```", "~~~", "```md\n", "\\", "\\*", "\\[",
  "[", "]", "(", ")", "![", "](", "https://e.org/a_(b)", "<", ">", "> ", "<think>", "</think>",
  "- ", "* ", "+ ", "1. ", "12) ", "- [ ] ", "- [x] ", "---", "***", "___", "|", "| --- |", "|:-:|", ":",
  "$", "$$", "\\(", "\\)", "\\frac{a}{b}", "^", "{", "}", "[S1]", "[S12, S3]", "【S2】", "[^1]", "[^1]: ",
  "<!-- pagebreak -->", "<br>", "<b>", "</b>", "<i>", "</i>", "<code>", "</code>", "<q>", "<sup>2</sup>", "&amp;", "&gt;",
  "&#35;", "\\#", "\\-", "\\>", "1\\.", "==", "- ", "1) ", "a", "Wort", "ä", "ß", "😀", "\u0301", "\u200b", "0", "9",
];

const markdownish = fc.array(fc.oneof(fc.constantFrom(...PIECES), fc.string({ maxLength: 6 })), { maxLength: 60 }).map((parts) => parts.join(""));
const anyText = fc.oneof(markdownish, fc.string({ unit: "grapheme", maxLength: 200 }), fc.string({ unit: "binary", maxLength: 200 }));

function asDocument(blocks: DocumentBlock[]): TavikDocument {
  return { ...createDocument("Eigenschaften"), blocks };
}

describe("parseMarkdown on any text", () => {
  it("never throws", async () => {
    await fc.assert(
      fc.asyncProperty(anyText, async (text) => {
        await nextTurn();
        parseMarkdown(text);
      }),
      RUNS,
    );
  });

  it("reads back the blocks it wrote: document → Markdown → document is the same document", async () => {
    await fc.assert(
      fc.asyncProperty(anyText, async (text) => {
        await nextTurn();
        const blocks = parseMarkdown(text);
        const again = parseMarkdown(documentToMarkdown(asDocument(blocks), { includeSources: false }));
        expect(again).toEqual(blocks);
      }),
      RUNS,
    );
  });

  // Texts of up to 100,000 characters made by repeating a random piece: where a scanner rescans or
  // backtracks, the time grows with the square of the length. The reader takes milliseconds for such a
  // text; a quadratic reader takes minutes for each, so the 25 texts run past the test's limit. (The
  // reader's speed against a peer is measured by the Markdown benchmark.)
  it("finishes on texts of up to 100,000 characters", async () => {
    const long = fc
      .tuple(markdownish.filter((piece) => piece.length > 0), fc.integer({ min: 50_000, max: 100_000 }))
      .map(([piece, length]) => piece.repeat(Math.ceil(length / piece.length)).slice(0, length));
    await fc.assert(
      fc.asyncProperty(long, async (text) => {
        await nextTurn();
        expect(Array.isArray(parseMarkdown(text))).toBe(true);
      }),
      { seed: 37, numRuns: 25 },
    );
  });
});
