import { afterEach, describe, expect, it } from "vitest";

import { setLanguage } from "../shell/language";
import { AGENT_LIMITS, agentBudgetFor, messageSize, runAgent, trimHistory } from "./run_agent";
import { utf8Length } from "../workspace/record";
import type { AgentMessage, AgentTool, LoopEvent, ToolCall, TurnRequest, TurnResult } from "./types";

afterEach(() => setLanguage("de"));

const BUDGET = { history: 360_000, toolResult: 14_000 };

// A transport that answers each call with the next scripted turn (the last one repeats) and keeps every request.
function scripted(...turns: (TurnResult | ((request: TurnRequest) => TurnResult))[]) {
  const requests: TurnRequest[] = [];
  const transport = async (request: TurnRequest, onText: (piece: string) => void): Promise<TurnResult> => {
    requests.push(structuredClone(request));
    const next = turns[Math.min(requests.length - 1, turns.length - 1)]!;
    const result = typeof next === "function" ? next(request) : next;
    if (result.text !== "") onText(result.text);
    return result;
  };
  return { transport, requests };
}

let callCounter = 0;
const call = (name: string, args = "{}"): ToolCall => ({ id: `call_${++callCounter}`, type: "function", function: { name, arguments: args } });
const answer = (text: string, extra: Partial<TurnResult> = {}): TurnResult => ({ text, toolCalls: [], ...extra });
const calling = (...calls: ToolCall[]): TurnResult => ({ text: "", toolCalls: calls });

function tool(name: string, run: AgentTool["run"] = () => `${name} ok`, label: AgentTool["label"] = () => `label of ${name}`): AgentTool & { seen: unknown[] } {
  const seen: unknown[] = [];
  return {
    name,
    description: `${name} tool`,
    parameters: { type: "object", properties: {} },
    label,
    run: (args, signal) => {
      seen.push(args);
      return run(args, signal);
    },
    seen,
  };
}

async function run(transport: ReturnType<typeof scripted>["transport"], tools: AgentTool[], extra: Partial<Parameters<typeof runAgent>[0]> = {}) {
  const events: LoopEvent[] = [];
  const result = await runAgent({
    transport,
    tools,
    system: "System",
    input: "Frage",
    history: [],
    budget: BUDGET,
    signal: new AbortController().signal,
    onEvent: (event) => events.push(event),
    ...extra,
  });
  return { result, events };
}

const toolMessages = (request: TurnRequest) => request.messages.filter((message) => message.role === "tool");

