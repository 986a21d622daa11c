// Reading Markdown of many dialects into document blocks. Nothing is refused for its content:
// whatever is not recognised becomes paragraph text, and oversized content is split.
import { canonicalInline, fullWidthCitations } from "./canonical_inline";
import { fitBlocks } from "./fit";
import { escapeInline, outsideCode } from "./inline";
import { DocumentError, interfaceLanguage, type Language } from "./language";
import { inlineMath, latexToText } from "./latex";
import { textLocale } from "./locale";
import {
  DOCUMENT_LIMITS,
  DOCUMENT_MESSAGES,
  blocksJsonLength,
  canonicalList,
  type CellAlign,
  type DocumentBlock,
  type ListEntry,
  type ListMarker,
} from "./model";

export const MARKDOWN_MESSAGES = {
  tooLargeForEditor: {
    de: "Das Dokument ist für den lokalen Editor zu groß.",
    en: "The document is too large for the local editor.",
  },
};

const ADMONITION_TYPES: Readonly<Record<string, string>> = {
  note: "NOTE", info: "NOTE", abstract: "NOTE", summary: "NOTE", tldr: "NOTE", question: "NOTE", faq: "NOTE",
  example: "NOTE", quote: "NOTE", remember: "NOTE", merke: "NOTE", hinweis: "NOTE",
  tip: "TIP", hint: "TIP", success: "TIP", check: "TIP", done: "TIP", tipp: "TIP",
  important: "IMPORTANT", wichtig: "IMPORTANT",
  warning: "WARNING", attention: "WARNING", achtung: "WARNING",
  caution: "CAUTION", danger: "CAUTION", error: "CAUTION", failure: "CAUTION", fail: "CAUTION", bug: "CAUTION",
  vorsicht: "CAUTION",
};

const CALLOUT_LABELS: Readonly<Record<string, { de: string; en: string }>> = {
  note: { de: "Hinweis", en: "Note" },
  tip: { de: "Tipp", en: "Tip" },
  important: { de: "Wichtig", en: "Important" },
  warning: { de: "Achtung", en: "Warning" },
  caution: { de: "Vorsicht", en: "Caution" },
};

// The line forms are read in time proportional to the line: no pattern below has two quantifiers that can
// take the same characters one after the other, because a long run of blanks (or a line separator, which
// "." cannot take) would then make the engine try every way of sharing the run out. Trailing blanks are cut
// off before a pattern sees the line, and a rest of the line that "." would have to cover is checked for line
// terminators by hand. Headings and list entries take line and paragraph separators in their text, as
// paragraphs and setext headings do: an entry continued by a line holding one inside a code span could not be
// written back otherwise.
const LETTERS = "a-zA-ZÄÖÜäöü";
// On a line without trailing blanks.
const ADMONITION_BANG = new RegExp(`^(?:!!!|\\?\\?\\?\\+?)[ \\t]*([${LETTERS}]+)(?:[ \\t]+"([^"]*)")?$`);
const ADMONITION_COLONS_HEAD = new RegExp(`^:::[ \\t]*([${LETTERS}]+)`);
const FOOTNOTE_DEFINITION_HEAD = /^ {0,3}\[\^([^\]\s]{1,40})\]:/;
const FOOTNOTE_CONTINUATION = /^(?: {2,}|\t)\S/;
const FOOTNOTE_REFERENCE = /\[\^([^\]\s]{1,40})\](?!:)/g;
const BULLET_SYMBOL_HEAD = /^([ \t]*)[•◦▪▸►‣⁃∙·]/;
const DASH_BULLET_HEAD = /^([ \t]*)[–—]/;
const WHITE_SPACE_RUN = /\s*/y;
// What "." does not take besides the line feed the lines were split at.
const LINE_TERMINATOR = /[\r\u2028\u2029]/;
const SHALLOW_HEADING = /^ {0,3}#{1,3}[ \t]+\S/;

