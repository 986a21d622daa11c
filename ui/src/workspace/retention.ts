// Removal of local content older than the retention setting allows.

import type { WorkspaceMessage, WorkspaceRecord } from "./record";

const DAY_MS = 86_400_000;

function timeOf(value: unknown): number | undefined {
  if (typeof value !== "string") return undefined;
  const time = Date.parse(value);
  return Number.isNaN(time) ? undefined : time;
}

function conversationKey(message: WorkspaceMessage): string {
  return message.conversationId ?? message.id;
}

function keepEntries<T>(map: Record<string, T> | undefined, keep: (key: string) => boolean): Record<string, T> | undefined {
  if (map === undefined) return undefined;
  return Object.fromEntries(Object.entries(map).filter(([key]) => keep(key)));
}

// Sources, documents and conversations whose time lies more than `days` days before `now` are removed; a
// time that cannot be read never expires. Returns the same record object when nothing was removed.
export function applyRetention(record: WorkspaceRecord, days: number, now: Date): WorkspaceRecord {
  if (days === 0) return record;
  const cutoff = now.getTime() - days * DAY_MS;
  const expired = (value: unknown) => {
    const time = timeOf(value);
    return time !== undefined && time < cutoff;
  };

  // A conversation lives as long as its newest message; a message without a readable time counts as now.
  const lastActivity = new Map<string, number>();
  for (const message of record.messages) {
    const key = conversationKey(message);
    const time = timeOf(message.createdAt) ?? now.getTime();
    lastActivity.set(key, Math.max(lastActivity.get(key) ?? -Infinity, time));
  }

  const sources = record.sources.filter((source) => !expired(source.storedAt));
  const documents = record.documents.filter((document) => !expired(document.updatedAt));
  const messages = record.messages.filter((message) => (lastActivity.get(conversationKey(message)) ?? 0) >= cutoff);
  const dropReview = record.pendingReview !== undefined && expired(record.pendingReview.updatedAt);
  if (
    sources.length === record.sources.length &&
    documents.length === record.documents.length &&
    messages.length === record.messages.length &&
    !dropReview
  ) {
    return record;
  }

  const next: WorkspaceRecord = { ...record, sources, documents, messages };
  if (dropReview) delete next.pendingReview;
  const sourceIds = new Set(sources.map((source) => source.context.id));
  const documentIds = new Set(documents.map((document) => document.id));
  if (next.activeSource !== undefined && !sourceIds.has(next.activeSource)) {
    const first = sources[0]?.context.id;
    if (first === undefined) delete next.activeSource;
    else next.activeSource = first;
  }
  if (next.activeDoc !== undefined && !documentIds.has(next.activeDoc)) {
    const first = documents[0]?.id;
    if (first === undefined) delete next.activeDoc;
    else next.activeDoc = first;
  }
  const origins = keepEntries(record.documentOrigins, (id) => documentIds.has(id));
  if (origins !== undefined) next.documentOrigins = origins;
  const bindings = keepEntries(record.cloudBindings, (id) => documentIds.has(id));
  if (bindings !== undefined) next.cloudBindings = bindings;
  const formats = keepEntries(record.resultFormats, (id) => documentIds.has(id));
  if (formats !== undefined) next.resultFormats = formats;
  return next;
}
