// Writing documents as Markdown.
import { CONVERTED_TAG_START } from "./canonical_inline";
import { escapeInline, outsideCode } from "./inline";
import { inlineMath } from "./latex";
import { interfaceLanguage, type Language } from "./language";
import { listEntries, listNumbers, TavikDocumentSchema, type CellAlign, type DocumentBlock, type TavikDocument } from "./model";
import { sourceReferenceEntry, sourceReferenceMarks, sourceReferenceText } from "./citations";

const TAG_AT_START = new RegExp(`^${CONVERTED_TAG_START.source}(.)`, "i");

// Bars are escaped by splitting at them: a piece of a cell of bars has a bar every few characters, and a regular
// expression replacement costs about twice as much there.
function escapeCell(text: string): string {
  const backslashes = text.includes("\\") ? text.replace(/\\/g, "\\\\") : text;
  const bars = backslashes.split("|").join("\\|");
  return bars.includes("\n") ? bars.replace(/\n/g, "<br>") : bars;
}

// How much of a cell is escaped at once. A table read from a line of a million bars has a last cell of three million
// characters with a million bars to escape: one replacement over all of it spends seconds in the garbage collector
// while its record of the matches grows; piece by piece it takes a fraction of that.
const CELL_PIECE = 1 << 12;

/** Adds the escaped pieces of a cell to `parts`. Each escape replaces one character, so the pieces can be cut anywhere. */
function pushCell(parts: string[], text: string): void {
  for (let start = 0; start < text.length; start += CELL_PIECE) parts.push(escapeCell(text.slice(start, start + CELL_PIECE)));
}

/** Adds a table line to `parts`: its cells between bars, each written by `write`. */
function pushTableLine(parts: string[], cells: readonly string[], write: (parts: string[], cell: string) => void): void {
  parts.push("| ");
  cells.forEach((cell, index) => {
    if (index > 0) parts.push(" | ");
    write(parts, cell);
  });
  parts.push(" |");
}

function delimiter(align: CellAlign | undefined): string {
  switch (align) {
    case "left":
      return ":---";
    case "center":
      return ":---:";
    case "right":
      return "---:";
    default:
      return "---";
  }
}

