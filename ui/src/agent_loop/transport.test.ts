import { afterEach, describe, expect, it, vi } from "vitest";

import type { AiSelection } from "../ai_connection";
import { setLanguage } from "../shell/language";
import { createLocalAiTransport, type LocalAiClient } from "./transport";
import type { TurnRequest } from "./types";

afterEach(() => {
  vi.useRealTimers();
  setLanguage("de");
});

const OPENAI: AiSelection = { provider: "openai", model: "gpt-5.5", effort: "high", label: "OpenAI", local: false };
const OLLAMA: AiSelection = { provider: "ollama", model: "qwen3:8b", effort: "low", label: "Ollama", local: true };

const REQUEST: TurnRequest = {
  messages: [
    { role: "system", content: "S" },
    { role: "user", content: "F" },
  ],
  tools: [{ type: "function", function: { name: "calculate", description: "d", parameters: { type: "object" } } }],
  toolChoice: "none",
  maxTokens: 24_000,
};

// A native side that records calls and listeners; registration completes when the test lets it.
function fakeNative(options: { holdListen?: boolean; start?: () => Promise<unknown> } = {}) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const handlers = new Set<(payload: unknown) => void>();
  let releaseListen: () => void = () => {};
  const listenGate = options.holdListen ? new Promise<void>((resolve) => (releaseListen = resolve)) : Promise.resolve();
  const client: LocalAiClient = {
    async invokeCommand<T>(command: string, args: object = {}) {
      calls.push({ command, args: args as Record<string, unknown> });
      if (command === "start_local_ai" && options.start) return (await options.start()) as T;
      if (command === "cancel_local_ai") throw { code: "NATIVE_STATE", message: "egal" };
      return null as T;
    },
    async listenEvent(_event, handler) {
      await listenGate;
      handlers.add(handler);
      return () => handlers.delete(handler);
    },
  };
  const emit = (payload: unknown) => [...handlers].forEach((handler) => handler(payload));
  const started = () => calls.find((call) => call.command === "start_local_ai");
  const requestId = () => started()?.args.requestId as string;
  return { client, calls, handlers, emit, started, requestId, releaseListen: () => releaseListen() };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("createLocalAiTransport", () => {
  it("registers its listener before the command, sends the turn's arguments in order, and collects the turn", async () => {
    const native = fakeNative({ holdListen: true });
    const pieces: string[] = [];
    const turn = createLocalAiTransport(OPENAI, native.client)(REQUEST, (piece) => pieces.push(piece), new AbortController().signal);
    await settle();
    expect(native.started()).toBeUndefined();
    native.releaseListen();
    await vi.waitFor(() => expect(native.started()).toBeDefined(), { timeout: 600_000 });
    const args = native.started()!.args;
    expect(Object.keys(args)).toEqual(["requestId", "messages", "tools", "provider", "model", "effort", "maxTokens", "toolChoice"]);
    expect(args).toMatchObject({ messages: REQUEST.messages, tools: REQUEST.tools, provider: "openai", model: "gpt-5.5", effort: "high", maxTokens: 24_000, toolChoice: "none" });
    expect(args.requestId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);

    const id = native.requestId();
    const call = { id: "c1", type: "function", function: { name: "calculate", arguments: "{}" } };
    for (const payload of [
      { requestId: id, kind: "text", text: "Hal" },
      { requestId: "another-request", kind: "text", text: "fremd" },
      { requestId: id, kind: "text", text: "" },
      null,
      "text",
      { requestId: id, kind: "unknown" },
      { requestId: id, kind: "text", text: "lo" },
      { requestId: id, kind: "done", turn: { toolCalls: [call, { id: 3 }, "x"], reasoning: "r", finishReason: "stop" } },
      { requestId: id, kind: "text", text: "danach" },
    ]) native.emit(payload);
    expect(await turn).toEqual({ text: "Hallo", toolCalls: [call], reasoning: "r", finishReason: "stop" });
    expect(pieces).toEqual(["Hal", "lo"]);
    expect(native.handlers.size).toBe(0);
  });

  it("sends toolChoice auto by default and no tools key without tools; a done without a turn has no tool calls", async () => {
    const native = fakeNative();
    const turn = createLocalAiTransport(OLLAMA, native.client)({ messages: REQUEST.messages, maxTokens: 512 }, () => {}, new AbortController().signal);
    await vi.waitFor(() => expect(native.started()).toBeDefined(), { timeout: 600_000 });
    expect(Object.keys(native.started()!.args)).toEqual(["requestId", "messages", "provider", "model", "effort", "maxTokens", "toolChoice"]);
    expect(native.started()!.args.toolChoice).toBe("auto");
    native.emit({ requestId: native.requestId(), kind: "done" });
    expect(await turn).toEqual({ text: "", toolCalls: [] });
  });

  it.each([
    {
      name: "an error event, with the provider's name",
      event: { kind: "error", code: "AI_RATE_LIMITED", message: "Limit erreicht." },
      text: "Das Limit bei OpenAI ist gerade erreicht. Warte kurz und versuch es noch einmal.",
      code: "AI_RATE_LIMITED",
    },
    { name: "a cancelled event", event: { kind: "cancelled", code: "AI_CANCELLED", message: "Abgebrochen." }, text: "Abgebrochen.", code: "AI_CANCELLED" },
    { name: "an unknown code with its message", event: { kind: "error", code: "ODD", message: "Seltsam." }, text: "Seltsam.", code: "ODD" },
  ])("rejects on $name", async ({ event, text, code }) => {
    const native = fakeNative();
    const turn = createLocalAiTransport(OPENAI, native.client)(REQUEST, () => {}, new AbortController().signal);
    await vi.waitFor(() => expect(native.started()).toBeDefined(), { timeout: 600_000 });
    native.emit({ requestId: native.requestId(), ...event });
    await expect(turn).rejects.toMatchObject({ message: text, code });
    expect(native.handlers.size).toBe(0);
  });

  it("a refused start rejects with its text and keeps the code", async () => {
    const native = fakeNative({ start: () => Promise.reject({ code: "TASK_RUNNING", message: "Tavik arbeitet schon an einer Aufgabe." }) });
    const turn = createLocalAiTransport(OPENAI, native.client)(REQUEST, () => {}, new AbortController().signal);
    await expect(turn).rejects.toMatchObject({
      message: "Tavik arbeitet schon an einer Aufgabe. Warte kurz oder brich sie ab.",
      code: "TASK_RUNNING",
    });
    expect(native.handlers.size).toBe(0);
  });

  it("an abort cancels the native run of this turn, ignoring the cancel's failure", async () => {
    const native = fakeNative();
    const controller = new AbortController();
    const turn = createLocalAiTransport(OPENAI, native.client)(REQUEST, () => {}, controller.signal);
    await vi.waitFor(() => expect(native.started()).toBeDefined(), { timeout: 600_000 });
    controller.abort();
    await expect(turn).rejects.toMatchObject({ name: "AbortError" });
    expect(native.calls.at(-1)).toEqual({ command: "cancel_local_ai", args: { requestId: native.requestId() } });
    expect(native.handlers.size).toBe(0);
    // The run's closing event arrives later and is ignored.
    native.emit({ requestId: native.requestId(), kind: "cancelled", code: "AI_CANCELLED", message: "Abgebrochen." });
  });

  it("an aborted signal rejects at once; an abort before the listener is registered never starts the run", async () => {
    const done = new AbortController();
    done.abort();
    const first = fakeNative();
    await expect(createLocalAiTransport(OPENAI, first.client)(REQUEST, () => {}, done.signal)).rejects.toMatchObject({ name: "AbortError" });
    expect(first.calls).toEqual([]);

    const second = fakeNative({ holdListen: true });
    const controller = new AbortController();
    const turn = createLocalAiTransport(OPENAI, second.client)(REQUEST, () => {}, controller.signal);
    controller.abort();
    await expect(turn).rejects.toMatchObject({ name: "AbortError" });
    second.releaseListen();
    await settle();
    expect(second.started()).toBeUndefined();
    expect(second.handlers.size).toBe(0);
  });

  it.each([
    { selection: OPENAI, ms: 600_000 },
    { selection: OLLAMA, ms: 900_000 },
  ])("a turn of $selection.provider times out after $ms ms and also cancels the native run", async ({ selection, ms }) => {
    vi.useFakeTimers();
    const native = fakeNative();
    const turn = createLocalAiTransport(selection, native.client)(REQUEST, () => {}, new AbortController().signal);
    const outcome = turn.catch((error: unknown) => error);
    await vi.advanceTimersByTimeAsync(ms - 1);
    expect(native.calls.map((call) => call.command)).toEqual(["start_local_ai"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toMatchObject({ message: "Die KI hat zu lange gebraucht. Deine Aufgabe bleibt erhalten – versuch es noch einmal." });
    expect(native.calls.at(-1)).toEqual({ command: "cancel_local_ai", args: { requestId: native.requestId() } });
    expect(native.handlers.size).toBe(0);
  });
});
