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
  // The stop signal of the running job, when its caller gave one, and the job's abort signal made of it.
  private jobStop: AbortSignal | undefined;
  private jobSignal: { signal: AbortSignal; release(): void } | undefined;

  get generation(): number {
    return this.generationValue;
  }

  // The running job's abort signal: it fires when the generation is renewed, or when the job's own stop
  // signal fires.
  get signal(): AbortSignal {
    const stop = this.jobStop;
    if (!stop) return this.controller.signal;
    this.jobSignal ??= eitherSignal(this.controller.signal, stop, () => new IntakeCanceled(true));
    return this.jobSignal.signal;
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

  // Runs `job` once every earlier job has settled; resolves or rejects with the job's own outcome. A job given
  // `stop` ends at its next step once that signal fires (its caller no longer waits for it), quietly, as if
  // the user had ended it; a job that has not started by then ends at its first step.
  run<T>(job: () => Promise<T>, stop?: AbortSignal): Promise<T> {
    this.set({ pending: this.status.pending + 1 });
    const start = async () => {
      this.jobStop = stop;
      try {
        return await job();
      } finally {
        this.jobSignal?.release();
        this.jobSignal = undefined;
        this.jobStop = undefined;
      }
    };
    const result = this.tail.then(start, start);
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

  // Throws when the generation changed since `generation`, quietly unless the other window's state replaced it,
  // and, quietly, when the running job's stop signal fired.
  check(generation: number): void {
    if (generation !== this.generationValue) throw new IntakeCanceled(this.lastReason === "user");
    if (this.jobStop?.aborted) throw new IntakeCanceled(true);
  }
}

// A signal that fires when either of the two does; `reason` gives its reason when `second` fired first.
// `release` lets go of both once the signal is no longer needed.
function eitherSignal(first: AbortSignal, second: AbortSignal, reason: () => unknown): { signal: AbortSignal; release(): void } {
  const controller = new AbortController();
  const onFirst = () => controller.abort(first.reason);
  const onSecond = () => controller.abort(reason());
  const release = () => {
    first.removeEventListener("abort", onFirst);
    second.removeEventListener("abort", onSecond);
  };
  if (first.aborted) onFirst();
  else if (second.aborted) onSecond();
  else {
    first.addEventListener("abort", onFirst, { once: true });
    second.addEventListener("abort", onSecond, { once: true });
  }
  return { signal: controller.signal, release };
}
