// Loading and saving of the workspace record for one page. Each window holds its own copy; they share it only
// through the stored text: a page loads it at start, saves every change after a short pause, and adopts what
// the other window saved when it hears of it, unless it holds unsaved changes of its own, in which case it
// stops saving and keeps its version on screen for the user to back up.
//
// The keeper is free of view code: the frame reads its state through `subscribe` and `getState`, changes the
// record through `update`, and supplies the few things it owns (notices, the confirmation dialog, running
// work) as hooks.

import { errorText } from "../shell/error_text";
import { pickText, type LocalizedText } from "../shell/language";
import {
  DEFAULT_SETTINGS,
  RETENTION_DAYS,
  WorkspaceError,
  checkChangedSources,
  emptyWorkspace,
  parseWorkspace,
  serializeWorkspace,
  type WorkspaceRecord,
} from "./record";
import { applyRetention } from "./retention";
import { WorkspaceSaveQueue, isStoreBusy, isWorkspaceConflict, type HashText, type SaveText } from "./save_queue";
import { WORKSPACE_TEXTS } from "./texts";

export type SaveStatus = "saved" | "saving" | "conflict" | "error";

export const SAVE_PAUSE_MS = 450;
export const RETENTION_INTERVAL_MS = 60_000;
// A save turned away because another program holds Tavik's files is tried again after this pause, doubled with
// each further turned-away try up to the longest one.
export const STORE_BUSY_RETRY_MS = 1_000;
export const STORE_BUSY_RETRY_MAX_MS = 16_000;
export const WORKSPACE_UPDATED_EVENT = "tavik:workspace-updated";

export interface KeeperState {
  readonly record: WorkspaceRecord;
  readonly loaded: boolean;
  readonly saveStatus: SaveStatus;
  readonly savingEnabled: boolean;
  readonly lastSavedText: string;
  readonly editValid: boolean;
  // The composer's text; copied into the record's `draftPrompt` while saving is enabled.
  readonly composerText: string;
  // The stored text came back but could not be read: it can be backed up as it is, or cleared.
  readonly storedUnreadable: boolean;
  // A save was turned away because another program holds Tavik's files, and none has landed since: the work is
  // not stored yet and is being saved again.
  readonly storeBusy: boolean;
}

// What the frame around the keeper provides. Every hook is optional; absent ones do nothing.
export interface KeeperHooks {
  reportError?(error: unknown): void;
  reportSuccess?(text: string): void;
  // A backup was made while this window's version is in conflict: the user still has to decide.
  needsAttention?(): void;
  clearErrorNotice?(): void;
  confirm?(question: string): boolean;
  // Whether an assistant request, or an intake of material, is running.
  requestRunning?(): boolean;
  intakeRunning?(): boolean;
  // Throws running interactive work away: a new intake generation, the intake aborted, the request cancelled.
  // `adopted` when the other window's saved state replaces this one's, `user` for the user's own clear or reload,
  // `history` when the user deletes the history (only the request, which answers into it, is cancelled).
  discardInteractiveWork?(reason: "adopted" | "user" | "history"): void;
  // The view "editor" becomes "result" (after a reload).
  leaveEditor?(): void;
  // The workspace returns to its start view (after clearing).
  goHome?(): void;
}

