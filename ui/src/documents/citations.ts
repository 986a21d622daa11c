// Texts of source references, the check of cited passages, and citation and section numbering.
import { z } from "zod";

import { citationNumber, citedNames, keepKnownCitations } from "./citation_marks";
import type { ContextItem } from "./context";
import { DateTimeSchema, UuidSchema, UrlSchema, startsWithHttp } from "./formats";
import { outsideCode } from "./inline";
import { DocumentError, interfaceLanguage, type Language } from "./language";
import { SourceReferenceSchema, type DocumentBlock, type SourceReference, type TavikDocument } from "./model";

const NOISY_CHARACTERS = /[©®|$\{\}<>~^\\]/;

function collapseWhitespace(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

function isNoisy(word: string): boolean {
  return NOISY_CHARACTERS.test(word) || /^\[\d+\]$/.test(word) || ["[", "]", "(", ")"].includes(word);
}

/** A short, clean excerpt of a cited passage, or undefined when the passage is too long or too noisy. */
export function sourceExcerpt(quote: string): string | undefined {
  const text = collapseWhitespace(quote);
  if (text.length > 160 || /^#{1,6} /.test(text)) return undefined;
  const words = text.split(" ").filter((word) => word.length > 0);
  const noisy = words.filter(isNoisy).length;
  if (words.length < 3 || noisy >= 2 || noisy / words.length > 0.04) return undefined;
  let candidate = text;
  for (let end = 19; end < Math.min(140, text.length); end += 1) {
    const next = text[end + 1];
    if (".!?".includes(text[end]!) && (next === undefined || /\s/.test(next))) {
      candidate = text.slice(0, end + 1);
      break;
    }
  }
  if (candidate.length <= 140) return candidate;
  return `${candidate.slice(0, 130).replace(/\s+\S*$/, "")} …`;
}

export interface SourceReferenceParts {
  label: string;
  details: string;
  excerpt: string | undefined;
}

function retrievalDate(value: string, language: Language): string {
  const options: Intl.DateTimeFormatOptions =
    language === "de"
      ? { timeZone: "UTC", year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit", hourCycle: "h23" }
      : { timeZone: "UTC", year: "numeric", month: "short", day: "numeric", hour: "2-digit", minute: "2-digit", hourCycle: "h23" };
  return new Intl.DateTimeFormat(language === "de" ? "de-DE" : "en-US", options).format(new Date(value));
}

export function sourceReferenceParts(
  reference: SourceReference,
  language: Language = interfaceLanguage(),
): SourceReferenceParts {
  const label = reference.label.replace(/^S\d+ · /, "").replace(/ · (?:S\.|p\.) \d+$/, "");
  let details = "";
  if (reference.page !== undefined) details += `${language === "de" ? ", Seite " : ", page "}${reference.page}`;
  if (reference.url !== undefined) details += ` - ${reference.url}`;
  if (reference.retrievedAt !== undefined) {
    details += `${language === "de" ? ", abgerufen am " : ", retrieved "}${retrievalDate(reference.retrievedAt, language)} UTC`;
  }
  return { label, details, excerpt: sourceExcerpt(reference.quote) };
}

/** A reference's label, details and excerpt, without the number it is listed under. */
export function sourceReferenceEntry(reference: SourceReference, language: Language = interfaceLanguage()): string {
  const parts = sourceReferenceParts(reference, language);
  let text = `${parts.label}${parts.details}`;
  if (parts.excerpt !== undefined) {
    text += language === "de" ? `\n„${parts.excerpt}“` : `\n“${parts.excerpt}”`;
  }
  return text;
}

export function sourceReferenceText(reference: SourceReference, index: number, language: Language = interfaceLanguage()): string {
  return `[${index + 1}] ${sourceReferenceEntry(reference, language)}`;
}

/**
 * The citation mark ("S3") each source reference is cited by in the document's texts: the mark its label
 * begins with, else (when the document cites exactly as many marks as it has references, in the order of
 * the references) the mark at its position; undefined when neither names it.
 */
export function sourceReferenceMarks(document: TavikDocument): (string | undefined)[] {
  const cited = [...citationNumbers(document).keys()];
  const positional = cited.length === document.sourceRefs.length;
  const fromLabels = document.sourceRefs.map((reference) => /^(S\d{1,3}) · /.exec(reference.label)?.[1]);
  const unique = new Set(fromLabels.filter((mark) => mark !== undefined)).size === fromLabels.filter((mark) => mark !== undefined).length;
  return document.sourceRefs.map((_, index) => {
    const labelled = unique ? fromLabels[index] : undefined;
    if (labelled !== undefined) return labelled;
    return positional ? `S${cited[index]}` : undefined;
  });
}

/**
 * The marks that name one of the document's source references, or undefined when its references cannot be told
 * by mark (then no mark can be said to name no source, and every mark stays). A document without references knows
 * no mark.
 */
export function knownCitationMarks(document: TavikDocument): ReadonlySet<string> | undefined {
  const marks = sourceReferenceMarks(document);
  if (marks.some((mark) => mark === undefined)) return undefined;
  return new Set(marks as string[]);
}

/** The document with every mark that names none of its source references left out of its texts (code stays as
 * written), as the result and the files show it. */
export function withKnownCitations(document: TavikDocument): TavikDocument {
  const known = knownCitationMarks(document);
  if (known === undefined) return document;
  const keep = (text: string) => (text.includes("[S") ? outsideCode(text, (stretch) => keepKnownCitations(stretch, (mark) => known.has(mark))) : text);
  const blocks = document.blocks.map((block): DocumentBlock => {
    switch (block.type) {
      case "heading":
      case "paragraph":
      case "quote":
        return { ...block, text: keep(block.text) };
      case "list":
        return { ...block, items: block.items.map(keep) };
      case "table":
        return { ...block, headers: block.headers.map(keep), rows: block.rows.map((row) => row.map(keep)) };
      default:
        return block;
    }
  });
  return { ...document, blocks };
}

/** The citation record of a cloud task event. */
export const CitationRecordSchema = z.strictObject({
  contextId: UuidSchema,
  page: z.number().int().positive().optional(),
  quote: z.string().min(1).max(2_000),
  label: z.string().max(240),
  sourceUrl: UrlSchema.refine((value) => value.startsWith("https://"), { message: "The address must begin with https://" }).optional(),
  retrievedAt: DateTimeSchema.optional(),
  sourceHash: z.string().max(128).optional(),
});
export type CitationRecord = z.infer<typeof CitationRecordSchema>;

export const CITATION_MESSAGES = {
  noSource: {
    de: "Die Quellenstelle verweist auf keinen vorhandenen Kontext.",
    en: "The cited passage does not refer to any available source.",
  },
  otherVersion: {
    de: "Die Quellenstelle bezieht sich auf eine andere Dokumentversion.",
    en: "The cited passage refers to a different version of the document.",
  },
  notFound: {
    de: "Die angegebene Textstelle ist in dieser Quelle nicht belegt.",
    en: "The quoted passage cannot be found in this source.",
  },
};

export function validateSourceReference(citation: unknown, sources: readonly ContextItem[]): SourceReference {
  const checked = CitationRecordSchema.parse(citation);
  const source = sources.find((item) => item.id === checked.contextId);
  if (!source) throw new DocumentError(CITATION_MESSAGES.noSource);
  if (checked.sourceHash !== undefined && checked.sourceHash !== source.hash) {
    throw new DocumentError(CITATION_MESSAGES.otherVersion);
  }
  let candidates: string[];
  if (checked.page !== undefined) {
    const page = source.pages?.find((entry) => entry.number === checked.page);
    candidates = page ? [page.text] : [];
  } else if (source.textSegments !== undefined) {
    candidates = source.textSegments.map((segment) => source.text.slice(segment.start, segment.end));
  } else {
    candidates = [source.text];
  }
  const quote = collapseWhitespace(checked.quote);
  if (quote.length === 0 || !candidates.some((candidate) => collapseWhitespace(candidate).includes(quote))) {
    throw new DocumentError(CITATION_MESSAGES.notFound);
  }
  const reference: Record<string, unknown> = {
    contextId: checked.contextId,
    hash: source.hash,
    label: checked.label,
    quote: checked.quote,
  };
  if (checked.page !== undefined) reference.page = checked.page;
  if (source.source !== undefined && startsWithHttp(source.source)) reference.url = source.source;
  if (checked.retrievedAt !== undefined) reference.retrievedAt = checked.retrievedAt;
  return SourceReferenceSchema.parse(reference);
}

function citedTexts(blocks: readonly DocumentBlock[]): string[] {
  const texts: string[] = [];
  for (const block of blocks) {
    if (block.type === "heading" || block.type === "paragraph" || block.type === "quote") texts.push(block.text);
    else if (block.type === "list") texts.push(...block.items);
    else if (block.type === "table") texts.push(...block.headers, ...block.rows.flat());
  }
  return texts;
}

/** Maps each cited number to the number shown for it: every source a mark names counts, so "[S1-3]" cites 1, 2
 * and 3 as "[S1, S2, S3]" and "[S1][S2][S3]" do. */
export function citationNumbers(document: TavikDocument): Map<number, number> {
  const order: number[] = [];
  const seen = new Set<number>();
  for (const text of citedTexts(document.blocks)) {
    for (const name of citedNames(text)) {
      const number = citationNumber(name);
      if (number !== undefined && !seen.has(number)) {
        seen.add(number);
        order.push(number);
      }
    }
  }
  const byPosition = order.length === document.sourceRefs.length;
  return new Map(order.map((number, index) => [number, byPosition ? index + 1 : number]));
}

const SECTION_NUMBER = /^ *(\d{1,2})(?:[.)]| +[–—-])? +(?=\S)/;

export function typedSectionNumbers(blocks: readonly DocumentBlock[]): boolean {
  const headings = blocks.filter((block) => block.type === "heading" && block.level === 2) as { text: string }[];
  if (headings.length < 2) return false;
  return headings.every((heading, index) => {
    const match = SECTION_NUMBER.exec(heading.text);
    return match !== null && Number(match[1]) === index + 1;
  });
}

export function withoutSectionNumber(text: string): string {
  return text.replace(SECTION_NUMBER, "");
}
