import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { errorText } from "../shell/error_text";
import { setLanguage } from "../shell/language";
import { WorkspaceKeeper, type KeeperHooks } from "./keeper";
import type { TavikDocument } from "../documents";
import { emptyWorkspace, parseWorkspace, serializeWorkspace, type WorkspaceRecord, type WorkspaceSource } from "./record";
import { documentAt, fakeNativeStore, message, sha256, source, syncHash, uuid } from "./testing/fixtures";
import { WORKSPACE_TEXTS } from "./texts";

const START = new Date("2026-03-20T12:00:00.000Z");

beforeEach(() => {
  setLanguage("en");
  vi.useFakeTimers({ now: START });
});
afterEach(() => vi.useRealTimers());

// Lets replies, events and the steps that follow them run, moving the clock by only 20 ms.
async function settle() {
  for (let i = 0; i < 20; i += 1) await vi.advanceTimersByTimeAsync(1);
}

type Store = ReturnType<typeof fakeNativeStore>;

// One window's page: its keeper and what it showed.
async function openWindow(store: Store, label: "bar" | "workspace", hooks: KeeperHooks = {}) {
  const side = store.windowSide(label);
  const errors: string[] = [];
  const notices: string[] = [];
  const exports: Array<{ name: string; text: string; type: string }> = [];
  const loadText = vi.fn(side.loadText);
  const keeper = new WorkspaceKeeper({
    ...side,
    loadText,
    hash: syncHash,
    saveExportFile: async (name, bytes, type) => {
      exports.push({ name, text: new TextDecoder().decode(bytes), type });
      return `/home/user/${name}`;
    },
    hooks: { reportError: (error) => errors.push(errorText(error)), reportSuccess: (text) => notices.push(text), ...hooks },
  });
  await keeper.start();
  await settle();
  return { keeper, errors, notices, exports, loadText, state: () => keeper.getState() };
}

const typeDraft = (keeper: WorkspaceKeeper, text: string) => keeper.setComposerText(text);
const addMessage = (keeper: WorkspaceKeeper, text: string) =>
  keeper.update((record) => ({ ...record, messages: [...record.messages, { ...message(new Date().toISOString(), uuid()), text }] }));
const storedRecord = (store: Store) => parseWorkspace(store.stored ?? "");
const recordText = (changes: Partial<WorkspaceRecord> = {}) => serializeWorkspace({ ...emptyWorkspace(), ...changes });

describe("saving after changes", () => {
  it("saves quick changes once, after the pause, and names the revision it is based on", async () => {
    const store = fakeNativeStore();
    const page = await openWindow(store, "workspace");
    // With nothing stored, the empty record it starts from counts as saved: nothing is written for it.
    expect(page.state()).toMatchObject({ loaded: true, savingEnabled: true, saveStatus: "saved" });
    await vi.advanceTimersByTimeAsync(5_000);
    expect(store.saves).toEqual([]);

    typeDraft(page.keeper, "a");
    await vi.advanceTimersByTimeAsync(200);
    typeDraft(page.keeper, "ab");
    await vi.advanceTimersByTimeAsync(200);
    typeDraft(page.keeper, "abc");
    await vi.advanceTimersByTimeAsync(449);
    expect(store.saves).toEqual([]);
    expect(page.state().saveStatus).toBe("saving");

    // The first save goes out without a revision.
    await vi.advanceTimersByTimeAsync(1);
    expect(store.saves).toEqual([{ window: "workspace", text: recordText({ draftPrompt: "abc" }), expectedHash: null }]);
    expect(storedRecord(store).draftPrompt).toBe("abc");
    expect(page.state()).toMatchObject({ saveStatus: "saved", lastSavedText: store.stored });

    const first = store.stored!;
    addMessage(page.keeper, "Hallo");
    await vi.advanceTimersByTimeAsync(450);
    expect(store.saves[1]?.expectedHash).toBe(sha256(first));
  });

  it("shows a failed save as an error and tries again with the next change", async () => {
    const store = fakeNativeStore();
    const page = await openWindow(store, "workspace");
    store.failNextSave({ code: "FILE_IO", message: "Platte voll" });
    typeDraft(page.keeper, "x");
    await vi.advanceTimersByTimeAsync(450);
    expect(page.state()).toMatchObject({ saveStatus: "error", savingEnabled: true });
    expect(page.errors).toEqual([errorText({ code: "FILE_IO" })]);

    typeDraft(page.keeper, "xy");
    await vi.advanceTimersByTimeAsync(450);
    expect(page.state().saveStatus).toBe("saved");
    expect(storedRecord(store).draftPrompt).toBe("xy");
  });

  it("never writes after a failed first load", async () => {
    const store = fakeNativeStore("{ broken");
    const page = await openWindow(store, "workspace");
    expect(page.state()).toMatchObject({ loaded: true, savingEnabled: false, saveStatus: "error" });
    expect(page.errors).toEqual(["The local storage is not compatible."]);

    addMessage(page.keeper, "verloren?");
    await vi.advanceTimersByTimeAsync(5_000);
    await expect(page.keeper.saveNow(page.state().record)).rejects.toThrow(WORKSPACE_TEXTS.savingPaused.en);
    expect(store.saves).toEqual([]);
    expect(store.stored).toBe("{ broken");
  });
});

