// Fitting oversized content to the document limits by splitting instead of refusing it.
import { blockToMarkdown } from "./markdown_out";
import { DOCUMENT_LIMITS, canonicalList, listEntries, listNumbers, type DocumentBlock, type ListBlock, type ListEntry } from "./model";

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

/** Cuts a text into pieces of at most `max`, preferring line feeds, then blanks, then a hard cut. */
export function splitText(text: string, max: number = DOCUMENT_LIMITS.text): string[] {
  const pieces: string[] = [];
  let rest = text;
  while (rest.length > max) {
    const half = max / 2;
    let cut = rest.lastIndexOf("\n", max);
    let skip = 1;
    if (cut < half) cut = rest.lastIndexOf(" ", max);
    if (cut < half) {
      cut = max;
      skip = 0;
      let backslashes = 0;
      while (backslashes < cut && rest[cut - 1 - backslashes] === "\\") backslashes += 1;
      if (backslashes % 2 === 1 || isHighSurrogate(rest.charCodeAt(cut - 1))) cut -= 1;
    }
    pieces.push(rest.slice(0, cut));
    rest = rest.slice(cut + skip);
  }
  pieces.push(rest);
  return pieces;
}

function fitList(list: ListBlock): DocumentBlock[] {
  let changed = false;
  let start = list.start;
  if (start !== undefined && (start < 0 || start > DOCUMENT_LIMITS.listStart)) {
    start = Math.min(Math.max(start, 0), DOCUMENT_LIMITS.listStart);
    changed = true;
  }
  const entries: ListEntry[] = [];
  for (const entry of listEntries(list)) {
    if (entry.text.length > DOCUMENT_LIMITS.text) {
      changed = true;
      for (const piece of splitText(entry.text)) entries.push({ ...entry, text: piece });
    } else {
      entries.push(entry);
    }
  }
  if (!changed && entries.length <= DOCUMENT_LIMITS.items) return [list];
  const numbers = listNumbers(canonicalList(list.ordered, entries, start));
  const lists: DocumentBlock[] = [];
  for (let first = 0; first < entries.length || first === 0; first += DOCUMENT_LIMITS.items) {
    const slice = entries.slice(first, first + DOCUMENT_LIMITS.items);
    let sliceStart: number | undefined = start;
    if (first > 0) {
      sliceStart = undefined;
      for (let k = 0; k < slice.length; k += 1) {
        const number = numbers[first + k];
        if (slice[k]!.level === 0 && number !== undefined) {
          sliceStart = Math.min(number, DOCUMENT_LIMITS.listStart);
          break;
        }
      }
    }
    lists.push(canonicalList(list.ordered, slice, sliceStart));
    if (entries.length === 0) break;
  }
  return lists;
}

function fitBlock(block: DocumentBlock): DocumentBlock[] {
  const max = DOCUMENT_LIMITS.text;
  switch (block.type) {
    case "heading": {
      if (block.text.length <= max) return [block];
      const [first, ...rest] = splitText(block.text);
      return [{ ...block, text: first ?? "" }, ...rest.map((text) => ({ type: "paragraph" as const, text }))];
    }
    case "paragraph":
    case "quote":
      if (block.text.length <= max) return [block];
      return splitText(block.text).map((text) => ({ type: block.type, text }));
    case "code": {
      const language = block.language.slice(0, DOCUMENT_LIMITS.language);
      if (block.text.length <= max) return [{ ...block, language }];
      return splitText(block.text).map((text) => ({ type: "code" as const, text, language }));
    }
    case "list":
      return fitList(block);
    case "table": {
      let table = block;
      const columns = DOCUMENT_LIMITS.columns;
      const narrow = (cells: readonly string[]) =>
        cells.length > columns ? [...cells.slice(0, columns - 1), cells.slice(columns - 1).join(" | ")] : [...cells];
      if (table.headers.length > columns || table.rows.some((row) => row.length > columns)) {
        table = { ...table, headers: narrow(table.headers), rows: table.rows.map(narrow) };
        if (table.align) table.align = table.align.slice(0, columns);
      }
      const oversized = [table.headers, ...table.rows].some((cells) => cells.some((cell) => cell.length > max));
      if (oversized) {
        return splitText(blockToMarkdown(table)).map((text) => ({ type: "paragraph" as const, text }));
      }
      if (table.rows.length <= DOCUMENT_LIMITS.rows) return [table];
      const tables: DocumentBlock[] = [];
      for (let first = 0; first < table.rows.length; first += DOCUMENT_LIMITS.rows) {
        tables.push({ ...table, rows: table.rows.slice(first, first + DOCUMENT_LIMITS.rows) });
      }
      return tables;
    }
    default:
      return [block];
  }
}

/** Brings blocks within the limits of one document: long texts split, long lists and tables cut up. */
export function fitBlocks(blocks: readonly DocumentBlock[]): DocumentBlock[] {
  const fitted = blocks.flatMap(fitBlock);
  if (fitted.length <= DOCUMENT_LIMITS.blocks) return fitted;
  const piecesFrom = (k: number) =>
    splitText(fitted.slice(k).map(blockToMarkdown).join("\n\n")).map((text) => ({ type: "paragraph" as const, text }));
  let k = DOCUMENT_LIMITS.blocks - 1;
  let pieces = piecesFrom(k);
  while (k > 0 && k + pieces.length > DOCUMENT_LIMITS.blocks) {
    k = Math.max(0, DOCUMENT_LIMITS.blocks - pieces.length);
    pieces = piecesFrom(k);
  }
  return [...fitted.slice(0, k), ...pieces];
}
