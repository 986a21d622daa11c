import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";

import { setLanguage } from "../shell/language";
import { checkCloudEndpoint, cloudFetch, fetchCloudBootstrap, fetchCloudConfig, type CloudChannel } from "./transport";

beforeAll(() => setLanguage("de"));
afterEach(() => vi.useRealTimers());

const SETTINGS = { apiUrl: "https://api.example.com/", supabaseUrl: "https://proj.example.com" };

function desktop(reply: unknown) {
  const calls: { command: string; args: unknown }[] = [];
  const channel: CloudChannel = {
    isDesktop: true,
    fetch: () => Promise.reject(new Error("direct request")),
    invokeCommand: async <T,>(command: string, args?: object) => {
      calls.push({ command, args });
      if (reply instanceof Error) throw reply;
      return reply as T;
    },
  };
  return { channel, calls };
}

describe("cloudFetch", () => {
  it("relays through the native side with the caller's origin and lower-case header names", async () => {
    const native = desktop({ status: 404, headers: { "content-type": "application/json" }, body: '{"error":{"message":"weg"}}' });
    const response = await cloudFetch(
      SETTINGS,
      "/auth/v1/otp?redirect=x",
      { method: "POST", headers: { "Content-Type": "application/json", ApiKey: "k" }, body: "{}" },
      "supabase",
      native.channel,
    );
    expect(native.calls).toEqual([
      {
        command: "cloud_request",
        args: {
          service: "supabase",
          path: "/auth/v1/otp?redirect=x",
          expectedOrigin: "https://proj.example.com",
          method: "POST",
          body: "{}",
          headers: { apikey: "k", "content-type": "application/json" },
        },
      },
    ]);
    expect(response.status).toBe(404);
    expect(await response.json()).toEqual({ error: { message: "weg" } });
  });

  it("sends GET without body by default and gives an empty reply no body", async () => {
    const native = desktop({ status: 204, headers: {}, body: "" });
    const response = await cloudFetch(SETTINGS, "/v1/usage", {}, "api", native.channel);
    expect(native.calls[0]?.args).toMatchObject({ method: "GET", body: null, headers: {}, expectedOrigin: "https://api.example.com" });
    expect(response.body).toBeNull();
  });

  it("passes a refusal of the native side on as it is", async () => {
    const refusal = Object.assign(new Error("Ein Anfrage-Header ist nicht freigegeben."), { code: "HEADER_DENIED" });
    await expect(cloudFetch(SETTINGS, "/v1/usage", {}, "api", desktop(refusal).channel)).rejects.toBe(refusal);
  });

  it("fetches directly in the preview, joining the address without its trailing slash", async () => {
    const seen: string[] = [];
    const channel: CloudChannel = {
      isDesktop: false,
      invokeCommand: () => Promise.reject(new Error("command")),
      fetch: async (input) => {
        seen.push(String(input));
        return new Response("{}");
      },
    };
    await cloudFetch(SETTINGS, "/v1/usage?from=2024-01", {}, "api", channel);
    expect(seen).toEqual(["https://api.example.com/v1/usage?from=2024-01"]);
  });

  it.each([
    [{ ...SETTINGS, apiUrl: "http://api.example.com" }, "/v1/usage", "Eine sichere Cloud-Adresse fehlt in den Einstellungen."],
    [{ ...SETTINGS, apiUrl: "" }, "/v1/usage", "Eine sichere Cloud-Adresse fehlt in den Einstellungen."],
    [SETTINGS, "v1/usage", "Ungültiger API-Pfad."],
    [SETTINGS, "//evil.example.com/v1", "Ungültiger API-Pfad."],
  ])("refuses %j with %j", async (settings, path, message) => {
    const native = desktop({ status: 200, headers: {}, body: "" });
    await expect(cloudFetch(settings, path, {}, "api", native.channel)).rejects.toThrow(message);
    expect(native.calls).toEqual([]);
  });
});

describe("fetchCloudConfig", () => {
  it.each([
    [{ status: 200, headers: {}, body: '{"capabilities":{"auth":true,"ai":true}}' }, { auth: true, ai: true, research: false }],
    [{ status: 503, headers: {}, body: "" }, "Cloud-Konfiguration: HTTP 503"],
    [{ status: 200, headers: {}, body: "[1]" }, "Die Cloud-Konfiguration ist ungültig."],
    [{ status: 200, headers: {}, body: "kein JSON" }, "Die Cloud-Konfiguration ist ungültig."],
  ])("reads %j", async (reply, expected) => {
    const result = fetchCloudConfig(SETTINGS, desktop(reply).channel);
    if (typeof expected === "string") await expect(result).rejects.toThrow(expected);
    else await expect(result).resolves.toEqual(expected);
  });
});

const ANON = ["eyJhbGciOiJIUzI1NiJ9", Buffer.from('{"role":"anon"}').toString("base64url"), "c2ln"].join(".");
const CONFIG = {
  version: 1,
  auth: true,
  ai: true,
  research: true,
  limits: { fileBytes: 1, requestBytes: 1, contexts: 1, contextCharacters: 1, outputTokens: 1, timeoutMs: 1 },
  login: { supabaseUrl: "https://proj.example.com", supabaseAnonKey: ANON },
};
const json = (body: string, headers: Record<string, string> = {}, status = 200) =>
  new Response(body, { status, headers: { "content-type": "application/json; charset=utf-8", ...headers } });

