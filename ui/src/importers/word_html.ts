// Reading the HTML that the Word converter writes into document blocks: headings, paragraphs, flat lists
// and tables, with bold and italic kept as Markdown marks. Any other element contributes only its text.
import { escapeInline } from "../documents/inline";
import { DocumentError } from "../documents/language";
import type { DocumentBlock } from "../documents/model";
import { IMPORT_TEXTS } from "./texts";

const MAX_HTML = 2_000_000;
const SKIPPED = new Set(["script", "style", "iframe", "object"]);
const NAMED: Readonly<Record<string, string>> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: " " };

function decodeEntities(text: string): string {
  return text.replace(/&(#[0-9]+|#[xX][0-9a-fA-F]+|[a-zA-Z][a-zA-Z0-9]*);/g, (whole, body: string) => {
    if (body.startsWith("#")) {
      const digits = body.slice(1);
      const code = digits.startsWith("x") || digits.startsWith("X") ? Number.parseInt(digits.slice(1), 16) : Number.parseInt(digits, 10);
      if (!Number.isFinite(code) || code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return "";
      return String.fromCodePoint(code);
    }
    return NAMED[body.toLowerCase()] ?? whole;
  });
}

export function wordHtmlToBlocks(html: string): DocumentBlock[] {
  if (html.length > MAX_HTML) throw new DocumentError(IMPORT_TEXTS.wordTooLarge);
  const blocks: DocumentBlock[] = [];
  let text = "";
  let pendingLevel = 0;
  let skipped = 0;
  let table: string[][] | null = null;
  let row: string[] | null = null;
  let cell: string | null = null;
  let list: { ordered: boolean; items: string[] } | null = null;

  const flush = () => {
    const trimmed = text.trim();
    text = "";
    if (cell !== null) {
      if (trimmed.length > 0) cell = cell.length > 0 ? `${cell}\n${trimmed}` : trimmed;
    } else if (trimmed.length > 0) {
      const level = pendingLevel as 1 | 2 | 3 | 4 | 5 | 6;
      blocks.push(pendingLevel > 0 ? { type: "heading", level, text: trimmed } : { type: "paragraph", text: trimmed });
    }
    pendingLevel = 0;
  };

  const tag = (raw: string) => {
    const match = /^<(\/?)([a-zA-Z][a-zA-Z0-9]*)/.exec(raw);
    if (!match) return;
    const closing = match[1] === "/";
    const name = match[2]!.toLowerCase();
    if (SKIPPED.has(name)) {
      skipped = closing ? Math.max(0, skipped - 1) : skipped + (raw.endsWith("/>") ? 0 : 1);
      return;
    }
    if (skipped > 0 || name === "img") return;
    const heading = /^h([1-6])$/.exec(name);
    switch (name) {
      case "br":
        text += "\n";
        return;
      case "strong":
      case "b":
        text += "**";
        return;
      case "em":
      case "i":
        text += "*";
        return;
      case "table":
        if (closing) {
          flush();
          const rows = table ?? [];
          const width = Math.max(1, ...rows.map((r) => r.length));
          const padded = rows.map((r) => [...r, ...Array<string>(width - r.length).fill("")]);
          blocks.push({ type: "table", headers: padded[0] ?? Array<string>(width).fill(""), rows: padded.slice(1) });
          table = null;
          row = null;
          cell = null;
        } else {
          if (table !== null) throw new DocumentError(IMPORT_TEXTS.nestedTables);
          flush();
          table = [];
        }
        return;
      case "tr":
        if (closing) {
          if (row !== null) (table ??= []).push(row);
          row = null;
        } else {
          row = [];
        }
        return;
      case "td":
      case "th":
        if (closing) {
          flush();
          if (cell !== null) (row ??= []).push(cell);
          cell = null;
        } else {
          cell = "";
        }
        return;
      case "ul":
      case "ol":
        if (closing) {
          if (list !== null) blocks.push({ type: "list", ordered: list.ordered, items: list.items });
          list = null;
        } else {
          if (list !== null) throw new DocumentError(IMPORT_TEXTS.nestedLists);
          flush();
          list = { ordered: name === "ol", items: [] };
        }
        return;
      case "li":
        if (closing) list?.items.push(text.trim());
        text = "";
        return;
      default:
        if (name === "p" || heading) {
          if (list === null) flush();
          if (!closing && heading) pendingLevel = Number(heading[1]);
        }
    }
  };

  let at = 0;
  while (at < html.length) {
    const open = html.indexOf("<", at);
    const runEnd = open < 0 ? html.length : open;
    if (runEnd > at && skipped === 0) text += escapeInline(decodeEntities(html.slice(at, runEnd)));
    if (open < 0) break;
    const close = html.indexOf(">", open);
    if (close < 0) {
      // A lone "<" is text.
      if (skipped === 0) text += escapeInline(decodeEntities(html.slice(open)));
      break;
    }
    tag(html.slice(open, close + 1));
    at = close + 1;
  }
  flush();
  return blocks;
}
