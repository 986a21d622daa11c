// The tool view of a source: its display kind, text, pages, table and secure address.
import type { ContextItem, Workbook } from "../documents";
import { currentLanguage, type Language } from "../shell/language";
import type { ToolSource } from "./types";

const KIND_WORDS: Readonly<Record<ContextItem["kind"], { de: string; en: string }>> = {
  pdf: { de: "PDF", en: "PDF" },
  document: { de: "Word-Dokument", en: "Word document" },
  table: { de: "Tabelle", en: "Table" },
  text: { de: "Text", en: "Text" },
  url: { de: "Link", en: "Link" },
  browser: { de: "Webseite", en: "Web page" },
  snapshot: { de: "Fensteraufnahme", en: "Window capture" },
};

/** The display word of a source kind. */
export function sourceKindWord(kind: ContextItem["kind"], language: Language = currentLanguage()): string {
  return KIND_WORDS[kind][language];
}

/** The tool source of a source record with its full text, pages and table; the address only when it is HTTPS. */
export function toolSource(item: ContextItem, table?: Workbook, language: Language = currentLanguage()): ToolSource {
  const source: ToolSource = { contextId: item.id, name: item.name, kind: sourceKindWord(item.kind, language), hash: item.hash, text: item.text };
  if (item.pages !== undefined) source.pages = item.pages.map((page) => ({ number: page.number, text: page.text }));
  if (table !== undefined) source.table = table;
  if (item.source !== undefined && /^https:\/\//i.test(item.source.trim())) source.sourceUrl = item.source.trim();
  return source;
}
