// The check of a citation an answer makes: a passage of a local source the request chose, in the version the
// request started with, or a retrieved research source that carries its address, time and checksum.
import { CitationRecordSchema, validateSourceReference, type CitationRecord } from "../documents/citations";
import type { ContextItem } from "../documents/context";
import { SourceReferenceSchema, type SourceReference } from "../documents/model";
import { pickText } from "../shell/language";
import { REQUEST_TEXTS } from "./texts";

export const MAX_CITATIONS = 200;

const CONTENT_HASH = /^[0-9a-f]{64}$/i;

/**
 * The source reference of a citation, or a failure saying why it is refused. A local passage must belong to a
 * source of the request that is selected, in the same version as the copy taken at the start; its quote is
 * checked against the whole source of that copy, because the tools read the full source, not the cut the
 * request holds.
 */
export function checkCitation(citation: CitationRecord, request: readonly ContextItem[], copy: readonly ContextItem[]): SourceReference {
  const record = CitationRecordSchema.parse(citation);
  const asked = request.find((item) => item.id === record.contextId);
  const kept = copy.find((item) => item.id === record.contextId);
  if (asked !== undefined || kept !== undefined) {
    if (asked === undefined || asked.selected === false) throw new Error(pickText(REQUEST_TEXTS.notSelected));
    if (kept === undefined || kept.hash !== asked.hash) throw new Error(pickText(REQUEST_TEXTS.otherVersion));
    return validateSourceReference(record, [kept]);
  }
  const { sourceUrl, retrievedAt, sourceHash } = record;
  if (sourceUrl === undefined || retrievedAt === undefined || sourceHash === undefined || !CONTENT_HASH.test(sourceHash)) {
    throw new Error(pickText(REQUEST_TEXTS.unbacked));
  }
  const reference: SourceReference = { contextId: record.contextId, hash: sourceHash, label: record.label || sourceUrl, quote: record.quote, url: sourceUrl, retrievedAt };
  if (record.page !== undefined) reference.page = record.page;
  return SourceReferenceSchema.parse(reference);
}
