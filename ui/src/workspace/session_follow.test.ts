import { describe, expect, it, vi } from "vitest";

import { setLanguage } from "../shell/language";
import { SESSION_UPDATED_EVENT, followSessionUpdates, type SignInClient } from "./session_follow";

function setUp(storedSession: string | null | Error, currentToken: string | null) {
  let handler: ((payload: unknown) => void) | undefined;
  const client: SignInClient = {
    currentAccessToken: vi.fn(async () => currentToken),
    setSession: vi.fn(async () => {}),
    signOutLocally: vi.fn(async () => {}),
    stopAutoRefresh: vi.fn(),
  };
  const invokeCommand = vi.fn(async () => {
    if (storedSession instanceof Error) throw storedSession;
    return storedSession;
  });
  const errors: unknown[] = [];
  const stop = followSessionUpdates({
    windowLabel: "bar",
    client,
    supabaseUrl: () => "https://project.supabase.co",
    invokeCommand: invokeCommand as never,
    listenEvent: async (event, listener) => {
      expect(event).toBe(SESSION_UPDATED_EVENT);
      handler = listener;
      return () => (handler = undefined);
    },
    reportError: (error) => errors.push(error),
  });
  const emit = async (windowLabel: string) => {
    handler?.({ windowLabel });
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  return { client, invokeCommand, errors, stop, emit, listening: () => handler !== undefined };
}

const session = (token: string) => JSON.stringify({ access_token: token, refresh_token: `r-${token}`, user: {} });

describe("following the other window's sign-in", () => {
  it("takes over a new stored session, signs out locally when none is stored, and ignores its own change", async () => {
    const changed = setUp(session("new"), "old");
    await changed.emit("bar");
    expect(changed.invokeCommand).not.toHaveBeenCalled();
    await changed.emit("workspace");
    expect(changed.invokeCommand).toHaveBeenCalledWith("get_session", { supabaseUrl: "https://project.supabase.co" });
    expect(changed.client.setSession).toHaveBeenCalledWith({ access_token: "new", refresh_token: "r-new" });

    const same = setUp(session("old"), "old");
    await same.emit("workspace");
    expect(same.client.setSession).not.toHaveBeenCalled();

    const removed = setUp(null, "old");
    await removed.emit("workspace");
    expect(removed.client.signOutLocally).toHaveBeenCalledTimes(1);
  });

  it("shows a failure and stops the token refresh when it ends", async () => {
    const failing = setUp(new Error("Der native Zustand ist gerade nicht verfügbar."), "old");
    await failing.emit("workspace");
    expect(failing.errors).toHaveLength(1);

    const broken = setUp("{}", "old");
    await broken.emit("workspace");
    expect(broken.errors).toHaveLength(1);
    expect(broken.client.signOutLocally).not.toHaveBeenCalled();

    expect(failing.listening()).toBe(true);
    failing.stop();
    expect(failing.listening()).toBe(false);
    expect(failing.client.stopAutoRefresh).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["de", "not JSON", "{", "Die gespeicherte Anmeldung ist ungültig."],
    ["en", "without tokens", JSON.stringify({ user: {} }), "The stored sign-in session is invalid."],
  ] as const)("reports an invalid stored session in the interface language (%s, %s)", async (language, _, stored, text) => {
    setLanguage(language);
    const invalid = setUp(stored, "old");
    await invalid.emit("workspace");
    expect(invalid.errors.map((error) => (error as Error).message)).toEqual([text]);
    expect(invalid.client.setSession).not.toHaveBeenCalled();
  });
});
