// The document record: blocks, source references and the checks that hold them to the limits.
import { z } from "zod";

import { DateTimeSchema, UuidSchema, UrlSchema } from "./formats";
import { interfaceLanguage, type TwoLanguageText } from "./language";

export const DOCUMENT_LIMITS = {
  text: 200_000,
  items: 5_000,
  columns: 50,
  rows: 5_000,
  blocks: 10_000,
  listStart: 1_000_000,
  language: 40,
  title: 240,
  json: 1_000_000,
} as const;

export const DOCUMENT_MESSAGES = {
  tooLarge: { de: "Das Dokument überschreitet eine Million Zeichen.", en: "The document exceeds one million characters." },
  raggedTable: {
    de: "Tabellenzeilen müssen gleich viele Spalten enthalten.",
    en: "Table rows must all have the same number of columns.",
  },
  alignment: {
    de: "Die Tabellenausrichtung passt nicht zur Spaltenzahl.",
    en: "The table alignment does not match the number of columns.",
  },
  listShape: {
    de: "Listeneinträge und ihre Ebenen passen nicht zusammen.",
    en: "List items and their levels do not match.",
  },
} satisfies Record<string, TwoLanguageText>;

const BlockText = z.string().max(DOCUMENT_LIMITS.text);

export const ListMarkerSchema = z.enum(["bullet", "number", "todo", "done"]);
export const CellAlignSchema = z.enum(["left", "center", "right"]);

export const HeadingBlockSchema = z.object({
  type: z.literal("heading"),
  level: z.number().int().min(1).max(6),
  text: BlockText,
});
export const ParagraphBlockSchema = z.object({ type: z.literal("paragraph"), text: BlockText });
export const ListBlockSchema = z.object({
  type: z.literal("list"),
  ordered: z.boolean(),
  items: z.array(BlockText).max(DOCUMENT_LIMITS.items),
  levels: z.array(z.number().int().min(0).max(5)).max(DOCUMENT_LIMITS.items).optional(),
  markers: z.array(ListMarkerSchema).max(DOCUMENT_LIMITS.items).optional(),
  start: z.number().int().min(0).max(DOCUMENT_LIMITS.listStart).optional(),
});
export const TableBlockSchema = z.object({
  type: z.literal("table"),
  headers: z.array(BlockText).min(1).max(DOCUMENT_LIMITS.columns),
  rows: z.array(z.array(BlockText).max(DOCUMENT_LIMITS.columns)).max(DOCUMENT_LIMITS.rows),
  align: z.array(CellAlignSchema).max(DOCUMENT_LIMITS.columns).optional(),
});
export const CodeBlockSchema = z.object({
  type: z.literal("code"),
  text: BlockText,
  language: z.string().max(DOCUMENT_LIMITS.language).default(""),
});
export const QuoteBlockSchema = z.object({ type: z.literal("quote"), text: BlockText });
export const RuleBlockSchema = z.object({ type: z.literal("rule") });
export const PageBreakBlockSchema = z.object({ type: z.literal("pageBreak") });

export const DocumentBlockSchema = z.discriminatedUnion("type", [
  HeadingBlockSchema,
  ParagraphBlockSchema,
  ListBlockSchema,
  TableBlockSchema,
  CodeBlockSchema,
  QuoteBlockSchema,
  RuleBlockSchema,
  PageBreakBlockSchema,
]);

export type ListMarker = z.infer<typeof ListMarkerSchema>;
export type CellAlign = z.infer<typeof CellAlignSchema>;
export type DocumentBlock = z.infer<typeof DocumentBlockSchema>;
export type HeadingBlock = z.infer<typeof HeadingBlockSchema>;
export type ListBlock = z.infer<typeof ListBlockSchema>;
export type TableBlock = z.infer<typeof TableBlockSchema>;
export type CodeBlock = z.infer<typeof CodeBlockSchema>;

export const SourceReferenceSchema = z.object({
  contextId: UuidSchema,
  hash: z.string().min(1).max(128),
  label: z.string().min(1).max(240),
  quote: z.string().min(1).max(2_000),
  page: z.number().int().positive().optional(),
  url: UrlSchema.refine((value) => value.length <= 2_048 && /^https?:\/\//i.test(value), {
    message: "The address must begin with http:// or https://",
  }).optional(),
  retrievedAt: DateTimeSchema.optional(),
});
export type SourceReference = z.infer<typeof SourceReferenceSchema>;