describe("two windows", () => {
  it("adopts the other window's save and stores both windows' edits", async () => {
    const store = fakeNativeStore(recordText());
    const bar = await openWindow(store, "bar");
    const workspace = await openWindow(store, "workspace");

    addMessage(bar.keeper, "aus der Leiste");
    await vi.advanceTimersByTimeAsync(450);
    await settle();
    // The workspace had no changes of its own: it takes the bar's state without saving anything itself.
    expect(workspace.state().record.messages.map((m) => m.text)).toEqual(["aus der Leiste"]);
    expect(workspace.state()).toMatchObject({ lastSavedText: store.stored, saveStatus: "saved", savingEnabled: true });
    expect(store.saves.map((save) => save.window)).toEqual(["bar"]);

    typeDraft(workspace.keeper, "im Arbeitsbereich");
    await vi.advanceTimersByTimeAsync(450);
    await settle();
    const both = storedRecord(store);
    expect(both.messages.map((m) => m.text)).toEqual(["aus der Leiste"]);
    expect(both.draftPrompt).toBe("im Arbeitsbereich");
    expect(bar.state()).toMatchObject({ composerText: "im Arbeitsbereich", lastSavedText: store.stored });
    expect([bar.errors, workspace.errors]).toEqual([[], []]);
  });

  it("on a first start, takes the other window's first save without a conflict while it changes something itself", async () => {
    // Both windows start with nothing stored; the workspace changes something before the bar's pause ends.
    const store = fakeNativeStore();
    const bar = await openWindow(store, "bar");
    const workspace = await openWindow(store, "workspace");
    typeDraft(workspace.keeper, "gleich nach dem Start");
    await vi.advanceTimersByTimeAsync(450);
    await settle();
    expect(workspace.errors).toEqual([]);
    expect(workspace.state()).toMatchObject({ saveStatus: "saved", savingEnabled: true });
    expect(store.saves).toEqual([{ window: "workspace", text: recordText({ draftPrompt: "gleich nach dem Start" }), expectedHash: null }]);
    expect(bar.state()).toMatchObject({ saveStatus: "saved", savingEnabled: true, lastSavedText: store.stored, composerText: "gleich nach dem Start" });

    // And the bar's next change is saved on top of it.
    addMessage(bar.keeper, "aus der Leiste");
    await vi.advanceTimersByTimeAsync(450);
    await settle();
    expect(storedRecord(store)).toMatchObject({ draftPrompt: "gleich nach dem Start", messages: [{ text: "aus der Leiste" }] });
    expect(workspace.state().lastSavedText).toBe(store.stored);
    expect([bar.errors, workspace.errors]).toEqual([[], []]);
  });

  it("ignores its own save and a save of the text it already has", async () => {
    const store = fakeNativeStore(recordText());
    const page = await openWindow(store, "workspace");
    typeDraft(page.keeper, "x");
    await vi.advanceTimersByTimeAsync(450);
    await settle();
    // Its own event (label "workspace") is not followed: the only load is the first one.
    expect(page.loadText).toHaveBeenCalledTimes(1);

    // A late or repeated event finds the stored text it already has: its unsaved edit is no conflict.
    typeDraft(page.keeper, "xy");
    store.announce("bar");
    await settle();
    expect(page.loadText).toHaveBeenCalledTimes(2);
    expect(page.state()).toMatchObject({ saveStatus: "saving", savingEnabled: true });
    await vi.advanceTimersByTimeAsync(450);
    expect(page.state()).toMatchObject({ saveStatus: "saved", savingEnabled: true });
    expect(storedRecord(store).draftPrompt).toBe("xy");
    expect(page.errors).toEqual([]);
  });

  it("keeps its own unsaved change, stops saving and lets the user back it up and reload", async () => {
    const confirm = vi.fn(() => true);
    const needsAttention = vi.fn();
    const store = fakeNativeStore(recordText());
    const bar = await openWindow(store, "bar", { needsAttention });
    await bar.keeper.backUp();
    expect(needsAttention).not.toHaveBeenCalled();
    const workspace = await openWindow(store, "workspace", { confirm, needsAttention });

    typeDraft(workspace.keeper, "meine Fassung");
    addMessage(bar.keeper, "von der Leiste");
    await vi.advanceTimersByTimeAsync(300);
    await bar.keeper.flush();
    await settle();

    expect(workspace.state()).toMatchObject({ saveStatus: "conflict", savingEnabled: false });
    expect(workspace.state().record.draftPrompt).toBe("meine Fassung");
    expect(workspace.state().record.messages).toEqual([]);
    expect(workspace.errors).toEqual([WORKSPACE_TEXTS.conflict.en]);

    // Its pending save never goes out, and what it types afterwards still reaches its record.
    typeDraft(workspace.keeper, "meine Fassung, länger");
    await vi.advanceTimersByTimeAsync(5_000);
    expect(store.saves.map((save) => save.window)).toEqual(["bar"]);

    await workspace.keeper.backUp();
    expect(workspace.exports).toEqual([
      { name: "tavik-data.json", text: serializeWorkspace(workspace.state().record), type: "application/json" },
    ]);
    expect(parseWorkspace(workspace.exports[0]!.text).draftPrompt).toBe("meine Fassung, länger");
    expect(workspace.notices).toEqual([WORKSPACE_TEXTS.backedUp.en]);
    // Backed up, but still in conflict: the mascot asks for attention rather than celebrating.
    expect(needsAttention).toHaveBeenCalledTimes(1);

    await workspace.keeper.reload();
    expect(confirm).toHaveBeenCalledWith(WORKSPACE_TEXTS.reloadQuestion.en);
    expect(workspace.state()).toMatchObject({ saveStatus: "saved", savingEnabled: true, lastSavedText: store.stored, composerText: "" });
    expect(workspace.state().record.messages.map((m) => m.text)).toEqual(["von der Leiste"]);
    typeDraft(workspace.keeper, "neu");
    await vi.advanceTimersByTimeAsync(450);
    expect(storedRecord(store).draftPrompt).toBe("neu");
  });

  it("treats an invalid edit as a change of its own", async () => {
    const store = fakeNativeStore(recordText());
    const bar = await openWindow(store, "bar");
    const workspace = await openWindow(store, "workspace");
    workspace.keeper.setEditValid(false);
    addMessage(bar.keeper, "x");
    await bar.keeper.flush();
    await settle();
    expect(workspace.state()).toMatchObject({ saveStatus: "conflict", savingEnabled: false });
    expect(workspace.state().record.messages).toEqual([]);
  });

  it("stops saving when the store refuses a save based on an older state", async () => {
    const store = fakeNativeStore(recordText());
    const page = await openWindow(store, "workspace");
    store.stored = recordText({ draftPrompt: "changed behind its back" });
    typeDraft(page.keeper, "mine");
    await vi.advanceTimersByTimeAsync(450);
    expect(page.state()).toMatchObject({ saveStatus: "conflict", savingEnabled: false });
    expect(page.errors).toEqual([WORKSPACE_TEXTS.conflict.en]);
    expect(page.state().record.draftPrompt).toBe("mine");
    expect(storedRecord(store).draftPrompt).toBe("changed behind its back");
  });
});