export interface KeeperOptions {
  windowLabel: "bar" | "workspace";
  loadText(): Promise<string | null>;
  saveText: SaveText;
  hash: HashText;
  saveExportFile(name: string, bytes: Uint8Array, mimeType: string): Promise<string | null>;
  listenEvent(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  hooks?: KeeperHooks;
  now?: () => Date;
}

function labelOf(payload: unknown): unknown {
  return typeof payload === "object" && payload !== null ? (payload as { windowLabel?: unknown }).windowLabel : undefined;
}

function localized(texts: LocalizedText, cause?: unknown): Error {
  const error = new WorkspaceError(texts);
  if (cause !== undefined) (error as { cause?: unknown }).cause = cause;
  return error;
}

export class WorkspaceKeeper {
  private state: KeeperState;
  private readonly listeners = new Set<() => void>();
  private queue: WorkspaceSaveQueue | undefined;
  private readonly hooks: KeeperHooks;
  private readonly now: () => Date;
  private alive = false;
  // Counts starts, so that a first load of an earlier start (a remounted page) has no effect.
  private runs = 0;
  private lastChangeAt = Number.NEGATIVE_INFINITY;
  private saveTimer: ReturnType<typeof setTimeout> | undefined;
  private retentionTimer: ReturnType<typeof setInterval> | undefined;
  private busyTimer: ReturnType<typeof setTimeout> | undefined;
  private busyPause = 0;
  // This window's last save that reached the store was turned away because another program held Tavik's files:
  // the program counts the window's work as not stored (its quit waits for it) until one of its saves ends
  // otherwise.
  private storeOwed = false;
  private retentionKey = "";
  private retentionRunning = false;
  private following: Promise<void> = Promise.resolve();
  // The follow asked for on showing or focus that has not begun yet.
  private followWaiting: Promise<void> | null = null;
  private unlisten: (() => void) | undefined;
  // The stored text that failed the checks of reading, while this window has not replaced it.
  private unreadableText: string | null = null;
  // When nothing was stored as this window loaded: the text of the empty record it started from. That record
  // is what "nothing stored" means, not a change of this window's own: it is neither saved by itself nor
  // counted as unsaved when the other window's save arrives. Both windows start from it at once on a first
  // start, and a save of it by each would make the window that changed something first meet the other's
  // save of the empty record as a conflict.
  private emptyBaseText: string | null = null;

  constructor(private readonly options: KeeperOptions) {
    this.hooks = options.hooks ?? {};
    this.now = options.now ?? (() => new Date());
    this.state = {
      record: emptyWorkspace(),
      loaded: false,
      saveStatus: "saved",
      savingEnabled: false,
      lastSavedText: "",
      editValid: true,
      composerText: "",
      storedUnreadable: false,
      storeBusy: false,
    };
  }

  // ---- state for the views ----

  getState = (): KeeperState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  // Whether `text` is what is stored as far as this window knows: the last saved text, or, while nothing is
  // stored, the empty record this window started from.
  private isSaved(text: string): boolean {
    return text === this.state.lastSavedText || (this.state.lastSavedText === "" && text === this.emptyBaseText);
  }

  private set(changes: Partial<KeeperState>): void {
    this.state = { ...this.state, ...changes };
    for (const listener of [...this.listeners]) listener();
    this.syncRetentionTimer();
  }

  // ---- start and end ----

  // Loads the stored workspace and starts following the other window. Returns when the first load has ended.
  async start(): Promise<void> {
    if (this.alive) return;
    this.alive = true;
    const run = ++this.runs;
    this.listen(run);
    // Events that arrive during the first load wait for it.
    let loadDone!: () => void;
    this.following = new Promise<void>((resolve) => (loadDone = resolve));
    try {
      await this.firstLoad(run);
    } finally {
      loadDone();
    }
  }

  stop(): void {
    this.alive = false;
    this.queue?.pause();
    this.unlisten?.();
    this.unlisten = undefined;
    clearTimeout(this.saveTimer);
    this.saveTimer = undefined;
    clearInterval(this.retentionTimer);
    this.retentionTimer = undefined;
    this.retentionKey = "";
    clearTimeout(this.busyTimer);
    this.busyTimer = undefined;
  }

  private listen(run: number): void {
    const current = () => this.alive && run === this.runs;
    this.options
      .listenEvent(WORKSPACE_UPDATED_EVENT, (payload) => {
        if (!current() || labelOf(payload) === this.options.windowLabel) return;
        this.following = this.following.then(() => this.followOtherWindow());
      })
      .then(
        (unlisten) => {
          if (current()) this.unlisten = unlisten;
          else unlisten();
        },
        (error: unknown) => {
          if (current()) this.hooks.reportError?.(error);
        },
      );
  }

  private async firstLoad(run: number): Promise<void> {
    const current = () => this.alive && run === this.runs;
    let text: string | null = null;
    try {
      text = await this.options.loadText();
      const record = text === null ? emptyWorkspace() : parseWorkspace(text, this.now());
      if (!current()) return;
      this.queue = this.makeQueue(text ?? "");
      this.emptyBaseText = text === null ? serializeWorkspace(record) : null;
      this.set({
        record,
        lastSavedText: text ?? "",
        composerText: record.draftPrompt ?? "",
        savingEnabled: true,
        loaded: true,
        saveStatus: "saved",
      });
      this.changed();
    } catch (error) {
      if (!current()) return;
      // The page works on the empty record and never writes it over the stored one.
      this.unreadableText = text;
      this.set({ saveStatus: "error", loaded: true, savingEnabled: false, storedUnreadable: text !== null });
      this.hooks.reportError?.(error);
    }
  }

