// Puts the fake cloud endpoint and sign-in project in front of the browser tests' pages. Preview pages send
// their HTTPS requests themselves; the test driver answers those for the fake hosts from the fake. Desktop
// pages (with the fake native side) reach it through fake relay commands that follow the native side's
// header rule, keep the stored session for both windows, and read a task's event stream into task events.

import type { BrowserContext, Page, Route } from "playwright-core";

import { FakeCloud, type FakeResponse } from "../../src/cloud/testing/fake_cloud";

export const FAKE_API = "https://api.tavik-cloud.test";
export const FAKE_PROJECT = "https://proj.tavik-cloud.test";
// The header names the desktop program's relay lets through.
export const RELAYED_HEADERS = ["authorization", "apikey", "content-type", "accept", "prefer", "x-client-info", "x-supabase-api-version"];

const CORS = {
  "access-control-allow-origin": "*",
  "access-control-allow-headers": "*",
  "access-control-allow-methods": "GET, POST, PUT, PATCH, DELETE, HEAD",
  "access-control-expose-headers": "content-type, x-supabase-api-version",
};

export interface CloudDriver {
  cloud: FakeCloud;
  // Header names that desktop pages asked the relay to send, in order.
  relayedHeaderNames: string[];
  // The stored session text of the fake desktop program.
  storedSession(): string | null;
  attachDesktop(page: Page): Promise<void>;
  detach(): Promise<void>;
}

function hostRoute(url: URL): "api" | "supabase" | undefined {
  if (url.origin === FAKE_API) return "api";
  if (url.origin === FAKE_PROJECT) return "supabase";
  return undefined;
}