describe("a save whose event this window missed", () => {
  // The bar's save lands in the store, but its event never reaches the workspace (it was not listening yet).
  async function missedSave() {
    const store = fakeNativeStore(recordText());
    const workspace = await openWindow(store, "workspace");
    const fromBar = recordText({ draftPrompt: "Aus der Leiste" });
    store.stored = fromBar;
    return { store, workspace, fromBar };
  }

  it("is taken when the window is shown or focused, once, with nothing saved by this window", async () => {
    const { store, workspace, fromBar } = await missedSave();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(workspace.state().composerText).toBe("");

    await workspace.keeper.followStored();
    expect(workspace.state()).toMatchObject({ composerText: "Aus der Leiste", lastSavedText: fromBar, saveStatus: "saved", savingEnabled: true });
    // A second look finds the text it has: nothing more is done.
    await workspace.keeper.followStored();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(workspace.state().lastSavedText).toBe(fromBar);
    expect(store.saves).toEqual([]);
    expect(workspace.errors).toEqual([]);

    // Its next change is saved on top of the bar's, with the bar's revision.
    typeDraft(workspace.keeper, "Aus der Leiste, und mehr");
    await vi.advanceTimersByTimeAsync(450);
    expect(store.saves).toEqual([{ window: "workspace", text: recordText({ draftPrompt: "Aus der Leiste, und mehr" }), expectedHash: sha256(fromBar) }]);
  });

  it("meets the window's own unsaved typing as a conflict that keeps the typing", async () => {
    const { store, workspace, fromBar } = await missedSave();
    typeDraft(workspace.keeper, "meins");
    await workspace.keeper.followStored();
    expect(workspace.state()).toMatchObject({ saveStatus: "conflict", savingEnabled: false, composerText: "meins" });
    expect(workspace.state().record.draftPrompt).toBe("meins");
    expect(workspace.errors).toEqual([WORKSPACE_TEXTS.conflict.en]);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(store.saves).toEqual([]);
    expect(store.stored).toBe(fromBar);
  });

  it("is no conflict when the stored text is this window's own save, still on its way", async () => {
    const store = fakeNativeStore(recordText());
    const workspace = await openWindow(store, "workspace");
    typeDraft(workspace.keeper, "erst");
    const release = store.hold();
    await vi.advanceTimersByTimeAsync(450);
    // The save is in the store's hands (stored here as it would be before its answer), and the student types on.
    store.stored = recordText({ draftPrompt: "erst" });
    typeDraft(workspace.keeper, "erst und dann");
    const followed = workspace.keeper.followStored();
    await settle();
    release();
    await followed;
    await vi.advanceTimersByTimeAsync(450);
    await settle();
    expect(workspace.errors).toEqual([]);
    expect(workspace.state()).toMatchObject({ saveStatus: "saved", savingEnabled: true, composerText: "erst und dann" });
    expect(storedRecord(store).draftPrompt).toBe("erst und dann");
  });
});

