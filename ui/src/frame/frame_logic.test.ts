import { describe, expect, it } from "vitest";

import { crashDetail, crashLogLine } from "./crash";
import {
  ARRIVAL_LIMIT_MS,
  backButton,
  decidePaste,
  dragDepth,
  escapeAction,
  openWorkspaceArgs,
  panelAction,
  addressPanel,
  pastedTextName,
  previewWorkspaceAddress,
  waitForArrival,
  type EscapeState,
  type Timers,
} from "./frame_logic";

const calm: EscapeState = {
  view: "home",
  requestRunning: false,
  hasMessages: false,
  handledElsewhere: false,
  focusInField: false,
  focusInComposer: false,
  settingsOpen: false,
};

describe("Escape", () => {
  it.each<[string, Partial<EscapeState>, ReturnType<typeof escapeAction>]>([
    ["taken by another handler", { handledElsewhere: true, focusInField: true }, { kind: "none" }],
    ["in a field only blurs", { focusInField: true, settingsOpen: true, view: "editor" }, { kind: "blur" }],
    ["closes the settings layer first", { settingsOpen: true, view: "editor" }, { kind: "close-settings" }],
    ["editor goes to result", { view: "editor" }, { kind: "leave", to: "result" }],
    ["result with messages goes to chat", { view: "result", hasMessages: true }, { kind: "leave", to: "chat" }],
    ["result without messages goes home", { view: "result" }, { kind: "leave", to: "home" }],
    ["chat goes home", { view: "chat", hasMessages: true }, { kind: "leave", to: "home" }],
    ["cancels a request running in the chat", { view: "chat", requestRunning: true }, { kind: "cancel-request" }],
    ["cancels a request running in the result", { view: "result", hasMessages: true, requestRunning: true }, { kind: "cancel-request" }],
    ["cancels a request running while the focus is in the composer", { view: "chat", requestRunning: true, focusInField: true, focusInComposer: true }, { kind: "cancel-request" }],
    ["cancels a request running while the editor is open and the focus on the page", { view: "editor", requestRunning: true }, { kind: "cancel-request" }],
    ["only leaves the editor's text while a request runs", { view: "editor", requestRunning: true, focusInField: true }, { kind: "blur" }],
    ["only leaves another field while a request runs", { view: "chat", requestRunning: true, focusInField: true }, { kind: "blur" }],
    ["cancels a request running while the home shows", { view: "home", requestRunning: true }, { kind: "cancel-request" }],
    ["with a request running the settings layer closes first", { view: "chat", requestRunning: true, settingsOpen: true }, { kind: "close-settings" }],
    ["a running request leaves a dialog's own Escape alone", { view: "chat", requestRunning: true, handledElsewhere: true }, { kind: "none" }],
    ["nothing at home", { view: "home" }, { kind: "none" }],
  ])("%s", (_name, changes, expected) => {
    expect(escapeAction({ ...calm, ...changes })).toEqual(expected);
  });
});

describe("back button", () => {
  it.each([
    ["home", false, false, null],
    ["editor", true, false, { label: "Done", disabled: false }],
    ["result", true, false, { label: "Back to chat", disabled: false }],
    ["result", false, true, { label: "New chat", disabled: true }],
    ["chat", true, false, { label: "New chat", disabled: false }],
  ] as const)("%s (messages %s, running %s)", (view, hasMessages, requestRunning, expected) => {
    const button = backButton({ view, hasMessages, requestRunning });
    expect(button && { label: button.label.en, disabled: button.disabled }).toEqual(expected);
  });
});