  private makeQueue(savedText: string): WorkspaceSaveQueue {
    const save: SaveText = async (text, expectedHash) => {
      try {
        const reply = await this.options.saveText(text, expectedHash);
        this.storeOwed = false;
        return reply;
      } catch (error) {
        this.storeOwed = isStoreBusy(error);
        throw error;
      }
    };
    return new WorkspaceSaveQueue(savedText, save, this.options.hash, (text) => {
      const saved = serializeWorkspace(this.state.record) === text;
      this.endStoreWait();
      this.set({ lastSavedText: text, saveStatus: saved ? "saved" : "saving" });
    });
  }

  // ---- changes and automatic saving ----

  // Changes the record through a function of its newest value. A change that brings in a source the record
  // could not be read back with is refused: it throws with the reason and the record stays as it was.
  update(change: (record: WorkspaceRecord) => WorkspaceRecord): void {
    const before = this.state.record;
    const record = change(before);
    if (record === before) return;
    checkChangedSources(before.sources, record.sources);
    this.set({ record });
    this.changed();
  }

  // The text goes into the record also while saving is paused, so that a backup holds what was typed.
  setComposerText(text: string): void {
    this.set({ composerText: text });
    if (!this.state.loaded) return;
    if ((this.state.record.draftPrompt ?? "") === text) return;
    this.update((record) => ({ ...record, draftPrompt: text }));
  }

  setEditValid(valid: boolean): void {
    if (valid !== this.state.editValid) this.set({ editValid: valid });
  }

  private changed(): void {
    if (!this.alive || !this.state.loaded || !this.state.savingEnabled) return;
    const now = Date.now();
    const quiet = now - this.lastChangeAt >= SAVE_PAUSE_MS;
    this.lastChangeAt = now;
    if (quiet && !this.storeOwed && this.isSaved(serializeWorkspace(this.state.record))) {
      this.endStoreWait();
      if (this.state.saveStatus !== "saved") this.set({ saveStatus: "saved" });
      return;
    }
    if (this.state.saveStatus !== "saving") this.set({ saveStatus: "saving" });
    clearTimeout(this.saveTimer);
    this.saveTimer = setTimeout(() => this.savePaused(), SAVE_PAUSE_MS);
  }

  private savePaused(): void {
    this.saveTimer = undefined;
    if (!this.alive || !this.state.savingEnabled || !this.queue) return;
    this.saveState(this.queue);
  }

  // Saves the newest state unless it is stored; while a save is owed to the program (storeOwed), also when the
  // state became the stored one otherwise (a change taken back, the other window's save of the same state, a
  // reload), since only a save of this window's that lands ends the program's wait for it.
  private saveState(queue: WorkspaceSaveQueue): void {
    const text = serializeWorkspace(this.state.record);
    if (this.isSaved(text) && !this.storeOwed) {
      this.endStoreWait();
      this.set({ saveStatus: "saved" });
      return;
    }
    queue.enqueue(text, this.storeOwed).catch((error: unknown) => this.saveFailed(error));
  }

  private saveFailed(error: unknown): void {
    if (!this.alive) return;
    if (isWorkspaceConflict(error)) {
      this.enterConflict(WORKSPACE_TEXTS.conflict);
    } else if (isStoreBusy(error)) {
      this.waitForStore();
    } else {
      this.endStoreWait();
      this.set({ saveStatus: "error" });
      this.hooks.reportError?.(error);
    }
  }

  // Another program holds Tavik's files: the window says the work is not stored yet (in its state, which the
  // windows show beside the composer and in the bar's status until a save lands; a notice over the composer would
  // cover what the student types) and saves its newest state again after a pause that doubles with each
  // turned-away try.
  private waitForStore(): void {
    const first = !this.state.storeBusy;
    this.set({ saveStatus: "error", storeBusy: true });
    this.busyPause = first ? STORE_BUSY_RETRY_MS : Math.min(this.busyPause * 2, STORE_BUSY_RETRY_MAX_MS);
    clearTimeout(this.busyTimer);
    this.busyTimer = setTimeout(() => this.saveAgain(), this.busyPause);
  }

  private saveAgain(): void {
    this.busyTimer = undefined;
    if (!this.alive || !this.state.savingEnabled || !this.queue || this.queue.isPaused) return;
    this.saveState(this.queue);
  }