describe("a result announced before it arrived", () => {
  it("adopts the stored workspace holding it only while this window has no unsaved change or invalid edit", async () => {
    const store = fakeNativeStore(recordText({ draftPrompt: "vorher" }));
    const page = await openWindow(store, "workspace");
    const result = documentAt("2026-03-20T11:00:00.000Z");
    const holds = (record: WorkspaceRecord) => record.documents.some((document) => document.id === result.id);
    // The other window's save whose event never came here.
    store.stored = recordText({ documents: [result], draftPrompt: "aus der Leiste" });

    // Nothing that holds it: nothing happens.
    expect(await page.keeper.adoptStoredIf(() => false)).toBe(false);
    // An invalid edit, then an unsaved change of its own: this window's version stays.
    page.keeper.setEditValid(false);
    expect(await page.keeper.adoptStoredIf(holds)).toBe(false);
    page.keeper.setEditValid(true);
    typeDraft(page.keeper, "meins");
    expect(await page.keeper.adoptStoredIf(holds)).toBe(false);
    expect(page.state().record.documents).toEqual([]);
    expect(page.state().composerText).toBe("meins");
    expect(store.stored).toBe(recordText({ documents: [result], draftPrompt: "aus der Leiste" }));
  });

  it("adopts the stored record, its draft and its revision when this window is clean", async () => {
    const store = fakeNativeStore(recordText({ draftPrompt: "vorher" }));
    const page = await openWindow(store, "workspace");
    const result = documentAt("2026-03-20T11:00:00.000Z");
    const newer = recordText({ documents: [result], draftPrompt: "aus der Leiste" });
    store.stored = newer;
    expect(await page.keeper.adoptStoredIf((record) => record.documents.some((document) => document.id === result.id))).toBe(true);
    await vi.advanceTimersByTimeAsync(500);
    expect(page.state()).toMatchObject({ lastSavedText: newer, composerText: "aus der Leiste", saveStatus: "saved" });
    expect(store.saves).toEqual([]);
    expect(page.state().record.documents.map((document) => document.id)).toEqual([result.id]);
    // The next change is saved on top of the adopted revision.
    typeDraft(page.keeper, "weiter");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(store.saves.at(-1)).toMatchObject({ expectedHash: sha256(newer) });
    expect(storedRecord(store).draftPrompt).toBe("weiter");
  });

  it("reads the stored draft for the composer, or nothing when nothing is stored", async () => {
    const store = fakeNativeStore(null);
    const page = await openWindow(store, "workspace");
    expect(await page.keeper.storedDraft()).toBeNull();
    store.stored = recordText();
    expect(await page.keeper.storedDraft()).toBe("");
    store.stored = recordText({ draftPrompt: "Fasse das zusammen" });
    expect(await page.keeper.storedDraft()).toBe("Fasse das zusammen");
  });
});

