import { beforeAll, describe, expect, it } from "vitest";

import { setLanguage } from "../shell/language";
import { createAuth, readStoredCredentials, type AuthChannel } from "./auth";
import { FAKE_ANON_KEY, FakeCloud, fakeToken } from "./testing/fake_cloud";

beforeAll(() => setLanguage("de"));

const PROJECT = "https://proj.example.com";
const SETTINGS = { apiUrl: "https://api.example.com", supabaseUrl: PROJECT, supabaseAnonKey: FAKE_ANON_KEY };
// The header names the native relay lets through.
const RELAYED_HEADERS = new Set(["authorization", "apikey", "content-type", "accept", "prefer", "x-client-info", "x-supabase-api-version"]);

// The desktop program's side: the session store and the relay of cloud_request to the fake project.
function desktop(cloud: FakeCloud, stored: string | null) {
  const state = { stored, sets: [] as (string | null)[], configured: 0 };
  const channel: AuthChannel = {
    isDesktop: true,
    configure: async () => {
      state.configured += 1;
    },
    invokeCommand: async <T,>(command: string, args: object = {}) => {
      const a = args as Record<string, unknown>;
      if (command === "get_session") return state.stored as T;
      if (command === "set_session") {
        state.stored = a.session as string | null;
        state.sets.push(state.stored);
        return null as T;
      }
      if (command === "cloud_request") {
        expect(a.service).toBe("supabase");
        expect(a.expectedOrigin).toBe(PROJECT);
        const headers = a.headers as Record<string, string>;
        for (const name of Object.keys(headers)) expect(RELAYED_HEADERS, `header ${name}`).toContain(name);
        const answer = cloud.handle({ method: String(a.method), path: String(a.path), headers, body: (a.body as string | null) ?? "" });
        // The relay hands back only a few headers.
        return { status: answer.status, headers: { "content-type": answer.headers["content-type"] ?? "" }, body: answer.body } as T;
      }
      throw new Error(`unexpected command ${command}`);
    },
  };
  return { channel, state };
}

describe("readStoredCredentials", () => {
  const good = fakeToken({ sub: "u" });
  it.each([
    ["no JSON", "{"],
    ["an array", "[]"],
    ["a blank refresh token", JSON.stringify({ access_token: good, refresh_token: " " })],
    ["a missing access token", JSON.stringify({ refresh_token: "r" })],
    ["an access token of two parts", JSON.stringify({ access_token: good.split(".").slice(0, 2).join("."), refresh_token: "r" })],
    ["a payload that is no object", JSON.stringify({ access_token: `${good.split(".")[0]}.${btoa("[1]").replace(/=/g, "")}.sig`, refresh_token: "r" })],
    ["a part with a plus sign", JSON.stringify({ access_token: `${good}+`, refresh_token: "r" })],
  ])("refuses %s", (_name, text) => {
    expect(() => readStoredCredentials(text)).toThrow();
  });

  it("returns the two tokens only", () => {
    expect(readStoredCredentials(JSON.stringify({ access_token: good, refresh_token: "r", user: {} }))).toEqual({ access_token: good, refresh_token: "r" });
  });
});