  private endStoreWait(): void {
    clearTimeout(this.busyTimer);
    this.busyTimer = undefined;
    this.busyPause = 0;
    if (this.state.storeBusy) this.set({ storeBusy: false });
  }

  private enterConflict(notice: LocalizedText): void {
    this.endStoreWait();
    this.queue?.pause();
    clearTimeout(this.saveTimer);
    this.saveTimer = undefined;
    this.set({ savingEnabled: false, saveStatus: "conflict" });
    this.hooks.reportError?.(localized(notice));
  }

  // Makes `record` the state and saves it at once; resolves once it is stored, else fails with the reason
  // (the change stays visible either way).
  async saveNow(record: WorkspaceRecord): Promise<void> {
    checkChangedSources(this.state.record.sources, record.sources);
    this.set({ record });
    if (!this.state.savingEnabled || !this.queue || this.queue.isPaused) throw localized(WORKSPACE_TEXTS.savingPaused);
    this.set({ saveStatus: "saving" });
    const text = serializeWorkspace(record);
    try {
      await this.queue.enqueue(text);
    } catch (error) {
      if (isWorkspaceConflict(error)) {
        this.endStoreWait();
        this.queue.pause();
        this.set({ savingEnabled: false, saveStatus: "conflict" });
      } else if (isStoreBusy(error)) {
        // The caller reports it; the record is saved again until it lands.
        if (this.alive) this.waitForStore();
      } else {
        this.endStoreWait();
        this.set({ saveStatus: "error" });
      }
      throw error;
    }
    if (this.state.lastSavedText !== text) throw localized(WORKSPACE_TEXTS.notSavedYet);
    if (serializeWorkspace(this.state.record) === text) this.set({ saveStatus: "saved" });
  }

  // Before the bar hands over to the workspace window: stores this window's newest state first, so that the
  // workspace loads it.
  async flush(): Promise<void> {
    if (!this.state.savingEnabled || !this.queue) return;
    const text = serializeWorkspace(this.state.record);
    if (this.isSaved(text)) return;
    try {
      await this.queue.enqueue(text);
    } catch (error) {
      this.saveFailed(error);
    }
  }

  // ---- the other window ----

  // Takes the stored record when it is not the one this window last loaded or saved, as the other window's save
  // event does: for when the window is shown again or gets the focus, so that a save whose event this window
  // missed is not left out of it for good. Unsaved changes of this window's own are never replaced: with a newer
  // stored record they meet it as a conflict, as its own next save would.
  followStored(): Promise<void> {
    if (!this.alive) return Promise.resolve();
    // Showing a window both makes it visible and focuses it: a follow still waiting to begin reads the store late
    // enough for the second sign as well.
    if (this.followWaiting) return this.followWaiting;
    const followed = this.following.then(() => {
      this.followWaiting = null;
      return this.followOtherWindow();
    });
    this.followWaiting = followed;
    // A chain that failed before this follow began never starts it: the next sign asks anew.
    followed.catch(() => {
      if (this.followWaiting === followed) this.followWaiting = null;
    });
    this.following = followed;
    return followed;
  }

  private async followOtherWindow(): Promise<void> {
    // After a conflict or a failed load only the user's reload brings this window back to the stored state.
    if (!this.alive || !this.state.loaded || !this.state.savingEnabled || !this.queue) return;
    try {
      const stored = await this.options.loadText();
      if (!this.alive || stored === null || stored === this.state.lastSavedText) return;
      // This window's own save, stored and not yet answered: its answer makes it the last saved text.
      if (this.queue.isWriting(stored)) return;
      const current = serializeWorkspace(this.state.record);
      if (!this.state.editValid || (!this.isSaved(current) && current !== stored)) {
        this.enterConflict(WORKSPACE_TEXTS.conflict);
        return;
      }
      const record = parseWorkspace(stored, this.now());
      await this.queue.reset(stored);
      if (!this.alive) return;
      this.set({ lastSavedText: stored });
      const now = serializeWorkspace(this.state.record);
      if (!this.state.editValid || (now !== current && now !== stored)) {
        this.enterConflict(WORKSPACE_TEXTS.changedWhileLoading);
        return;
      }
      if (current !== stored) {
        if (!this.hooks.requestRunning?.()) this.hooks.discardInteractiveWork?.("adopted");
        this.set({ record, composerText: record.draftPrompt ?? "" });
      }
      this.set({ saveStatus: "saved" });
      this.changed();
    } catch (error) {
      if (this.alive) this.hooks.reportError?.(error);
    }
  }

