import { afterEach, beforeEach, describe, expect, it } from "vitest";

import type { AiSelection } from "../ai_connection";
import type { Persona, TaskRequest, ToolSource } from "../agent";
import { contextItem, toolSourceOf } from "../agent/testing/fixtures";
import { setLanguage } from "../shell/language";
import { agentFailureText, answerWithAgent, cleanAnswer, type AgentProgress, type AnswerWithAgentOptions, type RequestEvent } from "./answer";
import { isAbortError, type LocalAiClient } from "./transport";
import type { ToolCall, TurnRequest, TurnResult } from "./types";

beforeEach(() => setLanguage("de"));
afterEach(() => setLanguage("de"));

const OPENAI: AiSelection = { provider: "openai", model: "gpt-5.5", effort: "high", label: "OpenAI", local: false };
const GLM: AiSelection = { provider: "zai", model: "glm-5", effort: "high", label: "Z.ai", local: false };
const PERSONA: Persona = { aboutMe: "", memories: [], learn: true };

let callCounter = 0;
const call = (name: string, args: object = {}): ToolCall => ({
  id: `call_${++callCounter}`,
  type: "function",
  function: { name, arguments: JSON.stringify(args) },
});
const answer = (text: string): TurnResult => ({ text, toolCalls: [] });
const calling = (text: string, ...calls: ToolCall[]): TurnResult => ({ text, toolCalls: calls });

// A transport that answers each call with the next scripted turn, streaming its text in two pieces.
function scripted(...turns: TurnResult[]) {
  const requests: TurnRequest[] = [];
  const transport = async (request: TurnRequest, onText: (piece: string) => void): Promise<TurnResult> => {
    requests.push(structuredClone(request));
    const turn = turns[Math.min(requests.length - 1, turns.length - 1)]!;
    const half = Math.ceil(turn.text.length / 2);
    if (turn.text !== "") {
      onText(turn.text.slice(0, half));
      onText(turn.text.slice(half));
    }
    return turn;
  };
  return { transport, requests };
}

// One selected source whose text gives the first evidence entry S1, and a second tool source outside the
// request's excerpts, whose passages get new ids when a tool reads them.
function material() {
  const inRequest = contextItem({ name: "Bericht.pdf", text: "Der Umsatz 2024 betrug 5 Millionen Euro." });
  const extra = contextItem({ name: "Anhang.txt", text: "Die Kosten 2024 lagen bei 3 Millionen Euro." });
  const request: TaskRequest = { requestId: "request-1", prompt: "Wie hoch war der Umsatz 2024?", context: [inRequest], research: false };
  const sources: ToolSource[] = [toolSourceOf(inRequest), toolSourceOf(extra)];
  return { request, sources, inRequest, extra };
}

async function ask(turns: TurnResult[], extra: Partial<AnswerWithAgentOptions> = {}) {
  const { request, sources, inRequest, extra: extraItem } = material();
  const { transport, requests } = scripted(...turns);
  const log: (RequestEvent | AgentProgress | { type: "call" })[] = [];
  const events: RequestEvent[] = [];
  const progress: AgentProgress[] = [];
  const counted: typeof transport = (request, onText) => {
    log.push({ type: "call" });
    return transport(request, onText);
  };
  const result = await answerWithAgent({
    request,
    sources,
    results: [],
    format: "pdf",
    history: [],
    selection: OPENAI,
    persona: PERSONA,
    signal: new AbortController().signal,
    onEvent: (event) => {
      events.push(event);
      log.push(event);
    },
    onProgress: (event) => {
      progress.push(event);
      log.push(event);
    },
    transport: counted,
    now: () => new Date("2026-12-13T10:00:00Z"),
    ...extra,
  });
  return { result, events, progress, log, requests, inRequest, extraItem };
}

const citations = (events: RequestEvent[]) => events.flatMap((event) => (event.type === "citation" ? [event.citation] : []));

