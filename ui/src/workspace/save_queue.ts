// One save of the workspace text at a time, each naming the revision (SHA-256) of the text it is based on, so
// that the store refuses a save made over another window's newer state.

export type SaveText = (text: string, expectedHash: string | null) => Promise<string | null>;
export type HashText = (text: string) => Promise<string>;

const REVISION = /^[0-9a-f]{64}$/;
const CONFLICT_CODE = "WORKSPACE_CONFLICT";

// A conflict is recognised by its code anywhere in the failure: the native record's `code`, or the text of
// the browser preview's error.
export function isWorkspaceConflict(error: unknown): boolean {
  if (typeof error === "string") return error.includes(CONFLICT_CODE);
  if (error instanceof Error && error.message.includes(CONFLICT_CODE)) return true;
  try {
    return (JSON.stringify(error) ?? "").includes(CONFLICT_CODE);
  } catch {
    return false;
  }
}

const STORE_BUSY_CODE = "STORE_BUSY";

// A save that another program's hold on Tavik's files turned away (the native record's `code`): the same save
// lands once the files are let go.
export function isStoreBusy(error: unknown): boolean {
  return typeof error === "object" && error !== null && (error as { code?: unknown }).code === STORE_BUSY_CODE;
}

export class WorkspaceSaveQueue {
  private saved: string;
  private latest: string;
  private paused = false;
  private revision: { text: string; revision: string } | undefined;
  private chain: Promise<void> = Promise.resolve();
  // The text of the save running now, until its answer has been taken.
  private writing: string | undefined;

  constructor(
    savedText: string,
    private readonly save: SaveText,
    private readonly hash: HashText,
    private readonly onSaved: (text: string) => void,
  ) {
    this.saved = savedText;
    this.latest = savedText;
  }

  get savedText(): string {
    return this.saved;
  }

  get isPaused(): boolean {
    return this.paused;
  }

  // Whether `text` is the text of the save running now (which may be stored already, its answer still to come).
  isWriting(text: string): boolean {
    return this.writing === text;
  }

  async expectedHash(): Promise<string | null> {
    const text = this.saved;
    if (text === "") return null;
    if (this.revision?.text === text) return this.revision.revision;
    const revision = await this.hash(text);
    this.revision = { text, revision };
    return revision;
  }

  // Saves the newest text once the saves before it are done; texts enqueued in between are skipped. The
  // completion fails with this save's failure. `always` saves also a text that is stored already (the store
  // answers such a save without writing).
  enqueue(text: string, always = false): Promise<void> {
    this.latest = text;
    const step = this.chain.then(async () => {
      if (this.paused || (this.latest === this.saved && !always)) return;
      const writing = this.latest;
      const expected = await this.expectedHash();
      let reply: string | null;
      this.writing = writing;
      try {
        reply = await this.save(writing, expected);
      } catch (error) {
        if (isWorkspaceConflict(error)) this.paused = true;
        throw error;
      } finally {
        this.writing = undefined;
      }
      this.saved = writing;
      if (typeof reply === "string" && REVISION.test(reply)) this.revision = { text: writing, revision: reply };
      this.onSaved(writing);
    });
    this.chain = step.then(
      () => undefined,
      () => undefined,
    );
    return step;
  }

  pause(): void {
    this.paused = true;
  }

  // Takes `text` as what is stored, after the save in progress has ended.
  async reset(text: string): Promise<void> {
    this.paused = true;
    await this.chain;
    this.saved = text;
    this.latest = text;
    this.paused = false;
  }
}
