// Preparation of a document's blocks before they are typeset, converted or previewed: model chatter, a
// repeated title, a written table of contents or source list and empty elements go; texts get their
// typography; bold label lines become small headings.
import { parseChartSpec } from "../charts/spec";
import { CITATION_GROUP, citationGroups, keepKnownCitations } from "../documents/citation_marks";
import { knownCitationMarks } from "../documents/citations";
import { plainInline } from "../documents/inline";
import type { Language } from "../documents/language";
import { documentLocale } from "../documents/locale";
import type { DocumentBlock, TavikDocument } from "../documents/model";
import { applyNonBreakingSpaces, applyTypography, avoidWidow, cleanHeading, cleanSymbols } from "./typography";

const OPENER =
  /^(?:sure|certainly|of course|absolutely|great|okay|ok|alright|got it|perfect|no problem|gerne|klar|natürlich|selbstverständlich|alles klar|super|perfekt|kein problem)\b\s*[!,.]/i;
// The model's typographic apostrophe counts like the straight one.
const LEAD_IN =
  /^(?:here(?:['’]s| is| are)|below (?:is|are|you)|hier (?:ist|sind|kommt|kommen|findest du|siehst du)|unten (?:findest|siehst) du)\b[^\n]*:\s*$/i;
const SIGN_OFF =
  /(?:let me know|hope (?:this|that|it) helps|feel free to|happy to help|good luck|best of luck|happy (?:studying|learning)|do you want me to|would you like me to|shall i |i can also|viel erfolg|viel glück|ich hoffe,? (?:das|dies|es|dieser|diese|der|die|mein[e]?) .{0,40}(?:hilft|nützt|weiterhilft|gefällt)|hoffe,? (?:das|es|dies) hilft|lass (?:mich|es mich) wissen|melde dich|frag(?:e)? (?:mich )?gerne|bei (?:weiteren )?fragen|wenn du (?:noch )?(?:fragen|weitere|hilfe|etwas|mehr)|viel spaß|soll ich (?:dir )?(?:noch|auch|das)|möchtest du,? dass ich|ich kann dir (?:auch|gerne|noch))/i;
const CREDIT =
  /^(?:(?:created|generated|made|written|erstellt|generiert|geschrieben)\b.{0,40}\b(?:with|by|mit|von|durch)\b.{0,40}\b(?:tavik|ai|ki|chatgpt|claude|gpt|glm|gemini|llama|assistant|assistent|künstliche[rn]? intelligenz)|(?:ai|ki)[- ](?:generated|generiert|erstellt))\b/i;

const TOC_HEADINGS = new Set([
  "table of contents", "contents", "toc", "inhaltsverzeichnis", "inhalt", "inhaltsübersicht", "gliederung",
]);
const SOURCE_HEADINGS = new Set([
  "quellen", "quellenangaben", "quellenverzeichnis", "literatur", "literaturverzeichnis", "referenzen", "belege",
  "sources", "references", "bibliography", "works cited", "citations",
]);
const LEAD_IN_OPENERS =
  /^(?:here|hier|below|unten|the following|folgende|im folgenden|nachfolgend|this table|diese tabelle)(?![\p{L}\d])/iu;

const EMOJI = /[\p{Extended_Pictographic}\p{Emoji_Modifier}\p{Regional_Indicator}\uFE0F\u200D\u20E3]/gu;
// Every mark with one blank before it: single marks, ranges and lists.
const CITATION_MARKER = citationGroups(true);
const CITATION_MARK = new RegExp(CITATION_GROUP);

/** True when a text holds nothing but blanks, punctuation, emphasis marks and emoji. */
export function isEmptyInSubstance(text: string): boolean {
  return (
    plainInline(text)
      .replace(/[*·|_~]/g, " ")
      .replace(EMOJI, "")
      .replace(/[\s.!,:;–—-]/g, "").length === 0
  );
}

function blockText(block: DocumentBlock): string | undefined {
  return block.type === "paragraph" || block.type === "quote" || block.type === "heading" ? block.text : undefined;
}

function isProse(block: DocumentBlock | undefined): block is DocumentBlock & { text: string } {
  return block?.type === "paragraph" || block?.type === "quote";
}

function isLeadingChatter(block: DocumentBlock): boolean {
  if (!isProse(block)) return false;
  if (isEmptyInSubstance(block.text)) return true;
  const plain = plainInline(block.text).trim();
  if (plain.length < 240 && OPENER.test(plain)) return true;
  return !plain.includes("\n") && LEAD_IN.test(plain);
}

function isTrailingChatter(block: DocumentBlock): boolean {
  const text = blockText(block);
  if (text === undefined) return false;
  if (isEmptyInSubstance(text)) return true;
  const plain = plainInline(text).trim();
  return (plain.length < 320 && SIGN_OFF.test(plain)) || CREDIT.test(plain);
}

/** Lower-case letters and digits only. */
function reduced(text: string): string {
  return text.toLowerCase().replace(/[^\p{L}\p{N}]/gu, "");
}

function words(text: string, minimum: number): Set<string> {
  const pattern = new RegExp(`[\\p{L}\\p{N}]{${minimum},}`, "gu");
  return new Set((text.toLowerCase().match(pattern) ?? []).map((word) => word));
}

function cleanedHeading(text: string): string {
  return plainInline(cleanHeading(text)).trim().toLowerCase();
}

function repeatsTitle(heading: DocumentBlock & { type: "heading" }, title: string): boolean {
  const plain = plainInline(heading.text);
  const a = reduced(plain);
  const b = reduced(title);
  if (a.length > 0 && b.length > 0) {
    if (a === b) return true;
    const [shorter, longer] = a.length <= b.length ? [a, b] : [b, a];
    if (longer.includes(shorter) && shorter.length >= 0.7 * longer.length) return true;
  }
  if (heading.level !== 1) return false;
  const titleWords = words(title, 3);
  if (titleWords.size < 2) return false;
  const headingWords = words(plain, 3);
  let shared = 0;
  for (const word of titleWords) if (headingWords.has(word)) shared += 1;
  return shared >= 0.6 * titleWords.size;
}

function removeLeadingChatter(blocks: DocumentBlock[]): DocumentBlock[] {
  let start = 0;
  while (start < 3 && start < blocks.length && isLeadingChatter(blocks[start]!)) start += 1;
  return blocks.slice(start);
}

function isFootnotes(heading: DocumentBlock | undefined, list: DocumentBlock | undefined): boolean {
  return (
    heading?.type === "heading" &&
    (heading.text === "Anmerkungen" || heading.text === "Notes") &&
    list?.type === "list"
  );
}

function removeTrailingChatter(input: DocumentBlock[]): DocumentBlock[] {
  let blocks = input;
  let footnotes: DocumentBlock[] = [];
  if (blocks.length >= 2 && isFootnotes(blocks[blocks.length - 2], blocks[blocks.length - 1])) {
    footnotes = blocks.slice(-2);
    blocks = blocks.slice(0, -2);
  }
  for (let round = 0; round < 4 && blocks.length > 1; round += 1) {
    let end = blocks.length;
    while (end > 0 && blocks[end - 1]!.type === "rule") end -= 1;
    if (end > 0 && isTrailingChatter(blocks[end - 1]!)) end -= 1;
    if (end === blocks.length) break;
    blocks = blocks.slice(0, end);
  }
  return [...blocks, ...footnotes];
}

function tocItem(item: string): string {
  return reduced(plainInline(item).trim().replace(/^\d+[.)]\s*/, ""));
}

// Contents headings looked at, at most: each look compares its items with every later heading.
const TOC_CANDIDATES = 3;

function removeTableOfContents(blocks: DocumentBlock[]): DocumentBlock[] {
  const headings: { index: number; text: string }[] = [];
  blocks.forEach((block, index) => {
    if (block.type === "heading") headings.push({ index, text: reduced(plainInline(block.text)) });
  });
  let looked = 0;
  for (let h = 0; h < headings.length && looked < TOC_CANDIDATES; h += 1) {
    const i = headings[h]!.index;
    const heading = blocks[i]!;
    const list = blocks[i + 1];
    if (heading.type !== "heading" || list?.type !== "list" || !TOC_HEADINGS.has(cleanedHeading(heading.text))) continue;
    looked += 1;
    const later = headings.slice(h + 1).map((entry) => entry.text).filter((text) => text.length > 0);
    const needed = 0.6 * list.items.length;
    let matching = 0;
    for (const item of list.items) {
      const text = tocItem(item);
      if (text.length > 0 && later.some((title) => title === text || title.includes(text) || text.includes(title))) {
        matching += 1;
        if (matching >= needed) break;
      }
    }
    if (list.items.length > 0 && matching >= needed) return [...blocks.slice(0, i), ...blocks.slice(i + 2)];
  }
  return blocks;
}

function sectionEntries(blocks: readonly DocumentBlock[]): string[] {
  const entries: string[] = [];
  for (const block of blocks) {
    if (block.type === "list") entries.push(...block.items);
    else if (block.type === "paragraph" || block.type === "quote") entries.push(block.text);
    else if (block.type === "table") entries.push(...block.rows.map((row) => row.join(" ")));
  }
  return entries;
}

function removeWrittenSources(blocks: DocumentBlock[], labels: readonly string[]): DocumentBlock[] {
  const start = blocks.findIndex((block) => block.type === "heading" && SOURCE_HEADINGS.has(cleanedHeading(block.text)));
  if (start < 0) return blocks;
  const level = (blocks[start] as { level: number }).level;
  let end = start + 1;
  while (end < blocks.length && !(blocks[end]!.type === "heading" && (blocks[end] as { level: number }).level <= level)) end += 1;
  const entries = sectionEntries(blocks.slice(start + 1, end));
  if (entries.length === 0) return blocks;
  // A label without any word of four or more letters or digits ("Q3.pdf") matches no entry by words.
  const labelWords = labels.map((label) => words(label, 4)).filter((set) => set.size > 0);
  const matches = (entry: string) => {
    if (/\[S\d/.test(entry)) return true;
    const entryWords = words(plainInline(entry), 4);
    return labelWords.some((label) => {
      let shared = 0;
      for (const word of label) if (entryWords.has(word)) shared += 1;
      return shared >= Math.min(2, label.size);
    });
  };
  return entries.every(matches) ? [...blocks.slice(0, start), ...blocks.slice(end)] : blocks;
}

function isBoldLabelLine(text: string): boolean {
  const trimmed = text.trim();
  return /^\*\*(?!\*)([^\n]{2,80}?)(?<!\*)\*\*:?$/.test(trimmed) || /^\*\*(?!\*)[^\n]{1,79}:\*\*$/.test(trimmed);
}

function isLeadInLine(text: string): boolean {
  const plain = plainInline(text).trim();
  if (!plain.endsWith(":") || CITATION_MARK.test(plain) || plain.includes("\n")) return false;
  if (plain.split(/\s+/).length > 7 || /[.!?]\s/.test(plain)) return false;
  return !LEAD_IN_OPENERS.test(plain);
}

interface TextRules {
  language: Language;
  /** The marks that name a source reference; undefined when every mark stays (the references cannot be told by
   * mark). */
  knownMarks: ReadonlySet<string> | undefined;
}

// A document without references loses its marks with one blank before each; one with references loses the marks
// that name none of them, as an answer does.
function withoutCitations(text: string, rules: TextRules): string {
  const known = rules.knownMarks;
  if (known === undefined) return text;
  if (known.size === 0) return text.replace(CITATION_MARKER, "");
  return keepKnownCitations(text, (name) => known.has(name));
}

function prose(text: string, rules: TextRules): string {
  const cleaned = applyTypography(cleanSymbols(withoutCitations(text, rules)), rules.language);
  return avoidWidow(applyNonBreakingSpaces(cleaned));
}

function heading(text: string, rules: TextRules): string {
  return applyTypography(cleanHeading(withoutCitations(text, rules)), rules.language);
}

function cell(text: string, rules: TextRules): string {
  return applyTypography(cleanSymbols(withoutCitations(text, rules)), rules.language);
}

function cleanTexts(blocks: DocumentBlock[], rules: TextRules): DocumentBlock[] {
  return blocks.map((block, index): DocumentBlock => {
    const next = blocks[index + 1];
    switch (block.type) {
      case "heading":
        return { ...block, text: heading(block.text, rules) };
      case "paragraph": {
        if (next !== undefined && next.type !== "heading") {
          const label = isBoldLabelLine(block.text);
          if (label || ((next.type === "list" || next.type === "table") && isLeadInLine(block.text))) {
            return { type: "heading", level: 4, text: heading(block.text, rules) };
          }
        }
        return { ...block, text: prose(block.text, rules) };
      }
      case "quote":
        return { ...block, text: prose(block.text, rules) };
      case "list":
        return { ...block, items: block.items.map((item) => prose(item, rules)) };
      case "table":
        return {
          ...block,
          headers: block.headers.map((text) => cell(text, rules)),
          rows: block.rows.map((row) => row.map((text) => cell(text, rules))),
        };
      default:
        return block;
    }
  });
}

function isContent(block: DocumentBlock): boolean {
  return block.type !== "heading" && block.type !== "rule" && block.type !== "pageBreak";
}

function removeHollowHeadings(blocks: DocumentBlock[]): DocumentBlock[] {
  if (!blocks.some(isContent)) return blocks;
  // From the end, so that a heading whose only sub-heading goes is judged by what remains.
  const kept: DocumentBlock[] = [];
  let next: DocumentBlock | undefined;
  for (let i = blocks.length - 1; i >= 0; i -= 1) {
    const block = blocks[i]!;
    if (block.type === "heading") {
      const hollow =
        plainInline(block.text).trim().length === 0 ||
        next === undefined ||
        (next.type === "heading" &&
          (next.level <= block.level || reduced(plainInline(next.text)) === reduced(plainInline(block.text))));
      if (hollow) continue;
    }
    kept.push(block);
    if (block.type !== "rule" && block.type !== "pageBreak") next = block;
  }
  return kept.reverse();
}

function removeStrayRules(blocks: DocumentBlock[]): DocumentBlock[] {
  // For every position, the next block that is not a rule.
  const following: (DocumentBlock | undefined)[] = new Array(blocks.length);
  let next: DocumentBlock | undefined;
  for (let i = blocks.length - 1; i >= 0; i -= 1) {
    following[i] = next;
    if (blocks[i]!.type !== "rule") next = blocks[i];
  }
  const kept: DocumentBlock[] = [];
  blocks.forEach((block, index) => {
    if (block.type === "rule") {
      const previous = kept[kept.length - 1];
      const after = following[index];
      if (
        previous === undefined ||
        previous.type === "rule" ||
        previous.type === "heading" ||
        after === undefined ||
        after.type === "pageBreak" ||
        (after.type === "heading" && after.level <= 3)
      ) {
        return;
      }
    }
    kept.push(block);
  });
  return kept;
}

/** The document's blocks prepared for typesetting, conversion or the result preview. */
export function prepareBlocks(document: TavikDocument): DocumentBlock[] {
  const language = documentLocale(document);
  let blocks = removeLeadingChatter([...document.blocks]);
  blocks = removeTrailingChatter(blocks);
  const first = blocks[0];
  if (first?.type === "heading" && first.level <= 2 && repeatsTitle(first, document.title)) blocks = blocks.slice(1);
  blocks = blocks.filter(
    (block) => !(block.type === "code" && block.language.trim().toLowerCase() === "chart" && parseChartSpec(block.text) === undefined),
  );
  blocks = blocks.filter((block) => !(isProse(block) && isEmptyInSubstance(block.text)));
  blocks = removeTableOfContents(blocks);
  if (document.sourceRefs.length > 0) {
    blocks = removeWrittenSources(
      blocks,
      document.sourceRefs.map((reference) => reference.label),
    );
  }
  blocks = cleanTexts(blocks, { language, knownMarks: knownCitationMarks(document) });
  blocks = removeHollowHeadings(blocks);
  return removeStrayRules(blocks);
}