/** The length of `JSON.stringify(text)`, counted without building it. */
export function quotedLength(text: string): number {
  let length = text.length + 2;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (c >= 0x20 && c !== 0x22 && c !== 0x5c && (c < 0xd800 || c > 0xdfff)) continue;
    if (c === 0x22 || c === 0x5c || c === 0x08 || c === 0x09 || c === 0x0a || c === 0x0c || c === 0x0d) {
      length += 1; // a backslash and a letter
    } else if (c < 0x20) {
      length += 5; // "\u" and four digits
    } else if (c <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      i += 1; // a surrogate pair stays as it is
    } else {
      length += 5; // a lone surrogate is written as "\u" and four digits
    }
  }
  return length;
}

// From this length on a block's text is counted rather than written out: the JSON text of a block of hundreds of
// thousands of characters costs several times as much to build as to count.
const COUNTED_TEXT = 1 << 16;

/** The sum of the JSON lengths of the blocks, members in their stored order. */
export function blocksJsonLength(blocks: readonly unknown[]): number {
  let total = 0;
  for (const block of blocks) {
    const text = (block as { text?: unknown } | null)?.text;
    if (typeof text === "string" && text.length >= COUNTED_TEXT) {
      total += JSON.stringify({ ...(block as object), text: "" }).length - 2 + quotedLength(text);
    } else {
      total += JSON.stringify(block).length;
    }
  }
  return total;
}

export const TavikDocumentSchema = z
  .object({
    id: UuidSchema,
    title: z.string().min(1).max(DOCUMENT_LIMITS.title),
    blocks: z.array(DocumentBlockSchema).max(DOCUMENT_LIMITS.blocks),
    sourceRefs: z.array(SourceReferenceSchema).max(200),
    createdAt: DateTimeSchema,
    updatedAt: DateTimeSchema,
  })
  .superRefine((document, context) => {
    const language = interfaceLanguage();
    if (blocksJsonLength(document.blocks) > DOCUMENT_LIMITS.json) {
      context.addIssue({ code: "custom", path: ["blocks"], message: DOCUMENT_MESSAGES.tooLarge[language] });
    }
    document.blocks.forEach((block, index) => {
      const path = ["blocks", index];
      if (block.type === "table") {
        if (block.rows.some((row) => row.length !== block.headers.length)) {
          context.addIssue({ code: "custom", path, message: DOCUMENT_MESSAGES.raggedTable[language] });
        }
        if (block.align !== undefined && block.align.length !== block.headers.length) {
          context.addIssue({ code: "custom", path, message: DOCUMENT_MESSAGES.alignment[language] });
        }
      } else if (block.type === "list") {
        const mismatch = (values: readonly unknown[] | undefined) =>
          values !== undefined && values.length !== block.items.length;
        if (mismatch(block.levels) || mismatch(block.markers)) {
          context.addIssue({ code: "custom", path, message: DOCUMENT_MESSAGES.listShape[language] });
        }
      }
    });
  });
export type TavikDocument = z.infer<typeof TavikDocumentSchema>;

export interface ListEntry {
  text: string;
  level: number;
  marker: ListMarker;
}

export function listEntries(list: ListBlock): ListEntry[] {
  const fallback: ListMarker = list.ordered ? "number" : "bullet";
  return list.items.map((text, index) => ({
    text,
    level: list.levels?.[index] ?? 0,
    marker: list.markers?.[index] ?? fallback,
  }));
}

/** Builds a list in its canonical form: optional members only where they carry information. */
export function canonicalList(ordered: boolean, entries: readonly ListEntry[], start?: number): ListBlock {
  const fallback: ListMarker = ordered ? "number" : "bullet";
  const list: ListBlock = { type: "list", ordered, items: entries.map((entry) => entry.text) };
  if (entries.some((entry) => entry.level > 0)) list.levels = entries.map((entry) => entry.level);
  if (entries.some((entry) => entry.marker !== fallback)) list.markers = entries.map((entry) => entry.marker);
  if (ordered && start !== undefined && start !== 1) list.start = start;
  return list;
}

/** Per item its displayed number, or undefined for items that are not numbered. */
export function listNumbers(list: ListBlock): (number | undefined)[] {
  const counters: (number | undefined)[] = [];
  return listEntries(list).map(({ level, marker }) => {
    counters.length = Math.min(counters.length, level + 1);
    if (marker !== "number") {
      counters[level] = undefined;
      return undefined;
    }
    const previous = counters[level];
    const base = previous ?? (level === 0 && list.start !== undefined ? list.start - 1 : 0);
    counters[level] = base + 1;
    return base + 1;
  });
}

