// The bar's drop state: the preview while something is dragged over the island, and the receive sequence
// that shows a drop, a window offer or a capture being taken (at least 1.25 s with the grab gesture, 0.3 s
// without; at most 45 s), then its outcome for 650 ms (taken) or 4.5 s (failed).

import { errorText } from "../shell/error_text";
import { pickText } from "../shell/language";
import { BAR_TEXTS } from "./texts";

export type DropState = "idle" | "preview" | "receiving" | "accepted" | "error";

export interface DropPoint {
  x: number;
  y: number;
}

export const RECEIVE_MIN_GRAB_MS = 1_250;
export const RECEIVE_MIN_MS = 300;
export const RECEIVE_TIMEOUT_MS = 45_000;
export const PREVIEW_TIMEOUT_MS = 1_200;
export const ERROR_HOLD_MS = 4_500;
export const ACCEPTED_HOLD_MS = 650;
const MESSAGE_LENGTH = 90;

// What an intake reports back: how many sources are new and how many were there already.
export interface ReceivedResult {
  added: number;
  duplicates: number;
}

export interface ReceiverSnapshot {
  dropState: DropState;
  point: DropPoint | null;
  message: string;
  busy: boolean;
  grabKey: number;
}

export interface ReceiverOptions<R extends ReceivedResult> {
  onChange(snapshot: ReceiverSnapshot): void;
  onError(error: unknown): void;
  onReceived(result: R): Promise<void> | void;
  // After a result: the request field takes the focus when the keyboard is in use.
  afterReceived?(): void;
  now?(): number;
  setTimer?(callback: () => void, ms: number): unknown;
  clearTimer?(timer: unknown): void;
}

export interface Receiver<R extends ReceivedResult> {
  snapshot(): ReceiverSnapshot;
  // A drag over the island (`timed`: a page drag, which ends without further events after 1.2 s) or a window
  // dragged over the bar. Returns whether a drop would be taken now.
  preview(point: DropPoint, timed: boolean): boolean;
  endPreview(): void;
  // `repeatTaken`: a picture that was already a source counts as taken ("Hab’s!") — a window captured again
  // is the user's new choice of it, where a file dropped again is just already there. The action's signal
  // fires when the time limit ends the wait: the action must then add nothing more.
  receive(action: (stop: AbortSignal) => Promise<R | null | undefined>, grab: boolean, repeatTaken?: boolean): Promise<void>;
  dispose(): void;
}

export class ReceiveTimeout extends Error {
  constructor() {
    super(pickText(BAR_TEXTS.tooLong));
    this.name = "ReceiveTimeout";
  }
}

// The text a failure shows in the bubble: the user's text of it, cut to 90 characters.
export function failureMessage(error: unknown): string {
  const text = error === undefined || error === null ? "" : errorText(error).trim();
  const shown = text === "" ? pickText(BAR_TEXTS.couldNotTake) : text;
  return shown.slice(0, MESSAGE_LENGTH);
}

export function createReceiver<R extends ReceivedResult>(options: ReceiverOptions<R>): Receiver<R> {
  const now = options.now ?? (() => Date.now());
  const setTimer = options.setTimer ?? ((callback: () => void, ms: number) => setTimeout(callback, ms));
  const clearTimer = options.clearTimer ?? ((timer: unknown) => clearTimeout(timer as ReturnType<typeof setTimeout>));
  let state: ReceiverSnapshot = { dropState: "idle", point: null, message: "", busy: false, grabKey: 0 };
  let previewTimer: unknown = null;
  const timers = new Set<unknown>();
  let disposed = false;

  const change = (changes: Partial<ReceiverSnapshot>) => {
    if (disposed) return;
    state = { ...state, ...changes };
    options.onChange(state);
  };
  const stopPreviewTimer = () => {
    if (previewTimer !== null) clearTimer(previewTimer);
    previewTimer = null;
  };
  const wait = (ms: number) =>
    new Promise<void>((resolve) => {
      if (ms <= 0) return resolve();
      const timer = setTimer(() => {
        timers.delete(timer);
        resolve();
      }, ms);
      timers.add(timer);
    });

  function endPreview(): void {
    stopPreviewTimer();
    if (state.busy || state.dropState !== "preview") return;
    change({ dropState: "idle", point: null });
  }

  return {
    snapshot: () => state,
    preview(point, timed) {
      if (disposed) return false;
      if (timed) {
        stopPreviewTimer();
        previewTimer = setTimer(() => {
          previewTimer = null;
          endPreview();
        }, PREVIEW_TIMEOUT_MS);
      }
      if (state.busy) return false;
      change({ dropState: "preview", point: { x: point.x, y: point.y } });
      return true;
    },
    endPreview,
    async receive(action, grab, repeatTaken = false) {
      if (disposed || state.busy) return;
      stopPreviewTimer();
      const started = now();
      change({ busy: true, dropState: "receiving", message: "", grabKey: grab ? state.grabKey + 1 : state.grabKey });
      let outcome: { result: R | null | undefined } | { error: unknown };
      let limit: unknown = null;
      const stop = new AbortController();
      try {
        const result = await Promise.race([
          action(stop.signal),
          new Promise<never>((_, reject) => {
            limit = setTimer(() => {
              const timeout = new ReceiveTimeout();
              stop.abort(timeout);
              reject(timeout);
            }, RECEIVE_TIMEOUT_MS);
          }),
        ]);
        outcome = { result };
      } catch (error) {
        outcome = { error };
      } finally {
        if (limit !== null) clearTimer(limit);
      }
      await wait(started + (grab ? RECEIVE_MIN_GRAB_MS : RECEIVE_MIN_MS) - now());
      if (disposed) return;
      change({ point: null });
      if ("error" in outcome) {
        change({ dropState: "error", message: failureMessage(outcome.error) });
        options.onError(outcome.error);
        await wait(ERROR_HOLD_MS);
        change({ busy: false, dropState: "idle", message: "" });
        return;
      }
      const result = outcome.result;
      if (!result) {
        change({ busy: false, dropState: "idle", message: "" });
        return;
      }
      const taken = result.added > 0 || (repeatTaken && result.duplicates > 0);
      change({ dropState: "accepted", message: pickText(taken ? BAR_TEXTS.received : BAR_TEXTS.alreadyHave) });
      await wait(ACCEPTED_HOLD_MS);
      if (disposed) return;
      try {
        await options.onReceived(result);
      } catch (error) {
        options.onError(error);
      }
      change({ busy: false, dropState: "idle", message: "" });
      options.afterReceived?.();
    },
    dispose() {
      disposed = true;
      stopPreviewTimer();
      for (const timer of timers) clearTimer(timer);
      timers.clear();
    },
  };
}