describe("saving at once", () => {
  it("resolves once stored and says so when a newer state was written in its place", async () => {
    const store = fakeNativeStore();
    const page = await openWindow(store, "workspace");
    const record = { ...page.state().record, draftPrompt: "jetzt" };
    await page.keeper.saveNow(record);
    expect(storedRecord(store).draftPrompt).toBe("jetzt");
    expect(page.state().saveStatus).toBe("saved");

    const release = store.hold();
    const first = page.keeper.saveNow({ ...record, draftPrompt: "eins" });
    await settle();
    const second = page.keeper.saveNow({ ...record, draftPrompt: "zwei" });
    release();
    await expect(first).resolves.toBeUndefined();
    await expect(second).resolves.toBeUndefined();
    expect(storedRecord(store).draftPrompt).toBe("zwei");
  });

  it("backs nothing up when the user closes the save dialog", async () => {
    const store = fakeNativeStore();
    const shown: string[] = [];
    const saveExportFile = vi.fn(async () => null);
    const keeper = new WorkspaceKeeper({
      ...store.windowSide("workspace"),
      hash: syncHash,
      saveExportFile,
      hooks: { reportSuccess: (text) => shown.push(`success: ${text}`), reportError: (error) => shown.push(`error: ${errorText(error)}`) },
    });
    await keeper.start();
    await keeper.backUp();
    expect(saveExportFile).toHaveBeenCalledTimes(1);
    expect(shown).toEqual([]);
  });
});

