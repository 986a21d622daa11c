// A fake of our cloud endpoint and of the sign-in project's auth routes, for tests only: requests go in as
// plain records and answers come out as records, so unit tests call it directly and the browser tests serve
// it on loopback. Sign-in codes, tokens and documents live in memory.

export interface FakeRequest {
  method: string;
  // Path with its query.
  path: string;
  // Names in lower case.
  headers: Record<string, string>;
  body: string;
}

export interface FakeResponse {
  status: number;
  headers: Record<string, string>;
  body: string;
}

export const FAKE_CODE = "246810";
export const FAKE_USER_ID = "3b241101-e2bb-4255-8caf-4136c566a962";

const base64url = (text: string) => btoa(String.fromCharCode(...new TextEncoder().encode(text))).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");

export function fakeToken(payload: object): string {
  return [base64url('{"alg":"HS256","typ":"JWT"}'), base64url(JSON.stringify(payload)), "ZmFrZS1zaWduYXR1cmU"].join(".");
}

export const FAKE_ANON_KEY = fakeToken({ iss: "supabase", role: "anon" });

export interface FakeFaults {
  // The user check answers with this status (a 5xx: the project is unavailable).
  userStatus?: number;
  // The next new task's first stream ends after this many events, without its end (once).
  cutTaskAfter?: number;
  // Answers of /v1/usage and /v1/account/retention replaced as they are.
  usage?: unknown;
  retention?: unknown;
}

interface StoredDocument {
  version: number;
  content: Record<string, unknown>;
  title: string;
  kind: string;
  updated_at: string;
}

const json = (status: number, value: unknown, headers: Record<string, string> = {}): FakeResponse => ({
  status,
  headers: { "content-type": "application/json", ...headers },
  body: JSON.stringify(value),
});
const authError = (status: number, code: string, message: string) =>
  json(status, { code, message }, { "x-supabase-api-version": "2024-01-01" });

export class FakeCloud {
  readonly log: FakeRequest[] = [];
  faults: FakeFaults = {};
  config: Record<string, unknown>;
  retention = 0;
  readonly documents = new Map<string, StoredDocument>();
  private readonly access = new Set<string>();
  private readonly refresh = new Map<string, "fresh" | "used">();
  private readonly codes = new Map<string, string>();
  private email = "";
  private readonly tasks = new Map<string, string[]>();
  readonly cancelled: string[] = [];

  constructor(readonly projectUrl: string) {
    this.config = {
      version: 1,
      auth: true,
      ai: true,
      research: false,
      limits: { fileBytes: 26_214_400, requestBytes: 2_097_152, contexts: 12, contextCharacters: 200_000, outputTokens: 8_192, timeoutMs: 180_000 },
      login: { supabaseUrl: projectUrl, supabaseAnonKey: FAKE_ANON_KEY },
    };
  }

  // A session as the project hands it out; `expired` makes its access token one that must be refreshed.
  issueSession(email: string, expired = false): Record<string, unknown> {
    const now = Math.floor(Date.now() / 1000);
    const expiresAt = expired ? now - 60 : now + 3_600;
    const access = fakeToken({ sub: FAKE_USER_ID, email, role: "authenticated", exp: expiresAt, session_id: crypto.randomUUID() });
    const refresh = crypto.randomUUID().replace(/-/g, "");
    this.access.add(access);
    this.refresh.set(refresh, "fresh");
    this.email = email;
    return { access_token: access, token_type: "bearer", expires_in: expiresAt - now, expires_at: expiresAt, refresh_token: refresh, user: this.user(email) };
  }

  private user(email: string) {
    return { id: FAKE_USER_ID, aud: "authenticated", role: "authenticated", email, app_metadata: {}, user_metadata: {}, created_at: "2026-01-01T00:00:00Z" };
  }

  private bearer(request: FakeRequest): string | undefined {
    const value = request.headers.authorization ?? "";
    const token = value.startsWith("Bearer ") ? value.slice(7) : "";
    return this.access.has(token) ? token : undefined;
  }

