// On-demand frame pacing: frames run only while a deadline lies ahead, at most at the current rate.

export interface FrameClock {
  now(): number;
  // Runs `run` after `delay` milliseconds (at the next animation frame); returns the cancel.
  schedule(run: () => void, delay: number): () => void;
  // Whether the user is giving input right now (typing, pressing): a frame that falls due then waits.
  inputPending?(): boolean;
}

// What one drawn frame reports.
export interface FrameReport {
  moving: boolean;
  busy: boolean;
  calm: boolean;
}

export interface FrameLimiter {
  wake(ms: number): void;
  stop(): void;
  readonly rate: number;
  readonly scheduled: boolean;
}

export const MAX_FPS = 30;
// A frame that falls due while the user gives input is tried again this much later, and waits this long at most
// (then one frame runs, which the frame budget keeps short).
export const INPUT_RETRY_MS = 50;
export const INPUT_MAX_WAIT_MS = 1000;

export function clampRate(rate: unknown): number {
  if (typeof rate !== "number" || Number.isNaN(rate)) return MAX_FPS;
  return Math.min(MAX_FPS, Math.max(1, rate));
}

export function rateFor(report: FrameReport): number {
  return clampRate(report.calm ? 12 : report.busy ? 30 : 20);
}

export function createFrameLimiter(render: () => FrameReport, clock: FrameClock): FrameLimiter {
  let deadline = -Infinity;
  let lastFrame = -Infinity;
  let rate = MAX_FPS;
  let cancel: (() => void) | null = null;
  let waitingSince: number | null = null;

  const schedule = () => {
    if (cancel) return;
    const interval = 1000 / rate;
    const wait = Math.max(0, lastFrame + interval - clock.now());
    cancel = clock.schedule(runFrame, wait);
  };

  function runFrame() {
    cancel = null;
    const now = clock.now();
    if (now - lastFrame < 1000 / rate - 0.5) {
      schedule();
      return;
    }
    // Input goes first: the page handles and paints it before any frame work.
    if (clock.inputPending?.()) {
      waitingSince ??= now;
      if (now - waitingSince < INPUT_MAX_WAIT_MS) {
        cancel = clock.schedule(runFrame, INPUT_RETRY_MS);
        return;
      }
    }
    waitingSince = null;
    lastFrame = now;
    const report = render();
    rate = rateFor(report);
    if (report.moving) deadline = Math.max(deadline, clock.now() + 120);
    if (deadline > clock.now()) schedule();
  }

  return {
    wake(ms) {
      deadline = Math.max(deadline, clock.now() + ms);
      schedule();
    },
    stop() {
      cancel?.();
      cancel = null;
      waitingSince = null;
      deadline = -Infinity;
    },
    get rate() {
      return rate;
    },
    get scheduled() {
      return cancel !== null;
    },
  };
}
