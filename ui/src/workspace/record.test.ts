import { beforeEach, describe, expect, it } from "vitest";

import { setLanguage } from "../shell/language";
import {
  DEFAULT_SETTINGS,
  MAX_RESULT_IDS,
  MAX_SOURCE_BYTES,
  checkDocumentFits,
  checkSourceLimits,
  emptyWorkspace,
  parseWorkspace,
  serializeWorkspace,
  serializeValue,
  sourceStoredBytes,
  storedTextBytes,
  utf8Length,
  withSourcesSelected,
  workspaceTextBytes,
  type WorkspaceRecord,
} from "./record";
import { documentAt, message, source, uuid } from "./testing/fixtures";

beforeEach(() => setLanguage("en"));

const NOW = new Date("2026-03-10T12:00:00.000Z");

function stored(changes: Record<string, unknown>): string {
  return JSON.stringify({ version: 1, sources: [], documents: [], messages: [], ...changes });
}

describe("text form", () => {
  it("writes byte lists as Base64 and reads them back as the same bytes", () => {
    const bytes = Uint8Array.from([0, 1, 2, 250, 255, 37]);
    const record: WorkspaceRecord = { ...emptyWorkspace(), sources: [source({ pdf: bytes, snapshot: Uint8Array.from([9]) })] };
    const text = serializeWorkspace(record);

    const written = JSON.parse(text) as { sources: Array<Record<string, unknown>> };
    expect(written.sources[0]?.pdf).toEqual({ encoding: "base64", data: "AAEC+v8l" });
    expect(written.sources[0]?.snapshot).toEqual({ encoding: "base64", data: "CQ==" });
    const read = parseWorkspace(text, NOW);
    expect(read.sources[0]?.pdf).toEqual(bytes);
    expect(serializeWorkspace(read)).toBe(text);
  });

  it("writes only the newest result ids when there are more than the store reads back", () => {
    const ids = Array.from({ length: MAX_RESULT_IDS + 5 }, () => uuid());
    const text = serializeWorkspace({ ...emptyWorkspace(), resultIds: ids });
    const read = parseWorkspace(text, NOW);
    expect(read.resultIds).toEqual(ids.slice(5));
  });
});

describe("the stored text's size, counted without writing it", () => {
  const withBytes = (length: number) => source({ pdf: Uint8Array.from({ length }, (_, i) => i % 256), snapshot: new Uint8Array(length + 1) });
  const records: [string, WorkspaceRecord][] = [
    ["an empty record", emptyWorkspace()],
    ["file bytes and snapshots of 0 to 6 bytes", { ...emptyWorkspace(), sources: [0, 1, 2, 3, 4, 5].map(withBytes) }],
    ["texts that JSON escapes or UTF-8 widens", { ...emptyWorkspace(), documents: [{ ...documentAt("2026-03-01T00:00:00.000Z"), title: 'Grüße "€" \\ \n 👋 \ud800' }] }],
    ["more result ids than are written", { ...emptyWorkspace(), resultIds: Array.from({ length: MAX_RESULT_IDS + 3 }, () => uuid()) }],
  ];
  it.each(records)("is the size of the written text for %s", (_name, record) => {
    expect(workspaceTextBytes(record)).toBe(utf8Length(serializeWorkspace(record)));
    for (const entry of [...record.sources, ...record.documents]) expect(storedTextBytes(entry)).toBe(utf8Length(serializeValue(entry)));
  });
});