  // A document or source that another window announced has not reached this window in time: the stored
  // workspace is adopted when it holds what was announced (`holds`), while this window has no unsaved change
  // and no invalid edit. Resolves whether it was adopted; a failed load is passed on.
  async adoptStoredIf(holds: (record: WorkspaceRecord) => boolean): Promise<boolean> {
    if (!this.alive || !this.state.loaded || !this.state.savingEnabled || !this.queue) return false;
    const stored = await this.options.loadText();
    if (!this.alive || stored === null) return false;
    const record = parseWorkspace(stored, this.now());
    const current = serializeWorkspace(this.state.record);
    if (!holds(record) || !this.state.savingEnabled || !this.state.editValid || !this.isSaved(current)) return false;
    await this.queue.reset(stored);
    if (!this.alive) return false;
    this.set({ lastSavedText: stored });
    if (!this.state.editValid || serializeWorkspace(this.state.record) !== current) {
      this.enterConflict(WORKSPACE_TEXTS.changedWhileLoading);
      return false;
    }
    this.emptyBaseText = null;
    this.set({ record, composerText: record.draftPrompt ?? "", saveStatus: "saved" });
    this.changed();
    return true;
  }

  // The composer's text that the stored workspace holds: its draft, "" without one, null when nothing is stored.
  async storedDraft(): Promise<string | null> {
    const stored = await this.options.loadText();
    if (stored === null) return null;
    return parseWorkspace(stored, this.now()).draftPrompt ?? "";
  }

  // ---- the user's actions ----

  // Replaces this window's version with the stored state, after the user confirmed it.
  async reload(): Promise<void> {
    if (this.hooks.confirm && !this.hooks.confirm(pickText(WORKSPACE_TEXTS.reloadQuestion))) return;
    this.hooks.discardInteractiveWork?.("user");
    this.queue?.pause();
    clearTimeout(this.saveTimer);
    this.saveTimer = undefined;
    this.endStoreWait();
    let text: string | null = null;
    try {
      text = await this.options.loadText();
      const record = text === null ? emptyWorkspace(this.state.record.settings) : parseWorkspace(text, this.now());
      if (this.queue) await this.queue.reset(text ?? "");
      else this.queue = this.makeQueue(text ?? "");
      if (!this.alive) return;
      this.unreadableText = null;
      this.emptyBaseText = text === null ? serializeWorkspace(record) : null;
      this.set({
        record,
        lastSavedText: text ?? "",
        savingEnabled: true,
        loaded: true,
        composerText: record.draftPrompt ?? "",
        editValid: true,
        saveStatus: "saved",
        storedUnreadable: false,
      });
      this.hooks.leaveEditor?.();
      this.hooks.clearErrorNotice?.();
      this.hooks.reportSuccess?.(pickText(WORKSPACE_TEXTS.reloaded));
      this.changed();
    } catch (error) {
      // The queue stays paused: nothing is written over a stored state this window could not read.
      this.unreadableText = text;
      this.set({ saveStatus: "error", savingEnabled: false, storedUnreadable: text !== null });
      this.hooks.reportError?.(error);
    }
  }

  // Saves this window's version as a file the user chooses; while the stored text could not be read, that
  // text exactly as it was stored, which is what holds the user's data.
  async backUp(): Promise<void> {
    try {
      const text = this.unreadableText ?? serializeWorkspace(this.state.record);
      const saved = await this.options.saveExportFile(
        pickText(WORKSPACE_TEXTS.backupName),
        new TextEncoder().encode(text),
        "application/json",
      );
      if (saved !== null) {
        this.hooks.reportSuccess?.(pickText(WORKSPACE_TEXTS.backedUp));
        if (this.state.saveStatus === "conflict") this.hooks.needsAttention?.();
      }
    } catch (error) {
      this.hooks.reportError?.(error);
    }
  }

  private busy(): boolean {
    return Boolean(this.hooks.requestRunning?.() || this.hooks.intakeRunning?.()) || !this.state.editValid;
  }

  async changeRetention(days: number): Promise<void> {
    if (!(RETENTION_DAYS as readonly number[]).includes(days)) throw localized(WORKSPACE_TEXTS.invalidRetention);
    const current = this.state.record;
    const withSetting: WorkspaceRecord = {
      ...current,
      settings: { ...current.settings, localRetentionDays: days as WorkspaceRecord["settings"]["localRetentionDays"] },
    };
    await this.saveNow(this.busy() ? withSetting : applyRetention(withSetting, days, this.now()));
  }