const LIST_ITEM_HEAD = /^([ \t]*)([-+*]|\d{1,9}[.)])(?=[ \t])/;
const RULE = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
const PAGE_BREAK = /^[ \t]*(?:\f+|<!--[ \t]*page-?break[ \t]*-->|\\(?:newpage|pagebreak|clearpage))[ \t]*$/i;
const QUOTE_LINE = /^ {0,3}>/;
const QUOTE_MARKERS = /^(?: {0,3}>[ \t]?)+/;
// On a line without trailing blanks.
const FENCE = /^[ \t]*(`{3,}|~{3,})[ \t]*([A-Za-z0-9_+-]*)$/;
const ATX_HEADING_HEAD = /^ {0,3}(#{1,6})(?=[ \t])/;
const SETEXT_UNDERLINE = /^ {0,3}=+[ \t]*$/;
const BREAK_TAG = /<br[ \t]*\/?>/gi;
const TASK_PREFIX = /^\[([ xX])\][ \t]+/;
const CALLOUT = /^\[!(note|tip|important|warning|caution)\][ \t]*\n?/i;

// Blank lines at either end of a text read from a block ("<br>" tags there, blanks around them) show nothing, and
// the Markdown written back would lose them.
function trimBlankLines(text: string): string {
  const lines = text.split("\n");
  let start = 0;
  let end = lines.length;
  while (start < end && isBlank(lines[start]!)) start += 1;
  while (end > start && isBlank(lines[end - 1]!)) end -= 1;
  return lines.slice(start, end).join("\n");
}

// A heading is one line: line breaks inside it ("<br>" tags) become spaces.
function oneLine(text: string): string {
  return text.replace(/\n+/g, " ").trim();
}

function isBlank(line: string): boolean {
  return line.trim().length === 0;
}

function isBlankCharacter(c: string | undefined): boolean {
  return c === " " || c === "\t";
}

/** The line without its trailing blanks (spaces and tabs). */
function cutTrailingBlanks(line: string): string {
  let end = line.length;
  while (end > 0 && isBlankCharacter(line[end - 1])) end -= 1;
  return end === line.length ? line : line.slice(0, end);
}

/** Where the run of blanks that starts at `from` ends. */
function skipBlanks(line: string, from: number): number {
  let i = from;
  while (isBlankCharacter(line[i])) i += 1;
  return i;
}

/** Indent and text of a line that starts with the marker `head` matched, then white space, then the text
 * ("." to the end of the line: no line terminator in it). */
function markerLine(line: string, head: RegExp): { indent: string; text: string } | null {
  const match = head.exec(line);
  if (!match) return null;
  WHITE_SPACE_RUN.lastIndex = match[0].length;
  WHITE_SPACE_RUN.exec(line);
  const start = WHITE_SPACE_RUN.lastIndex;
  if (start === match[0].length) return null;
  const text = line.slice(start);
  if (LINE_TERMINATOR.test(text)) return null;
  return { indent: match[1]!, text };
}

function admonitionColons(line: string): { type: string; title: string | undefined } | null {
  if (LINE_TERMINATOR.test(line)) return null;
  const trimmed = cutTrailingBlanks(line);
  const match = ADMONITION_COLONS_HEAD.exec(trimmed);
  if (!match) return null;
  const rest = trimmed.slice(match[0].length);
  if (rest.length === 0) return { type: match[1]!, title: undefined };
  // The letters end where the title's blanks begin; anything else right after them is no admonition.
  if (!isBlankCharacter(rest[0])) return null;
  return { type: match[1]!, title: rest.slice(skipBlanks(rest, 0)) };
}

function footnoteDefinition(line: string): { id: string; text: string } | null {
  const match = FOOTNOTE_DEFINITION_HEAD.exec(line);
  if (!match) return null;
  const text = line.slice(skipBlanks(line, match[0].length));
  if (LINE_TERMINATOR.test(text)) return null;
  return { id: match[1]!, text };
}

/** An ATX heading: its level and text, without the closing hashes. */
function atxHeading(line: string): { level: number; text: string } | null {
  const match = ATX_HEADING_HEAD.exec(line);
  if (!match) return null;
  const trimmed = cutTrailingBlanks(line.slice(match[0].length));
  const start = skipBlanks(trimmed, 0);
  const content = trimmed.slice(start);
  let hashes = content.length;
  while (hashes > 0 && content[hashes - 1] === "#") hashes -= 1;
  if (hashes === 0) {
    // Only hashes: they close the heading when a blank before them is left for the opening.
    return { level: match[1]!.length, text: content.length === 0 || start >= 2 ? "" : content };
  }
  let blanks = hashes;
  while (blanks > 0 && isBlankCharacter(content[blanks - 1])) blanks -= 1;
  const closed = hashes < content.length && blanks < hashes;
  return { level: match[1]!.length, text: closed ? content.slice(0, blanks) : content };
}

/** Whether a line, blanks aside, starts and ends with a bar that no backslash escapes (as `tableCells` reads it). */
function hasOuterBars(line: string): boolean {
  const text = line.trim();
  return text.length >= 2 && text.startsWith("|") && text.endsWith("|") && !text.endsWith("\\|");
}

/** Whether `line[start, end)`, blanks aside, is a cell of a delimiter row: dashes with an optional colon at either end. */
function isDelimiterCell(line: string, start: number, end: number): boolean {
  let from = skipBlanks(line, start);
  let to = end;
  while (to > from && isBlankCharacter(line[to - 1])) to -= 1;
  if (from < to && line[from] === ":") from += 1;
  if (to > from && line[to - 1] === ":") to -= 1;
  if (from >= to) return false;
  for (let i = from; i < to; i += 1) if (line[i] !== "-") return false;
  return true;
}

/**
 * The number of cells of a table's delimiter row, or 0 for a line that is none: cells of dashes, each with optional
 * colons at its ends. A row of one cell counts only between two bars ("| --- |"): "---" or "---|" under a line of
 * text is a rule or text. The cells are checked where they stand in the line, without cutting them out of it.
 */
function delimiterCells(line: string): number {
  let end = line.length;
  while (end > 0 && isBlankCharacter(line[end - 1])) end -= 1;
  let start = Math.min(skipBlanks(line, 0), end);
  const enclosed = end - start >= 2 && line[start] === "|" && line[end - 1] === "|";
  if (start < end && line[start] === "|") start += 1;
  if (end > start && line[end - 1] === "|") end -= 1;
  let cells = 0;
  for (let cellStart = start; ; ) {
    const bar = line.indexOf("|", cellStart);
    const cellEnd = bar < 0 || bar >= end ? end : bar;
    if (!isDelimiterCell(line, cellStart, cellEnd)) return 0;
    cells += 1;
    if (cellEnd === end) break;
    cellStart = cellEnd + 1;
  }
  return cells < 2 && !enclosed ? 0 : cells;
}

function indentWidth(indent: string): number {
  let width = 0;
  for (const c of indent) width += c === "\t" ? 4 : 1;
  return width;
}

interface ListLine {
  indent: string;
  numbered: boolean;
  number: number;
  text: string;
}

function listItem(line: string): ListLine | null {
  const match = LIST_ITEM_HEAD.exec(line);
  if (!match) return null;
  const text = line.slice(skipBlanks(line, match[0].length));
  const marker = match[2]!;
  const numbered = /\d/.test(marker[0]!);
  const number = numbered ? parseInt(marker, 10) : 0;
  if (number > DOCUMENT_LIMITS.listStart) return null;
  return { indent: match[1]!, numbered, number, text };
}

function isListItem(line: string): boolean {
  return listItem(line) !== null && !RULE.test(line);
}

function fenceOf(line: string): { char: string; length: number; info: string } | null {
  const match = FENCE.exec(cutTrailingBlanks(line));
  if (!match) return null;
  return { char: match[1]![0]!, length: match[1]!.length, info: match[2]! };
}

function closesFence(line: string, char: string, length: number): boolean {
  const trimmed = line.trim();
  return trimmed.length >= length && [...trimmed].every((c) => c === char);
}

/**
 * Reads the cells of a table line in order, handing each to `take` until it returns false: the line is trimmed and
 * loses its outer bars, escapes make the next character literal, "<br>" is a line feed.
 */
function readCells(line: string, take: (cell: string) => boolean): void {
  let text = line.trim();
  if (text.startsWith("|")) text = text.slice(1);
  if (text.endsWith("|") && !text.endsWith("\\|")) text = text.slice(0, -1);
  // Cells are cut out of the line rather than built character by character: a line of a million bars is a
  // million cells, and each should cost no more than its own characters.
  let cell = "";
  let start = 0;
  const finish = (end: number): boolean => {
    const value = (cell + text.slice(start, end)).trim();
    cell = "";
    return take(value.includes("<") ? value.replace(BREAK_TAG, "\n") : value);
  };
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (c === 0x5c && i + 1 < text.length) {
      cell += text.slice(start, i) + text[i + 1];
      i += 1;
      start = i + 1;
    } else if (c === 0x7c) {
      if (!finish(i)) return;
      start = i + 1;
    }
  }
  finish(text.length);
}

// How many cells beyond a table's columns are held before they are joined into one text.
const JOIN_BATCH = 1024;

/**
 * The cells of a table line for a table of `columns` columns: a line with more cells keeps the first
 * `columns` − 1 and joins the others with " | " into the last. The cells beyond the columns are joined a batch at
 * a time, so that a line of a million bars never holds a million cells at once.
 */
export function tableCells(line: string, columns: number): string[] {
  const cells: string[] = [];
  const joined: string[] = [];
  let batch: string[] = [];
  readCells(line, (cell) => {
    if (cells.length < columns - 1) {
      cells.push(cell);
    } else {
      batch.push(cell);
      if (batch.length === JOIN_BATCH) {
        joined.push(batch.join(" | "));
        batch = [];
      }
    }
    return true;
  });
  if (batch.length > 0) joined.push(batch.join(" | "));
  if (joined.length > 0) cells.push(joined.join(" | "));
  return cells;
}

/** The first `count` cells of a table line (fewer when it has fewer); the rest of the line is not read. */
function leadingCells(line: string, count: number): string[] {
  const cells: string[] = [];
  readCells(line, (cell) => {
    cells.push(cell);
    return cells.length < count;
  });
  return cells;
}

function columnAlign(cell: string): CellAlign | undefined {
  const trimmed = cell.trim();
  const left = trimmed.startsWith(":");
  const right = trimmed.endsWith(":") && trimmed.length > 1;
  if (left && right) return "center";
  if (right) return "right";
  if (left) return "left";
  return undefined;
}

/** Whether a fence's info names Markdown ("md", "markdown", …). */
function isMarkdownLanguage(info: string): boolean {
  return /^(?:markdown|md|gfm|mdx)$/i.test(info);
}

/**
 * The fenced Markdown wrapper of an answer: its opening line is the first fence naming Markdown that is not inside
 * another fenced block. Models fence code inside such a wrapper with the same fence, so the wrapper's closing line is
 * found by nesting rather than by the first line that could close it: a fence inside the wrapper opens a block that
 * the next line of its own character and length closes, and a line of the wrapper's character, at least as long,
 * met outside such a block, may close the wrapper. When several may, the last one is taken, the ones before it
 * opening and closing a code block inside the answer; without one, the wrapper runs to the end of the text.
 * `heading` is the first line inside the wrapper, outside its code blocks, that is a heading of level 1 to 3.
 */
function markdownWrapper(lines: readonly string[]): { open: number; close: number; heading: number } | null {
  let open = -1;
  let fence: { char: string; length: number } | null = null;
  for (let i = 0; i < lines.length; i += 1) {
    const found = fenceOf(lines[i]!);
    if (found === null) continue;
    if (isMarkdownLanguage(found.info)) {
      open = i;
      fence = found;
      break;
    }
    i += 1;
    while (i < lines.length && !closesFence(lines[i]!, found.char, found.length)) i += 1;
  }
  if (fence === null) return null;
  let close = -1;
  let heading = -1;
  let inner: { char: string; length: number } | null = null;
  for (let i = open + 1; i < lines.length; i += 1) {
    const line = lines[i]!;
    if (inner !== null) {
      if (closesFence(line, inner.char, inner.length)) inner = null;
      continue;
    }
    const nested = fenceOf(line);
    if (nested === null) {
      if (heading < 0 && SHALLOW_HEADING.test(line)) heading = i;
      continue;
    }
    if (nested.info === "" && closesFence(line, fence.char, fence.length)) close = i;
    inner = { char: nested.char, length: nested.length };
  }
  return { open, close, heading };
}

/** Removes a fenced "markdown" wrapper around an answer, and keeps the lines before and after it, when it holds a
 * real document: a heading of level 1 to 3. Otherwise it stays a Markdown code block. */
function unwrapMarkdownFence(lines: string[]): string[] {
  const wrapper = markdownWrapper(lines);
  if (wrapper === null) return lines;
  const { open, close, heading } = wrapper;
  if (heading < 0 || (close >= 0 && heading > close)) return lines;
  if (close < 0) return [...lines.slice(0, open), ...lines.slice(open + 1)];
  return [...lines.slice(0, open), ...lines.slice(open + 1, close), ...lines.slice(close + 1)];
}

interface Prepared {
  lines: string[];
  footnotes: Map<string, string>;
}

function isIndentedBody(line: string | undefined): boolean {
  return line !== undefined && (line.startsWith("    ") || line.startsWith("\t"));
}

function admonitionHead(type: string, title: string | undefined): string {
  if (title !== undefined) {
    let text = title.trim();
    if (text.startsWith("[") && text.endsWith("]")) text = text.slice(1, -1).trim();
    if (text.length > 0) return `> **${text}:**`;
  }
  return `> [!${ADMONITION_TYPES[type.toLowerCase()] ?? "NOTE"}]`;
}

/** Admonitions, footnote definitions and symbol bullets, rewritten into the common forms. */
function prepare(source: string[]): Prepared {
  const lines: string[] = [];
  const footnotes = new Map<string, string>();
  const isDash = (line: string | undefined) => line !== undefined && markerLine(line, DASH_BULLET_HEAD) !== null;
  let i = 0;
  while (i < source.length) {
    const line = source[i]!;
    const fence = fenceOf(line);
    if (fence) {
      // Code is copied as it is: nothing inside a fence is rewritten.
      lines.push(line);
      i += 1;
      while (i < source.length) {
        const inner = source[i]!;
        lines.push(inner);
        i += 1;
        if (closesFence(inner, fence.char, fence.length)) break;
      }
      continue;
    }
    const bang = ADMONITION_BANG.exec(cutTrailingBlanks(line));
    const colons = bang ? null : admonitionColons(line);
    if (bang || colons) {
      const type = bang ? bang[1]! : colons!.type;
      const body: string[] = [];
      i += 1;
      if (bang) {
        while (i < source.length) {
          const next = source[i]!;
          if (isIndentedBody(next)) {
            body.push(next.startsWith("\t") ? next.slice(1) : next.slice(4));
            i += 1;
            continue;
          }
          if (isBlank(next)) {
            let j = i;
            while (j < source.length && isBlank(source[j]!)) j += 1;
            if (isIndentedBody(source[j])) {
              for (; i < j; i += 1) body.push("");
              continue;
            }
          }
          break;
        }
      } else {
        while (i < source.length && source[i]!.trim() !== ":::") body.push(source[i++]!);
        if (i < source.length) i += 1;
      }
      lines.push(admonitionHead(type, bang ? bang[2] : colons!.title));
      for (const bodyLine of body) lines.push(`> ${bodyLine}`);
      lines.push("");
      continue;
    }
    const definition = footnoteDefinition(line);
    if (definition) {
      const parts = [definition.text.trim()];
      i += 1;
      while (i < source.length && FOOTNOTE_CONTINUATION.test(source[i]!)) parts.push(source[i++]!.trim());
      const id = definition.id;
      if (!footnotes.has(id)) footnotes.set(id, parts.filter((part) => part.length > 0).join(" "));
      continue;
    }
    const bullet = markerLine(line, BULLET_SYMBOL_HEAD);
    const dash = bullet ? null : markerLine(line, DASH_BULLET_HEAD);
    if (bullet) lines.push(`${bullet.indent}- ${bullet.text}`);
    else if (dash && (isDash(source[i - 1]) || isDash(source[i + 1]))) lines.push(`${dash.indent}- ${dash.text}`);
    else lines.push(line);
    i += 1;
  }
  return { lines, footnotes };
}

function numberFootnotes(lines: readonly string[], definitions: ReadonlyMap<string, string>): Map<string, number> {
  const numbers = new Map<string, number>();
  for (const line of lines) {
    if (!line.includes("[^")) continue;
    for (const match of line.matchAll(FOOTNOTE_REFERENCE)) {
      const id = match[1]!;
      if (definitions.has(id) && !numbers.has(id)) numbers.set(id, numbers.size + 1);
    }
  }
  for (const id of definitions.keys()) if (!numbers.has(id)) numbers.set(id, numbers.size + 1);
  return numbers;
}

class BlockReader {
  private readonly blocks: DocumentBlock[] = [];
  private language: Language | undefined;
  private i = 0;

  constructor(
    private readonly lines: readonly string[],
    private readonly inline: (text: string) => string,
    private readonly wholeText: string,
  ) {}

  documentLanguage(): Language {
    this.language ??= textLocale(this.wholeText) ?? interfaceLanguage();
    return this.language;
  }

  private isTableStart(index: number): boolean {
    const line = this.lines[index];
    const next = this.lines[index + 1];
    if (line === undefined || next === undefined || !line.includes("|")) return false;
    const columns = delimiterCells(next);
    // One column, as other readers of tables take it: its header between two bars, and one cell in it.
    return columns > 1 || (columns === 1 && hasOuterBars(line) && leadingCells(line, 2).length === 1);
  }

  private isBlockStart(index: number): boolean {
    const line = this.lines[index]!;
    return (
      fenceOf(line) !== null ||
      atxHeading(line) !== null ||
      RULE.test(line) ||
      PAGE_BREAK.test(line) ||
      QUOTE_LINE.test(line) ||
      listItem(line) !== null ||
      this.isTableStart(index)
    );
  }

  read(): DocumentBlock[] {
    const lines = this.lines;
    while (this.i < lines.length) {
      const line = lines[this.i]!;
      if (isBlank(line)) {
        this.i += 1;
        continue;
      }
      const fence = fenceOf(line);
      if (fence) {
        this.readCode(fence);
        continue;
      }
      if (this.readDisplayMath(line)) continue;
      if (PAGE_BREAK.test(line)) {
        this.blocks.push({ type: "pageBreak" });
        this.i += 1;
        continue;
      }
      if (RULE.test(line)) {
        this.blocks.push({ type: "rule" });
        this.i += 1;
        continue;
      }
      const heading = atxHeading(line);
      if (heading) {
        this.blocks.push({ type: "heading", level: heading.level, text: oneLine(this.inline(heading.text)) });
        this.i += 1;
        continue;
      }
      const next = lines[this.i + 1];
      if (next !== undefined && SETEXT_UNDERLINE.test(next) && !this.isBlockStart(this.i)) {
        this.blocks.push({ type: "heading", level: 1, text: oneLine(this.inline(line.trim())) });
        this.i += 2;
        continue;
      }
      if (this.isTableStart(this.i)) {
        this.readTable();
        continue;
      }
      if (QUOTE_LINE.test(line)) {
        this.readQuote();
        continue;
      }
      const item = listItem(line);
      if (item) {
        this.readList(item);
        continue;
      }
      this.readParagraph();
    }
    return this.blocks;
  }

  private readCode(fence: { char: string; length: number; info: string }): void {
    const body: string[] = [];
    this.i += 1;
    while (this.i < this.lines.length) {
      const line = this.lines[this.i]!;
      this.i += 1;
      if (closesFence(line, fence.char, fence.length)) break;
      body.push(line);
    }
    this.blocks.push({ type: "code", text: body.join("\n"), language: fence.info.slice(0, DOCUMENT_LIMITS.language) });
  }

  private readDisplayMath(line: string): boolean {
    const start = line.trimStart();
    const opener = start.startsWith("$$") ? "$$" : start.startsWith("\\[") ? "\\[" : null;
    if (opener === null) return false;
    const closer = opener === "$$" ? "$$" : "\\]";
    const rest = start.slice(2).trimEnd();
    const parts: string[] = [];
    let last = -1;
    if (rest.endsWith(closer) && rest.length >= closer.length) {
      parts.push(rest.slice(0, -closer.length));
      last = this.i;
    } else if (opener === "$$" || rest.length === 0) {
      parts.push(rest);
      for (let j = this.i + 1; j < this.lines.length && j <= this.i + 39; j += 1) {
        const candidate = this.lines[j]!.trimEnd();
        if (candidate.endsWith(closer)) {
          parts.push(candidate.slice(0, -closer.length));
          last = j;
          break;
        }
        parts.push(candidate);
      }
    }
    if (last < 0) return false;
    const text = latexToText(parts.join(" "));
    if (text.length === 0) return false;
    // Citation marks are read as in any paragraph: written back, "【S2】" would be read as "[S2]".
    this.blocks.push({ type: "paragraph", text: fullWidthCitations(escapeInline(text)) });
    this.i = last + 1;
    return true;
  }

  private readTable(): void {
    // A document table holds at most `DOCUMENT_LIMITS.columns` columns, the last one taking the rest; of the
    // delimiter row only the cells under the headers are read.
    const headers = tableCells(this.lines[this.i]!, DOCUMENT_LIMITS.columns);
    const delimiters = leadingCells(this.lines[this.i + 1]!, headers.length);
    const aligns = headers.map((_, column) => {
      const cell = delimiters[column];
      return cell === undefined ? undefined : columnAlign(cell);
    });
    this.i += 2;
    const rows: string[][] = [];
    while (this.i < this.lines.length) {
      const line = this.lines[this.i]!;
      if (isBlank(line) || !line.includes("|")) break;
      const cells = tableCells(line, headers.length);
      while (cells.length < headers.length) cells.push("");
      rows.push(cells.map(this.inline));
      this.i += 1;
    }
    const table: DocumentBlock = { type: "table", headers: headers.map(this.inline), rows };
    if (aligns.some((align) => align !== undefined)) table.align = aligns.map((align) => align ?? "left");
    this.blocks.push(table);
  }

  private readQuote(): void {
    const texts: string[] = [];
    while (this.i < this.lines.length && QUOTE_LINE.test(this.lines[this.i]!)) {
      texts.push(this.lines[this.i]!.replace(QUOTE_MARKERS, ""));
      this.i += 1;
    }
    let text = texts.join("\n").replace(/\n{2,}/g, "\n").trim();
    text = text.replace(CALLOUT, (_, kind: string) => {
      const label = CALLOUT_LABELS[kind.toLowerCase()]!;
      return `**${label[this.documentLanguage()]}:** `;
    });
    // Blanks that the cleaning brought to an end ("<br>", "&nbsp;") are trimmed as the lines' own were.
    text = trimBlankLines(this.inline(text)).trim().replace(/\n{2,}/g, "\n");
    if (!isBlank(text)) this.blocks.push({ type: "quote", text });
  }

  private readList(first: ListLine): void {
    const ordered = first.numbered;
    const firstIndent = indentWidth(first.indent);
    const entries: ListEntry[] = [];
    const stack: number[] = [];
    let start: number | undefined;
    const lines = this.lines;
    while (this.i < lines.length) {
      const line = lines[this.i]!;
      const item = RULE.test(line) ? null : listItem(line);
      if (item) {
        const width = indentWidth(item.indent);
        while (stack.length > 1 && width < stack[stack.length - 1]!) stack.pop();
        if (stack.length === 0) stack.push(width);
        else if (width >= stack[stack.length - 1]! + 2 && stack.length < 6) stack.push(width);
        const level = stack.length - 1;
        if (level === 0 && item.numbered !== ordered) break;
        let marker: ListMarker = "bullet";
        let text = item.text;
        if (item.numbered) {
          marker = "number";
          if (level === 0 && start === undefined) start = item.number;
        } else {
          const task = TASK_PREFIX.exec(text);
          if (task) {
            marker = task[1] === " " ? "todo" : "done";
            text = text.slice(task[0].length);
          }
        }
        entries.push({ text, level, marker });
        this.i += 1;
        continue;
      }
      const last = entries[entries.length - 1]!;
      if (isBlank(line)) {
        let j = this.i + 1;
        while (j < lines.length && isBlank(lines[j]!)) j += 1;
        if (j >= lines.length) {
          this.i = j;
          break;
        }
        if (isListItem(lines[j]!)) {
          this.i = j;
          continue;
        }
        const indent = indentWidth(/^[ \t]*/.exec(lines[j]!)![0]);
        if (indent >= firstIndent + 2 && !this.isBlockStart(j)) {
          last.text += `\n${lines[j]!.trim()}`;
          this.i = j + 1;
          continue;
        }
        break;
      }
      if (this.isBlockStart(this.i)) break;
      last.text += ` ${line.trim()}`;
      this.i += 1;
    }
    // "<br>" is a line break before the cleaning, as in paragraphs and table cells, so that code spans pair alike.
    const list = canonicalList(
      ordered,
      entries.map((entry) => ({ ...entry, text: this.inline(entry.text.replace(BREAK_TAG, "\n")).trim() })),
      start,
    );
    this.blocks.push(list);
  }

  private readParagraph(): void {
    const parts = [this.lines[this.i]!];
    this.i += 1;
    while (this.i < this.lines.length && !isBlank(this.lines[this.i]!) && !this.isBlockStart(this.i)) {
      parts.push(this.lines[this.i]!);
      this.i += 1;
    }
    // A paragraph of nothing but blank lines is no paragraph.
    const text = trimBlankLines(this.inline(parts.join("\n").replace(BREAK_TAG, "\n")));
    if (!isBlank(text)) this.blocks.push({ type: "paragraph", text });
  }

  appendFootnotes(numbers: ReadonlyMap<string, number>, texts: ReadonlyMap<string, string>): void {
    if (texts.size === 0) return;
    const ordered = [...numbers.entries()].sort((a, b) => a[1] - b[1]).map(([id]) => texts.get(id) ?? "");
    this.blocks.push({ type: "heading", level: 2, text: this.documentLanguage() === "de" ? "Anmerkungen" : "Notes" });
    this.blocks.push(
      canonicalList(
        true,
        ordered.map((text) => {
          // Trimmed after cleaning, as list entries are: a note of only "<br>" is an empty note.
          const note = this.inline(text.replace(BREAK_TAG, "\n")).trim();
          return { text: note.length > 0 ? note : "–", level: 0, marker: "number" as const };
        }),
        1,
      ),
    );
  }
}

function read(text: string, options: ParseOptions): DocumentBlock[] {
  const normalized = text.replace(/\r\n?/g, "\n");
  const citationMode = /\[S\d{1,3}[\],;]|【[ \t]*S\d/.test(normalized);
  const { lines, footnotes } = prepare(unwrapMarkdownFence(normalized.split("\n")));
  const numbers = footnotes.size > 0 ? numberFootnotes(lines, footnotes) : undefined;
  // Formulas are read outside code spans, link targets and web addresses, where the cleaning works too.
  const inline = (value: string) =>
    canonicalInline(outsideCode(value, inlineMath), numbers, citationMode, options.keepCitationLists === true);
  const reader = new BlockReader(lines, inline, normalized);
  const blocks = reader.read();
  if (numbers) reader.appendFootnotes(numbers, footnotes);
  return blocks;
}

export interface ParseOptions {
  /** Lists of citation marks ("[S1, S4]") stay as written instead of becoming one mark per source. */
  keepCitationLists?: boolean;
}

/** Reads Markdown into document blocks within the limits; throws only for oversized input. */
export function parseMarkdown(text: string, options: ParseOptions = {}): DocumentBlock[] {
  if (text.length > DOCUMENT_LIMITS.json) throw new DocumentError(MARKDOWN_MESSAGES.tooLargeForEditor);
  const blocks = fitBlocks(read(text, options));
  if (blocksJsonLength(blocks) > DOCUMENT_LIMITS.json) throw new DocumentError(DOCUMENT_MESSAGES.tooLarge);
  return blocks;
}