describe("reading a stored text", () => {
  it.each([
    ["no JSON", "{", "The local storage is not compatible."],
    ["version 2", stored({ version: 2 }), "The local storage is not compatible."],
    ["sources that are no list", stored({ sources: {} }), "The local storage is not compatible."],
    ["a draft that is no text", stored({ draftPrompt: 3 }), "The local storage is not compatible."],
    ["an empty origin token", stored({ sources: [{ ...source(), originToken: "" }] }), "The stored file version is invalid."],
    ["origins as a list", stored({ documentOrigins: ["x"] }), "The stored file versions are invalid."],
    ["2,001 result ids", stored({ resultIds: Array.from({ length: 2001 }, () => uuid()) }), "The stored history is invalid."],
    ["a result id that is no UUID", stored({ resultIds: ["nope"] }), "The stored history is invalid."],
    ["a document link to no UUID", stored({ sourceDocuments: { [uuid()]: "x" } }), "The stored document links are invalid."],
  ])("refuses %s", (_case, text, reason) => {
    expect(() => parseWorkspace(text, NOW)).toThrow(reason);
  });

  it("refuses a source or document that fails its schema with the schema's reason", () => {
    const badSource = { ...source(), context: { ...source().context, kind: "video" } };
    expect(() => parseWorkspace(stored({ sources: [badSource] }), NOW)).toThrow(/context|kind/);
    expect(() => parseWorkspace(stored({ documents: [{ ...documentAt("2026-03-01T00:00:00Z"), title: "" }] }), NOW)).toThrow(/title/);
  });

  it("normalises the settings", () => {
    const cases: Array<[string, Record<string, unknown>, Partial<typeof DEFAULT_SETTINGS> & Record<string, unknown>]> = [
      ["no stored settings", {}, { ...DEFAULT_SETTINGS }],
      ["an unknown retention", { settings: { localRetentionDays: 14, theme: "dark" } }, { localRetentionDays: 0, theme: "dark" }],
      ["memories that are no list", { settings: { memories: "x" } }, { memories: [] }],
      ["unknown keys", { settings: { later: 1 } }, { later: 1, onboarded: false }],
      ["content without the onboarding key", { settings: {}, messages: [message("2026-03-01T00:00:00Z", uuid())] }, { onboarded: true }],
      ["content with the onboarding key", { settings: { onboarded: false }, messages: [message("2026-03-01T00:00:00Z", uuid())] }, { onboarded: false }],
      ["content without any settings", { messages: [message("2026-03-01T00:00:00Z", uuid())] }, { onboarded: false }],
    ];
    for (const [name, changes, expected] of cases) {
      expect(parseWorkspace(stored(changes), NOW).settings, name).toMatchObject(expected);
    }
  });

  it("reads the results' formats, leaving out what names no result or format, and reads records without them", () => {
    const [pdf, table, other] = [uuid(), uuid(), uuid()];
    const cases: [string, unknown, Record<string, string> | undefined][] = [
      ["known formats", { [pdf]: "pdf", [table]: "xlsx" }, { [pdf]: "pdf", [table]: "xlsx" }],
      ["an unknown format and a key that is no id", { [pdf]: "pdf", [other]: "pptx", nope: "docx", [table]: 3 }, { [pdf]: "pdf" }],
      ["a list instead of a map", ["pdf"], undefined],
      ["nothing (a record written before)", undefined, undefined],
    ];
    for (const [name, formats, expected] of cases) {
      const read = parseWorkspace(stored(formats === undefined ? {} : { resultFormats: formats }), NOW);
      expect(read.resultFormats, name).toEqual(expected);
      expect("resultFormats" in read, name).toBe(expected !== undefined);
      expect(parseWorkspace(serializeWorkspace(read), NOW), name).toEqual(read);
    }
  });

  it("moves a legacy review into the results and stamps missing times", () => {
    const review = documentAt("2026-03-01T00:00:00.000Z");
    const text = stored({
      pendingReview: review,
      sources: [{ ...source(), storedAt: "garbage" }],
      messages: [{ ...message("x", uuid()), createdAt: undefined }],
    });
    const read = parseWorkspace(text, NOW);
    expect(read.documents).toEqual([review]);
    expect(read.resultIds).toEqual([review.id]);
    expect("pendingReview" in read).toBe(false);
    expect(read.sources[0]?.storedAt).toBe(NOW.toISOString());
    expect(read.messages[0]?.createdAt).toBe(NOW.toISOString());
  });
});