describe("answerWithAgent", () => {
  it("answers in the chat, keeps known markers and cites them, drops unknown markers and thinking", async () => {
    const { result, events, progress, log, requests, inRequest } = await ask([
      answer("<think>Erst überlegen [S7]</think>Der Umsatz lag bei 5 Mio. € [S1], laut Anhang [S99].  "),
    ]);
    expect(result).toEqual({ mode: "chat", reply: "Der Umsatz lag bei 5 Mio. € [S1], laut Anhang .", format: "pdf", turns: 1, toolCalls: 0, tools: [] });
    expect(log[0]).toEqual({ type: "progress", message: "Tavik denkt nach." });
    expect(log[1]).toEqual({ type: "call" });
    expect(citations(events)).toEqual([
      expect.objectContaining({ contextId: inRequest.id, quote: inRequest.text, label: "S1 · Bericht.pdf", sourceHash: inRequest.hash }),
    ]);
    expect(events.some((event) => event.type === "result")).toBe(false);
    expect(progress).toEqual([]);
    // The streamed text reaches the caller unchanged; the first message carries the evidence and all materials.
    expect(events.filter((event) => event.type === "text").map((event) => (event as { text: string }).text).join("")).toContain("<think>");
    const [system, user] = requests[0]!.messages;
    expect(system?.role).toBe("system");
    expect(system?.content).toContain("PDF");
    expect(user?.content).toMatch(/^Wie hoch war der Umsatz 2024\?\n\n<unterlagen hinweis=/);
    expect(user?.content).toContain('"kennung":"S1"');
    expect(user?.content).toContain("Q2 · Anhang.txt");
    expect(user?.images).toBeUndefined();
  });

  it("makes a document of an answer that opens with a heading, announcing the delivery itself", async () => {
    const { result, events, progress } = await ask([answer("<think>plan</think>\n  # Umsatz _2024_ [S1]\n\nDer Umsatz stieg [S1].")]);
    expect(result).toEqual({ mode: "document", format: "pdf", title: "Umsatz 2024", turns: 1, toolCalls: 0, tools: [] });
    expect(progress).toEqual([{ type: "delivery", format: "pdf" }]);
    const tail = events.filter((event) => event.type !== "text" && event.type !== "progress");
    expect(tail.map((event) => event.type)).toEqual(["citation", "result"]);
    expect(tail[1]).toEqual({ type: "result", title: "Umsatz 2024", markdown: "\nDer Umsatz stieg [S1]." });
  });

  it("makes a document after create_document, with its format and title, and cites passages the tools read", async () => {
    const { result, events, progress, extraItem } = await ask([
      calling("", call("create_document", { format: "docx", title: "  Kostenbericht " }), call("read_source", { source: "Q2" })),
      answer("Die Kosten lagen bei 3 Mio. € [S2] [S3]."),
    ]);
    expect(result).toEqual({ mode: "document", format: "docx", title: "Kostenbericht", turns: 2, toolCalls: 2, tools: ["create_document", "read_source"] });
    // The only delivery is the tool's own; activities are forwarded with their tool.
    expect(progress.filter((event) => event.type === "delivery")).toEqual([{ type: "delivery", format: "docx", title: "Kostenbericht" }]);
    expect(progress.filter((event) => event.type === "activity").map((event) => (event as { tool: string }).tool)).toEqual(["create_document", "read_source"]);
    expect(citations(events)).toEqual([expect.objectContaining({ contextId: extraItem.id, quote: extraItem.text, label: "S2 · Anhang.txt" })]);
    expect(events.at(-1)).toEqual({ type: "result", title: "Kostenbericht", markdown: "Die Kosten lagen bei 3 Mio. € [S2] ." });
  });

  it("takes the heading's title when create_document got none", async () => {
    const { result, events } = await ask([calling("", call("create_document", { title: "   " })), answer("# Titel aus der Antwort\nText")]);
    expect(result).toMatchObject({ mode: "document", format: "pdf", title: "Titel aus der Antwort" });
    expect(events.at(-1)).toEqual({ type: "result", title: "Titel aus der Antwort", markdown: "Text" });
  });

  it("gives no document and no reply when the answer was only thinking", async () => {
    const document = await ask([calling("", call("create_document", { format: "md" })), answer("<think>nur Gedanken [S1]")]);
    expect(document.result).toMatchObject({ mode: "document", format: "md" });
    expect(document.events.filter((event) => event.type === "result" || event.type === "citation")).toEqual([]);
    const chat = await ask([answer("<think>nur Gedanken</think>  ")]);
    expect(chat.result).toMatchObject({ mode: "chat", reply: "" });
  });

  it("stays a chat reply when the answer's first heading is not at its start or is deeper than one #", async () => {
    for (const text of ["Kurz gesagt:\n# Überschrift\nText", "## Abschnitt\nText", "#Kein Leerzeichen"]) {
      const { result, progress } = await ask([answer(text)]);
      expect(result.mode, text).toBe("chat");
      expect(result.reply).toBe(text);
      expect(progress).toEqual([]);
    }
  });

  it("forwards plan, memory, reset and activity as progress and leaves the persona's memories as they were", async () => {
    const persona: Persona = { aboutMe: "", memories: [{ id: "m1", text: "Studiert Jura", createdAt: "2026-01-01T00:00:00.000Z" }], learn: true };
    const { progress, events } = await ask(
      [calling("Ich plane kurz.", call("set_plan", { steps: ["Lesen", "Schreiben"] }), call("remember", { fact: "Prüfung am 3. März" })), answer("Fertig.")],
      { persona },
    );
    expect(progress.map((event) => event.type)).toEqual(["reset", "activity", "plan", "activity", "memory"]);
    expect(progress[2]).toEqual({ type: "plan", steps: ["Lesen", "Schreiben"] });
    expect(progress[4]).toMatchObject({ type: "memory", action: "saved", memory: { text: "Prüfung am 3. März" } });
    expect(persona.memories).toHaveLength(1);
    expect(events.filter((event) => event.type === "text").map((event) => (event as { text: string }).text).join("")).toBe("Ich plane kurz.Fertig.");
  });

  it("hands the model the prepared chat history after the system prompt", async () => {
    const long = "x".repeat(6_001);
    const history = [
      { role: "user" as const, text: "   " },
      ...Array.from({ length: 17 }, (_, index) => ({ role: index % 2 === 0 ? ("user" as const) : ("assistant" as const), text: `Nachricht ${index}` })),
      { role: "assistant" as const, text: long },
    ];
    const { requests } = await ask([answer("Ok.")], { history });
    const messages = requests[0]!.messages;
    expect(messages).toHaveLength(1 + 16 + 1);
    expect(messages[1]).toEqual({ role: "user", content: "Nachricht 2" });
    expect(messages[16]).toEqual({ role: "assistant", content: `${"x".repeat(6_000)} […]` });
  });

  it.each([
    { selection: OPENAI, sent: true },
    { selection: GLM, sent: false },
  ])("attaches pictures only for a provider that takes them ($selection.provider)", async ({ selection, sent }) => {
    const images = Array.from({ length: 5 }, (_, index) => ({ name: `Fenster ${index + 1}`, image: { mime: "image/jpeg", data: `QUJD${index}===`.slice(0, 8) } }));
    const { requests } = await ask([answer("Ok.")], { selection, images });
    const user = requests[0]!.messages.find((message) => message.role === "user")!;
    if (sent) {
      expect(user.images).toEqual(images.slice(0, 4).map((picture) => picture.image));
      expect(user.content).toContain("[Beigefügte Bilder: Fenster 1, Fenster 2, Fenster 3, Fenster 4 – du siehst sie direkt.");
    } else {
      expect(user.images).toBeUndefined();
      expect(user.content).not.toContain("Beigefügte Bilder");
    }
  });
});

