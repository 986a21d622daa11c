// The design vocabulary the producers recognise in prepared blocks: subtitle, lead, display formulas,
// glossaries, flashcards, callouts, summary rows, numeric columns and decimal alignment.
import { CITATION_GROUP, citationGroups } from "../documents/citation_marks";
import { plainInline } from "../documents/inline";
import type { DocumentBlock, ListBlock, TableBlock } from "../documents/model";
import { listEntries } from "../documents/model";
import type { CalloutToneName } from "./palette";

const FIGURE_SPACE = "\u2007";
const PUNCTUATION_SPACE = "\u2008";

/** The first block is a paragraph wholly in single asterisks. */
export function isSubtitle(blocks: readonly DocumentBlock[], index: number): boolean {
  const block = blocks[index];
  if (index !== 0 || block?.type !== "paragraph") return false;
  const text = block.text.trim();
  return text.length >= 3 && text[0] === "*" && text[1] !== "*" && text.endsWith("*") && text[text.length - 2] !== "*";
}

/** A paragraph of 40–360 characters ending a sentence, with only code blocks (charts) before it. */
export function isLead(blocks: readonly DocumentBlock[], index: number): boolean {
  const block = blocks[index];
  if (block?.type !== "paragraph") return false;
  if (!blocks.slice(0, index).every((before) => before.type === "code")) return false;
  if (block.text.trimStart().startsWith("*") && !block.text.trimStart().startsWith("**")) return false;
  const plain = plainInline(block.text).trim();
  return plain.length >= 40 && plain.length <= 360 && /[.!?)\]”“"]$/.test(plain);
}

export interface Formula {
  formula: string;
  /** The citation markers after the formula, as written ("[S1]"). */
  cites: string[];
}

const FORMULA_PARAGRAPH = new RegExp("^\\s*`([^`\\n]{3,200})`" + String.raw`((?:\s*${CITATION_GROUP})*)\s*\.?\s*$`);
const CITES = new RegExp(String.raw`((?:\s*${CITATION_GROUP})*)\s*\.?\s*$`);

function markers(text: string): string[] {
  return [...text.matchAll(citationGroups())].map((match) => match[0]);
}

/** A paragraph that is one code span holding a formula, optionally followed by citation markers and ".". */
export function displayFormula(text: string): Formula | undefined {
  const match = FORMULA_PARAGRAPH.exec(text);
  if (!match || !/[=→⇒↔≈<>+−×÷^²³√∑∫]/.test(match[1]!)) return undefined;
  return { formula: match[1]!, cites: markers(match[2]!) };
}