  async clearEverything(): Promise<void> {
    if (this.hooks.confirm && !this.hooks.confirm(pickText(WORKSPACE_TEXTS.clearEverythingQuestion))) return;
    this.hooks.discardInteractiveWork?.("user");
    if (this.unreadableText !== null && !this.state.savingEnabled) {
      await this.clearUnreadable(this.unreadableText);
      return;
    }
    await this.clearWith(emptyWorkspace(this.state.record.settings), WORKSPACE_TEXTS.clearedEverything);
  }

  // The way out of a stored text that cannot be read: the empty record replaces exactly that text (the save
  // names its SHA-256, so a text another window wrote meanwhile is not overwritten), and saving resumes.
  private async clearUnreadable(unreadable: string): Promise<void> {
    this.hooks.goHome?.();
    const record = emptyWorkspace(this.state.record.settings);
    const text = serializeWorkspace(record);
    const queue = this.makeQueue(unreadable);
    this.set({ record });
    try {
      await queue.enqueue(text);
      if (queue.savedText !== text) throw localized(WORKSPACE_TEXTS.notSavedYet);
    } catch (error) {
      if (this.alive) this.reportClearFailed(error);
      return;
    }
    if (!this.alive) return;
    this.queue = queue;
    this.unreadableText = null;
    this.set({ lastSavedText: text, savingEnabled: true, storedUnreadable: false, saveStatus: "saved" });
    this.hooks.clearErrorNotice?.();
    this.hooks.reportSuccess?.(pickText(WORKSPACE_TEXTS.clearedEverything));
    this.changed();
  }

  private reportClearFailed(error: unknown): void {
    const reason = errorText(error);
    this.hooks.reportError?.(localized({ de: `${WORKSPACE_TEXTS.clearFailed.de} ${reason}`, en: `${WORKSPACE_TEXTS.clearFailed.en} ${reason}` }, error));
  }

  async clearHistory(): Promise<void> {
    if (this.hooks.confirm && !this.hooks.confirm(pickText(WORKSPACE_TEXTS.clearHistoryQuestion))) return;
    // First, so that what the cancelled request still writes (its answer's end) goes with the history.
    this.hooks.discardInteractiveWork?.("history");
    const current = this.state.record;
    const results = new Set(current.resultIds ?? []);
    const next: WorkspaceRecord = {
      ...current,
      messages: [],
      documents: current.documents.filter((document) => !results.has(document.id)),
      resultIds: [],
    };
    delete next.pendingReview;
    delete next.resultFormats;
    await this.clearWith(next, WORKSPACE_TEXTS.clearedHistory);
  }

  private async clearWith(record: WorkspaceRecord, done: LocalizedText): Promise<void> {
    this.hooks.goHome?.();
    try {
      await this.saveNow(record);
      this.hooks.reportSuccess?.(pickText(done));
    } catch (error) {
      this.reportClearFailed(error);
    }
  }

  // ---- retention pass ----

  private syncRetentionTimer(): void {
    const active = this.alive && this.state.loaded && this.state.savingEnabled;
    const key = active ? String(this.state.record.settings.localRetentionDays) : "";
    if (key === this.retentionKey) return;
    this.retentionKey = key;
    clearInterval(this.retentionTimer);
    this.retentionTimer = undefined;
    if (!active) return;
    this.retentionTimer = setInterval(() => void this.retentionPass(), RETENTION_INTERVAL_MS);
    queueMicrotask(() => void this.retentionPass());
  }

  async retentionPass(): Promise<void> {
    if (this.retentionRunning || !this.alive || !this.state.loaded || !this.state.savingEnabled || this.busy()) return;
    this.retentionRunning = true;
    try {
      const record = this.state.record;
      const pruned = applyRetention(record, record.settings.localRetentionDays ?? DEFAULT_SETTINGS.localRetentionDays, this.now());
      if (pruned !== record) {
        await this.saveNow(pruned);
        this.hooks.reportSuccess?.(pickText(WORKSPACE_TEXTS.retentionRemoved));
      }
    } catch (error) {
      this.hooks.reportError?.(error);
    } finally {
      this.retentionRunning = false;
    }
  }
}