describe("another program holding Tavik's files", () => {
  // A sync or backup tool of the user's holds the lock beside the store files: every save is turned away as
  // STORE_BUSY until it lets go.
  it("saves the newest state again with a doubling pause until it lands, saying meanwhile that it is not saved", async () => {
    const store = fakeNativeStore();
    const page = await openWindow(store, "workspace");
    store.busy = true;
    typeDraft(page.keeper, "x");
    await vi.advanceTimersByTimeAsync(450);
    expect(store.saves).toHaveLength(1);
    expect(page.state()).toMatchObject({ saveStatus: "error", storeBusy: true, savingEnabled: true });
    // The state says so where the student looks; no notice covers the composer they type in.
    expect(page.errors).toEqual([]);

    // The pauses: 1, 2, 4, 8 and 16 s, then 16 s on; each try saves the newest state.
    for (const [pause, tries] of [[1_000, 2], [2_000, 3], [4_000, 4], [8_000, 5], [16_000, 6], [16_000, 7]] as const) {
      await vi.advanceTimersByTimeAsync(pause - 1);
      expect(store.saves).toHaveLength(tries - 1);
      await vi.advanceTimersByTimeAsync(1);
      expect(store.saves).toHaveLength(tries);
    }
    typeDraft(page.keeper, "xy");
    await vi.advanceTimersByTimeAsync(450);
    expect(store.saves.at(-1)?.text).toBe(recordText({ draftPrompt: "xy" }));
    expect(page.state()).toMatchObject({ saveStatus: "error", storeBusy: true });
    expect(page.errors).toEqual([]);

    store.busy = false;
    await vi.advanceTimersByTimeAsync(16_000);
    expect(storedRecord(store).draftPrompt).toBe("xy");
    expect(page.state()).toMatchObject({ saveStatus: "saved", storeBusy: false, lastSavedText: store.stored });
    const tries = store.saves.length;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(store.saves).toHaveLength(tries);

    // Any other failure is shown and waits for the next change, as before.
    store.failNextSave({ code: "FILE_IO", message: "Platte voll" });
    typeDraft(page.keeper, "xyz");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(store.saves).toHaveLength(tries + 1);
    expect(page.state()).toMatchObject({ saveStatus: "error", storeBusy: false });
  });

  it("fails a save that must land at once with the reason, and stores it later all the same", async () => {
    const store = fakeNativeStore();
    const page = await openWindow(store, "bar");
    store.busy = true;
    const record = { ...page.state().record, draftPrompt: "aus dem Browser" };
    await expect(page.keeper.saveNow(record)).rejects.toMatchObject({ code: "STORE_BUSY" });
    expect(page.state()).toMatchObject({ saveStatus: "error", storeBusy: true });
    expect(page.errors).toEqual([]);  // the caller shows it
    store.busy = false;
    await vi.advanceTimersByTimeAsync(1_000);
    expect(storedRecord(store).draftPrompt).toBe("aus dem Browser");
    expect(page.state()).toMatchObject({ saveStatus: "saved", storeBusy: false });
  });

  // The program's quit waits for a window whose save was turned away until one of its saves lands: a window whose
  // state became the stored one by other means still makes that save, or the program would never quit by itself.
  type OpenWindow = Awaited<ReturnType<typeof openWindow>>;
  const takeBackEdit = async (page: OpenWindow, _other: OpenWindow, loaded: WorkspaceRecord) => {
    page.keeper.update(() => loaded);
    await vi.advanceTimersByTimeAsync(450);
  };
  it.each([
    { name: "the user takes the change back", initial: recordText(), takeBack: takeBackEdit },
    { name: "the user takes the change back while nothing is stored", initial: null, takeBack: takeBackEdit },
    {
      name: "the other window stores the same state",
      initial: recordText(),
      takeBack: async (_page: OpenWindow, other: OpenWindow) => {
        await other.keeper.saveNow({ ...other.state().record, draftPrompt: "x" });
        await settle();
      },
    },
    {
      name: "the user reloads the stored state",
      initial: recordText(),
      takeBack: async (page: OpenWindow) => {
        await page.keeper.reload();
        await settle();
      },
    },
    {
      name: "the user reloads after the other window stored another state",
      initial: recordText(),
      takeBack: async (page: OpenWindow, other: OpenWindow) => {
        await other.keeper.saveNow({ ...other.state().record, draftPrompt: "y" });
        await settle();
        expect(page.state().saveStatus).toBe("conflict");
        await page.keeper.reload();
        await settle();
      },
    },
  ])("lets the program quit once $name", async ({ initial, takeBack }) => {
    const store = fakeNativeStore(initial);
    const other = await openWindow(store, "bar");
    const page = await openWindow(store, "workspace");
    const loaded = page.state().record;
    store.busy = true;
    typeDraft(page.keeper, "x");
    await vi.advanceTimersByTimeAsync(450);
    expect(store.waiting).toEqual(["workspace"]);
    store.busy = false;
    await takeBack(page, other, loaded);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(store.waiting).toEqual([]);
    expect(page.state()).toMatchObject({ saveStatus: "saved", storeBusy: false, savingEnabled: true });
    expect(parseWorkspace(store.stored ?? recordText()).draftPrompt ?? "").toBe(page.state().record.draftPrompt ?? "");
  });

  it("stops trying when the other window saved meanwhile, and keeps this window's version", async () => {
    const store = fakeNativeStore(recordText());
    const bar = await openWindow(store, "bar");
    const workspace = await openWindow(store, "workspace");
    store.busy = true;
    typeDraft(workspace.keeper, "hier");
    await vi.advanceTimersByTimeAsync(450);
    expect(workspace.state().storeBusy).toBe(true);
    store.busy = false;
    addMessage(bar.keeper, "dort");
    await vi.advanceTimersByTimeAsync(450);
    await settle();
    expect(workspace.state()).toMatchObject({ saveStatus: "conflict", storeBusy: false, savingEnabled: false });
    expect(workspace.state().record.draftPrompt).toBe("hier");
    const tries = store.saves.length;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(store.saves).toHaveLength(tries);
    expect(storedRecord(store).messages.map((m) => m.text)).toEqual(["dort"]);
  });
});

