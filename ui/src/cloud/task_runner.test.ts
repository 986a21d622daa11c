import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";

import { setLanguage } from "../shell/language";
import { runCloudTask, type TaskChannel } from "./task_runner";
import type { TaskEvent, TaskRequest } from "./task_stream";

beforeAll(() => setLanguage("de"));
afterEach(() => vi.useRealTimers());

const TASK = "5f0c6b2e-1d1a-4c3e-9b7a-2a7c1e0d9f10";
const REQUEST: TaskRequest = { requestId: "0b8f3c1a-9d2e-4f5a-8b6c-7d8e9f0a1b2c", prompt: "Schreib", context: [], research: false };
const SETTINGS = { apiUrl: "https://api.example.com", supabaseUrl: "" };
const id = (sequence: number) => `${TASK}:${sequence}`;
const ev = {
  start: { type: "start", taskId: TASK },
  text: (text: string) => ({ type: "text", text }),
  done: { type: "done", taskId: TASK },
  localError: (code: string) => ({ type: "error", code, message: `lokal ${code}` }),
};

type Emit = (event: unknown, eventId?: string | null, requestId?: string) => void;

// The desktop program's side: each start_task runs the next script with a function that sends task events.
function nativeChannel(scripts: ((emit: Emit) => void)[]) {
  const handlers = new Set<(payload: unknown) => void>();
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const emit: Emit = (event, eventId = null, requestId = REQUEST.requestId) => {
    for (const handler of handlers) handler({ event, eventId, requestId, sequence: null });
  };
  const channel: TaskChannel = {
    isDesktop: true,
    fetch: () => Promise.reject(new Error("no direct requests in the desktop program")),
    listenEvent: async (_event, handler) => {
      handlers.add(handler);
      return () => handlers.delete(handler);
    },
    invokeCommand: async <T,>(command: string, args: object = {}) => {
      calls.push({ command, args: args as Record<string, unknown> });
      if (command === "start_task") {
        const script = scripts.shift();
        queueMicrotask(() => script?.(emit));
        return REQUEST.requestId as T;
      }
      return null as T;
    },
  };
  return { channel, calls, emit, listeners: () => handlers.size };
}

function run(channel: TaskChannel, signal: AbortSignal = new AbortController().signal) {
  const events: TaskEvent[] = [];
  const done = runCloudTask(SETTINGS, "token", REQUEST, (event) => events.push(event), signal, channel);
  done.catch(() => {});
  return { events, done };
}

describe("runCloudTask in the desktop program", () => {
  it("resumes after a cut from the last accepted event without repeating text", async () => {
    const native = nativeChannel([
      (emit) => {
        emit(ev.start, id(1));
        emit(ev.text("Hallo "), id(2));
        emit(ev.text("fremd"), id(1), "11111111-2222-4333-8444-555555555555");
        emit(ev.localError("NETWORK_ERROR"));
      },
      (emit) => {
        emit(ev.text("Hallo "), id(2));
        emit(ev.text("Welt"), id(3));
        emit(ev.done, id(4));
      },
    ]);
    const { events, done } = run(native.channel);
    await done;
    expect(events).toEqual([
      ev.start,
      ev.text("Hallo "),
      { type: "progress", message: "Verbindung wird zur selben Aufgabe wiederhergestellt …" },
      ev.text("Welt"),
      ev.done,
    ]);
    const starts = native.calls.filter((call) => call.command === "start_task").map((call) => call.args);
    expect(starts.map((args) => args.resumeAfter)).toEqual([null, id(2)]);
    expect(starts[0]?.expectedOrigin).toBe("https://api.example.com");
    expect(native.calls.some((call) => call.command === "cancel_task")).toBe(false);
    expect(native.listeners()).toBe(0);
  });

  it("gives up after the third interruption and cancels the server task", async () => {
    const cut = (emit: Emit) => emit(ev.localError("STREAM_INCOMPLETE"));
    const native = nativeChannel([(emit) => { emit(ev.start, id(1)); cut(emit); }, cut, cut]);
    const { done } = run(native.channel);
    await expect(done).rejects.toMatchObject({ message: "lokal STREAM_INCOMPLETE", retryable: true });
    expect(native.calls.filter((call) => call.command === "start_task")).toHaveLength(3);
    expect(native.calls.filter((call) => call.command === "cancel_task").map((call) => call.args)).toEqual([
      { requestId: REQUEST.requestId, taskId: TASK },
    ]);
  });

  it("rejects a size error at once", async () => {
    const native = nativeChannel([(emit) => emit(ev.localError("STREAM_SIZE"))]);
    await expect(run(native.channel).done).rejects.toMatchObject({ message: "lokal STREAM_SIZE", retryable: false });
    expect(native.calls.filter((call) => call.command === "start_task")).toHaveLength(1);
  });

  it("treats a refused start with a network error as an interruption", async () => {
    const native = nativeChannel([(emit) => { emit(ev.start, id(1)); emit(ev.done, id(2)); }]);
    const invoke = native.channel.invokeCommand;
    let refused = false;
    native.channel.invokeCommand = <T,>(command: string, args?: object) => {
      if (command === "start_task" && !refused) {
        refused = true;
        return Promise.reject({ code: "NETWORK_ERROR", message: "Netz weg" });
      }
      return invoke<T>(command, args);
    };
    const { events, done } = run(native.channel);
    await done;
    expect(events.map((event) => event.type)).toEqual(["progress", "start", "done"]);
  });

  it("ends at the time limit during a reconnect wait and cancels with the known task id", async () => {
    vi.useFakeTimers();
    const native = nativeChannel([(emit) => emit(ev.start, id(1))]);
    const { done } = run(native.channel);
    await vi.advanceTimersByTimeAsync(179_900);
    native.emit(ev.localError("NETWORK_ERROR"));
    await vi.advanceTimersByTimeAsync(200);
    await expect(done).rejects.toThrow("Die Anfrage hat das Zeitlimit erreicht. Deine Frage bleibt erhalten.");
    expect(native.calls.filter((call) => call.command === "start_task")).toHaveLength(1);
    expect(native.calls.find((call) => call.command === "cancel_task")?.args).toEqual({ requestId: REQUEST.requestId, taskId: TASK });
  });

  it("cancels with no task id when aborted before the first event", async () => {
    const native = nativeChannel([() => {}]);
    const controller = new AbortController();
    const { done } = run(native.channel, controller.signal);
    await new Promise((resolve) => setTimeout(resolve, 0));
    controller.abort();
    await expect(done).rejects.toMatchObject({ name: "AbortError", message: "Abgebrochen" });
    expect(native.calls.find((call) => call.command === "cancel_task")?.args).toEqual({ requestId: REQUEST.requestId, taskId: null });
    expect(native.listeners()).toBe(0);
  });
});

