// Evidence excerpts with their citation ids, and the citation records an answer's markers stand for.
import type { CitationRecord } from "../documents";
import { citationGroups, citationMarkNames } from "../documents/citation_marks";
import { scanWindows } from "./scan";
import { cut, publicSourceUrl, termsOf } from "./text";
import type { EvidenceEntry, TaskRequest } from "./types";

const WINDOW = 1_200;
const STEP = 1_050;
const FIRST_PASS = 12;
const MOST = 20;
const PROMPT_TERMS = 40;
const LABEL_LIMIT = 240;

interface Candidate {
  source: number;
  order: number;
  score: number;
  page?: number;
  quote: string;
}

function unitsOf(item: TaskRequest["context"][number]): { page?: number; text: string }[] {
  if (item.pages !== undefined && item.pages.length > 0) return item.pages.map((page) => ({ page: page.number, text: page.text }));
  if (item.textSegments !== undefined && item.textSegments.length > 0) {
    return item.textSegments.map((segment) => ({ text: item.text.slice(segment.start, segment.end) }));
  }
  return [{ text: item.text }];
}

/** Up to 20 excerpts of the request's selected sources: the best of every source first, then the best overall. */
export function selectEvidence(request: TaskRequest): EvidenceEntry[] {
  const terms = termsOf(request.prompt, { limit: PROMPT_TERMS });
  const items = request.context.filter((item) => item.selected !== false);
  const candidates: Candidate[] = [];
  items.forEach((item, source) => {
    for (const unit of unitsOf(item)) {
      for (const window of scanWindows(unit.text, terms, { size: WINDOW, step: STEP })) {
        const quote = unit.text.slice(window.start, window.end).trim();
        if (quote === "") continue;
        const candidate: Candidate = { source, order: candidates.length, score: window.terms, quote };
        if (unit.page !== undefined) candidate.page = unit.page;
        candidates.push(candidate);
      }
    }
  });
  const ranked = [...candidates].sort((a, b) => b.score - a.score || a.order - b.order);
  const taken = new Set<Candidate>();
  const represented = new Set<number>();
  for (const candidate of ranked) {
    if (taken.size >= FIRST_PASS) break;
    if (represented.has(candidate.source)) continue;
    represented.add(candidate.source);
    taken.add(candidate);
  }
  for (const candidate of ranked) {
    if (taken.size >= MOST) break;
    taken.add(candidate);
  }
  return [...taken]
    .sort((a, b) => a.order - b.order)
    .map((candidate, index) => {
      const item = items[candidate.source]!;
      const entry: EvidenceEntry = { id: `S${index + 1}`, contextId: item.id, name: item.name, hash: item.hash, quote: candidate.quote };
      if (candidate.page !== undefined) entry.page = candidate.page;
      const url = publicSourceUrl(item.source);
      if (url !== undefined) entry.sourceUrl = url;
      return entry;
    });
}

export interface PassageSource {
  contextId: string;
  name: string;
  hash: string;
  sourceUrl?: string;
}

/**
 * The id of a passage in the shared evidence list: an entry with the same source, page and quote keeps its id,
 * anything else is appended with the next number.
 */
export function evidenceId(evidence: EvidenceEntry[], source: PassageSource, page: number | undefined, quote: string): string {
  let highest = evidence.length;
  for (const entry of evidence) {
    if (entry.contextId === source.contextId && entry.page === page && entry.quote === quote) return entry.id;
    const number = /^S(\d+)$/.exec(entry.id);
    if (number) highest = Math.max(highest, Number(number[1]));
  }
  const entry: EvidenceEntry = { id: `S${highest + 1}`, contextId: source.contextId, name: source.name, hash: source.hash, quote };
  if (page !== undefined) entry.page = page;
  const url = publicSourceUrl(source.sourceUrl);
  if (url !== undefined) entry.sourceUrl = url;
  evidence.push(entry);
  return entry.id;
}

/** A marker in an answer that names no evidence entry. */
export class CitationError extends Error {
  readonly code = "invalid_citation";
  readonly status = 502;

  constructor() {
    super("Die KI hat eine nicht vorhandene Quellenstelle genannt. Bitte erneut versuchen.");
    this.name = "CitationError";
  }
}

/** The citation record of one evidence entry. */
export function citationOf(entry: EvidenceEntry): CitationRecord {
  const label = `${entry.id} · ${entry.name}${entry.page !== undefined ? ` · S. ${entry.page}` : ""}`;
  return {
    contextId: entry.contextId,
    ...(entry.page !== undefined ? { page: entry.page } : {}),
    quote: entry.quote,
    label: cut(label, LABEL_LIMIT),
    sourceHash: entry.hash,
    ...(entry.sourceUrl !== undefined ? { sourceUrl: entry.sourceUrl } : {}),
  };
}

/** One citation record per distinct source a marker names ("[S2]", "[S1-3]", "[S1, S4]"), in order of first
 * appearance; an unknown one fails. */
export function citationsFromAnswer(answer: string, evidence: readonly EvidenceEntry[]): CitationRecord[] {
  const byId = new Map(evidence.map((entry) => [entry.id, entry]));
  const seen = new Set<string>();
  const records: CitationRecord[] = [];
  for (const match of answer.matchAll(citationGroups())) {
    for (const id of citationMarkNames(match[0])) {
      if (seen.has(id)) continue;
      seen.add(id);
      const entry = byId.get(id);
      if (!entry) throw new CitationError();
      records.push(citationOf(entry));
    }
  }
  return records;
}
