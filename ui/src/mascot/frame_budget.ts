// The drawing's frame budget: whether the page can afford to draw the mascot live.
//
// A frame may take at most one interval of the highest frame rate, 1000 / 30 ≈ 33 ms, measured from the start of the
// frame's work (the engine's step, the model's update) to the moment its pixels are drawn (a pixel read back). A
// drawing that keeps up stays far below that: on a graphics adapter a frame of the mascot takes a few milliseconds.
// One that does not, such as WebGL drawn in software on the page's own thread, takes many times the interval, and
// then every frame is a long task that holds the page's input and its painting, at any frame rate. Such a drawing
// goes still: the view shows its still picture until a retry (below). Software drawing that the page can tell
// beforehand never starts at all (see drawsInSoftware in runtime.ts); the budget catches what it cannot tell.
//
// The first `PROBE_FRAMES` frames are all measured, then one frame in every `SAMPLE_EVERY`, and each measured frame
// waits for its pixels (a pipeline stall of a millisecond or so on an adapter). The first frame also compiles the
// programs and uploads the model, so it is held to `FIRST_FRAME_MS` instead (a graphics adapter does that in well
// under a tenth of a second; software drawing takes seconds). The drawing is over budget as soon as two of the last
// three measured frames took longer than they may, so that one frame slowed by a busy machine or a collection does
// not end it; and at once when one measured frame took longer than `FAR_OVER_MS`, a whole second in which the page
// answered nothing: a drawing in software (each frame a second or more) ends after its first frame. A frame within the budget is also
// shorter than a long task (50 ms), so the frames that run while the user types (see the frame limiter) never hold
// the page's input for long.
//
// A drawing over budget is not given up for the page's whole life (the runtime keeps the page's record): two slow
// frames may come from a program compiled late or a busy moment at start on a machine that draws well. The page's
// mascots show their still pictures, and a view tries drawing again when it is shown the next time (the bar opened,
// the page or the view shown again) once `RETRY_FIRST_MS` have passed; it keeps drawing when its first measured
// frames fit. Each retry that goes over budget again doubles the wait, up to `RETRY_MAX_MS`, so that a page whose
// drawing cannot keep up (software drawing) tries seldom and then more and more seldom.

import { MAX_FPS } from "./frame_limiter";

export const FRAME_BUDGET_MS = 1000 / MAX_FPS;
export const FIRST_FRAME_MS = 15 * FRAME_BUDGET_MS;
export const FAR_OVER_MS = 30 * FRAME_BUDGET_MS;
// Every frame is measured until this many have been.
export const PROBE_FRAMES = 4;
export const SAMPLE_EVERY = 10;
export const RETRY_FIRST_MS = 60_000;
export const RETRY_MAX_MS = 32 * 60_000;
const WINDOW = 3;
const OVER_IN_WINDOW = 2;

export interface FrameBudget {
  readonly budgetMs: number;
  // Whether the frame about to be drawn is to be waited for and timed.
  shouldMeasure(): boolean;
  // Counts a drawn frame; `ms` is its time when it was measured. True once the drawing is over budget.
  drawn(ms: number | null): boolean;
  readonly over: boolean;
  // True once the first `PROBE_FRAMES` frames were all measured and the drawing is within its budget.
  readonly probed: boolean;
}

export function createFrameBudget(budgetMs: number = FRAME_BUDGET_MS): FrameBudget {
  let frames = 0;
  let measured = 0;
  let over = false;
  // Each measured frame: whether it took longer than it may.
  const recent: boolean[] = [];
  return {
    budgetMs,
    shouldMeasure() {
      if (over) return false;
      if (measured < PROBE_FRAMES) return true;
      return frames % SAMPLE_EVERY === 0;
    },
    drawn(ms) {
      const first = frames === 0;
      frames += 1;
      if (ms === null || over) return over;
      measured += 1;
      recent.push(ms > (first ? (budgetMs * FIRST_FRAME_MS) / FRAME_BUDGET_MS : budgetMs));
      if (recent.length > WINDOW) recent.shift();
      over = recent.filter(Boolean).length >= OVER_IN_WINDOW || ms > (budgetMs * FAR_OVER_MS) / FRAME_BUDGET_MS;
      return over;
    },
    get over() {
      return over;
    },
    get probed() {
      return !over && measured >= PROBE_FRAMES;
    },
  };
}