describe("createAuth", () => {
  it.each([
    ["an address without https", { ...SETTINGS, supabaseUrl: "http://proj.example.com" }],
    ["an empty key", { ...SETTINGS, supabaseAnonKey: "" }],
  ])("makes no client for %s", async (_name, settings) => {
    const { channel, state } = desktop(new FakeCloud(PROJECT), null);
    await expect(createAuth(settings, channel)).resolves.toBeNull();
    expect(state.configured).toBe(0);
  });

  it("refuses a service-role key", async () => {
    const { channel } = desktop(new FakeCloud(PROJECT), null);
    await expect(createAuth({ ...SETTINGS, supabaseAnonKey: fakeToken({ role: "service_role" }) }, channel)).rejects.toThrow(
      "Verwende einen öffentlichen Supabase-Key.",
    );
  });

  it("restores a stored session after checking it with the project", async () => {
    const cloud = new FakeCloud(PROJECT);
    const session = JSON.stringify(cloud.issueSession("ada@example.com"));
    const { channel, state } = desktop(cloud, session);
    const auth = await createAuth(SETTINGS, channel);
    expect(state.configured).toBe(1);
    expect((await auth?.getSession())?.user.email).toBe("ada@example.com");
    expect(state.sets).toEqual([]);
    expect(cloud.log.map((request) => `${request.method} ${request.path}`)).toEqual(["GET /auth/v1/user"]);
    auth?.dispose();
  });

  it("stores the refreshed session when the stored one had expired", async () => {
    const cloud = new FakeCloud(PROJECT);
    const old = cloud.issueSession("ada@example.com", true);
    const { channel, state } = desktop(cloud, JSON.stringify(old));
    const auth = await createAuth(SETTINGS, channel);
    expect(state.sets).toHaveLength(1);
    const stored = JSON.parse(state.sets[0]!) as { access_token: string; refresh_token: string };
    expect(stored.refresh_token).not.toBe(old.refresh_token);
    expect(await auth?.currentAccessToken()).toBe(stored.access_token);
    auth?.dispose();
  });

  it.each<[string, (cloud: FakeCloud) => string, string, boolean, boolean]>([
    [
      "an unreadable session",
      () => JSON.stringify({ access_token: "a.b", refresh_token: "r" }),
      "Die gespeicherte Sitzung ist unlesbar. Bitte erneut anmelden.",
      false,
      true,
    ],
    [
      "a refresh token already used",
      (cloud) => {
        const session = cloud.issueSession("ada@example.com", true);
        cloud.handle({ method: "POST", path: "/auth/v1/token?grant_type=refresh_token", headers: {}, body: JSON.stringify({ refresh_token: session.refresh_token }) });
        return JSON.stringify(session);
      },
      "Deine Sitzung ist nicht mehr gültig. Bitte erneut anmelden.",
      false,
      true,
    ],
    [
      "a project that is unavailable",
      (cloud) => {
        cloud.faults.userStatus = 503;
        return JSON.stringify(cloud.issueSession("ada@example.com"));
      },
      "Deine Sitzung konnte gerade nicht geprüft werden.",
      true,
      false,
    ],
  ])("fails the restore on %s", async (_name, prepare, message, retryable, deleted) => {
    const cloud = new FakeCloud(PROJECT);
    const stored = prepare(cloud);
    const { channel, state } = desktop(cloud, stored);
    const failure = await createAuth(SETTINGS, channel).then(
      () => undefined,
      (error: unknown) => error as { name: string; message: string; retryable: boolean },
    );
    expect(failure?.name).toBe("SessionRestoreError");
    expect(failure?.message).toContain(message);
    expect(failure?.retryable).toBe(retryable);
    expect(state.stored).toBe(deleted ? null : stored);
  });

  it("signs in with the e-mail code and stores nothing itself", async () => {
    const cloud = new FakeCloud(PROJECT);
    const { channel, state } = desktop(cloud, null);
    const auth = await createAuth(SETTINGS, channel);
    const events: string[] = [];
    auth?.onChange((event) => events.push(event));
    await auth?.sendCode("ada@example.com");
    await expect(auth?.verifyCode("ada@example.com", "000000")).rejects.toThrow();
    await auth?.verifyCode("ada@example.com", "246810");
    expect((await auth?.getSession())?.user.email).toBe("ada@example.com");
    expect(events).toContain("SIGNED_IN");
    expect(state.sets).toEqual([]);
    await auth?.signOut();
    expect(await auth?.currentAccessToken()).toBeNull();
    expect(cloud.log.at(-1)?.path).toBe("/auth/v1/logout?scope=global");
    auth?.dispose();
  });

  it("signs out locally without a request to the project", async () => {
    const cloud = new FakeCloud(PROJECT);
    const { channel } = desktop(cloud, JSON.stringify(cloud.issueSession("ada@example.com")));
    const auth = await createAuth(SETTINGS, channel);
    const events: string[] = [];
    auth?.onChange((event) => events.push(event));
    const sent = cloud.log.length;
    await auth?.signOutLocally();
    expect(await auth?.currentAccessToken()).toBeNull();
    expect(events).toContain("SIGNED_OUT");
    expect(cloud.log.length).toBe(sent);
    auth?.dispose();
  });
});
