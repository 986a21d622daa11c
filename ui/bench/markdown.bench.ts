// Reading one million characters of ordinary Markdown next to adversarial inline text of the same
// size. Rounds alternate between the two inputs; the best time of each is compared.
//
// Run from ui/: npx vite-node bench/markdown.bench.ts
import { parseMarkdown } from "../src/documents/markdown_in";
import { plainInline } from "../src/documents/inline";
import { DocumentError } from "../src/documents/language";

const SIZE = 1_000_000;
const ROUNDS = 7;

function fill(unit: string, size = SIZE): string {
  return unit.repeat(Math.ceil(size / unit.length)).slice(0, size);
}

const ordinary = fill(
  [
    "## Section heading with **bold** words",
    "",
    "A paragraph of ordinary prose with *emphasis*, `inline code`, a [link](https://example.org/page) and",
    "a second line that continues the thought with a citation [S1] and some numbers like 42 and 3.5.",
    "",
    "- first item with text",
    "- second item with **strong** text",
    "    1. nested numbered item",
    "",
    "| Name | Value | Note |",
    "|:-----|------:|:----:|",
    "| alpha | 1 | fine |",
    "| beta | 2 | also fine |",
    "",
    "> A quote that spans",
    "> two lines.",
    "",
    "```js",
    "const answer = 42;",
    "```",
    "",
    "",
  ].join("\n"),
);

// Unclosed link openers, brackets, emphasis, inline math and tags, each a long single paragraph.
const adversarialParts = ["[a](", "](", "**a", "`", "\\(", "$a\\", "<a href=", "_a", "&#x", "[S1, "];
const adversarial = adversarialParts
  .map((unit) => fill(unit, Math.floor(SIZE / adversarialParts.length) - 2))
  .join("\n\n");

function time(run: () => void): number {
  const start = performance.now();
  run();
  return performance.now() - start;
}

function measure(label: string, parse: (text: string) => unknown) {
  let bestOrdinary = Infinity;
  let bestAdversarial = Infinity;
  for (let round = 0; round < ROUNDS; round += 1) {
    bestOrdinary = Math.min(bestOrdinary, time(() => parse(ordinary)));
    bestAdversarial = Math.min(bestAdversarial, time(() => parse(adversarial)));
  }
  const ratio = bestAdversarial / bestOrdinary;
  console.log(
    `${label}: ordinary ${bestOrdinary.toFixed(1)} ms, adversarial ${bestAdversarial.toFixed(1)} ms, ratio ${ratio.toFixed(2)} (target at most 3)`,
  );
}

// A million characters of ordinary Markdown make more than a million characters of block JSON, so
// the reader refuses it with the size error, but only after reading everything: the time is the
// whole read either way.
function readMarkdown(text: string): unknown {
  try {
    return parseMarkdown(text);
  } catch (error) {
    if (error instanceof DocumentError) return error;
    throw error;
  }
}

console.log(`input: ${ordinary.length} and ${adversarial.length} characters`);
measure("parseMarkdown", readMarkdown);
measure("parseInline", (text) => plainInline(text));