describe("runAgent", () => {
  it("finishes after one call when the first answer has no tool calls", async () => {
    const { transport, requests } = scripted(answer("Antwort"));
    const { result, events } = await run(transport, [tool("list_sources")], {
      history: [
        { role: "user", content: "vorher" },
        { role: "assistant", content: "davor" },
      ],
      images: [{ mime: "image/jpeg", data: "AAAA" }],
    });
    expect(result).toEqual({ text: "Antwort", turns: 1, toolCalls: 0, tools: [] });
    expect(events).toEqual([
      { type: "turn", index: 0 },
      { type: "text", text: "Antwort" },
    ]);
    expect(requests[0]).toEqual({
      messages: [
        { role: "system", content: "System" },
        { role: "user", content: "vorher" },
        { role: "assistant", content: "davor" },
        { role: "user", content: "Frage", images: [{ mime: "image/jpeg", data: "AAAA" }] },
      ],
      tools: [{ type: "function", function: { name: "list_sources", description: "list_sources tool", parameters: { type: "object", properties: {} } } }],
      toolChoice: "auto",
      maxTokens: 24_000,
    });
  });

  it("sends no tools, no tool choice and no pictures key when there are none, and the budget's output", async () => {
    const { transport, requests } = scripted(answer("x"));
    await run(transport, [], { budget: { history: 1000, toolResult: 10, output: 48_000 }, images: [] });
    expect(requests[0]).toEqual({
      messages: [
        { role: "system", content: "System" },
        { role: "user", content: "Frage" },
      ],
      maxTokens: 48_000,
    });
  });

  it("a model that keeps calling tools gets the nudge and closed tools on the tenth call; its calls there are ignored", async () => {
    const search = tool("search_sources");
    const { transport, requests } = scripted((request) => ({
      text: request.toolChoice === "none" ? "Endlich." : "",
      toolCalls: [call("search_sources", '{"query":"x"}')],
    }));
    const { result } = await run(transport, [search]);
    expect(requests).toHaveLength(AGENT_LIMITS.turns);
    expect(requests.map((request) => request.toolChoice)).toEqual([...Array(9).fill("auto"), "none"]);
    const last = requests[9]!.messages;
    expect(last.at(-1)).toEqual({
      role: "user",
      content: "Du hast genug Informationen gesammelt. Rufe keine Werkzeuge mehr auf und schreibe jetzt deine vollständige, fertige Antwort.",
    });
    expect(last.filter((message) => message.content.startsWith("Du hast genug"))).toHaveLength(1);
    expect(result).toEqual({ text: "Endlich.", turns: 10, toolCalls: 9, tools: Array(9).fill("search_sources") });
    expect(search.seen).toHaveLength(9);
  });

  it("runs only the first six of seven calls in a turn and drops the seventh without a tool message", async () => {
    const calc = tool("calculate");
    const calls = Array.from({ length: 7 }, (_, i) => call("calculate", `{"expression":"${i}"}`));
    const { transport, requests } = scripted(calling(...calls), answer("fertig"));
    const { result } = await run(transport, [calc]);
    expect(result.toolCalls).toBe(6);
    expect(calc.seen).toEqual([0, 1, 2, 3, 4, 5].map((i) => ({ expression: `${i}` })));
    const second = requests[1]!;
    const assistant = second.messages.find((message) => message.role === "assistant")!;
    expect(assistant.tool_calls).toEqual(calls.slice(0, 6));
    expect(toolMessages(second).map((message) => message.tool_call_id)).toEqual(calls.slice(0, 6).map((c) => c.id));
  });

  it.each([
    { args: "[]", content: "Fehler: Die Argumente waren kein gültiges JSON-Objekt.", ran: [] },
    { args: "42", content: "Fehler: Die Argumente waren kein gültiges JSON-Objekt.", ran: [] },
    { args: "null", content: "Fehler: Die Argumente waren kein gültiges JSON-Objekt.", ran: [] },
    { args: "{kaputt", content: "Fehler: Die Argumente waren kein gültiges JSON-Objekt.", ran: [] },
    { args: "", content: "read ok", ran: [{}] },
    { args: '{"source":"Q1"}', content: "read ok", ran: [{ source: "Q1" }] },
  ])("arguments $args", async ({ args, content, ran }) => {
    const read = tool("read");
    const { transport, requests } = scripted(calling(call("read", args)), answer("ok"));
    const { result } = await run(transport, [read]);
    expect(toolMessages(requests[1]!).map((message) => message.content)).toEqual([content]);
    expect(read.seen).toEqual(ran);
    expect(result.tools).toEqual(["read"]);
  });

  it("unknown and failing tools become error messages for the model; labels are cut, failing labels replaced", async () => {
    const throwing = tool("calculate", () => {
      throw new Error("Division durch null");
    }, () => {
      throw new Error("kein Label");
    });
    const long = tool("read_source", async () => "", () => "L".repeat(200));
    const { transport, requests } = scripted(
      calling(call("fly_away"), call("calculate", '{"expression":"1/0"}'), call("read_source")),
      answer("fertig"),
    );
    const { result, events } = await run(transport, [throwing, long]);
    expect(toolMessages(requests[1]!).map((message) => message.content)).toEqual([
      "Fehler: Das Werkzeug „fly_away“ gibt es nicht. Verfügbar: calculate, read_source.",
      "Fehler: Division durch null",
      "(leer)",
    ]);
    expect(events.filter((event) => event.type === "activity")).toEqual([
      { type: "activity", tool: "calculate", label: "Arbeitet …" },
      { type: "activity", tool: "read_source", label: "L".repeat(120) },
    ]);
    expect(result).toEqual({ text: "fertig", turns: 2, toolCalls: 3, tools: ["fly_away", "calculate", "read_source"] });
  });

  it("English texts follow the language current at the time", async () => {
    setLanguage("en");
    const { transport, requests } = scripted(calling(call("nope"), call("t", "[]")), answer("done"));
    await run(transport, [tool("t")]);
    expect(toolMessages(requests[1]!).map((message) => message.content)).toEqual([
      'Error: There is no tool "nope". Available: t.',
      "Error: The arguments were not a valid JSON object.",
    ]);
  });

  it("cuts tool results to the budget in characters, and a turn's streamed text before tool calls is reset", async () => {
    const big = tool("read", () => "ä".repeat(50));
    const { transport, requests } = scripted({ text: "Ich schaue nach …", toolCalls: [call("read")], reasoning: "denke" }, answer("fertig"));
    const { events } = await run(transport, [big], { budget: { history: 360_000, toolResult: 20 } });
    expect(toolMessages(requests[1]!)[0]!.content).toBe("ä".repeat(20));
    expect(events.map((event) => event.type)).toEqual(["turn", "text", "reset", "activity", "turn", "text"]);
    const assistant = requests[1]!.messages.find((message) => message.role === "assistant")!;
    expect(assistant).toMatchObject({ content: "Ich schaue nach …", reasoning_content: "denke" });
  });

  it("continues an answer cut at its length limit at most twice, with tools closed from then on", async () => {
    const cut = (text: string) => answer(text, { finishReason: "length" });
    const { transport, requests } = scripted(cut("Teil 1 "), cut("Teil 2 "), cut("Teil 3 "), cut("Teil 4"));
    const { result } = await run(transport, [tool("t")]);
    expect(result).toEqual({ text: "Teil 1 Teil 2 Teil 3 ", turns: 3, toolCalls: 0, tools: [], continued: true });
    expect(requests.map((request) => request.toolChoice)).toEqual(["auto", "none", "none"]);
    expect(requests[2]!.messages.slice(2)).toEqual([
      { role: "assistant", content: "Teil 1 " },
      { role: "user", content: "Deine Antwort wurde abgeschnitten. Schreibe exakt an der Stelle weiter, an der sie endet – ohne Wiederholung, ohne Einleitung." },
      { role: "assistant", content: "Teil 2 " },
      { role: "user", content: "Deine Antwort wurde abgeschnitten. Schreibe exakt an der Stelle weiter, an der sie endet – ohne Wiederholung, ohne Einleitung." },
    ]);
  });

  it.each([
    // The cut took the blank between two words: it comes back, in the stream as in the answer.
    ["Die App ist abgestürzt", "Laut deinen Notizen", "Die App ist abgestürzt Laut deinen Notizen"],
    ["Das war der Grund.", "Danach", "Das war der Grund. Danach"],
    ["Kosten: 3", "0 Euro", "Kosten: 30 Euro"],
    // Cut inside a word, or a side that already has its blank: joined as it is.
    ["Die App ist abgestür", "zt.", "Die App ist abgestürzt."],
    ["Ende ", "Anfang", "Ende Anfang"],
    ["Ende", "\n\n## Weiter", "Ende\n\n## Weiter"],
  ])("joins %j and its continuation %j at a word boundary", async (first, second, joined) => {
    const { transport } = scripted(answer(first, { finishReason: "length" }), answer(second));
    const { result, events } = await run(transport, []);
    expect(result).toMatchObject({ text: joined, continued: true });
    expect(events.flatMap((event) => (event.type === "text" ? [event.text] : [])).join("")).toBe(joined);
  });

  it("tool calls sent on a continuation turn are ignored", async () => {
    const t = tool("t");
    const { transport } = scripted(answer("A", { finishReason: "length" }), { text: "B", toolCalls: [call("t")] });
    expect((await run(transport, [t])).result).toEqual({ text: "A B", turns: 2, toolCalls: 0, tools: [], continued: true });
    expect(t.seen).toEqual([]);
  });

  it.each([
    { name: "blank text cut at its length limit is not continued", turns: [answer("  ", { finishReason: "length" })], calls: 1 },
    { name: "an empty answer", turns: [answer("")], calls: 1 },
    { name: "a blank answer after tools", turns: [calling(call("t")), answer("\n")], calls: 2 },
  ])("fails when the final answer is blank: $name", async ({ turns, calls }) => {
    const { transport, requests } = scripted(...turns);
    await expect(run(transport, [tool("t")])).rejects.toThrow("Die KI hat kein Ergebnis geliefert. Versuch es noch einmal.");
    expect(requests).toHaveLength(calls);
  });

  it("makes at most twelve model calls: nine tool turns, the closed tenth, and two continuations", async () => {
    const { transport, requests } = scripted((request) =>
      request.toolChoice === "none" ? answer("x", { finishReason: "length" }) : calling(call("t")),
    );
    const { result } = await run(transport, [tool("t")]);
    expect(requests).toHaveLength(12);
    expect(result).toMatchObject({ text: "xxx", turns: 12, toolCalls: 9 });
  });

  it("stops with an abort error before a turn, after a model call, and when a tool fails under an abort", async () => {
    const before = new AbortController();
    before.abort();
    const first = scripted(answer("x"));
    await expect(run(first.transport, [], { signal: before.signal })).rejects.toMatchObject({ name: "AbortError" });
    expect(first.requests).toHaveLength(0);

    const during = new AbortController();
    const second = scripted(() => {
      during.abort();
      return answer("zu spät");
    });
    await expect(run(second.transport, [], { signal: during.signal })).rejects.toMatchObject({ name: "AbortError" });

    const inTool = new AbortController();
    const stopping = tool("t", () => {
      inTool.abort();
      throw new Error("abgebrochen");
    });
    const third = scripted(calling(call("t")), answer("nie"));
    await expect(run(third.transport, [stopping], { signal: inTool.signal })).rejects.toMatchObject({ name: "AbortError" });
    expect(third.requests).toHaveLength(1);
  });

  it("a failing transport ends the loop with its error", async () => {
    const transport = async () => {
      throw new Error("Tavik arbeitet schon an einer Aufgabe. Warte kurz oder brich sie ab.");
    };
    await expect(run(transport, [])).rejects.toThrow("Tavik arbeitet schon an einer Aufgabe.");
  });
});

