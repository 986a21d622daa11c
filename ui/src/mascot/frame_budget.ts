// The drawing's frame budget: whether the page can afford to draw the mascot live.
//
// A frame may take at most one interval of the highest frame rate, 1000 / 30 ≈ 33 ms, measured from the start of the
// frame's work (the engine's step, the model's update) to the moment its pixels are drawn (a pixel read back). A
// drawing that keeps up stays far below that: on a graphics adapter a frame of the mascot takes a few milliseconds.
// One that does not, such as WebGL drawn in software on the page's own thread, takes many times the interval, and
// then every frame is a long task that holds the page's input and its painting, at any frame rate. Such a drawing
// counts as failed: the view shows its still picture for good.
//
// The first frame (it compiles the programs and uploads the model) is not counted. The next `PROBE_FRAMES` frames are
// all measured, then one frame in every `SAMPLE_EVERY`, and each measured frame waits for its pixels (a pipeline stall of a
// millisecond or so on an adapter). The drawing is over budget as soon as two of the last three measured frames
// took longer than the budget, so that one frame slowed by a busy machine or a collection does not end it, while a
// drawing in software (each frame about a second) ends after its third frame. A frame within the budget is also
// shorter than a long task (50 ms), so the frames that run while the user types (see the frame limiter) never hold
// the page's input for long.

import { MAX_FPS } from "./frame_limiter";

export const FRAME_BUDGET_MS = 1000 / MAX_FPS;
// After the first frame, every frame is measured until this many have been.
export const PROBE_FRAMES = 3;
export const SAMPLE_EVERY = 10;
const WINDOW = 3;
const OVER_IN_WINDOW = 2;

export interface FrameBudget {
  readonly budgetMs: number;
  // Whether the frame about to be drawn is to be waited for and timed.
  shouldMeasure(): boolean;
  // Counts a drawn frame; `ms` is its time when it was measured. True once the drawing is over budget.
  drawn(ms: number | null): boolean;
  readonly over: boolean;
}

export function createFrameBudget(budgetMs: number = FRAME_BUDGET_MS): FrameBudget {
  let frames = 0;
  let measured = 0;
  let over = false;
  const recent: number[] = [];
  return {
    budgetMs,
    shouldMeasure() {
      if (over || frames === 0) return false;
      if (measured < PROBE_FRAMES) return true;
      return frames % SAMPLE_EVERY === 0;
    },
    drawn(ms) {
      frames += 1;
      if (ms === null || over) return over;
      measured += 1;
      recent.push(ms);
      if (recent.length > WINDOW) recent.shift();
      over = recent.filter((each) => each > budgetMs).length >= OVER_IN_WINDOW;
      return over;
    },
    get over() {
      return over;
    },
  };
}
