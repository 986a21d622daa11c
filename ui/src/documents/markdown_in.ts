// Reading Markdown of many dialects into document blocks. Nothing is refused for its content:
// whatever is not recognised becomes paragraph text, and oversized content is split.
import { canonicalInline } from "./canonical_inline";
import { fitBlocks } from "./fit";
import { escapeInline } from "./inline";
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

const LETTERS = "a-zA-ZÄÖÜäöü";
const ADMONITION_BANG = new RegExp(`^(?:!!!|\\?\\?\\?\\+?)[ \\t]*([${LETTERS}]+)(?:[ \\t]+"([^"]*)")?[ \\t]*$`);
const ADMONITION_COLONS = new RegExp(`^:::[ \\t]*([${LETTERS}]+)(?:[ \\t]+(.*?))?[ \\t]*$`);
const FOOTNOTE_DEFINITION = /^ {0,3}\[\^([^\]\s]{1,40})\]:[ \t]*(.*)$/;
const FOOTNOTE_CONTINUATION = /^(?: {2,}|\t)\S/;
const FOOTNOTE_REFERENCE = /\[\^([^\]\s]{1,40})\](?!:)/g;
const BULLET_SYMBOL = /^([ \t]*)[•◦▪▸►‣⁃∙·]\s+(.*)$/;
const DASH_BULLET = /^([ \t]*)[–—]\s+(.*)$/;
const MARKDOWN_FENCE = /^[ \t]*(`{3,}|~{3,})[ \t]*(?:markdown|md|gfm|mdx)[ \t]*$/i;
const SHALLOW_HEADING = /^ {0,3}#{1,3}[ \t]+\S/;

const LIST_ITEM = /^([ \t]*)([-+*]|\d{1,9}[.)])[ \t]+(.*)$/;
const RULE = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
const PAGE_BREAK = /^[ \t]*(?:\f+|<!--[ \t]*page-?break[ \t]*-->|\\(?:newpage|pagebreak|clearpage))[ \t]*$/i;
const QUOTE_LINE = /^ {0,3}>/;
const QUOTE_MARKERS = /^(?: {0,3}>[ \t]?)+/;
const FENCE = /^[ \t]*(`{3,}|~{3,})[ \t]*([A-Za-z0-9_+-]*)[ \t]*$/;
const ATX_HEADING = /^ {0,3}(#{1,6})[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$/;
const DELIMITER_ROW = /^[ \t]*\|?[ \t]*:?-+:?[ \t]*(?:\|[ \t]*:?-+:?[ \t]*)+\|?[ \t]*$/;
const SETEXT_UNDERLINE = /^ {0,3}=+[ \t]*$/;
const BREAK_TAG = /<br[ \t]*\/?>/gi;
const TASK_PREFIX = /^\[([ xX])\][ \t]+/;
const CALLOUT = /^\[!(note|tip|important|warning|caution)\][ \t]*\n?/i;

function isBlank(line: string): boolean {
  return line.trim().length === 0;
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
  const match = LIST_ITEM.exec(line);
  if (!match) return null;
  const marker = match[2]!;
  const numbered = /\d/.test(marker[0]!);
  const number = numbered ? parseInt(marker, 10) : 0;
  if (number > DOCUMENT_LIMITS.listStart) return null;
  return { indent: match[1]!, numbered, number, text: match[3]! };
}

function isListItem(line: string): boolean {
  return listItem(line) !== null && !RULE.test(line);
}

function fenceOf(line: string): { char: string; length: number; info: string } | null {
  const match = FENCE.exec(line);
  if (!match) return null;
  return { char: match[1]![0]!, length: match[1]!.length, info: match[2]! };
}

function closesFence(line: string, char: string, length: number): boolean {
  const trimmed = line.trim();
  return trimmed.length >= length && [...trimmed].every((c) => c === char);
}

/** Splits a table line into cells: escapes make the next character literal, "<br>" is a line feed. */
export function tableCells(line: string): string[] {
  let text = line.trim();
  if (text.startsWith("|")) text = text.slice(1);
  if (text.endsWith("|") && !text.endsWith("\\|")) text = text.slice(0, -1);
  const cells: string[] = [];
  let cell = "";
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i]!;
    if (c === "\\" && i + 1 < text.length) {
      cell += text[i + 1];
      i += 1;
    } else if (c === "|") {
      cells.push(cell);
      cell = "";
    } else {
      cell += c;
    }
  }
  cells.push(cell);
  return cells.map((value) => value.trim().replace(BREAK_TAG, "\n"));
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