// Scaling: one line of each block form with a long run of blanks that ends in a character the form cannot
// take, at three lengths, with and without a line separator (U+2028, common in text pasted from PDFs and
// word processors) before that character. Reading such a line must take time in proportion to its length:
// the time per character of the longest may be at most twice that of the shortest.
const SCALING_LENGTHS = [1_000, 10_000, 100_000];
const SCALING_FORMS: ReadonlyArray<{ form: string; make: (blanks: string, end: string) => string }> = [
  { form: "heading", make: (blanks, end) => `# a${blanks}${end}` },
  { form: "closed heading", make: (blanks, end) => `## a #${blanks}#${end}` },
  { form: "fence", make: (blanks, end) => `\`\`\`${blanks}${end}` },
  { form: "markdown fence", make: (blanks, end) => `~~~ md${blanks}${end}` },
  { form: "admonition !!!", make: (blanks, end) => `!!! note${blanks}${end}` },
  { form: "admonition :::", make: (blanks, end) => `::: note${blanks}${end}` },
  { form: "list item", make: (blanks, end) => `-${blanks}${end}` },
  { form: "numbered item", make: (blanks, end) => `12.${blanks}x${blanks}${end}` },
  { form: "symbol bullet", make: (blanks, end) => `•${blanks}x${blanks}${end}` },
  { form: "dash bullet", make: (blanks, end) => `– a\n–${blanks}x${blanks}${end}` },
  { form: "footnote definition", make: (blanks, end) => `[^1]:${blanks}${end}` },
  { form: "table delimiter row", make: (blanks, end) => `a | b\n|${blanks}---${blanks}|${blanks}${end}` },
  { form: "table header of bars", make: (blanks, end) => `${"|".repeat(blanks.length)}${end}\n|---|---|` },
  { form: "rule", make: (blanks, end) => `- - -${blanks}${end}` },
  { form: "setext underline", make: (blanks, end) => `Title\n===${blanks}${end}` },
];
const SCALING_BLOCKER = "\u0007";

function blanksOf(length: number): string {
  return fill(" \t  ", length);
}

// Nanoseconds per character of each text, best of several rounds; the lengths take turns within a round, so
// that a busy moment of the machine does not fall on one length alone.
function perCharacter(texts: readonly string[]): number[] {
  const best = texts.map(() => Infinity);
  for (let round = 0; round < 5; round += 1) {
    texts.forEach((text, index) => {
      // Enough repetitions that even the shortest line is timed over about a million characters.
      const repeats = Math.max(1, Math.round(1_000_000 / text.length));
      const elapsed = time(() => {
        for (let r = 0; r < repeats; r += 1) readMarkdown(text);
      });
      best[index] = Math.min(best[index]!, (elapsed * 1e6) / (repeats * text.length));
    });
  }
  return best;
}

// Table headers made only of bars, up to the size limit of a text: a header of a million bars is a million cells, of
// which the table keeps its 50 columns, the last holding all the others joined. From 200,000 characters on that column
// is longer than a block's text may be, so at each of these lengths the header is read, joined and written as Markdown
// paragraphs alike; all but the shortest header of bars and blanks are then refused for the size of their blocks.
const WIDE_HEADER_LENGTHS = [200_000, 500_000, 999_000];
const WIDE_HEADER_FORMS: typeof SCALING_FORMS = [
  { form: "table header of bars up to the size limit", make: (blanks, end) => `${"|".repeat(blanks.length)}${end}\n|---|---|` },
  {
    form: "table header of bars and blanks up to the size limit",
    make: (blanks, end) => `${"| ".repeat(blanks.length / 2)}${end}\n|---|---|`,
  },
];

let worstGrowth = 0;
function scaling(forms: typeof SCALING_FORMS, lengths: readonly number[]): void {
  for (const { form, make } of forms) {
    for (const separator of ["", "\u2028"]) {
      const perChar = perCharacter(lengths.map((length) => make(blanksOf(length), `${separator}${SCALING_BLOCKER}`)));
      const growth = perChar[perChar.length - 1]! / perChar[0]!;
      worstGrowth = Math.max(worstGrowth, growth);
      console.log(
        `${form}${separator ? " + line separator" : ""}: ${perChar.map((ns) => `${ns.toFixed(1)} ns/char`).join(", ")} ` +
          `at ${lengths.join(", ")} characters; longest/shortest ${growth.toFixed(2)} (target at most 2)`,
      );
    }
  }
}
scaling(SCALING_FORMS, SCALING_LENGTHS);
scaling(WIDE_HEADER_FORMS, WIDE_HEADER_LENGTHS);
console.log(`scaling: worst growth of time per character ${worstGrowth.toFixed(2)} (target at most 2)`);