describe("the record's source check", () => {
  const tooLong = () => source({}, "x".repeat(200_001));
  const extraMember = () => {
    const entry = source();
    return { ...entry, context: { ...entry.context, note: "extra" } } as unknown as WorkspaceSource;
  };
  const emptyToken = () => source({ originToken: "" });

  it.each([
    ["a source with a 200,001-character text", tooLong, /text/],
    ["a source with an extra member", extraMember, /note/],
    ["a source with an empty origin token", emptyToken, WORKSPACE_TEXTS.originToken.en],
  ])("refuses %s in update and saveNow, and keeps the record readable", async (_name, make, reason) => {
    const store = fakeNativeStore(recordText());
    const page = await openWindow(store, "workspace");
    const before = page.state().record;

    expect(() => page.keeper.update((record) => ({ ...record, sources: [...record.sources, make()] }))).toThrow(reason);
    await expect(page.keeper.saveNow({ ...before, sources: [make()] })).rejects.toThrow(reason);
    expect(page.state().record).toBe(before);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(store.saves).toEqual([]);
    expect(store.stored).toBe(recordText());
  });

  it("checks a source that a change replaced, and takes valid ones", async () => {
    const store = fakeNativeStore();
    const page = await openWindow(store, "workspace");
    const kept = source();
    page.keeper.update((record) => ({ ...record, sources: [kept] }));
    expect(() =>
      page.keeper.update((record) => ({
        ...record,
        sources: record.sources.map((entry) => ({ ...entry, context: { ...entry.context, text: "y".repeat(200_001) } })),
      })),
    ).toThrow(/text/);
    expect(page.state().record.sources).toEqual([kept]);

    page.keeper.update((record) => ({ ...record, sources: [...record.sources, source({}, "z".repeat(200_000))] }));
    await vi.advanceTimersByTimeAsync(450);
    expect(storedRecord(store).sources).toHaveLength(2);
  });
});

describe("a stored text that cannot be read", () => {
  const longSource = () => recordText({ sources: [source({}, "x".repeat(200_001))] });
  const brokenDocument = () => recordText({ documents: [{ ...documentAt("2026-03-01T10:00:00.000Z"), blocks: "none" } as unknown as TavikDocument] });

  it.each([
    ["a 200,001-character source", longSource],
    ["an invalid document", brokenDocument],
    ["text that is no JSON", () => "{ broken ✓"],
  ])("with %s: backs it up byte for byte, then clears it and saves again", async (_name, make) => {
    const unreadable = make();
    const store = fakeNativeStore(unreadable);
    const page = await openWindow(store, "workspace", { confirm: () => true });
    expect(page.state()).toMatchObject({ loaded: true, savingEnabled: false, saveStatus: "error", storedUnreadable: true });

    await page.keeper.backUp();
    expect(page.exports).toEqual([{ name: "tavik-data.json", text: unreadable, type: "application/json" }]);

    page.keeper.setComposerText("schon getippt");
    await page.keeper.clearEverything();
    expect(store.saves).toEqual([{ window: "workspace", text: recordText(), expectedHash: sha256(unreadable) }]);
    expect(page.state()).toMatchObject({ savingEnabled: true, saveStatus: "saved", storedUnreadable: false, lastSavedText: recordText() });
    expect(page.notices).toContain("Everything deleted.");

    typeDraft(page.keeper, "wieder da");
    await vi.advanceTimersByTimeAsync(450);
    expect(storedRecord(store).draftPrompt).toBe("wieder da");
    expect(store.saves[1]).toMatchObject({ expectedHash: sha256(recordText()) });
  });

  it("asks first, and keeps the stored text when saving fails while clearing", async () => {
    const unreadable = longSource();
    const store = fakeNativeStore(unreadable);
    let answer = false;
    const page = await openWindow(store, "workspace", { confirm: () => answer });
    await page.keeper.clearEverything();
    expect(store.saves).toEqual([]);

    answer = true;
    store.failNextSave({ code: "FILE_IO", message: "Platte voll" });
    await page.keeper.clearEverything();
    expect(page.errors.at(-1)).toBe(`${WORKSPACE_TEXTS.clearFailed.en} ${errorText({ code: "FILE_IO" })}`);
    expect(page.state()).toMatchObject({ savingEnabled: false, saveStatus: "error", storedUnreadable: true });
    expect(store.stored).toBe(unreadable);
    await page.keeper.backUp();
    expect(page.exports.at(-1)?.text).toBe(unreadable);

    await page.keeper.clearEverything();
    expect(store.stored).toBe(recordText());
    expect(page.state().savingEnabled).toBe(true);
  });

  it("offers no clearing after a load the native side refused", async () => {
    const store = fakeNativeStore(recordText());
    const errors: string[] = [];
    const keeper = new WorkspaceKeeper({
      ...store.windowSide("workspace"),
      loadText: () => Promise.reject({ code: "KEYRING_LOCKED", message: "Der Schlüsselbund ist gesperrt." }),
      hash: syncHash,
      saveExportFile: async () => null,
      hooks: { reportError: (error) => errors.push(errorText(error)), confirm: () => true },
    });
    await keeper.start();
    expect(keeper.getState()).toMatchObject({ savingEnabled: false, saveStatus: "error", storedUnreadable: false });
    await keeper.clearEverything();
    expect(store.saves).toEqual([]);
    expect(errors.at(-1)).toBe(`${WORKSPACE_TEXTS.clearFailed.en} ${WORKSPACE_TEXTS.savingPaused.en}`);
  });
});

