import fc from "fast-check";
import { beforeEach, describe, expect, it } from "vitest";

import { setLanguage } from "../shell/language";
import { WorkspaceError, emptyWorkspace, parseWorkspace, serializeWorkspace } from "./record";
import { documentAt, message, source } from "./testing/fixtures";

beforeEach(() => setLanguage("en"));

// Fixed seeds: every run checks the same inputs.
const RUNS = { seed: 37, numRuns: 300 };

// Each run first lets the worker's event loop turn: a property run of hundreds of inputs otherwise holds the
// thread for minutes on a busy machine, and the test runner's own calls time out meanwhile.
const nextTurn = () => new Promise<void>((resolve) => setImmediate(resolve));

const NOW = new Date("2026-03-10T12:00:00.000Z");

// A refusal is the record's own error, or the plain Error that names the first schema issue; a TypeError or
// RangeError is a fault of the reader.
function refusedAsDefined(text: string): boolean {
  try {
    parseWorkspace(text, NOW);
    return true;
  } catch (error) {
    return error instanceof WorkspaceError || (error instanceof Error && error.constructor === Error);
  }
}

// Stored texts near the real form: the members the reader looks at, holding anything JSON can hold, next to
// pieces of sound records.
const KEYS = ["version", "sources", "documents", "messages", "draftPrompt", "settings", "documentOrigins", "resultIds",
  "sourceDocuments", "resultFormats", "pendingReview", "context", "storedAt", "originToken", "createdAt", "encoding", "data", "blocks",
  "__proto__", "constructor", "toString"] as const;
const jsonValue = fc.letrec<{ value: unknown }>((tie) => ({
  value: fc.oneof(
    { depthSize: "small", withCrossShrink: true },
    fc.jsonValue({ maxDepth: 1 }),
    fc.constantFrom(1, "base64", "AAEC+v8l", "%%%", "2026-03-01T10:00:00.000Z", "00000000-0000-4000-8000-000000000001", { encoding: "base64", data: "CQ==" }, { encoding: "base64", data: "!" }),
    fc.array(tie("value"), { maxLength: 4 }),
    fc.dictionary(fc.constantFrom(...KEYS), tie("value"), { maxKeys: 5 }),
  ),
})).value;
const sound = () => ({ ...emptyWorkspace(), sources: [source()], documents: [documentAt("2026-03-01T10:00:00.000Z")], messages: [message("2026-03-01T10:00:00.000Z", "c1")] });
const nearRecord = fc
  .tuple(fc.dictionary(fc.constantFrom(...KEYS), jsonValue, { maxKeys: 6 }), fc.boolean())
  .map(([changes, fromSound]) => JSON.stringify({ ...(fromSound ? JSON.parse(serializeWorkspace(sound())) : { version: 1, sources: [], documents: [], messages: [] }), ...changes }));

describe("parseWorkspace on any text", () => {
  it("gives a record or its defined refusal, never another exception", async () => {
    await fc.assert(fc.asyncProperty(fc.string({ unit: "binary", maxLength: 300 }), async (text) => {
      await nextTurn();
      expect(refusedAsDefined(text)).toBe(true);
    }), RUNS);
    await fc.assert(fc.asyncProperty(fc.json({ maxDepth: 4 }), async (text) => {
      await nextTurn();
      expect(refusedAsDefined(text)).toBe(true);
    }), RUNS);
    await fc.assert(fc.asyncProperty(nearRecord, async (text) => {
      await nextTurn();
      expect(refusedAsDefined(text)).toBe(true);
    }), RUNS);
  });
});
