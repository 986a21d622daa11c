import { beforeAll, describe, expect, it } from "vitest";

import { setLanguage } from "../shell/language";

import { TaskRequestSchema, TaskStreamCursor, TaskStreamError, parseEventCursor, parseTaskEventBlock } from "./task_stream";

beforeAll(() => setLanguage("de"));

const TASK = "5f0c6b2e-1d1a-4c3e-9b7a-2a7c1e0d9f10";
const OTHER = "7e2a9c41-3b5d-4f6e-8a1b-0c2d3e4f5a6b";
const id = (sequence: number | string, task = TASK) => `${task}:${sequence}`;
const text = (value: string) => ({ type: "text", text: value });

describe("parseEventCursor", () => {
  it("reads the task id in lower case and the sequence", () => {
    expect(parseEventCursor(id(7, TASK.toUpperCase()))).toEqual({ taskId: TASK, sequence: 7 });
    expect(parseEventCursor(id(2_049))).toEqual({ taskId: TASK, sequence: 2_049 });
  });

  it.each([id(0), id(2_050), id(12_345), id("+7"), id(""), `${TASK}7`, id(1, "5f0c6b2e1d1a4c3e9b7a2a7c1e0d9f10xxxx"), id(1, "5f0c6b2e-1d1a-0c3e-9b7a-2a7c1e0d9f10")])(
    "refuses %j",
    (text) => {
      expect(() => parseEventCursor(text)).toThrow("Der Aufgaben-Stream enthält eine ungültige Ereignis-ID.");
    },
  );
});

describe("parseTaskEventBlock", () => {
  it.each([
    ["one data line with an id", `id: ${id(1)}\r\ndata: {"type":"text","text":"a"}`, { id: id(1), data: text("a") }],
    ["data split over two lines", 'data: {"type":"text",\ndata:  "text":"a"}', { id: undefined, data: text("a") }],
    ["event and comment lines ignored", `event: x\n: note\nretry: 5\ndata:{"type":"text","text":"a"}`, { id: undefined, data: text("a") }],
    ["no data line", `id: ${id(1)}\nevent: ping`, undefined],
  ])("%s", (_name, block, expected) => {
    expect(parseTaskEventBlock(block)).toEqual(expected);
  });

  it.each([
    ["two ids", `id: ${id(1)}\nid: ${id(2)}\ndata: {}`, "Das Aufgabenereignis hat mehrere Ereignis-IDs."],
    ["data that is no JSON", "data: {type", "Das Aufgabenereignis enthält ungültiges JSON."],
  ])("refuses %s", (_name, block, message) => {
    expect(() => parseTaskEventBlock(block)).toThrow(message);
  });
});

// Feeds [event, id] pairs to a fresh cursor; returns the accepted events or the first error.
function feed(pairs: [unknown, string | null][]): { accepted: unknown[]; error?: TaskStreamError } {
  const cursor = new TaskStreamCursor();
  const accepted: unknown[] = [];
  try {
    for (const [event, eventId] of pairs) {
      const value = cursor.accept(event, eventId);
      if (value) accepted.push(value);
    }
  } catch (error) {
    return { accepted, error: error as TaskStreamError };
  }
  return { accepted };
}

