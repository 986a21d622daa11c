// @vitest-environment jsdom
// The mounted workspace frame with a stand-in desktop program whose model never answers: what the user does to
// the workspace while a request runs (reload the stored state, delete everything, delete the history) ends the
// request, and the native run is told to stop. And the bar's hand-over of its draft to the composer, read from the
// store while the student may already type into the composer.
import { createRoot, type Root } from "react-dom/client";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

import { emptyWorkspace, serializeWorkspace } from "../workspace/record";

interface Call {
  command: string;
  args: Record<string, unknown>;
}

// The desktop program as the page sees it: the store commands over one stored text, an AI provider whose model
// never answers, and the events it sends.
const desktop = {
  stored: null as string | null,
  calls: [] as Call[],
  refuseNextSave: false,
  // While set, the store's answers to reads wait until it is called.
  heldRead: null as null | Promise<void>,
  listeners: new Map<string, Set<(payload: unknown) => void>>(),
  emit(event: string, payload: unknown) {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(payload);
  },
};

const AI_STATUS = {
  configured: true,
  provider: "openai",
  model: "gpt-5.1",
  providers: [{ id: "openai", label: "OpenAI", configured: true, local: false }],
};

async function answer(command: string, args: Record<string, unknown>): Promise<unknown> {
  switch (command) {
    case "load_workspace":
      if (desktop.heldRead) await desktop.heldRead;
      return desktop.stored;
    case "save_workspace":
      if (desktop.refuseNextSave) {
        desktop.refuseNextSave = false;
        throw { code: "WORKSPACE_CONFLICT", message: "Ein anderes Fenster hat gespeichert." };
      }
      desktop.stored = args.data as string;
      return null;
    case "ai_status":
      return AI_STATUS;
    case "start_local_ai":
      return null;
    case "cancel_local_ai":
      setTimeout(() => desktop.emit("tavik:local-ai", { requestId: args.requestId, kind: "cancelled", code: "AI_CANCELLED", message: "Abgebrochen." }), 0);
      return null;
    default:
      return null;
  }
}

const windowControls = {
  close: async () => {},
  minimize: async () => {},
  toggleMaximize: async () => {},
  isVisible: async () => true,
  isMaximized: async () => false,
  startDragging: async () => {},
};

let AppFrame: typeof import("./Frame").AppFrame;

beforeAll(async () => {
  // What jsdom lacks of a browser page.
  window.matchMedia ??= ((query: string) => ({
    matches: false,
    media: query,
    onchange: null,
    addEventListener: () => {},
    removeEventListener: () => {},
    addListener: () => {},
    removeListener: () => {},
    dispatchEvent: () => false,
  })) as typeof window.matchMedia;
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
  Element.prototype.scrollIntoView ??= () => {};
  window.__TAVIK_IPC__ = {
    label: "workspace",
    window: windowControls,
    invoke: (command, args) => {
      desktop.calls.push({ command, args: args as Record<string, unknown> });
      return answer(command, args as Record<string, unknown>);
    },
    listen: async (event, handler) => {
      const set = desktop.listeners.get(event) ?? new Set();
      set.add(handler);
      desktop.listeners.set(event, set);
      return () => void set.delete(handler);
    },
  };
  // The page's client decides once, when it loads, that it runs in the desktop program.
  ({ AppFrame } = await import("./Frame"));
});
afterAll(() => {
  delete window.__TAVIK_IPC__;
});

beforeEach(() => {
  // No WebGL here: the mascots show their still picture.
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
  vi.spyOn(window, "confirm").mockReturnValue(true);
  const record = emptyWorkspace();
  record.settings = { ...record.settings, onboarded: true, language: "de", aiProvider: "openai", aiModel: "gpt-5.1" };
  desktop.stored = serializeWorkspace(record);
  desktop.calls = [];
  desktop.refuseNextSave = false;
  desktop.heldRead = null;
});

// The page runs as in a browser (React schedules its own updates); the test waits for what it looks for.
let page: { container: HTMLDivElement; root: Root } | undefined;
afterEach(async () => {
  page?.root.unmount();
  page?.container.remove();
  page = undefined;
  delete document.documentElement.dataset.saveStatus;
  vi.restoreAllMocks();
});

const calls = (command: string) => desktop.calls.filter((call) => call.command === command);