  handle(request: FakeRequest): FakeResponse {
    this.log.push(request);
    const [path = "", query = ""] = request.path.split("?", 2);
    const route = `${request.method} ${path}`;
    if (path.startsWith("/auth/v1/")) return this.auth(route, new URLSearchParams(query), request);
    if (route === "GET /v1/config") return json(200, this.config);
    if (!this.bearer(request)) return json(401, { error: { message: "Nicht angemeldet." } });
    const body = request.body === "" ? undefined : (JSON.parse(request.body) as Record<string, unknown>);
    const document = /^\/v1\/documents\/([0-9a-f-]{36})$/.exec(path);
    const cancel = /^\/v1\/tasks\/([0-9a-f-]{36})\/cancel$/.exec(path);
    if (route === "POST /v1/tasks") return this.task(request);
    if (cancel && request.method === "POST") {
      this.cancelled.push(cancel[1]!);
      return json(200, { cancelled: true });
    }
    if (route === "GET /v1/usage") {
      return json(200, this.faults.usage ?? { plan: "pro", period: "2026-12", usage: { used_tokens: 12_345, reserved_tokens: 500 }, limits: { monthly_tokens: 1_000_000, parallel_tasks: 2 } });
    }
    if (route === "GET /v1/account/retention") return json(200, this.faults.retention ?? { contentRetentionDays: this.retention });
    if (route === "PUT /v1/account/retention") {
      this.retention = Number(body?.contentRetentionDays);
      return json(200, { contentRetentionDays: this.retention });
    }
    if (route === "GET /v1/account/export") return json(200, { documents: [...this.documents.values()].map((entry) => entry.content), retention: this.retention });
    if (route === "DELETE /v1/account/data") {
      if (body?.confirmation !== "DELETE_CLOUD_CONTENT") return json(400, { error: { message: "Bestätigung fehlt." } });
      this.documents.clear();
      return json(200, { deleted: "cloud_content" });
    }
    if (route === "GET /v1/documents") {
      return json(200, { documents: [...this.documents.entries()].map(([id, entry]) => ({ id, title: entry.title, kind: entry.kind, updated_at: entry.updated_at })) });
    }
    if (document && request.method === "GET") {
      const stored = this.documents.get(document[1]!);
      return stored ? json(200, { document_id: document[1], version: stored.version, content: stored.content }) : json(404, { error: { message: "Dokument fehlt." } });
    }
    if (document && request.method === "PUT") {
      const id = document[1]!;
      const stored = this.documents.get(id);
      if ((stored?.version ?? 0) !== body?.expectedVersion) return json(409, { error: { message: "Versionskonflikt." } });
      const next: StoredDocument = {
        version: (stored?.version ?? 0) + 1,
        content: body.content as Record<string, unknown>,
        title: String(body.title),
        kind: String(body.kind),
        updated_at: new Date().toISOString(),
      };
      this.documents.set(id, next);
      return json(200, { document_id: id, version: next.version, content: next.content });
    }
    return json(404, { error: { message: `Unbekannt: ${route}` } });
  }

  private auth(route: string, query: URLSearchParams, request: FakeRequest): FakeResponse {
    const body = request.body === "" ? {} : (JSON.parse(request.body) as Record<string, unknown>);
    if (route === "POST /auth/v1/otp") {
      this.codes.set(String(body.email), FAKE_CODE);
      return json(200, {});
    }
    if (route === "POST /auth/v1/verify") {
      if (this.codes.get(String(body.email)) !== body.token) return authError(403, "otp_expired", "Token has expired or is invalid");
      this.codes.delete(String(body.email));
      return json(200, this.issueSession(String(body.email)));
    }
    if (route === "GET /auth/v1/user") {
      if (this.faults.userStatus !== undefined) return json(this.faults.userStatus, { message: "unavailable" });
      return this.bearer(request) ? json(200, this.user(this.email)) : authError(403, "bad_jwt", "invalid JWT");
    }
    if (route === "POST /auth/v1/token" && query.get("grant_type") === "refresh_token") {
      const token = String(body.refresh_token);
      const state = this.refresh.get(token);
      if (state === undefined) return authError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
      if (state === "used") return authError(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
      this.refresh.set(token, "used");
      return json(200, this.issueSession(this.email));
    }
    if (route === "POST /auth/v1/logout") {
      const token = this.bearer(request);
      if (token) this.access.delete(token);
      return { status: 204, headers: {}, body: "" };
    }
    return json(404, { message: `Unbekannt: ${route}` });
  }

  // The events of a task: the answer comes in two text parts and a result; a new task's stream may be cut.
  private task(request: FakeRequest): FakeResponse {
    const resume = request.headers["last-event-id"];
    let taskId: string;
    let from: number;
    if (resume !== undefined) {
      taskId = resume.split(":")[0]!.toLowerCase();
      // The stream goes on with the last event the client has, which it must ignore as a repeat.
      from = Number(resume.split(":")[1]) - 1;
    } else {
      taskId = crypto.randomUUID();
      from = 0;
      const prompt = String((JSON.parse(request.body) as { prompt?: unknown }).prompt ?? "");
      const title = prompt.split("\n", 1)[0]!.slice(0, 60) || "Ergebnis";
      this.tasks.set(
        taskId,
        [
          { type: "start", taskId },
          { type: "progress", message: "Quellen werden gelesen" },
          { type: "text", text: "Erster Teil der Antwort. " },
          { type: "text", text: "Zweiter Teil der Antwort." },
          { type: "result", title, markdown: `# ${title}\n\nErster Teil der Antwort. Zweiter Teil der Antwort.` },
          { type: "done", taskId },
        ].map((event) => JSON.stringify(event)),
      );
    }
    const events = this.tasks.get(taskId);
    if (!events) return json(404, { error: { message: "Aufgabe unbekannt." } });
    const cut = resume === undefined ? this.faults.cutTaskAfter : undefined;
    if (cut !== undefined) delete this.faults.cutTaskAfter;
    const until = cut === undefined ? events.length : Math.min(events.length, cut);
    let body = "";
    for (let index = from; index < until; index += 1) body += `id: ${taskId}:${index + 1}\ndata: ${events[index]}\n\n`;
    return { status: 200, headers: { "content-type": "text/event-stream" }, body };
  }
}
