import { describe, expect, it, vi } from "vitest";

import { setLanguage } from "../shell/language";
import { SESSION_UPDATED_EVENT, followSessionUpdates, type SignInClient } from "./session_follow";

// The store starts with `storedSession`; `store.value` changes it as the other window would.
function setUp(storedSession: string | null | Error, currentToken: string | null) {
  const store = { value: storedSession };
  let handler: ((payload: unknown) => void) | undefined;
  const client: SignInClient = {
    currentAccessToken: vi.fn(async () => currentToken),
    setSession: vi.fn(async () => {}),
    signOutLocally: vi.fn(async () => {}),
    stopAutoRefresh: vi.fn(),
  };
  const invokeCommand = vi.fn(async () => {
    if (store.value instanceof Error) throw store.value;
    return store.value;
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
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  const emit = async (windowLabel: string) => {
    handler?.({ windowLabel });
    await settle();
  };
  return { client, invokeCommand, errors, stop, emit, settle, store, listening: () => handler !== undefined };
}

const session = (token: string) => JSON.stringify({ access_token: token, refresh_token: `r-${token}`, user: {} });

describe("following the other window's sign-in", () => {
  it("takes over a new stored session, signs out locally when none is stored, and ignores its own change", async () => {
    const changed = setUp(session("old"), "old");
    await changed.settle();
    changed.invokeCommand.mockClear();
    changed.store.value = session("new");
    await changed.emit("bar");
    expect(changed.invokeCommand).not.toHaveBeenCalled();
    await changed.emit("workspace");
    expect(changed.invokeCommand).toHaveBeenCalledWith("get_session", { supabaseUrl: "https://project.supabase.co" });
    expect(changed.client.setSession).toHaveBeenCalledWith({ access_token: "new", refresh_token: "r-new" });

    const same = setUp(session("old"), "old");
    await same.emit("workspace");
    expect(same.client.setSession).not.toHaveBeenCalled();

    const removed = setUp(session("old"), "old");
    await removed.settle();
    removed.store.value = null;
    await removed.emit("workspace");
    expect(removed.client.signOutLocally).toHaveBeenCalledTimes(1);
  });

  it("takes over what the other window stored before the listening began, whose event it never saw", async () => {
    const signedIn = setUp(session("new"), null);
    await signedIn.settle();
    expect(signedIn.client.setSession).toHaveBeenCalledWith({ access_token: "new", refresh_token: "r-new" });

    const signedOut = setUp(null, "old");
    await signedOut.settle();
    expect(signedOut.client.signOutLocally).toHaveBeenCalledTimes(1);

    const unchanged = setUp(session("old"), "old");
    await unchanged.settle();
    expect(unchanged.client.setSession).not.toHaveBeenCalled();
    expect(unchanged.client.signOutLocally).not.toHaveBeenCalled();
  });

  it("shows a failure and stops the token refresh when it ends", async () => {
    const failing = setUp(new Error("Der native Zustand ist gerade nicht verfügbar."), "old");
    await failing.settle();
    expect(failing.errors).toHaveLength(1);
    await failing.emit("workspace");
    expect(failing.errors).toHaveLength(2);

    const broken = setUp(session("old"), "old");
    await broken.settle();
    broken.store.value = "{}";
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
    const invalid = setUp(session("old"), "old");
    await invalid.settle();
    invalid.store.value = stored;
    await invalid.emit("workspace");
    expect(invalid.errors.map((error) => (error as Error).message)).toEqual([text]);
    expect(invalid.client.setSession).not.toHaveBeenCalled();
  });
});
