// The workspace record: everything the user works with, kept by both windows and stored as one JSON text.
// Byte lists (`pdf`, `snapshot`) travel in that text as Base64 objects; reading checks the record, migrates
// older forms and normalises the settings.

import { ContextItemSchema, TavikDocumentSchema, type ContextItem, type SourceReference, type TavikDocument, type Workbook } from "../documents";
import { pickText, type LanguageChoice, type LocalizedText } from "../shell/language";
import { decodeBase64, encodeBase64 } from "../shell/base64";
import { WORKSPACE_TEXTS } from "./texts";

// A failure whose text exists in both languages; `message` is the one of the language current when it was made.
export class WorkspaceError extends Error {
  readonly texts: LocalizedText;

  constructor(texts: LocalizedText, detail?: string) {
    super(detail === undefined ? pickText(texts) : `${pickText(texts)} ${detail}`);
    this.name = "WorkspaceError";
    this.texts = texts;
  }
}

export const RETENTION_DAYS = [0, 7, 30, 90] as const;
export type RetentionDays = (typeof RETENTION_DAYS)[number];

export interface Memory {
  id: string;
  text: string;
  createdAt: string;
}

export interface WorkspaceSettings {
  theme: "light" | "dark" | "system";
  reducedMotion: boolean;
  energySaver: boolean;
  alwaysOnTop: boolean;
  cloudSync: boolean;
  apiUrl: string;
  supabaseUrl: string;
  supabaseAnonKey: string;
  shortcut: string;
  textScale: number;
  localRetentionDays: RetentionDays;
  language: LanguageChoice;
  aiProvider: string;
  aiModel: string;
  aiEffort: "low" | "high" | "max";
  aboutMe: string;
  memories: Memory[];
  learn: boolean;
  onboarded: boolean;
}
export type AppSettings = WorkspaceSettings;

// In the order in which the record is written.
export const DEFAULT_SETTINGS: Readonly<WorkspaceSettings> = Object.freeze({
  theme: "system",
  reducedMotion: false,
  energySaver: false,
  alwaysOnTop: true,
  cloudSync: false,
  apiUrl: "",
  supabaseUrl: "",
  supabaseAnonKey: "",
  shortcut: "CommandOrControl+Shift+D",
  textScale: 1,
  localRetentionDays: 0,
  language: "system",
  aiProvider: "",
  aiModel: "",
  aiEffort: "high",
  aboutMe: "",
  memories: [],
  learn: true,
  onboarded: false,
});

export interface OcrPage {
  method: "local-ocr";
  confidence: number;
  reviewedAt: string;
}

export interface WorkspaceSource {
  context: ContextItem;
  storedAt: string;
  warnings: string[];
  pdf?: Uint8Array;
  snapshot?: Uint8Array;
  table?: Workbook;
  scanPages?: number[];
  ocr?: Record<string, OcrPage>;
  originToken?: string;
}

export interface WorkspaceMessage {
  id: string;
  createdAt: string;
  conversationId?: string;
  role: "user" | "assistant";
  text: string;
  citations: unknown[];
  sourceRefs?: SourceReference[];
  status?: string;
  documentId?: string;
  // The answer went out without the workspace's sources (none was selected); the note beside it says so.
  withoutMaterial?: boolean;
}

/** The formats a result's file can be made in. */
export const RESULT_FORMATS = ["pdf", "docx", "xlsx", "csv", "md"] as const;
export type ResultFormat = (typeof RESULT_FORMATS)[number];

export interface WorkspaceRecord {
  version: 1;
  sources: WorkspaceSource[];
  documents: TavikDocument[];
  messages: WorkspaceMessage[];
  settings: WorkspaceSettings;
  draftPrompt?: string;
  documentOrigins?: Record<string, string>;
  resultIds?: string[];
  sourceDocuments?: Record<string, string>;
  activeSource?: string;
  activeDoc?: string;
  cloudBindings?: Record<string, unknown>;
  // Result document id → the format the result was made in, so that a request about a result opened again later
  // goes on in that format. Records written before it existed read without it.
  resultFormats?: Record<string, ResultFormat>;
  // Read and migrated into `documents` and `resultIds`; never written by this version.
  pendingReview?: TavikDocument;
}