function button(name: string): HTMLButtonElement {
  const found = [...document.querySelectorAll("button")].find(
    (element) => element.textContent?.trim() === name || element.getAttribute("aria-label") === name,
  );
  if (!found) throw new Error(`no button "${name}"`);
  return found;
}

// The limit only guards against a hang.
const until = <T,>(check: () => T) => vi.waitFor(check, { timeout: 60_000, interval: 20 });

// Mounts the workspace and gives its composer once the stored record was read.
async function mountedComposer(): Promise<HTMLTextAreaElement> {
  const container = document.createElement("div");
  document.body.append(container);
  page = { container, root: createRoot(container) };
  page.root.render(<AppFrame kind="workspace" />);
  await until(() => expect(document.documentElement.dataset.saveStatus).toBe("saved"));
  return until(() => {
    const found = container.querySelector<HTMLTextAreaElement>('[data-testid="composer"]');
    if (!found) throw new Error("no composer yet");
    return found;
  });
}

// Types into the composer as the user does: the field's new text, then its input event.
async function typeInto(composer: HTMLTextAreaElement, text: string): Promise<void> {
  const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  setValue.call(composer, text);
  composer.dispatchEvent(new Event("input", { bubbles: true }));
  await until(() => expect(composer.value).toBe(text));
}

// Mounts the workspace, asks a question and waits until the model was asked; gives the request's id.
async function workspaceWithRunningRequest(): Promise<string> {
  const composer = await mountedComposer();
  await typeInto(composer, "Erkläre mir den Zinseszins ausführlich");
  composer.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
  await until(() => expect(calls("start_local_ai")).toHaveLength(1));
  return calls("start_local_ai")[0]!.args.requestId as string;
}

async function click(name: string): Promise<void> {
  (await until(() => button(name))).click();
}

describe("the mounted workspace frame, while a request runs", () => {
  it.each<[string, () => Promise<void>]>([
    [
      "reloading the stored state",
      async () => {
        // The request's own save meets another window's save: the banner offers to load the stored state.
        await click("Neu laden");
      },
    ],
    [
      "deleting everything",
      async () => {
        await click("Einstellungen");
        await click("Alles löschen");
      },
    ],
    [
      "deleting the history",
      async () => {
        await click("Einstellungen");
        await click("Verlauf löschen");
      },
    ],
  ])("%s ends the request and stops its native run", async (action, act) => {
    desktop.refuseNextSave = action === "reloading the stored state";
    const requestId = await workspaceWithRunningRequest();
    await act();
    await until(() => expect(calls("cancel_local_ai"), "the native runs told to stop").toHaveLength(1));
    expect(calls("cancel_local_ai")[0]!.args.requestId).toBe(requestId);
    // Nothing of the cancelled request comes back into what was cleared.
    if (action !== "reloading the stored state") await until(() => expect(JSON.parse(desktop.stored!).messages).toEqual([]));
  });
});

describe("the bar's draft handed over to the composer", () => {
  // The bar stored its draft and opened the workspace with its panel; the composer takes the stored draft unless
  // the student typed into it while the store was read.
  it.each<[string, string | null, string]>([
    ["nothing typed meanwhile: the stored draft", null, "Fasse Kapitel 3 zusammen"],
    ["letters typed while the draft was read: the typed text", "Was ist Osmose?", "Was ist Osmose?"],
  ])("%s", async (_name, typedMeanwhile, expected) => {
    const composer = await mountedComposer();
    const stored = JSON.parse(desktop.stored!) as Record<string, unknown>;
    desktop.stored = JSON.stringify({ ...stored, draftPrompt: "Fasse Kapitel 3 zusammen" });
    let answerRead = () => {};
    desktop.heldRead = new Promise<void>((resolve) => (answerRead = resolve));
    const reads = calls("load_workspace").length;
    desktop.emit("tavik:show-panel", { panel: "context" });
    await until(() => expect(calls("load_workspace"), "the store read for the draft").toHaveLength(reads + 1));
    if (typedMeanwhile !== null) await typeInto(composer, typedMeanwhile);
    answerRead();
    // The panel gives the composer the focus once the draft was taken or left.
    await until(() => expect(document.activeElement, "the composer focused after the hand-over").toBe(composer));
    expect(composer.value).toBe(expected);
  });
});