/** A short quote that reads as a formula rather than a sentence. */
export function quoteFormula(text: string): Formula | undefined {
  const trimmed = text.trim();
  const tail = CITES.exec(trimmed)!;
  const formula = trimmed.slice(0, tail.index).trim();
  if (formula.length < 3 || formula.length > 160 || /[`*]/.test(formula)) return undefined;
  if (/[.!?:;] /.test(formula)) return undefined;
  if ((formula.match(/\p{L}{4,}/gu) ?? []).length >= 4) return undefined;
  if (!/[=→⇒↔≈]/.test(formula)) return undefined;
  return { formula, cites: markers(tail[1]!) };
}

export interface GlossaryEntry {
  term: string;
  text: string;
}

const GLOSSARY_ITEM = [
  /^\*\*([^*\n]{1,60}?):\*\*\s+(\S[^]*)$/,
  /^\*\*([^*\n]{1,60})\*\*\s*[:–—-]\s+(\S[^]*)$/,
];

function glossaryItem(item: string): GlossaryEntry | undefined {
  const text = item.trim();
  for (const pattern of GLOSSARY_ITEM) {
    const match = pattern.exec(text);
    if (match && match[1]!.trim().length > 0) return { term: match[1]!.trim(), text: match[2]!.trim() };
  }
  return undefined;
}

/** A bullet list of "**Term:** text" items, or undefined when the list is not a glossary. */
export function glossaryEntries(list: ListBlock): GlossaryEntry[] | undefined {
  if (list.ordered || list.items.length < 2) return undefined;
  const entries = listEntries(list);
  if (entries.some((entry) => entry.level !== 0 || entry.marker !== "bullet")) return undefined;
  const read = entries.map((entry) => glossaryItem(entry.text));
  const hits = read.filter((entry) => entry !== undefined).length;
  if (hits < 0.75 * entries.length) return undefined;
  return read.map((entry, index) => entry ?? { term: "", text: entries[index]!.text });
}

export interface FlashcardColumns {
  front: number;
  back: number;
  /** The column of card numbers, when the table has one. */
  index?: number;
}

const NUMBER_HEADERS = new Set(["#", "nr", "nr.", "no", "no.", "number", "nummer", "card #", "karte #", ""]);
const FRONT_HEADERS = new Set(
  "front question frage vorderseite begriff term q prompt karte card stichwort keyword aufgabe task".split(" "),
);
const BACK_HEADERS = new Set(
  "back answer antwort rückseite ruckseite definition erklärung erklarung bedeutung meaning a lösung losung solution".split(" "),
);

function headerKey(text: string): string {
  return plainInline(text).trim().toLowerCase();
}

function isNumberColumn(table: TableBlock, column: number): boolean {
  if (!NUMBER_HEADERS.has(headerKey(table.headers[column] ?? ""))) return false;
  return table.rows.every((row) => /^\d{0,4}$/.test(plainInline(row[column] ?? "").replace(/\s+/g, "")));
}

/** A table of question and answer cards, optionally with a column of card numbers. */
export function flashcardColumns(table: TableBlock): FlashcardColumns | undefined {
  const width = table.headers.length;
  if (table.rows.length < 2 || width < 2 || width > 3) return undefined;
  const candidates: (number | undefined)[] = width === 2 ? [undefined] : [0, 1, 2];
  for (const index of candidates) {
    if (index !== undefined && !isNumberColumn(table, index)) continue;
    const content = [0, 1, 2].filter((column) => column < width && column !== index);
    const [front, back] = content as [number, number];
    if (FRONT_HEADERS.has(headerKey(table.headers[front]!)) && BACK_HEADERS.has(headerKey(table.headers[back]!))) {
      return index === undefined ? { front, back } : { front, back, index };
    }
  }
  return undefined;
}

/** The number shown on a card: the number column's text when it holds a digit, else its position (1-based). */
export function flashcardNumber(row: readonly string[], columns: FlashcardColumns, position: number): string {
  const text = columns.index === undefined ? "" : plainInline(row[columns.index] ?? "").trim();
  return /\d/.test(text) ? text : String(position);
}

export interface Callout {
  tone: CalloutToneName;
  label?: string;
  body: string;
}

const TONE_LABELS: readonly [CalloutToneName, readonly string[]][] = [
  [
    "tip",
    [
      "tip", "tipp", "exam tip", "prüfungstipp", "pro tip", "hint", "trick", "merke", "remember", "key idea", "kernidee",
      "merksatz", "eselsbrücke", "mnemonic", "takeaway", "fazit", "summary", "zusammenfassung",
    ],
  ],
  ["note", ["note", "hinweis", "info", "definition", "example", "beispiel", "formula", "formel", "context", "kontext"]],
  [
    "important",
    ["important", "wichtig", "key point", "kernaussage", "result", "ergebnis", "conclusion", "schlussfolgerung"],
  ],
  [
    "warning",
    ["warning", "achtung", "watch out", "aufpassen", "common mistake", "typischer fehler", "häufiger fehler", "pitfall"],
  ],
  ["caution", ["caution", "vorsicht", "danger", "gefahr"]],
];

const CALLOUT_HEAD = [/^\*\*([^*\n]{1,40}?):\*\*[ \t]*\n?/, /^\*\*([^*\n]{1,40})\*\*:[ \t]*\n?/];

/** A quote that opens with a bold label becomes a callout of that label's tone; any other quote is plain. */
export function parseCallout(text: string): Callout {
  for (const head of CALLOUT_HEAD) {
    const match = head.exec(text);
    if (!match || match[1]!.trim().length === 0) continue;
    const label = match[1]!.trim();
    const key = label.toLowerCase();
    const tone = TONE_LABELS.find(([, labels]) => labels.includes(key))?.[0] ?? "note";
    return { tone, label, body: text.slice(match[0].length) };
  }
  return { tone: "quote", body: text };
}

/** The first cell of a row of totals, sums or averages. */
export function isSummaryRow(firstCell: string): boolean {
  return /^(?:gesamt|insgesamt|summe|total|sum|mittelwert|durchschnitt|schnitt|average|mean|median|ø|∑|σ)(?:$|[ :.,(])/iu.test(
    plainInline(firstCell).trimStart(),
  );
}

export type NumericVariant = "pdf" | "docx";

const NUMBER_HEAD = "^[-+−±]? ?(?=[\\d.,'’ ]*\\d)[\\d.,'’ ]+";
const NUMERIC_CELL: Record<NumericVariant, RegExp> = {
  pdf: new RegExp(`${NUMBER_HEAD} ?(?:%|‰|€|\\$|£|°C|°|h|min|ms|s|kg|mg|g|t|km|mm|cm|m|ml|l|x|×)?$`, "iu"),
  docx: new RegExp(`${NUMBER_HEAD} ?\\S{0,4}$`, "u"),
};

/**
 * Per column, whether at least 60 % of its non-empty body cells look like numbers. The "pdf" variant knows a
 * fixed list of units; the "docx" variant (also the preview's) takes any short unit.
 */
export function numericColumns(table: TableBlock, variant: NumericVariant = "docx"): boolean[] {
  return table.headers.map((_, column) => {
    const cells = table.rows.map((row) => plainInline(row[column] ?? "").trim()).filter((cell) => cell.length > 0);
    if (cells.length === 0) return false;
    const numbers = cells.filter((cell) => NUMERIC_CELL[variant].test(cell)).length;
    return numbers >= 0.6 * cells.length;
  });
}

const ALIGNABLE = /^(\**)([-+−±]?)(\d{1,3}(?:[ ,.'’\u00A0\u202F]\d{3})*(?:[.,]\d+)?)(\**)((?:[ \u00A0]?[%‰])?)$/;
const PLACEHOLDERS = new Set(["", "–", "—", "-", "n/a", "k. a.", "k.a."]);

interface AlignableNumber {
  stars: string;
  sign: string;
  digits: string;
  suffix: string;
}

function readAlignable(cell: string): AlignableNumber | undefined {
  const match = ALIGNABLE.exec(cell.trim());
  if (!match || match[1] !== match[4]) return undefined;
  return { stars: match[1]!, sign: match[2]!, digits: match[3]!, suffix: match[5]! };
}

// The separator and length of a number's trailing group, when it is preceded by a separator.
function trailingGroup(digits: string): { separator: string; length: number; repeated: boolean } | undefined {
  const match = /([.,])(\d+)$/.exec(digits);
  if (!match) return undefined;
  const separator = match[1]!;
  return { separator, length: match[2]!.length, repeated: digits.slice(0, match.index).includes(separator) };
}

function alignColumn(cells: readonly string[]): string[] | undefined {
  const numbers = cells.map(readAlignable);
  if (numbers.filter((number) => number !== undefined).length < 2) return undefined;
  if (cells.some((cell, row) => numbers[row] === undefined && !PLACEHOLDERS.has(cell.trim().toLowerCase()))) return undefined;
  const separators = new Set<string>();
  for (const number of numbers) {
    const group = number && trailingGroup(number.digits);
    if (group && group.length !== 3) separators.add(group.separator);
  }
  if (separators.size > 1) return undefined;
  const decimal = [...separators][0];
  if (decimal === undefined) return undefined;
  const places = numbers.map((number) => {
    if (!number) return undefined;
    const group = trailingGroup(number.digits);
    return group && group.separator === decimal && !group.repeated ? group.length : 0;
  });
  const most = Math.max(...places.map((place) => place ?? 0));
  return cells.map((cell, row) => {
    const number = numbers[row];
    const place = places[row];
    if (!number || place === undefined) return cell;
    const padding = (place === 0 ? PUNCTUATION_SPACE : "") + FIGURE_SPACE.repeat(most - place);
    return `${number.stars}${number.sign}${number.digits}${padding}${number.stars}${number.suffix}`;
  });
}

/** The table's body rows with the numbers of each column padded to a common decimal position. */
export function alignDecimals(table: TableBlock): string[][] {
  const rows = table.rows.map((row) => [...row]);
  table.headers.forEach((_, column) => {
    const aligned = alignColumn(table.rows.map((row) => row[column] ?? ""));
    if (aligned) aligned.forEach((cell, row) => (rows[row]![column] = cell));
  });
  return rows;
}
