// @vitest-environment jsdom
// The session effect of a window: a restore that could not be checked is tried again after 5 s and 10 s (three
// attempts in all, while online), one that the project refused is not, and the user's retry starts afresh.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { rootPerTest } from "../testing/react_root";
import { SessionRestoreError } from "./auth";
import { AUTH_RESTORE_ATTEMPTS, useCloud, type CloudHost, type CloudState } from "./use_cloud";

const { createAuth } = vi.hoisted(() => ({ createAuth: vi.fn() }));
vi.mock("./auth", async (original) => ({ ...(await original<typeof import("./auth")>()), createAuth }));

let state: CloudState;
const errors: unknown[] = [];

const host = (online = true): CloudHost => ({
  windowLabel: "workspace",
  settings: { apiUrl: "", supabaseUrl: "https://proj.example.com", supabaseAnonKey: "sb_publishable_abc" },
  ready: true,
  online,
  configure: async () => {},
  reportError: (error) => errors.push(error),
  reportSuccess: () => {},
});

function Probe({ of }: { of: CloudHost }) {
  state = useCloud(of);
  return null;
}

// Lets the dynamic import and the awaited attempt settle.
const settle = async () => {
  for (let i = 0; i < 5; i += 1) await act(async () => {});
};
const advance = async (ms: number) => {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
  await settle();
};

beforeEach(() => {
  vi.useFakeTimers();
  createAuth.mockReset();
  errors.length = 0;
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// Registered after the hooks above: unmounted before they restore what they replaced.
const dom = rootPerTest();

describe("the session effect", () => {
  it("tries a restore that could not be checked again after 5 s and 10 s, then keeps the issue", async () => {
    createAuth.mockRejectedValue(new SessionRestoreError("Deine Sitzung konnte gerade nicht geprüft werden.", true));
    act(() => dom.root.render(<Probe of={host()} />));
    await settle();
    expect(createAuth).toHaveBeenCalledTimes(1);
    await advance(4_900);
    expect(createAuth).toHaveBeenCalledTimes(1);
    await advance(100);
    expect(createAuth).toHaveBeenCalledTimes(2);
    await advance(9_900);
    expect(createAuth).toHaveBeenCalledTimes(2);
    await advance(100);
    expect(createAuth).toHaveBeenCalledTimes(AUTH_RESTORE_ATTEMPTS);
    await advance(60_000);
    expect(createAuth).toHaveBeenCalledTimes(AUTH_RESTORE_ATTEMPTS);
    expect(state.issue).toEqual({ message: "Deine Sitzung konnte gerade nicht geprüft werden.", retryable: true });
    expect(state.client).toBeNull();

    // The user's retry runs the effect again with a fresh count.
    act(() => state.retry());
    await settle();
    expect(createAuth).toHaveBeenCalledTimes(AUTH_RESTORE_ATTEMPTS + 1);
    await advance(5_000);
    expect(createAuth).toHaveBeenCalledTimes(AUTH_RESTORE_ATTEMPTS + 2);
  });

  it.each([
    ["a session the project refused", new SessionRestoreError("Deine Sitzung ist nicht mehr gültig.", false), true],
    ["any other failure", new Error("kaputt"), true],
    ["a failure that could be retried while offline", new SessionRestoreError("Nicht geprüft.", true), false],
  ])("does not try %s again", async (_name, failure, online) => {
    createAuth.mockRejectedValue(failure);
    vi.spyOn(navigator, "onLine", "get").mockReturnValue(online);
    act(() => dom.root.render(<Probe of={host(online)} />));
    await settle();
    await advance(60_000);
    expect(createAuth).toHaveBeenCalledTimes(1);
    expect(state.issue?.message).toBe(failure.message);
    expect(errors).toEqual([failure]);
  });
});