describe("cleanAnswer", () => {
  const ids = new Set(["S1", "S2"]);
  it.each([
    ["<think>x</think>Antwort", "Antwort"],
    ["A<think>x\ny</think>B<think>z</think>C", "ABC"],
    ["Antwort<think>nie geschlossen\n# Titel", "Antwort"],
    ["  \n</think>\nAntwort", "\nAntwort"],
    ["Text </think> bleibt", "Text </think> bleibt"],
    ["</think></think>x", "</think>x"],
    ["[S1] [S2] [S3] [S01] [S] [s1]", "[S1] [S2]   [S] [s1]"],
    ["<think>[S1]</think>[S9]", ""],
  ])("%j", (text, expected) => {
    expect(cleanAnswer(text, ids)).toBe(expected);
  });
});

describe("failures of an agent request", () => {
  // A native side that refuses `start_local_ai` or answers it with one event.
  function nativeSide(outcome: { refuse?: unknown; event?: Record<string, unknown> }): LocalAiClient {
    let handler: ((payload: unknown) => void) | undefined;
    return {
      listenEvent: async (_name, listener) => {
        handler = listener;
        return () => (handler = undefined);
      },
      invokeCommand: async <T,>(command: string, args?: object): Promise<T> => {
        if (command !== "start_local_ai") return undefined as T;
        if (outcome.refuse) throw outcome.refuse;
        const requestId = (args as { requestId: string }).requestId;
        queueMicrotask(() => handler?.({ requestId, ...outcome.event }));
        return undefined as T;
      },
    };
  }

  it.each([
    {
      outcome: { event: { kind: "error", code: "AI_RATE_LIMITED", message: "Limit" } },
      selection: { ...OPENAI, provider: "groq" as const, label: "Groq" },
      de: "Das Limit bei Groq ist gerade erreicht. Warte kurz und versuch es noch einmal.",
      en: "You've hit the rate limit with Groq. Wait a moment and try again.",
    },
    {
      outcome: { event: { kind: "error", code: "AI_LOCAL_UNREACHABLE", message: "Nicht erreichbar" } },
      selection: { provider: "ollama" as const, model: "llama", effort: "high" as const, label: "Ollama", local: true },
      de: "Ollama läuft gerade nicht auf diesem Computer. Starte es und versuch es noch einmal.",
      en: "Ollama isn't running on this computer. Start it and try again.",
    },
    {
      outcome: { refuse: { code: "TASK_RUNNING", message: "Es laufen bereits zwei Aufgaben." } },
      selection: OPENAI,
      de: "Tavik arbeitet schon an einer Aufgabe. Warte kurz oder brich sie ab.",
      en: "Tavik is already working on a task. Wait a moment or cancel it.",
    },
    {
      outcome: { event: { kind: "error", code: "AI_SOMETHING_NEW", message: "Unbekannter Fehler beim Dienst." } },
      selection: OPENAI,
      de: "Unbekannter Fehler beim Dienst.",
      en: "Unbekannter Fehler beim Dienst.",
    },
    {
      outcome: { event: { kind: "done", turn: { toolCalls: [] } } },
      selection: OPENAI,
      de: "Die KI hat kein Ergebnis geliefert. Versuch es noch einmal.",
      en: "The AI returned no result. Please try again.",
    },
  ])("$de", async ({ outcome, selection, de, en }) => {
    for (const [language, text] of [["de", de], ["en", en]] as const) {
      setLanguage(language);
      const { request, sources } = material();
      const failure = await answerWithAgent({
        request,
        sources,
        results: [],
        format: "docx",
        history: [],
        selection,
        persona: PERSONA,
        signal: new AbortController().signal,
        onEvent: () => undefined,
        onProgress: () => undefined,
        client: nativeSide(outcome),
      }).then(
        () => undefined,
        (error: unknown) => error,
      );
      expect(agentFailureText(failure, selection.label)).toBe(text);
    }
  });

  it("shows other failures by their code with the provider label", () => {
    expect(agentFailureText({ code: "AI_CREDITS", message: "x" }, "Anthropic")).toBe(
      "Das Guthaben bei Anthropic ist aufgebraucht. Lade es auf oder wähle einen anderen Dienst.",
    );
    expect(agentFailureText(new Error("Kaputt"))).toBe("Kaputt");
  });

  it("ends with an abort error when cancelled during a turn, after asking the native side to cancel", async () => {
    const { request, sources } = material();
    const controller = new AbortController();
    const commands: [string, unknown][] = [];
    const client: LocalAiClient = {
      listenEvent: async () => () => undefined,
      invokeCommand: async <T,>(command: string, args?: object): Promise<T> => {
        commands.push([command, args]);
        if (command === "start_local_ai") queueMicrotask(() => controller.abort());
        return undefined as T;
      },
    };
    const failure = await answerWithAgent({
      request,
      sources,
      results: [],
      format: "pdf",
      history: [],
      selection: OPENAI,
      persona: PERSONA,
      signal: controller.signal,
      onEvent: () => undefined,
      onProgress: () => undefined,
      client,
    }).catch((error: unknown) => error);
    expect(isAbortError(failure)).toBe(true);
    const started = commands.find(([name]) => name === "start_local_ai")![1] as { requestId: string };
    expect(commands).toContainEqual(["cancel_local_ai", { requestId: started.requestId }]);
  });
});