describe("paste", () => {
  const long = (n: number) => "a".repeat(n);
  it.each([
    ["files always", { hasFiles: true, text: "x", target: "other-field" }, { kind: "files" }],
    ["601 characters in the composer", { hasFiles: false, text: long(601), target: "composer" }, { kind: "text-source", text: long(601) }],
    ["600 characters in the composer", { hasFiles: false, text: long(600), target: "composer" }, { kind: "default" }],
    ["a link in the composer", { hasFiles: false, text: "https://example.org/a", target: "composer" }, { kind: "default" }],
    ["161 characters outside", { hasFiles: false, text: long(161), target: "outside" }, { kind: "text-source", text: long(161) }],
    ["160 characters outside", { hasFiles: false, text: long(160), target: "outside" }, { kind: "append-composer", text: long(160) }],
    ["a link outside", { hasFiles: false, text: " https://example.org/a?b ", target: "outside" }, { kind: "link-source", url: "https://example.org/a?b" }],
    ["an http link outside", { hasFiles: false, text: "http://example.org", target: "outside" }, { kind: "refuse-http" }],
    ["a long text in another field", { hasFiles: false, text: long(2000), target: "other-field" }, { kind: "default" }],
    ["blank text", { hasFiles: false, text: "   ", target: "outside" }, { kind: "default" }],
    ["a text with a link inside", { hasFiles: false, text: "see https://example.org", target: "outside" }, { kind: "append-composer", text: "see https://example.org" }],
    ["100,000 characters", { hasFiles: false, text: long(100_000), target: "composer" }, { kind: "text-source", text: long(100_000) }],
    ["100,001 characters", { hasFiles: false, text: long(100_001), target: "composer" }, { kind: "refuse-too-long" }],
    ["250,000 characters outside", { hasFiles: false, text: long(250_000), target: "outside" }, { kind: "refuse-too-long" }],
  ] as const)("%s", (_name, input, expected) => {
    expect(decidePaste(input)).toEqual(expected);
  });

  it("names a pasted text after its first five words, cut to 60 characters", () => {
    expect(pastedTextName("  Die   Zelle ist die kleinste Einheit des Lebens")).toBe("Die Zelle ist die kleinste");
    expect(pastedTextName(`${"x".repeat(70)} y`)).toBe("x".repeat(60));
  });
});

describe("drop overlay depth", () => {
  it("never goes below zero and resets on drop", () => {
    let depth = 0;
    for (const event of ["enter", "leave", "leave", "leave", "enter", "enter"] as const) depth = dragDepth(depth, event);
    expect(depth).toBe(2);
    expect(dragDepth(depth, "drop")).toBe(0);
  });
});

describe("waiting for an arrival", () => {
  function fakeTimers(): Timers & { slept: number[] } {
    let now = 0;
    const slept: number[] = [];
    return { slept, now: () => now, sleep: async (ms) => void slept.push((now += ms)) };
  }

  it("finds a record that arrives 2 s later", async () => {
    const timers = fakeTimers();
    expect(await waitForArrival(() => timers.now() >= 2_000, () => false, timers)).toBe(true);
    expect(timers.now()).toBeLessThan(2_120 + 1);
  });

  it("gives up after 4 s, or when cancelled", async () => {
    const timers = fakeTimers();
    expect(await waitForArrival(() => false, () => false, timers)).toBe(false);
    expect(timers.now()).toBeGreaterThanOrEqual(ARRIVAL_LIMIT_MS);
    expect(timers.now()).toBeLessThan(ARRIVAL_LIMIT_MS + 120);
    expect(await waitForArrival(() => true, () => true, fakeTimers())).toBe(false);
  });
});

describe("panels and opening the workspace", () => {
  it.each([
    ["settings", "settings"],
    ["account", "settings"],
    ["context", "focus-composer"],
    ["document-review", "focus-composer"],
  ])("panel %s: %s", (panel, action) => expect(panelAction(panel)).toBe(action));

  it("honours only settings and context from the address", () => {
    expect(addressPanel("?window=workspace&panel=settings")).toBe("settings");
    expect(addressPanel("?panel=context")).toBe("context");
    expect(addressPanel("?panel=account")).toBeNull();
  });

  it("passes exactly the given keys, and the preview address drops source and document", () => {
    // Strict: a key present with the value undefined is a key the native side would receive.
    expect(openWorkspaceArgs({ documentId: "d" })).toStrictEqual({ documentId: "d" });
    expect(openWorkspaceArgs({ panel: "settings" })).toStrictEqual({ panel: "settings" });
    expect(openWorkspaceArgs({ sourceId: "s" })).toStrictEqual({ sourceId: "s" });
    expect(openWorkspaceArgs({})).toStrictEqual({});
    expect(previewWorkspaceAddress()).toBe("/?window=workspace");
    expect(previewWorkspaceAddress("settings")).toBe("/?window=workspace&panel=settings");
  });
});

describe("crash screen", () => {
  it("shows at most 300 characters of an error's message and logs no message", () => {
    const error = new TypeError(`secret ${"m".repeat(400)}`);
    expect(crashDetail(error)).toHaveLength(300);
    expect(crashDetail("just a text")).toBe("");
    expect(crashDetail(new Error(""))).toBe("");
    const line = crashLogLine(error, "\n    at Broken\n    at View\n    at Frame\n    at Boundary\n    at Root\n");
    expect(line).toBe("Tavik view error\nTypeError\nat Broken\nat View\nat Frame\nat Boundary");
    expect(line).not.toContain("secret");
    expect(crashLogLine(42, "")).toBe("Tavik view error\nunknown");
  });
});
