// Preparing one million characters of ordinary model output next to adversarial text of the same size
// (quotation marks, arrows, digit-dash runs, units, "**" lines, open code spans), and each next to
// `pandoc -f markdown -t markdown` on the same Markdown text. Rounds alternate between the inputs; the best
// time of each is compared.
//   targets: adversarial ÷ ordinary at most 3; prepareBlocks ÷ pandoc at most 1.
//
// Run from ui/: npx vite-node bench/prepare.bench.ts
import { spawnSync } from "node:child_process";

import { prepareBlocks } from "../src/design/prepare";
import { setInterfaceLanguageSource } from "../src/documents/language";
import { parseMarkdown } from "../src/documents/markdown_in";
import type { TavikDocument } from "../src/documents/model";

const SIZE = 1_000_000;
const ROUNDS = 5;
const PEER_ROUNDS = 3;

setInterfaceLanguageSource(() => "de");

function fill(unit: string, size = SIZE): string {
  return unit.repeat(Math.ceil(size / unit.length)).slice(0, size);
}

// What a model writes: an opener, headings, prose with citations and numbers, lists, tables, quotes, a chart.
const ordinary = fill(
  [
    "Gerne! Hier ist deine Zusammenfassung:",
    "",
    "## Die Zelle und ihre Bestandteile",
    "",
    "Die Zelle ist die kleinste Einheit des Lebens. Sie besteht aus dem Zellkern, dem Zytoplasma und der",
    "Zellmembran [S1]. Bakterien sind etwa 2 µm groß, menschliche Zellen dagegen 10-30 µm - also deutlich größer.",
    "",
    "**Wichtige Begriffe:**",
    "",
    "- **Zellkern:** enthält die Erbinformation (DNA)",
    "- **Mitochondrien:** liefern Energie -> ATP",
    "- **Ribosomen:** bauen Proteine auf, z. B. Enzyme",
    "",
    "| Organell | Größe | Anteil |",
    "|:---|---:|---:|",
    "| Zellkern | 6 µm | 10 % |",
    "| Mitochondrium | 1,5 µm | 22,5 % |",
    "",
    "> **Merke:** Ohne Mitochondrien keine Zellatmung.",
    "",
    "```chart",
    '{"type":"bar","labels":["A","B"],"values":[1,2]}',
    "```",
    "",
    "Ich hoffe, das hilft dir beim Lernen!",
    "",
    "",
  ].join("\n"),
);

// Paragraphs of 10,000 characters made of the patterns the text cleanup looks at, each pattern a tenth of the
// whole. They are made as blocks directly: the point is the preparation, not the Markdown reader.
const adversarialParts = [
  '"a" ',
  "'b' ",
  "-> <- => ",
  "1-2-3-4-",
  "12 kg 5 € 7 % ",
  "**\n",
  "`open ",
  "S. 1 z. B. ",
  "x - y = ",
  "✅➡️🎉 ",
];
const PARAGRAPH = 10_000;
const adversarialParagraphs = adversarialParts.flatMap((unit) =>
  Array.from({ length: SIZE / adversarialParts.length / PARAGRAPH }, () => fill(unit, PARAGRAPH).trim()),
);
const adversarial = adversarialParagraphs.join("\n\n");

// The reader takes at most a million characters of block JSON at once, so the text is read in parts.
function blocksOf(markdown: string): TavikDocument["blocks"] {
  const blocks: TavikDocument["blocks"] = [];
  const part = 100_000;
  for (let start = 0; start < markdown.length; start += part) blocks.push(...parseMarkdown(markdown.slice(start, start + part)));
  return blocks;
}

function documentOf(markdown: string): TavikDocument {
  return {
    id: "00000000-0000-4000-8000-000000000000",
    title: "Zellbiologie",
    blocks: blocksOf(markdown),
    sourceRefs: [{ contextId: "00000000-0000-4000-8000-000000000001", hash: "h", label: "Skript Zellbiologie.pdf", quote: "Zitat." }],
    createdAt: "2026-01-01T00:00:00Z",
    updatedAt: "2026-01-01T00:00:00Z",
  };
}

function time(run: () => void): number {
  const start = performance.now();
  run();
  return performance.now() - start;
}

// pandoc's reader slows down badly on some adversarial text (runs of "<-" for one); it is stopped after
// PEER_LIMIT_MS, and the comparison then says so.
const PEER_LIMIT_MS = 120_000;

function pandoc(text: string): number {
  let best = Infinity;
  for (let round = 0; round < PEER_ROUNDS; round += 1) {
    const start = performance.now();
    const result = spawnSync("pandoc", ["-f", "markdown", "-t", "markdown"], {
      input: text,
      maxBuffer: 256 * 1024 * 1024,
      timeout: PEER_LIMIT_MS,
    });
    const elapsed = performance.now() - start;
    if (result.signal !== null && elapsed >= PEER_LIMIT_MS) return Infinity;
    if (result.status !== 0) throw new Error(`pandoc failed (${result.error?.message ?? result.signal ?? result.status}): ${result.stderr?.toString()}`);
    best = Math.min(best, elapsed);
  }
  return best;
}

const documents = {
  ordinary: documentOf(ordinary),
  adversarial: { ...documentOf(""), blocks: adversarialParagraphs.map((text) => ({ type: "paragraph" as const, text })) },
};
console.log(
  `inputs: ordinary ${ordinary.length} characters in ${documents.ordinary.blocks.length} blocks, ` +
    `adversarial ${adversarial.length} characters in ${documents.adversarial.blocks.length} blocks`,
);
let bestOrdinary = Infinity;
let bestAdversarial = Infinity;
for (let round = 0; round < ROUNDS; round += 1) {
  bestOrdinary = Math.min(bestOrdinary, time(() => prepareBlocks(documents.ordinary)));
  bestAdversarial = Math.min(bestAdversarial, time(() => prepareBlocks(documents.adversarial)));
}
const peerOrdinary = pandoc(ordinary);
const peerAdversarial = pandoc(adversarial);

const ms = (value: number) => (Number.isFinite(value) ? `${value.toFixed(1)} ms` : `stopped after ${PEER_LIMIT_MS} ms`);
const ratio = (ours: number, peer: number) =>
  Number.isFinite(peer) ? `${(ours / peer).toFixed(2)}x` : `below ${(ours / PEER_LIMIT_MS).toFixed(2)}x`;
console.log(`prepareBlocks, ordinary:    ${ms(bestOrdinary)}   pandoc -f markdown -t markdown: ${ms(peerOrdinary)}   ratio ${ratio(bestOrdinary, peerOrdinary)} (target at most 1x)`);
console.log(`prepareBlocks, adversarial: ${ms(bestAdversarial)}   pandoc -f markdown -t markdown: ${ms(peerAdversarial)}   ratio ${ratio(bestAdversarial, peerAdversarial)} (target at most 1x)`);
console.log(`adversarial ÷ ordinary: ${(bestAdversarial / bestOrdinary).toFixed(2)} (target at most 3)`);