export function emptyWorkspace(settings: WorkspaceSettings = DEFAULT_SETTINGS): WorkspaceRecord {
  return { version: 1, sources: [], documents: [], messages: [], settings: { ...settings, memories: [...settings.memories] } };
}

// Limits of the stored record.
export const MAX_SOURCES = 12;
export const MAX_SOURCE_BYTES = 41_943_040;
export const MAX_WORKSPACE_BYTES = 67_108_864;
export const MAX_RESULT_IDS = 2_000;
const MAX_ORIGIN_TOKEN = 8_192;
const UUID_FORM = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

const BYTE_MEMBERS = new Set(["pdf", "snapshot"]);

function isByteList(value: unknown): value is Uint8Array | number[] {
  return value instanceof Uint8Array || Array.isArray(value);
}

function writeBytes(key: string, value: unknown): unknown {
  if (!BYTE_MEMBERS.has(key) || !isByteList(value)) return value;
  const bytes = value instanceof Uint8Array ? value : Uint8Array.from(value);
  return { encoding: "base64", data: encodeBase64(bytes) };
}

// The text form of any value of the record (the record itself, one source, one document).
export function serializeValue(value: unknown): string {
  return JSON.stringify(value, writeBytes);
}

// What is written of a record: all of it but the older result ids.
function writtenForm(record: WorkspaceRecord): WorkspaceRecord {
  const ids = record.resultIds;
  return ids !== undefined && ids.length > MAX_RESULT_IDS ? { ...record, resultIds: ids.slice(-MAX_RESULT_IDS) } : record;
}

// The UTF-8 size of a value's text form, counted without writing the Base64 of its byte lists: that text is
// ASCII that JSON does not escape, four characters for every three bytes begun. Measuring a record with tens of
// megabytes of file bytes then takes no more than writing the rest of it.
export function storedTextBytes(value: unknown): number {
  let base64 = 0;
  const text = JSON.stringify(value, (key: string, member: unknown) => {
    if (!BYTE_MEMBERS.has(key) || !isByteList(member)) return member;
    base64 += Math.ceil(member.length / 3) * 4;
    return { encoding: "base64", data: "" };
  });
  return utf8Length(text) + base64;
}

// The UTF-8 size of the text `serializeWorkspace` writes for a record, without writing it.
export function workspaceTextBytes(record: WorkspaceRecord): number {
  return storedTextBytes(writtenForm(record));
}

let lastRecord: WorkspaceRecord | undefined;
let lastText = "";

// The text that is saved and whose SHA-256 is the save revision. Only the newest `MAX_RESULT_IDS` result ids
// are written, so that a record with more results still reads back. The text of the most recent record
// object is remembered: every change compares the record with the last saved text.
export function serializeWorkspace(record: WorkspaceRecord): string {
  if (record === lastRecord) return lastText;
  const text = serializeValue(writtenForm(record));
  lastRecord = record;
  lastText = text;
  return text;
}

export function isSavedText(record: WorkspaceRecord, text: string): boolean {
  return serializeWorkspace(record) === text;
}

function readBytes(_key: string, value: unknown): unknown {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return value;
  const { encoding, data } = value as { encoding?: unknown; data?: unknown };
  if (encoding !== "base64" || typeof data !== "string") return value;
  return decodeBase64(data);
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value) && !(value instanceof Uint8Array);
}

function isReadableDate(value: unknown): boolean {
  return typeof value === "string" && !Number.isNaN(Date.parse(value));
}

function schemaError(issues: readonly { path: readonly PropertyKey[]; message: string }[]): Error {
  const issue = issues[0];
  if (!issue) return new WorkspaceError(WORKSPACE_TEXTS.incompatible);
  const path = issue.path.map(String).join(".");
  return new Error(path === "" ? issue.message : `${path}: ${issue.message}`);
}

function normalizeSettings(stored: unknown, hasContent: boolean): WorkspaceSettings {
  if (!isPlainObject(stored)) return emptyWorkspace().settings;
  const settings = { ...DEFAULT_SETTINGS, ...stored } as WorkspaceSettings & Record<string, unknown>;
  if (!(RETENTION_DAYS as readonly unknown[]).includes(settings.localRetentionDays)) settings.localRetentionDays = 0;
  settings.memories = Array.isArray(settings.memories) ? settings.memories : [];
  if (!Object.hasOwn(stored, "onboarded") && hasContent) settings.onboarded = true;
  return settings;
}

