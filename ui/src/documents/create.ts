// Creating a new document from a title and optional Markdown.
import { dateTimeText, newUuid } from "./formats";
import { interfaceLanguage } from "./language";
import { parseMarkdown } from "./markdown_in";
import { DOCUMENT_LIMITS, TavikDocumentSchema, type TavikDocument } from "./model";

export function fitTitle(title: string): string {
  const trimmed = title.trim();
  if (trimmed.length === 0) return interfaceLanguage() === "de" ? "Neues Dokument" : "New document";
  if (trimmed.length <= DOCUMENT_LIMITS.title) return trimmed;
  let keep = DOCUMENT_LIMITS.title - 1;
  const code = trimmed.charCodeAt(keep - 1);
  if (code >= 0xd800 && code <= 0xdbff) keep -= 1;
  return `${trimmed.slice(0, keep).trimEnd()}…`;
}

export function createDocument(title: string, markdown = ""): TavikDocument {
  const now = dateTimeText(new Date());
  return TavikDocumentSchema.parse({
    id: newUuid(),
    title: fitTitle(title),
    blocks: parseMarkdown(markdown),
    sourceRefs: [],
    createdAt: now,
    updatedAt: now,
  });
}
