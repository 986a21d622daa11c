// The serial queue of intake jobs: one job at a time, in the order they were given, a failing job not stopping
// the next. It also holds the import generation and the import abort signal: replacing the workspace state or
// closing the page renews both, so that running jobs stop at their next step.

import { IntakeCanceled } from "./texts";

// Why the generation was renewed: the other window's state was adopted (running jobs say so), or the user
// cleared, reloaded or closed the page (running jobs end quietly).
export type RenewReason = "adopted" | "user";

export interface QueueStatus {
  // Jobs queued or running.
  readonly pending: number;
  // The file being read by the running job, with its place among the job's files.
  readonly current: { readonly name: string; readonly index: number; readonly total: number } | null;
}

export class ImportQueue {
  private tail: Promise<unknown> = Promise.resolve();
  private status: QueueStatus = { pending: 0, current: null };
  private readonly listeners = new Set<() => void>();
  private controller = new AbortController();
  private generationValue = 0;
  private lastReason: RenewReason = "user";

  get generation(): number {
    return this.generationValue;
  }

  get signal(): AbortSignal {
    return this.controller.signal;
  }

  get busy(): boolean {
    return this.status.pending > 0;
  }

  getStatus = (): QueueStatus => this.status;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  private set(changes: Partial<QueueStatus>): void {
    this.status = { ...this.status, ...changes };
    for (const listener of [...this.listeners]) listener();
  }

  setCurrent(current: QueueStatus["current"]): void {
    this.set({ current });
  }

  // Runs `job` once every earlier job has settled; resolves or rejects with the job's own outcome.
  run<T>(job: () => Promise<T>): Promise<T> {
    this.set({ pending: this.status.pending + 1 });
    const result = this.tail.then(job, job);
    this.tail = result.then(
      () => this.settled(),
      () => this.settled(),
    );
    return result;
  }

  private settled(): void {
    const pending = this.status.pending - 1;
    this.set({ pending, current: pending === 0 ? null : this.status.current });
  }

  // A new generation and a fresh abort signal; the old signal fires.
  renew(reason: RenewReason): void {
    this.generationValue += 1;
    this.lastReason = reason;
    const old = this.controller;
    this.controller = new AbortController();
    old.abort(new IntakeCanceled(reason === "user"));
  }

  // A fired signal is replaced before files of a new drop are read (the generation stays).
  freshSignal(): void {
    if (this.controller.signal.aborted) this.controller = new AbortController();
  }

  // Throws when the generation changed since `generation`, quietly unless the other window's state replaced it.
  check(generation: number): void {
    if (generation !== this.generationValue) throw new IntakeCanceled(this.lastReason === "user");
  }
}