describe("TaskStreamCursor", () => {
  it("accepts events in order, ignores unchanged repeats and completes with done", () => {
    const cursor = new TaskStreamCursor();
    expect(cursor.accept({ type: "start", taskId: TASK.toUpperCase() }, id(1, TASK.toUpperCase()))).toEqual({ type: "start", taskId: TASK.toUpperCase() });
    expect(cursor.accept(text("a"), id(2))).toEqual(text("a"));
    expect(cursor.accept(text("a"), id(2))).toBeUndefined();
    expect(cursor.accept({ type: "start", taskId: TASK.toUpperCase() }, id(1))).toBeUndefined();
    expect(cursor.cursor).toBe(id(2));
    cursor.accept({ type: "done", taskId: TASK }, id(3));
    expect(cursor.complete).toBe(true);
    expect(cursor.accept({ type: "done", taskId: TASK }, id(3))).toBeUndefined();
  });

  it.each<[string, [unknown, string | null][], string, boolean]>([
    ["a gap", [[text("a"), id(1)], [text("b"), id(3)]], "Im Aufgaben-Stream fehlen Ereignisse.", false],
    ["a first event after 1", [[text("a"), id(2)]], "Im Aufgaben-Stream fehlen Ereignisse.", false],
    ["a repeat with changed content", [[text("a"), id(1)], [text("b"), id(2)], [text("B"), id(2)]], "Ein wiederholtes Aufgabenereignis hat seinen Inhalt geändert.", false],
    ["content after completion", [[{ type: "done", taskId: TASK }, id(1)], [text("late"), id(2)]], "Nach dem Abschluss wurde weiterer Aufgabeninhalt geliefert.", false],
    ["another task's cursor", [[text("a"), id(1)], [text("b"), id(2, OTHER)]], "Der Ereigniszeiger gehört zu einer anderen Aufgabe.", false],
    ["a start naming another task", [[{ type: "start", taskId: OTHER }, id(1)]], "Die Aufgaben-ID im Stream ist inkonsistent.", false],
    ["an event without id", [[text("a"), null]], "Die Ereignis-ID fehlt im Aufgaben-Stream.", false],
    ["an unknown type", [[{ type: "Text", text: "a" }, id(1)]], "Der Aufgaben-Stream enthält ungültige Inhalte.", false],
    ["an extra key", [[{ type: "text", text: "a", extra: 1 }, id(1)]], "Der Aufgaben-Stream enthält ungültige Inhalte.", false],
    ["sequence 0", [[text("a"), id(0)]], "Der Aufgaben-Stream enthält eine ungültige Ereignis-ID.", false],
    ["sequence 2,050", [[text("a"), id(2_050)]], "Der Aufgaben-Stream enthält eine ungültige Ereignis-ID.", false],
    ["a local network error", [[{ type: "error", code: "NETWORK_ERROR", message: "weg" }, null]], "weg", true],
    ["a local incomplete stream", [[{ type: "error", code: "STREAM_INCOMPLETE", message: "halb" }, null]], "halb", true],
    ["a local size error", [[{ type: "error", code: "STREAM_SIZE", message: "zu groß" }, null]], "zu groß", false],
  ])("refuses %s", (_name, pairs, message, retryable) => {
    const { error } = feed(pairs);
    expect(error).toBeInstanceOf(TaskStreamError);
    expect(error?.message).toBe(message);
    expect(error?.retryable).toBe(retryable);
  });

  it("counts text across events and stops at 200,001 characters", () => {
    const pairs: [unknown, string][] = [
      [text("x".repeat(200_000)), id(1)],
      [{ type: "progress", message: "p" }, id(2)],
    ];
    expect(feed(pairs).error).toBeUndefined();
    const over = feed([...pairs, [text("y"), id(3)]]);
    expect(over.error?.message).toBe("Der Aufgaben-Stream überschreitet das Ausgabelimit.");
    expect(over.accepted).toHaveLength(2);
  });

  it("completes on an error event that carries an id", () => {
    const { accepted, error } = feed([[{ type: "error", code: "quota", message: "Limit" }, id(1)]]);
    expect(error).toBeUndefined();
    expect(accepted).toEqual([{ type: "error", code: "quota", message: "Limit" }]);
  });
});

describe("TaskRequestSchema", () => {
  const item = (characters: number, pages: number[] = []) => ({
    id: crypto.randomUUID(),
    kind: "text",
    name: "n",
    capturedAt: "2026-01-01T00:00:00Z",
    hash: "h",
    scope: "s",
    text: "t".repeat(characters),
    operations: [],
    ...(pages.length > 0 ? { pages: pages.map((size, index) => ({ number: index + 1, text: "p".repeat(size) })) } : {}),
  });
  const request = (context: unknown[]) => ({ requestId: crypto.randomUUID(), prompt: "Fasse zusammen", context });

  it("counts page texts into the context limit", () => {
    expect(TaskRequestSchema.safeParse(request([item(100_000), item(50_000, [50_000])])).success).toBe(true);
    const over = TaskRequestSchema.safeParse(request([item(100_000), item(50_000, [50_000, 1])]));
    expect(over.success).toBe(false);
    expect(over.error?.issues[0]?.message).toBe("Context exceeds 200000 characters including pages");
  });

  it("defaults research to false", () => {
    expect(TaskRequestSchema.parse(request([])).research).toBe(false);
  });
});