export async function driveFakeCloud(context: BrowserContext): Promise<CloudDriver> {
  const cloud = new FakeCloud(FAKE_PROJECT);
  const relayedHeaderNames: string[] = [];
  let stored: string | null = null;
  const desktopPages = new Set<Page>();

  const routeHandler = async (route: Route) => {
    const request = route.request();
    if (request.method() === "OPTIONS") {
      await route.fulfill({ status: 204, headers: CORS });
      return;
    }
    const url = new URL(request.url());
    const answer = cloud.handle({ method: request.method(), path: url.pathname + url.search, headers: await request.allHeaders(), body: request.postData() ?? "" });
    await route.fulfill({ status: answer.status, headers: { ...answer.headers, ...CORS }, body: answer.body });
  };
  const pattern = (url: URL) => hostRoute(url) !== undefined;
  await context.route(pattern, routeHandler);

  const emitAll = async (event: string, payload: unknown) => {
    for (const page of desktopPages) {
      if (page.isClosed()) continue;
      await page.evaluate(([name, value]) => (window as unknown as { __TAVIK_FAKE__: { emit(e: string, p: unknown): void } }).__TAVIK_FAKE__.emit(name, value), [event, payload] as const).catch(() => {});
    }
  };

  const nativeError = (code: string, message: string) => ({ error: { code, message } });
  const reply = (answer: FakeResponse) => ({ result: { status: answer.status, headers: { "content-type": answer.headers["content-type"] ?? "" }, body: answer.body } });

  // One command of a desktop page; the result is {result} or {error}.
  const command = async (page: Page, label: string, name: string, args: Record<string, unknown>): Promise<unknown> => {
    if (name === "get_session") return { result: stored };
    if (name === "set_session") {
      stored = (args.session as string | null) ?? null;
      await emitAll("tavik:session-updated", { windowLabel: label });
      return { result: null };
    }
    if (name === "read_cloud_bootstrap") {
      if (label !== "workspace") return nativeError("BOOTSTRAP_DENIED", "Die Cloud-Einrichtung ist nur im Arbeitsbereich verfügbar.");
      if (args.apiUrl !== FAKE_API) return nativeError("NETWORK_ERROR", "Die sichere Cloud-Verbindung ist unterbrochen oder hat das Zeitlimit erreicht.");
      return reply(cloud.handle({ method: "GET", path: "/v1/config", headers: { accept: "application/json" }, body: "" }));
    }
    if (name === "cloud_request") {
      const base = args.service === "api" ? FAKE_API : FAKE_PROJECT;
      if (args.expectedOrigin !== base) return nativeError("NATIVE_ORIGIN_MISMATCH", "Die Cloud-Adresse wurde in einem anderen Fenster geändert.");
      const headers: Record<string, string> = {};
      for (const [key, value] of Object.entries((args.headers as Record<string, string> | null) ?? {})) {
        relayedHeaderNames.push(key);
        if (!RELAYED_HEADERS.includes(key.toLowerCase())) return nativeError("HEADER_DENIED", "Ein Anfrage-Header ist nicht freigegeben.");
        headers[key.toLowerCase()] = value;
      }
      return reply(cloud.handle({ method: String(args.method).toUpperCase(), path: String(args.path), headers, body: (args.body as string | null) ?? "" }));
    }
    if (name === "start_task") {
      const request = args.request as { requestId: string };
      const session = stored === null ? null : (JSON.parse(stored) as { access_token: string });
      if (!session) return nativeError("AUTH_REQUIRED", "Melde dich für Cloud-KI an.");
      const headers: Record<string, string> = { authorization: `Bearer ${session.access_token}`, accept: "text/event-stream", "content-type": "application/json" };
      if (typeof args.resumeAfter === "string") headers["last-event-id"] = args.resumeAfter;
      const answer = cloud.handle({ method: "POST", path: "/v1/tasks", headers, body: JSON.stringify(request) });
      // The reader runs after the reply, as the native side's background task does.
      setTimeout(() => void readTaskStream(request.requestId, answer), 20);
      return { result: request.requestId };
    }
    if (name === "cancel_task") return { result: null };
    return nativeError("UNKNOWN", `unexpected ${name} on ${page.url()}`);
  };

  const readTaskStream = async (requestId: string, answer: FakeResponse) => {
    if (answer.status !== 200) {
      await emitAll("tavik:task-event", { event: { code: "API_ERROR", message: "Die Aufgabe konnte nicht gestartet werden.", type: "error" }, eventId: null, requestId, sequence: null });
      return;
    }
    let ended = false;
    for (const block of answer.body.split("\n\n")) {
      const id = /^id: (.*)$/m.exec(block)?.[1];
      const data = /^data: (.*)$/m.exec(block)?.[1];
      if (data === undefined) continue;
      const event = JSON.parse(data) as { type: string };
      await emitAll("tavik:task-event", { event, eventId: id ?? null, requestId, sequence: id ? Number(id.split(":")[1]) : null });
      if (event.type === "done" || event.type === "error") ended = true;
    }
    if (!ended) {
      await emitAll("tavik:task-event", {
        event: { code: "STREAM_INCOMPLETE", message: "Die Verbindung endete vor Abschluss. Der bisherige Text bleibt erhalten.", type: "error" },
        eventId: null,
        requestId,
        sequence: null,
      });
    }
  };

  return {
    cloud,
    relayedHeaderNames,
    storedSession: () => stored,
    async attachDesktop(page) {
      desktopPages.add(page);
      await page.exposeBinding("__tavikFakeCloud", (source, label: string, name: string, args: Record<string, unknown>) => command(source.page, label, name, args));
      await page.addInitScript(() => {
        const forward = (name: string) => (args: Record<string, unknown>) => {
          const label = (window as unknown as { __TAVIK_IPC__: { label: string } }).__TAVIK_IPC__.label;
          return (window as unknown as { __tavikFakeCloud(l: string, n: string, a: unknown): Promise<{ result?: unknown; error?: unknown }> })
            .__tavikFakeCloud(label, name, args)
            .then((answer) => ("error" in answer ? Promise.reject(answer.error) : answer.result));
        };
        const names = ["get_session", "set_session", "read_cloud_bootstrap", "cloud_request", "start_task", "cancel_task"];
        const handlers = ((window as unknown as { __TAVIK_FAKE_HANDLERS__?: Record<string, unknown> }).__TAVIK_FAKE_HANDLERS__ ??= {});
        for (const name of names) handlers[name] = forward(name);
      });
    },
    async detach() {
      await context.unroute(pattern, routeHandler);
    },
  };
}