describe("source limits", () => {
  const withSources = (count: number) => ({ ...emptyWorkspace(), sources: Array.from({ length: count }, () => source()) });

  it("refuses a thirteenth source and sources over 40 MB", () => {
    expect(() => checkSourceLimits(withSources(12), source())).toThrow("Tavik can work with up to 12 sources. Remove one first.");
    expect(() => checkSourceLimits(withSources(11), source())).not.toThrow();

    const big = source({ pdf: new Uint8Array(MAX_SOURCE_BYTES - 2_000) });
    const record = { ...emptyWorkspace(), sources: [big] };
    expect(() => checkSourceLimits(record, source({}, "x".repeat(2_000)))).toThrow(
      "Your local sources would exceed 40 MB. Remove a large source first.",
    );
    expect(sourceStoredBytes(big)).toBe(MAX_SOURCE_BYTES - 2_000 + utf8Length(JSON.stringify({ ...big, pdf: undefined })));
  });

  // 39 MB of PDF bytes pass the source limit, but their Base64 with 14 MB of documents would not fit. Each
  // check writes megabytes of documents, so each is a test of its own.
  const documents = Array.from({ length: 14 }, () => ({
    ...documentAt("2026-03-01T00:00:00.000Z"),
    blocks: [{ type: "paragraph" as const, text: "ä".repeat(500_000) }],
  }));
  const record: WorkspaceRecord = { ...emptyWorkspace(), documents };
  const pdf = source({ pdf: new Uint8Array(39 * 1024 * 1024) });
  const withPdf: WorkspaceRecord = { ...record, documents: documents.slice(0, 12), sources: [pdf] };

  it.each([
    ["refuses a source that would push the stored text, with its Base64, over 64 MB", () => checkSourceLimits(record, pdf), true],
    ["takes the same source beside fewer documents", () => checkSourceLimits({ ...record, documents: documents.slice(0, 8) }, pdf), false],
    ["refuses a document that would push the stored text over 64 MB", () => checkDocumentFits(withPdf, documents[0]!), true],
    ["takes the same document without the others", () => checkDocumentFits({ ...withPdf, documents: [] }, documents[0]!), false],
  ])("%s", (_name, check, refused) => {
    if (refused) expect(check).toThrow(/larger than 64 MB/);
    else expect(check).not.toThrow();
  });

  it("counts UTF-8 bytes as the store does", () => {
    for (const text of ["", "abc", "Grüße", "€", "👋 x", "\ud800 lone"]) {
      expect(utf8Length(text), text).toBe(new TextEncoder().encode(text).length);
    }
  });
});

describe("Base64", () => {
  it("matches the standard encoding and refuses what is not Base64", async () => {
    const { decodeBase64, encodeBase64 } = await import("../shell/base64");
    const bytes = Uint8Array.from({ length: 1000 }, (_, i) => (i * 37) % 256);
    for (const length of [0, 1, 2, 3, 4, 5, 999]) {
      const part = bytes.subarray(0, length);
      const text = encodeBase64(part);
      expect(text).toBe(Buffer.from(part).toString("base64"));
      expect(decodeBase64(text)).toEqual(part);
    }
    for (const bad of ["A", "AB=C", "AB*=", "ÄÄÄÄ", "AAA"]) expect(() => decodeBase64(bad), bad).toThrow();
    expect(() => parseWorkspace(stored({ sources: [{ ...source(), pdf: { encoding: "base64", data: "%%%%" } }] }), NOW)).toThrow(
      "The local storage is not compatible.",
    );
  });
});

describe("selecting sources for the next request", () => {
  const deselected = (record: WorkspaceRecord, id: string) => ({
    ...record,
    sources: record.sources.map((entry) => (entry.context.id === id ? { ...entry, context: { ...entry.context, selected: false } } : entry)),
  });

  it("marks the given sources, keeps the others, and survives the text form", () => {
    const [a, b, c] = [source(), source(), source()];
    const record = deselected(deselected({ ...emptyWorkspace(), sources: [a!, b!, c!] }, a!.context.id), b!.context.id);
    const again = withSourcesSelected(record, [a!.context.id, "not-there"], true);
    expect(again.sources.map((entry) => entry.context.selected)).toEqual([true, false, true]);
    expect(again.activeSource).toBeUndefined();
    expect(parseWorkspace(serializeWorkspace(again), NOW).sources.map((entry) => entry.context.selected)).toEqual([true, false, true]);
    const off = withSourcesSelected(again, [c!.context.id], false);
    expect(off.sources.map((entry) => entry.context.selected)).toEqual([true, false, false]);
  });

  it("makes an opened source the active one, and returns the same record when nothing changes", () => {
    const [a, b] = [source(), source()];
    const record = { ...emptyWorkspace(), sources: [a!, b!], activeSource: a!.context.id };
    expect(withSourcesSelected(record, [a!.context.id], true)).toBe(record);
    expect(withSourcesSelected(record, [a!.context.id], true, { activate: true })).toBe(record);
    expect(withSourcesSelected(record, ["not-there"], true, { activate: true })).toBe(record);
    const opened = withSourcesSelected(deselected(record, b!.context.id), [b!.context.id], true, { activate: true });
    expect(opened.activeSource).toBe(b!.context.id);
    expect(opened.sources[1]!.context.selected).toBe(true);
  });
});
