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
