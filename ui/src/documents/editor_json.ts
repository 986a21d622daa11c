// Conversion between documents and the rich-text editor's JSON. Whatever the document model cannot
// express is refused with a message instead of being dropped.
import { fitBlocks } from "./fit";
import { dateTimeText } from "./formats";
import { escapeInline, isWebAddress, parseInline, type InlineMark, type InlineNode } from "./inline";
import { DocumentError, type TwoLanguageText } from "./language";
import {
  DOCUMENT_LIMITS,
  TavikDocumentSchema,
  canonicalList,
  listEntries,
  type DocumentBlock,
  type ListBlock,
  type ListEntry,
  type TavikDocument,
} from "./model";

export interface EditorNode {
  type: string;
  attrs?: Record<string, unknown>;
  content?: EditorNode[];
  text?: string;
  marks?: { type: string; attrs?: Record<string, unknown> }[];
}

export const EDITOR_MESSAGES = {
  notDocument: { de: "Der Editor enthält kein gültiges Dokument.", en: "The editor does not contain a valid document." },
  quote: { de: "Dieses Zitat-Element wird nicht unterstützt.", en: "This quote element is not supported." },
  code: { de: "Dieses Codeblock-Element wird nicht unterstützt.", en: "This code block element is not supported." },
  table: { de: "Diese Tabellenstruktur wird nicht unterstützt.", en: "This table structure is not supported." },
  list: { de: "Diese Listenstruktur wird nicht unterstützt.", en: "This list structure is not supported." },
  nested: {
    de: "Verschachtelte Listen und komplexe Tabelleninhalte werden nicht unterstützt.",
    en: "Nested lists and complex table content are not supported.",
  },
  merged: { de: "Verbundene Tabellenzellen werden nicht unterstützt.", en: "Merged table cells are not supported." },
  element: { de: "Dieses Editor-Element wird nicht unterstützt.", en: "This editor element is not supported." },
} satisfies Record<string, TwoLanguageText>;

const TODO_PREFIX = "☐ ";
const DONE_PREFIX = "☑ ";

function fail(text: TwoLanguageText): never {
  throw new DocumentError(text);
}

function paragraph(text: string): EditorNode {
  const content = parseInline(text) as EditorNode[];
  return content.length > 0 ? { type: "paragraph", content } : { type: "paragraph" };
}

function listNodes(list: ListBlock): EditorNode {
  const entries = listEntries(list);
  const nodeType = (entry: ListEntry | undefined) => (entry?.marker === "number" ? "orderedList" : "bulletList");
  // Builds the list node for the entries from `index` on that lie at `level` or deeper.
  const build = (index: number, level: number): { node: EditorNode; next: number } => {
    const node: EditorNode = { type: nodeType(entries[index]), content: [] };
    let i = index;
    while (i < entries.length && entries[i]!.level >= level) {
      const entry = entries[i]!;
      if (entry.level === level) {
        const prefix = entry.marker === "todo" ? TODO_PREFIX : entry.marker === "done" ? DONE_PREFIX : "";
        node.content!.push({ type: "listItem", content: [paragraph(prefix + entry.text)] });
        i += 1;
      } else {
        let item = node.content![node.content!.length - 1];
        if (item === undefined) {
          item = { type: "listItem", content: [{ type: "paragraph" }] };
          node.content!.push(item);
        }
        const nested = build(i, level + 1);
        item.content!.push(nested.node);
        i = nested.next;
      }
    }
    return { node, next: i };
  };
  const top = build(0, 0).node;
  if (top.type === "orderedList" && list.start !== undefined && list.start !== 1) top.attrs = { start: list.start };
  return top;
}

function blockNode(block: DocumentBlock): EditorNode {
  switch (block.type) {
    case "heading":
      return { ...paragraph(block.text), type: "heading", attrs: { level: block.level } };
    case "paragraph":
      return paragraph(block.text);
    case "code":
      return {
        type: "codeBlock",
        attrs: { language: block.language },
        ...(block.text.length > 0 ? { content: [{ type: "text", text: block.text }] } : {}),
      };
    case "quote":
      return { type: "blockquote", content: [paragraph(block.text)] };
    case "rule":
      return { type: "horizontalRule" };
    case "pageBreak":
      return { type: "horizontalRule", attrs: { pageBreak: true } };
    case "table": {
      const row = (cells: readonly string[], cellType: string): EditorNode => ({
        type: "tableRow",
        content: cells.map((cell) => ({ type: cellType, content: [paragraph(cell)] })),
      });
      return { type: "table", content: [row(block.headers, "tableHeader"), ...block.rows.map((cells) => row(cells, "tableCell"))] };
    }
    case "list":
      return listNodes(block);
  }
}

export function documentToEditorJson(document: TavikDocument): EditorNode {
  const checked = TavikDocumentSchema.parse(document);
  return { type: "doc", content: checked.blocks.map(blockNode) };
}

function hrefText(href: string): string {
  let depth = 0;
  for (const c of href) {
    if (c === "(") depth += 1;
    else if (c === ")") {
      depth -= 1;
      if (depth < 0) break;
    }
  }
  return depth === 0 ? href : href.replace(/\)/g, "%29");
}