/** Removes a fenced "markdown" wrapper around an answer when it holds a real document. */
function unwrapMarkdownFence(lines: string[]): string[] {
  const open = lines.findIndex((line) => MARKDOWN_FENCE.test(line));
  if (open < 0) return lines;
  const fence = MARKDOWN_FENCE.exec(lines[open]!)![1]!;
  let close = -1;
  for (let i = lines.length - 1; i > open; i -= 1) {
    if (closesFence(lines[i]!, fence[0]!, fence.length)) {
      close = i;
      break;
    }
  }
  const inner = lines.slice(open + 1, close < 0 ? lines.length : close);
  if (!inner.some((line) => SHALLOW_HEADING.test(line))) return lines;
  return [...lines.slice(0, open), ...inner, ...(close < 0 ? [] : lines.slice(close + 1))];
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
  const isDash = (line: string | undefined) => line !== undefined && DASH_BULLET.test(line);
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
    const bang = ADMONITION_BANG.exec(line);
    const colons = bang ? null : ADMONITION_COLONS.exec(line);
    if (bang || colons) {
      const type = (bang ?? colons)![1]!;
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
      lines.push(admonitionHead(type, bang ? bang[2] : colons![2]));
      for (const bodyLine of body) lines.push(`> ${bodyLine}`);
      lines.push("");
      continue;
    }
    const definition = FOOTNOTE_DEFINITION.exec(line);
    if (definition) {
      const parts = [definition[2]!.trim()];
      i += 1;
      while (i < source.length && FOOTNOTE_CONTINUATION.test(source[i]!)) parts.push(source[i++]!.trim());
      const id = definition[1]!;
      if (!footnotes.has(id)) footnotes.set(id, parts.filter((part) => part.length > 0).join(" "));
      continue;
    }
    const bullet = BULLET_SYMBOL.exec(line);
    const dash = bullet ? null : DASH_BULLET.exec(line);
    if (bullet) lines.push(`${bullet[1]}- ${bullet[2]}`);
    else if (dash && (isDash(source[i - 1]) || isDash(source[i + 1]))) lines.push(`${dash[1]}- ${dash[2]}`);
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
    return line !== undefined && next !== undefined && line.includes("|") && DELIMITER_ROW.test(next);
  }

  private isBlockStart(index: number): boolean {
    const line = this.lines[index]!;
    return (
      fenceOf(line) !== null ||
      ATX_HEADING.test(line) ||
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
      const heading = ATX_HEADING.exec(line);
      if (heading) {
        this.blocks.push({ type: "heading", level: heading[1]!.length, text: this.inline(heading[2]!) });
        this.i += 1;
        continue;
      }
      const next = lines[this.i + 1];
      if (next !== undefined && SETEXT_UNDERLINE.test(next) && !this.isBlockStart(this.i)) {
        this.blocks.push({ type: "heading", level: 1, text: this.inline(line.trim()) });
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
    this.blocks.push({ type: "paragraph", text: escapeInline(text) });
    this.i = last + 1;
    return true;
  }

  private readTable(): void {
    const headers = tableCells(this.lines[this.i]!);
    const delimiters = tableCells(this.lines[this.i + 1]!);
    const aligns = headers.map((_, column) => {
      const cell = delimiters[column];
      return cell === undefined ? undefined : columnAlign(cell);
    });
    this.i += 2;
    const rows: string[][] = [];
    while (this.i < this.lines.length) {
      const line = this.lines[this.i]!;
      if (isBlank(line) || !line.includes("|")) break;
      let cells = tableCells(line);
      if (cells.length > headers.length) {
        cells = [...cells.slice(0, headers.length - 1), cells.slice(headers.length - 1).join(" | ")];
      }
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
    if (text.length > 0) this.blocks.push({ type: "quote", text: this.inline(text) });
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
    const list = canonicalList(
      ordered,
      entries.map((entry) => ({ ...entry, text: this.inline(entry.text) })),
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
    this.blocks.push({ type: "paragraph", text: this.inline(parts.join("\n").replace(BREAK_TAG, "\n")) });
  }

  appendFootnotes(numbers: ReadonlyMap<string, number>, texts: ReadonlyMap<string, string>): void {
    if (texts.size === 0) return;
    const ordered = [...numbers.entries()].sort((a, b) => a[1] - b[1]).map(([id]) => texts.get(id) ?? "");
    this.blocks.push({ type: "heading", level: 2, text: this.documentLanguage() === "de" ? "Anmerkungen" : "Notes" });
    this.blocks.push(
      canonicalList(
        true,
        ordered.map((text) => ({ text: text.length > 0 ? this.inline(text) : "–", level: 0, marker: "number" as const })),
        1,
      ),
    );
  }
}

function read(text: string): DocumentBlock[] {
  const normalized = text.replace(/\r\n?/g, "\n");
  const citationMode = /\[S\d{1,3}[\],;]|【[ \t]*S\d/.test(normalized);
  const { lines, footnotes } = prepare(unwrapMarkdownFence(normalized.split("\n")));
  const numbers = footnotes.size > 0 ? numberFootnotes(lines, footnotes) : undefined;
  const inline = (value: string) => canonicalInline(inlineMath(value), numbers, citationMode);
  const reader = new BlockReader(lines, inline, normalized);
  const blocks = reader.read();
  if (numbers) reader.appendFootnotes(numbers, footnotes);
  return blocks;
}

/** Reads Markdown into document blocks within the limits; throws only for oversized input. */
export function parseMarkdown(text: string): DocumentBlock[] {
  if (text.length > DOCUMENT_LIMITS.json) throw new DocumentError(MARKDOWN_MESSAGES.tooLargeForEditor);
  const blocks = fitBlocks(read(text));
  if (blocksJsonLength(blocks) > DOCUMENT_LIMITS.json) throw new DocumentError(DOCUMENT_MESSAGES.tooLarge);
  return blocks;
}