// The checks every source passes, whether it is read from the store or added to the record: its description
// must pass the `ContextItem` schema (whose issue is the failure) and an origin token must have a usable
// length. Returns the checked description.
function checkSourceEntry(source: Record<string, unknown>): ContextItem {
  const context = ContextItemSchema.safeParse(source.context);
  if (!context.success) throw schemaError(context.error.issues);
  const token = source.originToken;
  if (token !== undefined && (typeof token !== "string" || token.length < 1 || token.length > MAX_ORIGIN_TOKEN)) {
    throw new WorkspaceError(WORKSPACE_TEXTS.originToken);
  }
  return context.data;
}

// Refuses a change of the record that brings in a source the stored record could not be read back with.
// Sources taken over unchanged (the same object) were checked when they came in and are not checked again.
export function checkChangedSources(before: readonly WorkspaceSource[], after: readonly WorkspaceSource[]): void {
  if (after === before) return;
  const known = new Set<WorkspaceSource>(before);
  for (const source of after) {
    if (known.has(source)) continue;
    checkSourceEntry(isPlainObject(source) ? (source as unknown as Record<string, unknown>) : {});
  }
}

// The results' formats as far as they pair a document id with a known format. The rest is left out rather than
// refused: without an entry a result only loses its format for later requests.
function readResultFormats(stored: unknown): Record<string, ResultFormat> | undefined {
  if (!isPlainObject(stored)) return undefined;
  const known = RESULT_FORMATS as readonly unknown[];
  return Object.fromEntries(
    Object.entries(stored).filter((entry): entry is [string, ResultFormat] => UUID_FORM.test(entry[0]) && known.includes(entry[1])),
  );
}

// Reads a stored text into a record, or fails with the reason. `now` stamps sources and messages that carry
// no readable time.
export function parseWorkspace(text: string, now: Date = new Date()): WorkspaceRecord {
  let raw: unknown;
  try {
    raw = JSON.parse(text, readBytes);
  } catch {
    throw new WorkspaceError(WORKSPACE_TEXTS.incompatible);
  }
  if (!isPlainObject(raw)) throw new WorkspaceError(WORKSPACE_TEXTS.incompatible);
  const { version, sources, documents, messages, draftPrompt } = raw;
  if (
    version !== 1 ||
    !Array.isArray(sources) ||
    !Array.isArray(documents) ||
    !Array.isArray(messages) ||
    (draftPrompt !== undefined && typeof draftPrompt !== "string")
  ) {
    throw new WorkspaceError(WORKSPACE_TEXTS.incompatible);
  }

  const stamp = now.toISOString();
  const readSources = sources.map((entry: unknown): WorkspaceSource => {
    const source = isPlainObject(entry) ? entry : {};
    const context = checkSourceEntry(source);
    const storedAt = isReadableDate(source.storedAt) ? (source.storedAt as string) : stamp;
    return { ...source, context, storedAt } as WorkspaceSource;
  });

  const origins = raw.documentOrigins;
  if (
    origins !== undefined &&
    (!isPlainObject(origins) ||
      !Object.values(origins).every((value) => typeof value === "string" && value.length >= 1 && value.length <= MAX_ORIGIN_TOKEN))
  ) {
    throw new WorkspaceError(WORKSPACE_TEXTS.documentOrigins);
  }
  const resultIds = raw.resultIds;
  if (
    resultIds !== undefined &&
    (!Array.isArray(resultIds) ||
      resultIds.length > MAX_RESULT_IDS ||
      !resultIds.every((id) => typeof id === "string" && UUID_FORM.test(id)))
  ) {
    throw new WorkspaceError(WORKSPACE_TEXTS.resultIds);
  }
  const links = raw.sourceDocuments;
  if (
    links !== undefined &&
    (!isPlainObject(links) ||
      !Object.entries(links).every(([key, value]) => UUID_FORM.test(key) && typeof value === "string" && UUID_FORM.test(value)))
  ) {
    throw new WorkspaceError(WORKSPACE_TEXTS.sourceDocuments);
  }
  for (const document of documents) {
    const checked = TavikDocumentSchema.safeParse(document);
    if (!checked.success) throw schemaError(checked.error.issues);
  }
  const pending = raw.pendingReview;
  if (pending !== undefined) {
    const checked = TavikDocumentSchema.safeParse(pending);
    if (!checked.success) throw schemaError(checked.error.issues);
  }

  const hasContent = sources.length > 0 || documents.length > 0 || messages.length > 0;
  const record = {
    ...raw,
    sources: readSources,
    documents: [...documents],
    messages: messages.map((message: unknown) => {
      if (!isPlainObject(message) || isReadableDate(message.createdAt)) return message;
      return { ...message, createdAt: stamp };
    }),
    settings: normalizeSettings(raw.settings, hasContent),
  } as unknown as WorkspaceRecord;

  if (pending !== undefined) {
    const review = pending as TavikDocument;
    if (!record.documents.some((document) => document.id === review.id)) record.documents.push(review);
    record.resultIds = [...(record.resultIds ?? []), review.id];
    delete record.pendingReview;
  }
  const formats = readResultFormats(raw.resultFormats);
  if (formats === undefined) delete record.resultFormats;
  else record.resultFormats = formats;
  return record;
}