describe("history trimming", () => {
  it("counts UTF-8 bytes", () => {
    expect(utf8Length("aä€😀")).toBe(1 + 2 + 3 + 4);
    expect(utf8Length("\ud800x")).toBe(3 + 1);
    expect(messageSize({ role: "assistant", content: "ä", reasoning_content: "€", tool_calls: [call("t")] })).toBe(
      2 + 3 + new TextEncoder().encode(JSON.stringify([{ id: `call_${callCounter}`, type: "function", function: { name: "t", arguments: "{}" } }])).length,
    );
  });

  const long = (n: number) => "x".repeat(n);
  const base = (): AgentMessage[] => [
    { role: "system", content: "S" },
    { role: "user", content: "F" },
    { role: "assistant", content: "", reasoning_content: long(1000), tool_calls: [call("t")] },
    { role: "tool", tool_call_id: "a", content: long(601) },
    { role: "tool", tool_call_id: "b", content: long(600) },
    { role: "assistant", content: "", reasoning_content: "r", tool_calls: [call("t")] },
    { role: "tool", tool_call_id: "c", content: long(5000) },
    { role: "tool", tool_call_id: "d", content: long(5000) },
  ];
  const total = (messages: AgentMessage[]) => messages.reduce((sum, message) => sum + messageSize(message), 0);
  const marker = "\n[… gekürzt – bei Bedarf erneut lesen]";

  it("leaves a list within its budget alone", () => {
    const messages = base();
    const copy = structuredClone(messages);
    trimHistory(messages, total(messages));
    expect(messages).toEqual(copy);
  });

  it("drops all reasoning first and stops there when that is enough", () => {
    const messages = base();
    trimHistory(messages, total(messages) - 1);
    expect(messages.some((message) => message.reasoning_content !== undefined)).toBe(false);
    expect(messages.map((message) => message.content.length)).toEqual([1, 1, 0, 601, 600, 0, 5000, 5000]);
  });

  it("then shortens long tool results from the oldest on, never those of 600 characters or the last message", () => {
    const messages = base();
    trimHistory(messages, 100);
    expect(messages.map((message) => message.content)).toEqual([
      "S",
      "F",
      "",
      long(500) + marker,
      long(600),
      "",
      long(500) + marker,
      long(5000),
    ]);
    const justEnough = base();
    const afterReasoning = total(justEnough) - 1001;
    trimHistory(justEnough, afterReasoning - 20);
    expect(justEnough[3]!.content).toBe(long(500) + marker);
    expect(justEnough[6]!.content).toBe(long(5000));
  });

  it("shortens by characters without splitting a surrogate pair", () => {
    const messages: AgentMessage[] = [
      { role: "tool", tool_call_id: "a", content: "x".repeat(499) + "😀".repeat(300) },
      { role: "user", content: "F" },
    ];
    trimHistory(messages, 10);
    expect(messages[0]!.content).toBe("x".repeat(499) + marker);
  });

  it("trims before each call with the budget given", async () => {
    const reader = tool("read", () => long(3000));
    const { transport, requests } = scripted(calling(call("read")), calling(call("read")), answer("fertig"));
    await run(transport, [reader], { budget: { history: 4000, toolResult: 14_000 } });
    expect(toolMessages(requests[2]!).map((message) => message.content.length)).toEqual([500 + marker.length, 3000]);
  });
});

describe("agentBudgetFor", () => {
  it.each([
    { provider: "ollama" as const, local: true, budget: { history: 48_000, toolResult: 6_000, output: 24_000 } },
    { provider: "tavik" as const, local: false, budget: { history: 240_000, toolResult: 14_000, output: 24_000 } },
    { provider: "anthropic" as const, local: false, budget: { history: 1_200_000, toolResult: 14_000, output: 48_000 } },
    { provider: "gemini" as const, local: false, budget: { history: 1_200_000, toolResult: 14_000, output: 24_000 } },
    { provider: "openai" as const, local: false, budget: { history: 800_000, toolResult: 14_000, output: 32_000 } },
    { provider: "groq" as const, local: false, budget: { history: 360_000, toolResult: 14_000, output: 24_000 } },
  ])("$provider", ({ provider, local, budget }) => {
    expect(agentBudgetFor({ provider, local })).toEqual(budget);
  });
});