function inlineText(node: EditorNode): string {
  if (node.type === "hardBreak") return "\n";
  if (node.type !== "text") fail(EDITOR_MESSAGES.element);
  const marks = node.marks ?? [];
  const has = (type: string) => marks.some((mark) => mark.type === type);
  const text = node.text ?? "";
  let out = has("code") ? `\`${text.replace(/[\\`]/g, "\\$&")}\`` : escapeInline(text);
  const bold = has("bold");
  const italic = has("italic");
  if (bold && italic) out = `***${out}***`;
  else if (bold) out = `**${out}**`;
  else if (italic) out = `*${out}*`;
  const link = marks.find((mark) => mark.type === "link");
  const href = link?.attrs?.href;
  if (typeof href === "string" && isWebAddress(href)) out = `[${out}](${hrefText(href)})`;
  return out;
}

function nodeText(node: EditorNode): string {
  if (node.type !== "paragraph" && node.type !== "heading") fail(EDITOR_MESSAGES.element);
  return (node.content ?? []).map(inlineText).join("");
}

function paragraphsText(nodes: readonly EditorNode[] | undefined, message: TwoLanguageText): string {
  return (nodes ?? [])
    .map((child) => {
      if (child.type !== "paragraph") fail(message);
      return nodeText(child);
    })
    .join("\n");
}

function cellText(cell: EditorNode): string {
  if (cell.type !== "tableCell" && cell.type !== "tableHeader") fail(EDITOR_MESSAGES.table);
  const span = (name: string) => cell.attrs?.[name] ?? 1;
  if (span("colspan") !== 1 || span("rowspan") !== 1) fail(EDITOR_MESSAGES.merged);
  return paragraphsText(cell.content, EDITOR_MESSAGES.nested);
}

function tableBlock(node: EditorNode): DocumentBlock {
  const rows = (node.content ?? []).map((row) => {
    if (row.type !== "tableRow") fail(EDITOR_MESSAGES.table);
    return (row.content ?? []).map(cellText);
  });
  const [headers = [""], ...body] = rows;
  return { type: "table", headers: headers.length > 0 ? headers : [""], rows: body };
}

const MAX_LEVEL = 5;

function listBlock(node: EditorNode): DocumentBlock {
  const entries: ListEntry[] = [];
  const walk = (list: EditorNode, depth: number) => {
    const level = Math.min(depth, MAX_LEVEL);
    for (const item of list.content ?? []) {
      if (item.type !== "listItem") fail(EDITOR_MESSAGES.list);
      const children = item.content ?? [];
      let entry: ListEntry | undefined;
      let rest = children;
      const first = children[0];
      if (first?.type === "paragraph") {
        let text = nodeText(first);
        let marker: ListEntry["marker"] = list.type === "orderedList" ? "number" : "bullet";
        if (marker === "bullet" && text.startsWith(TODO_PREFIX)) {
          marker = "todo";
          text = text.slice(TODO_PREFIX.length);
        } else if (marker === "bullet" && text.startsWith(DONE_PREFIX)) {
          marker = "done";
          text = text.slice(DONE_PREFIX.length);
        }
        entry = { text, level, marker };
        entries.push(entry);
        rest = children.slice(1);
      } else if (first !== undefined && first.type !== "orderedList" && first.type !== "bulletList") {
        rest = children.slice(1);
      }
      for (const child of rest) {
        if (child.type === "orderedList" || child.type === "bulletList") walk(child, depth + 1);
        else if (child.type === "paragraph" && entry !== undefined) entry.text += `\n${nodeText(child)}`;
        else fail(EDITOR_MESSAGES.list);
      }
    }
  };
  if (node.type !== "orderedList" && node.type !== "bulletList") fail(EDITOR_MESSAGES.list);
  walk(node, 0);
  const start = node.attrs?.start ?? 1;
  if (typeof start !== "number" || !Number.isInteger(start) || start < 0 || start > DOCUMENT_LIMITS.listStart) {
    fail(EDITOR_MESSAGES.list);
  }
  return canonicalList(node.type === "orderedList", entries, start);
}

function editorBlock(node: EditorNode): DocumentBlock {
  switch (node.type) {
    case "heading": {
      const level = node.attrs?.level ?? 2;
      return { type: "heading", level: typeof level === "number" ? level : 2, text: nodeText(node) };
    }
    case "paragraph":
      return { type: "paragraph", text: nodeText(node) };
    case "horizontalRule":
      return node.attrs?.pageBreak === true ? { type: "pageBreak" } : { type: "rule" };
    case "blockquote":
      return { type: "quote", text: paragraphsText(node.content, EDITOR_MESSAGES.quote) };
    case "codeBlock": {
      const text = (node.content ?? [])
        .map((child) => {
          if (child.type === "hardBreak") return "\n";
          if (child.type !== "text") fail(EDITOR_MESSAGES.code);
          return child.text ?? "";
        })
        .join("");
      const language = node.attrs?.language;
      return { type: "code", text, language: typeof language === "string" ? language : "" };
    }
    case "orderedList":
    case "bulletList":
      return listBlock(node);
    case "table":
      return tableBlock(node);
    default:
      return fail(EDITOR_MESSAGES.element);
  }
}

function nextUpdatedAt(previous: string): string {
  const now = Date.now();
  const after = Date.parse(previous) + 1;
  return dateTimeText(new Date(Number.isNaN(after) ? now : Math.max(now, after)));
}

export function editorJsonToDocument(document: TavikDocument, json: unknown): TavikDocument {
  const root = json as EditorNode | null;
  if (typeof root !== "object" || root === null || root.type !== "doc") fail(EDITOR_MESSAGES.notDocument);
  const blocks = (root.content ?? []).map(editorBlock);
  return TavikDocumentSchema.parse({
    ...document,
    blocks: fitBlocks(blocks),
    updatedAt: nextUpdatedAt(document.updatedAt),
  });
}

export type { InlineMark, InlineNode };