// Block texts are written as they stand, except where the reader would take a piece for one of the foreign forms
// it converts: a character reference, an HTML tag it knows, "_" or "__" emphasis, "==" highlight, "~~" strike-through or
// "$…$" math. Those are written so that they read back as the same characters: "&amp;", "&lt;", "\_", "=\=",
// "~\~" and "\$". A carriage return (from "&#13;") is written as a reference: the reader takes one in the text as a
// line break. "](#" is written "](\#": the reader turns "[label](#anchor)" into its label, and the escape is
// removed only after that step (escaping the parenthesis instead would open a formula "\(…\)" with a later "\)").
// Code spans, link targets and web addresses stay as they are.
function protectInline(text: string): string {
  let first = true;
  return outsideCode(text, (stretch) => {
    const afterProtected = !first;
    first = false;
    const protectedText = stretch
      .replace(/&(?=(?:[A-Za-z][A-Za-z0-9]{1,7}|#[xX][0-9A-Fa-f]{1,6}|#[0-9]{1,7});)/g, "&amp;")
      // Right after a web address "&lt;" would be read as part of the address: after a protected piece the
      // character following the "<" is written as a reference instead, which keeps the tag from being read too.
      .replace(TAG_AT_START, (lt: string, next: string) => (afterProtected ? `<&#${next.codePointAt(0)};` : lt))
      .replace(CONVERTED_TAG_START, "&lt;")
      .replace(/(?<![\p{L}\p{N}])_|_(?![\p{L}\p{N}])/gu, "\\_")
      .replace(/(?<==)=/g, "\\=")
      .replace(/(?<=~)~/g, "\\~")
      .replace(/\r/g, "&#13;")
      .replace(/\]\(#/g, "](\\#");
    return inlineMath(protectedText) === protectedText ? protectedText : protectedText.replace(/(?<!\\)\$/g, "\\$");
  });
}

// A paragraph or quote line that would be read as another block ("# x", "1. x", "> x", "***", "```") has its
// first character written as a character reference, which the reader turns back into the character.
// Wider than the reader's forms on purpose: a reference where none was needed reads back the same.
// Footnote definitions ("[^1]: …"), display formulas ("$$…$$", "\[…\]") and lines of only "|", ":", "-" and
// blanks (a table's delimiter row under a line holding a "|") count among them.
const BLOCK_START =
  /^[ \t]*(?:#{1,6}(?:[ \t]|$)|>|[-+*](?:[ \t]|$)|\d{1,9}[.)](?:[ \t]|$)|([-*_])(?:[ \t]*\1){2,}[ \t]*$|`{3}|~{3}|=+[ \t]*$|<!--[ \t]*page-?break|\\(?:newpage|pagebreak|clearpage)|\f|\[\^[^\]\s]+\]:|\$\$|\\\[|[-|:][-|: \t]*$)/i;

/** The text with the character at `at` written as a numeric character reference. */
function referenceAt(text: string, at: number): string {
  const code = text.codePointAt(at)!;
  return `${text.slice(0, at)}&#${code};${text.slice(at + String.fromCodePoint(code).length)}`;
}

// A fence's first two backticks are both written as references: code spans pair backticks from the left, and
// one reference alone would pair the rest of the line differently.
function paragraphLine(line: string): string {
  if (!BLOCK_START.test(line)) return line;
  const at = line.search(/[^ \t]/);
  if (line.startsWith("```", at)) return `${line.slice(0, at)}&#96;&#96;${line.slice(at + 2)}`;
  return referenceAt(line, at);
}

// Hashes at the end of a heading after a blank would be read as its closing sequence: the last one is written
// as a reference.
function headingText(text: string): string {
  const written = protectInline(text);
  return /[ \t]#+$/.test(written) ? referenceAt(written, written.length - 1) : written;
}

// An entry is one line: its line breaks are written as "<br>", as in table cells. After a "-" marker, an entry
// of dashes and blanks would be read as a rule and one starting "[ ] " or "[x] " as a task: its first character
// is written as a reference.
function entryText(text: string, bullet: boolean): string {
  const written = protectInline(text).replace(/\n/g, "<br>");
  return bullet && /^(?:[-\s]+$|\[[ xX]\][ \t])/.test(written) ? referenceAt(written, 0) : written;
}

// A blank line inside a paragraph would end it: the line break after one is written as "<br>". Blank lines at
// the end are left as they are (they show nothing, and the reader drops them). A first line that starts with a
// blank has that blank written as a reference: after a list, an indented line is read as the last entry's.
function paragraphText(text: string): string {
  const lines = text.split("\n");
  let last = lines.length - 1;
  while (last > 0 && lines[last]!.trim().length === 0) last -= 1;
  let out = /^[ \t]/.test(lines[0]!) ? referenceAt(lines[0]!, 0) : paragraphLine(lines[0]!);
  for (let i = 1; i < lines.length; i += 1) {
    out += (i <= last && lines[i - 1]!.trim().length === 0 ? "<br>" : "\n") + paragraphLine(lines[i]!);
  }
  return out;
}

/** The longest run of backticks in a text. */
function longestRun(text: string): number {
  let longest = 0;
  for (const match of text.matchAll(/`+/g)) longest = Math.max(longest, match[0].length);
  return longest;
}

export function blockToMarkdown(block: DocumentBlock): string {
  switch (block.type) {
    case "heading":
      return `${"#".repeat(block.level)} ${headingText(block.text)}`;
    case "paragraph":
      return paragraphText(protectInline(block.text));
    case "list": {
      const numbers = listNumbers(block);
      return listEntries(block)
        .map((entry, index) => {
          const marker =
            entry.marker === "number"
              ? `${numbers[index]}.`
              : entry.marker === "todo"
                ? "- [ ]"
                : entry.marker === "done"
                  ? "- [x]"
                  : "-";
          return `${"    ".repeat(entry.level)}${marker} ${entryText(entry.text, entry.marker === "bullet")}`;
        })
        .join("\n");
    }
    case "code": {
      const fence = "`".repeat(Math.max(3, longestRun(block.text) + 1));
      return `${fence}${block.language}\n${block.text}\n${fence}`;
    }
    case "quote":
      return protectInline(block.text)
        .split("\n")
        .map((line) => (line.length === 0 ? ">" : `> ${paragraphLine(line)}`))
        .join("\n");
    case "rule":
      return "---";
    case "pageBreak":
      return "<!-- pagebreak -->";
    case "table": {
      // The lines are gathered as parts and joined once: the table made of a line of a million bars is written as
      // Markdown when it is fitted to the limits, and each text of millions of characters built on the way costs
      // the garbage collector more than the escaping itself.
      const parts: string[] = [];
      pushTableLine(parts, block.headers, pushCell);
      parts.push("\n");
      pushTableLine(parts, block.headers.map((_, column) => delimiter(block.align?.[column])), (out, cell) => out.push(cell));
      for (const row of block.rows) {
        parts.push("\n");
        pushTableLine(parts, row, pushCell);
      }
      return parts.join("");
    }
  }
}

export function sourcesHeading(language: Language = interfaceLanguage()): string {
  return language === "de" ? "Quellen" : "Sources";
}

export interface MarkdownOptions {
  includeTitle?: boolean;
  includeSources?: boolean;
  /** The language of the sources section; the interface language when absent. */
  language?: Language;
}

export function documentToMarkdown(document: TavikDocument, options: MarkdownOptions = {}): string {
  const checked = TavikDocumentSchema.parse(document);
  const parts: string[] = [];
  if (options.includeTitle === true) parts.push(`# ${escapeInline(checked.title)}`);
  for (const block of checked.blocks) parts.push(blockToMarkdown(block));
  if (options.includeSources !== false && checked.sourceRefs.length > 0) {
    const language = options.language ?? interfaceLanguage();
    parts.push(`## ${sourcesHeading(language)}\n\n${sourcesSectionEntries(checked, language).join("\n\n")}`);
  }
  return parts.filter((part) => part.length > 0).join("\n\n");
}

/**
 * The entries of a document's sources section as inline text, one per source reference. Each entry is named by
 * the mark that cites it, so the body's "[S3]" leads to the entry "[S3] …" (a mark is plain text in the inline
 * subset and is read back as a citation); an entry no mark names is numbered by its place.
 */
export function sourcesSectionEntries(document: TavikDocument, language: Language = interfaceLanguage()): string[] {
  const marks = sourceReferenceMarks(document);
  return document.sourceRefs.map((reference, index) => {
    const mark = marks[index];
    if (mark === undefined) return escapeInline(sourceReferenceText(reference, index, language));
    return `[${mark}] ${escapeInline(sourceReferenceEntry(reference, language))}`;
  });
}