describe("deleting the history", () => {
  it("removes the conversations, the results and their formats, and keeps the sources and their documents", async () => {
    const kept = source();
    const edited = documentAt("2026-03-01T10:00:00.000Z");
    const result = documentAt("2026-03-02T10:00:00.000Z");
    const store = fakeNativeStore(
      recordText({
        sources: [kept],
        documents: [edited, result],
        messages: [message("2026-03-02T10:00:00.000Z", uuid())],
        resultIds: [result.id],
        resultFormats: { [result.id]: "xlsx" },
        sourceDocuments: { [kept.context.id]: edited.id },
      }),
    );
    const page = await openWindow(store, "workspace", { confirm: () => true });
    await page.keeper.clearHistory();
    const after = storedRecord(store);
    expect(after).toMatchObject({ sources: [kept], documents: [edited], messages: [], resultIds: [], sourceDocuments: { [kept.context.id]: edited.id } });
    expect("resultFormats" in after).toBe(false);
    expect(page.notices).toContain("History deleted.");
  });
});

describe("retention pass", () => {
  const daysAgo = (days: number) => new Date(Date.now() - days * 86_400_000).toISOString();

  it("removes expired content at once and every minute, and reports it", async () => {
    const store = fakeNativeStore(
      recordText({
        sources: [source({ storedAt: daysAgo(8) }), source({ storedAt: daysAgo(1) })],
        settings: { ...emptyWorkspace().settings, localRetentionDays: 7 },
      }),
    );
    const page = await openWindow(store, "workspace");
    await settle();
    expect(storedRecord(store).sources).toHaveLength(1);
    expect(page.notices).toEqual([WORKSPACE_TEXTS.retentionRemoved.en]);

    // Six and a half days later the remaining source has expired as well.
    await vi.advanceTimersByTimeAsync(6.5 * 86_400_000);
    expect(storedRecord(store).sources).toEqual([]);
    expect(page.notices).toHaveLength(2);
  });

  it("waits while a request runs and refuses an unknown period", async () => {
    let running = true;
    const store = fakeNativeStore(
      recordText({ sources: [source({ storedAt: daysAgo(40) })], settings: { ...emptyWorkspace().settings, localRetentionDays: 30 } }),
    );
    const page = await openWindow(store, "workspace", { requestRunning: () => running });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(storedRecord(store).sources).toHaveLength(1);
    running = false;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(storedRecord(store).sources).toEqual([]);

    await expect(page.keeper.changeRetention(14)).rejects.toThrow("Invalid retention period.");
    await page.keeper.changeRetention(90);
    expect(storedRecord(store).settings.localRetentionDays).toBe(90);
  });
});