// The number of bytes the UTF-8 form of a text takes, without making it.
export function utf8Length(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (code < 0x80) bytes += 1;
    else if (code < 0x800) bytes += 2;
    else if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      bytes += 4;
      i += 1;
    } else bytes += 3;
  }
  return bytes;
}

function byteLength(value: unknown): number {
  return isByteList(value) ? value.length : 0;
}

// What a source costs in the local store: its file bytes plus the JSON of everything else.
export function sourceStoredBytes(source: WorkspaceSource): number {
  const { pdf, snapshot, ...rest } = source;
  return byteLength(pdf) + byteLength(snapshot) + utf8Length(serializeValue(rest));
}

// The stored text's size once one more entry is appended to the list `member` of the record.
function storedSizeWith(record: WorkspaceRecord, member: "sources" | "documents", entry: unknown): number {
  const separator = record[member].length > 0 ? 1 : 0;
  return workspaceTextBytes(record) + separator + storedTextBytes(entry);
}

// Checked before a source is added: the number of sources, their stored size, and that the whole record, with
// the bytes as Base64, still fits the store's limit, so that it can still be saved.
export function checkSourceLimits(record: WorkspaceRecord, source: WorkspaceSource): void {
  if (record.sources.length >= MAX_SOURCES) throw new WorkspaceError(WORKSPACE_TEXTS.tooManySources);
  const total = record.sources.reduce((sum, existing) => sum + sourceStoredBytes(existing), sourceStoredBytes(source));
  if (total > MAX_SOURCE_BYTES) throw new WorkspaceError(WORKSPACE_TEXTS.sourcesTooLarge);
  if (storedSizeWith(record, "sources", source) > MAX_WORKSPACE_BYTES) {
    throw new WorkspaceError(WORKSPACE_TEXTS.workspaceTooLarge);
  }
}

// Checked before a document is added: the record with it must still fit the store's limit.
export function checkDocumentFits(record: WorkspaceRecord, document: TavikDocument): void {
  if (storedSizeWith(record, "documents", document) > MAX_WORKSPACE_BYTES) {
    throw new WorkspaceError(WORKSPACE_TEXTS.workspaceTooLarge);
  }
}

/**
 * The record with the given sources marked selected or not (a selected source goes into the next request); an
 * opened source also becomes the active one. Ids the record does not hold are skipped; nothing changed returns
 * the same record.
 */
export function withSourcesSelected(
  record: WorkspaceRecord,
  ids: readonly string[],
  selected: boolean,
  options: { activate?: boolean } = {},
): WorkspaceRecord {
  const wanted = new Set(ids);
  let changed = false;
  const sources = record.sources.map((source) => {
    if (!wanted.has(source.context.id) || (source.context.selected !== false) === selected) return source;
    changed = true;
    return { ...source, context: { ...source.context, selected } };
  });
  const active = options.activate === true && ids.length === 1 && record.sources.some((source) => source.context.id === ids[0]) ? ids[0] : undefined;
  if (!changed && (active === undefined || record.activeSource === active)) return record;
  return { ...record, sources, ...(active !== undefined ? { activeSource: active } : {}) };
}
