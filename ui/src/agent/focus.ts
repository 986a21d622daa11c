// Cutting a source down to the parts that matter for a request: the most relevant pages, or the most relevant
// pieces of its text, within a character budget.
import type { ContextItem } from "../documents";
import { currentLanguage, type Language } from "../shell/language";
import { relevance, scanWindows } from "./scan";
import { cut, termsOf } from "./text";

const STOP_WORDS: ReadonlySet<string> = new Set(
  (
    "bitte eine einen erstelle erkläre dokument welche dieser diese einem wichtigsten the and for with this that these " +
    "those what which who how why when where are was were does did can could would should you your from about into " +
    "there their they them its but any some have has had please explain describe create make write give tell " +
    "summarize summarise document documents important most"
  ).split(" "),
);

const PIECE = 2_000;
const PIECES_KEPT = 6;
const MAX_PAGES = 8;
const PAGE_LIMIT = 5_000;
const SCOPE_LIMIT = 500;

/** The request terms used to rank pages and pieces: word runs of three or more characters, stop words left out. */
export function focusTerms(prompt: string): string[] {
  return termsOf(prompt, { skip: STOP_WORDS });
}

interface Piece {
  segment: number;
  start: number;
  end: number;
  relevance: number;
}

function focusPages(item: ContextItem, pages: NonNullable<ContextItem["pages"]>, terms: string[], budget: number, language: Language): ContextItem {
  const ranked = pages
    .map((page, index) => ({ page, index, relevance: relevance(page.text, terms) }))
    .sort((a, b) => b.relevance - a.relevance || a.page.number - b.page.number || a.index - b.index);
  const keep = Math.min(MAX_PAGES, Math.max(1, Math.floor(budget / 1_000)));
  const kept = ranked.slice(0, keep).sort((a, b) => a.index - b.index);
  const limit = Math.max(0, Math.min(PAGE_LIMIT, Math.floor((budget - 200) / kept.length)));
  const cutPages = kept.map(({ page }) => ({ number: page.number, text: cut(page.text, limit) }));
  const word = language === "de" ? "Seite" : "Page";
  const text = cutPages.map((page) => `${word} ${page.number}\n${page.text}`).join("\n\n");
  const numbers = cutPages.map((page) => page.number).join(", ");
  let scope: string;
  if (language === "de") scope = `Textauszüge aus Seiten ${numbers} · maximal ${limit} Zeichen je Seite`;
  else if (cutPages.length === 1) scope = `Text excerpt from page ${numbers} · up to ${limit} characters`;
  else scope = `Text excerpts from pages ${numbers} · up to ${limit} characters per page`;
  const result: ContextItem = { ...item, text, pages: cutPages, scope: cut(scope, SCOPE_LIMIT) };
  delete result.textSegments;
  return result;
}

function focusText(item: ContextItem, terms: string[], budget: number, language: Language): ContextItem {
  const segments = item.textSegments?.length ? item.textSegments : [{ start: 0, end: item.text.length }];
  const pieces: Piece[] = [];
  segments.forEach((segment, index) => {
    const text = item.text.slice(segment.start, segment.end);
    for (const window of scanWindows(text, terms, { size: PIECE, step: PIECE })) {
      pieces.push({ segment: index, start: segment.start + window.start, end: segment.start + window.end, relevance: window.terms });
    }
  });
  if (pieces.length === 0) return item;
  const kept = pieces
    .map((piece, order) => ({ piece, order }))
    .sort((a, b) => b.piece.relevance - a.piece.relevance || a.order - b.order)
    .slice(0, PIECES_KEPT)
    .sort((a, b) => a.order - b.order)
    .map(({ piece }) => piece);
  const merged: Piece[] = [];
  for (const piece of kept) {
    const last = merged[merged.length - 1];
    if (last && last.segment === piece.segment && last.end === piece.start) last.end = piece.end;
    else merged.push({ ...piece });
  }
  let text = "";
  const ranges: { start: number; end: number }[] = [];
  for (const piece of merged) {
    const separator = text === "" ? "" : "\n\n";
    const room = budget - text.length - separator.length;
    if (room <= 0) break;
    const whole = item.text.slice(piece.start, piece.end);
    const part = cut(whole, room);
    if (part === "") break;
    const start = text.length + separator.length;
    text += separator + part;
    ranges.push({ start, end: text.length });
    if (part.length < whole.length) break;
  }
  const result: ContextItem = { ...item, text };
  delete result.textSegments;
  if (ranges.length > 1) result.textSegments = ranges;
  if (text.length < item.text.length) {
    const suffix = language === "de" ? ` · relevante Textauszüge (${text.length} Zeichen)` : ` · relevant excerpts (${text.length} characters)`;
    result.scope = cut(`${item.scope}${suffix}`, SCOPE_LIMIT);
  }
  return result;
}

/** The source cut to the request: at most `budget` characters of its most relevant pages or text pieces. */
export function focusContext(item: ContextItem, prompt: string, budget: number, language: Language = currentLanguage()): ContextItem {
  const terms = focusTerms(prompt);
  const room = Math.max(1, Math.floor(budget));
  if (item.pages !== undefined && item.pages.length > 0) return focusPages(item, item.pages, terms, room, language);
  return focusText(item, terms, room, language);
}
