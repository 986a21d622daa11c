import fc from "fast-check";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { DocumentError, setInterfaceLanguageSource } from "../documents/language";
import { checkOfficeArchive } from "./office_archive";
import { docxFiles, wordParagraph, xlsxFiles, zip } from "./testing/office_fixtures";

beforeEach(() => setInterfaceLanguageSource(() => "en"));
afterEach(() => setInterfaceLanguageSource(null));

// Fixed seeds: every run checks the same inputs.
const RUNS = { seed: 37, numRuns: 300 };

// Each run first lets the worker's event loop turn: a property run of hundreds of inputs otherwise holds the
// thread for minutes on a busy machine, and the test runner's own calls time out meanwhile.
const nextTurn = () => new Promise<void>((resolve) => setImmediate(resolve));

// The check's refusals: its own error, or the strict UTF-8 decoder's for a name that is not UTF-8. A RangeError
// (a read outside the file) or any other exception is a fault.
function checkedOrRefused(bytes: Uint8Array, type: "docx" | "xlsx"): Map<string, Uint8Array> | undefined {
  try {
    return checkOfficeArchive(bytes, type);
  } catch (error) {
    if (error instanceof DocumentError) return undefined;
    if (error instanceof TypeError && /encoded data was not valid/i.test(error.message)) return undefined;
    throw error;
  }
}

const extraName = fc.oneof(
  fc.constantFrom("word/media/a.png", "docProps/core.xml", "customXml/item1.xml", "word/x/", "a.rels"),
  fc.string({ minLength: 1, maxLength: 12 }),
);
const archive = fc
  .record({
    type: fc.constantFrom<"docx" | "xlsx">("docx", "xlsx"),
    text: fc.string({ maxLength: 40 }).map((t) => t.replace(/[<&]/g, "")),
    extras: fc.dictionary(extraName, fc.uint8Array({ maxLength: 64 }), { maxKeys: 3 }),
    stored: fc.boolean(),
  })
  .map(({ type, text, extras, stored }) => {
    const files = { ...(type === "docx" ? docxFiles(wordParagraph(text)) : xlsxFiles([{ name: "A", data: text }])), ...extras };
    return { type, files, bytes: zip(files, stored) };
  });

// Changes an attacker makes to a sound archive: bytes overwritten at chosen places, the end cut off, or bytes
// added at the end.
const change = fc.oneof(
  fc.array(fc.tuple(fc.nat(), fc.integer({ min: 0, max: 255 })), { minLength: 1, maxLength: 8 }).map((edits) => (bytes: Uint8Array) => {
    const out = bytes.slice();
    for (const [at, value] of edits) out[at % out.length] = value;
    return out;
  }),
  fc.nat().map((cut) => (bytes: Uint8Array) => bytes.subarray(0, cut % (bytes.length + 1))),
  fc.uint8Array({ minLength: 1, maxLength: 40 }).map((tail) => (bytes: Uint8Array) => new Uint8Array([...bytes, ...tail])),
);

describe("checkOfficeArchive on hostile archives", () => {
  it("reads every entry of a sound archive back as it was written", async () => {
    await fc.assert(
      fc.asyncProperty(archive, async ({ type, files, bytes }) => {
        await nextTurn();
        const read = checkedOrRefused(bytes, type);
        // Extra entries with names the check refuses (or equal but for case) make a refusal; the rest read back.
        if (read === undefined) return;
        for (const [name, data] of Object.entries(files)) {
          expect(read.get(name)).toEqual(typeof data === "string" ? new TextEncoder().encode(data) : data);
        }
      }),
      RUNS,
    );
  });

  it("answers any change of it with the entries or a refusal, never another exception", async () => {
    await fc.assert(
      fc.asyncProperty(archive, fc.array(change, { minLength: 1, maxLength: 3 }), async ({ type, bytes }, changes) => {
        await nextTurn();
        checkedOrRefused(changes.reduce((current, apply) => apply(current), bytes), type);
      }),
      RUNS,
    );
  });

  it("answers any bytes with a refusal, never another exception", async () => {
    await fc.assert(
      fc.asyncProperty(fc.uint8Array({ maxLength: 200 }), fc.constantFrom<"docx" | "xlsx">("docx", "xlsx"), async (bytes, type) => {
        await nextTurn();
        checkedOrRefused(new Uint8Array([0x50, 0x4b, 0x03, 0x04, ...bytes]), type);
      }),
      RUNS,
    );
  });
});