// The browser preview: each POST answers with the next scripted response.
function previewChannel(responses: (() => Response)[]) {
  const requests: { url: string; init: RequestInit }[] = [];
  const channel: TaskChannel = {
    isDesktop: false,
    invokeCommand: () => Promise.reject(new Error("no commands in the preview")),
    listenEvent: async () => () => {},
    fetch: async (input, init = {}) => {
      requests.push({ url: String(input), init });
      const next = responses.shift();
      if (!next) throw new TypeError("Failed to fetch");
      return next();
    },
  };
  return { channel, requests };
}

const block = (event: unknown, sequence: number) => `id: ${id(sequence)}\r\ndata: ${JSON.stringify(event)}\r\n\r\n`;
function stream(chunks: string[]): Response {
  const bytes = new TextEncoder();
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(bytes.encode(chunk));
      controller.close();
    },
  });
  return new Response(body, { headers: { "content-type": "text/event-stream; charset=utf-8" } });
}

describe("runCloudTask in the browser preview", () => {
  it("reads the stream itself and resumes with Last-Event-ID", async () => {
    const first = block(ev.start, 1) + block(ev.text("Teil eins"), 2);
    const preview = previewChannel([
      // The second block arrives split across chunks; then the connection ends without done.
      () => stream([first.slice(0, 30), first.slice(30)]),
      () => stream([block(ev.text("Teil eins"), 2), block(ev.text(" und zwei"), 3), block(ev.done, 4), block(ev.text("danach"), 5)]),
    ]);
    const { events, done } = run(preview.channel);
    await done;
    expect(events.filter((event) => event.type === "text")).toEqual([ev.text("Teil eins"), ev.text(" und zwei")]);
    expect(preview.requests.map((request) => request.url)).toEqual(["https://api.example.com/v1/tasks", "https://api.example.com/v1/tasks"]);
    const headers = preview.requests.map((request) => new Headers(request.init.headers));
    expect(headers[0]?.get("last-event-id")).toBeNull();
    expect(headers[1]?.get("last-event-id")).toBe(id(2));
    expect(headers[1]?.get("authorization")).toBe("Bearer token");
    expect(JSON.parse(String(preview.requests[0]?.init.body))).toEqual(REQUEST);
  });

  it.each<[string, () => Response, string]>([
    ["an expired sign-in", () => Response.json({ message: "x" }, { status: 401 }), "Deine Anmeldung ist abgelaufen. Melde dich erneut an; deine Frage bleibt erhalten."],
    ["an endpoint error body", () => Response.json({ error: { message: "Kontingent erschöpft" } }, { status: 429 }), "Kontingent erschöpft"],
    ["an unreadable error body", () => new Response("<html>", { status: 502 }), "Cloud-Anfrage fehlgeschlagen (502)."],
    ["a JSON answer", () => Response.json({ ok: true }), "Der Dienst hat keinen Aufgaben-Stream geliefert."],
    ["invalid UTF-8", () => new Response(new Uint8Array([0xff, 0x0a, 0x0a]), { headers: { "content-type": "text/event-stream" } }), "Der Aufgaben-Stream enthält ungültigen Text."],
    ["an endless block", () => stream([`data: ${"x".repeat(262_145)}`]), "Ein Aufgabenereignis überschreitet das Größenlimit."],
  ])("fails without retry on %s", async (_name, response, message) => {
    const preview = previewChannel([response, response]);
    await expect(run(preview.channel).done).rejects.toThrow(message);
    expect(preview.requests).toHaveLength(1);
  });

  it("cancels the server task through the endpoint once its id is known", async () => {
    const preview = previewChannel([() => stream([block(ev.start, 1), block({ type: "text", text: "" }, 2)])]);
    preview.channel.fetch = ((fetch) => async (input, init) => {
      if (String(input).endsWith("/cancel")) {
        preview.requests.push({ url: String(input), init: init ?? {} });
        return new Response(null, { status: 204 });
      }
      return fetch(input, init);
    })(preview.channel.fetch);
    await expect(run(preview.channel).done).rejects.toThrow("Der Aufgaben-Stream enthält ungültige Inhalte.");
    const cancel = preview.requests.find((request) => request.url.endsWith("/cancel"));
    expect(cancel?.url).toBe(`https://api.example.com/v1/tasks/${TASK}/cancel`);
    expect(cancel?.init.body).toBe("{}");
  });
});