describe("checkCloudEndpoint", () => {
  it("returns the origin and the checked configuration, asking the origin's root", async () => {
    const asked: string[] = [];
    const result = await checkCloudEndpoint(" https://api.example.com/ ", undefined, async (origin) => {
      asked.push(origin);
      return json(JSON.stringify(CONFIG));
    });
    expect(asked).toEqual(["https://api.example.com"]);
    expect(result).toEqual({ apiUrl: "https://api.example.com", config: CONFIG });
  });

  it.each<[string, () => Response, string]>([
    ["a problem+json answer", () => json(JSON.stringify(CONFIG), { "content-type": "application/problem+json" }), "keine öffentliche Tavik-Konfiguration geliefert."],
    ["a status 500", () => json("{}", {}, 500), "Der Endpunkt konnte nicht verbunden werden (500). Deine bisherige Verbindung bleibt erhalten."],
    ["an announced size over 32 KiB", () => json("{}", { "content-length": "32769" }), "Die Endpunkt-Konfiguration fehlt oder überschreitet die erlaubte Größe."],
    ["no body", () => new Response(null, { headers: { "content-type": "application/json" } }), "Die Endpunkt-Konfiguration fehlt oder überschreitet die erlaubte Größe."],
    ["32,769 bytes read", () => json(" ".repeat(32_769 - 2) + "{}"), "Die Endpunkt-Konfiguration überschreitet die erlaubte Größe."],
    ["no JSON", () => json("{"), "Der Endpunkt hat keine gültige öffentliche Tavik-Konfiguration geliefert."],
    ["an inconsistent configuration", () => json(JSON.stringify({ ...CONFIG, auth: false })), "private Schlüssel werden nicht übernommen."],
    ["a redirected answer", () => Object.defineProperty(json(JSON.stringify(CONFIG)), "redirected", { value: true }), "Der Endpunkt darf die Konfigurationsanfrage nicht weiterleiten."],
    ["an answer from another origin", () => Object.defineProperty(json(JSON.stringify(CONFIG)), "url", { value: "https://other.example.com/v1/config" }), "nicht weiterleiten"],
  ])("refuses %s", async (_name, response, message) => {
    await expect(checkCloudEndpoint("https://api.example.com", undefined, async () => response())).rejects.toThrow(message);
  });

  it("accepts a configuration of exactly 32,768 bytes", async () => {
    const text = JSON.stringify(CONFIG);
    await expect(checkCloudEndpoint("https://api.example.com", undefined, async () => json(text.padEnd(32_768, " ")))).resolves.toMatchObject({
      apiUrl: "https://api.example.com",
    });
  });

  it("refuses an address before asking anything", async () => {
    const transport = vi.fn();
    await expect(checkCloudEndpoint("https://api.example.com/api", undefined, transport)).rejects.toThrow("Projektadresse");
    expect(transport).not.toHaveBeenCalled();
  });

  it("ends an open preview request after 15 s with the time-out error", async () => {
    vi.useFakeTimers();
    let aborted = false;
    const channel: CloudChannel = {
      isDesktop: false,
      invokeCommand: () => Promise.reject(new Error("command")),
      fetch: (_input, init) =>
        new Promise((_, reject) => init?.signal?.addEventListener("abort", () => ((aborted = true), reject(init.signal?.reason)))),
    };
    const check = checkCloudEndpoint("https://api.example.com", undefined, (origin, signal) => fetchCloudBootstrap(origin, signal, channel));
    const settled = expect(check).rejects.toThrow("Der Endpunkt hat die Verbindung nicht rechtzeitig bestätigt.");
    await vi.advanceTimersByTimeAsync(15_000);
    await settled;
    expect(aborted).toBe(true);
  });

  it("drops a native reply that comes after the 15 s", async () => {
    vi.useFakeTimers();
    let answer: (value: unknown) => void = () => {};
    const channel: CloudChannel = {
      isDesktop: true,
      fetch: () => Promise.reject(new Error("direct")),
      invokeCommand: <T,>() => new Promise<T>((resolve) => (answer = resolve as (value: unknown) => void)),
    };
    const check = checkCloudEndpoint("https://api.example.com", undefined, (origin, signal) => fetchCloudBootstrap(origin, signal, channel));
    const settled = expect(check).rejects.toThrow("nicht rechtzeitig");
    await vi.advanceTimersByTimeAsync(15_001);
    answer({ status: 200, headers: { "content-type": "application/json" }, body: JSON.stringify(CONFIG) });
    await settled;
  });

  it("ends with the caller's abort reason", async () => {
    const controller = new AbortController();
    const check = checkCloudEndpoint("https://api.example.com", controller.signal, () => new Promise(() => {}));
    controller.abort(new Error("weg"));
    await expect(check).rejects.toThrow("weg");
  });
});
