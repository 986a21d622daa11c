import { describe, expect, it } from "vitest";

import { createFrameBudget, FIRST_FRAME_MS, FRAME_BUDGET_MS, PROBE_FRAMES, SAMPLE_EVERY } from "./frame_budget";

// Runs `count` frames through a budget; each frame that is measured takes the next time of `times` (the last one
// repeats). Gives the frame after which the drawing was over budget (or null) and the frames that were measured.
function run(times: number[], count: number) {
  const budget = createFrameBudget();
  const measuredFrames: number[] = [];
  let next = 0;
  for (let frame = 0; frame < count; frame += 1) {
    const measure = budget.shouldMeasure();
    if (measure) measuredFrames.push(frame);
    const ms = measure ? (times[Math.min(next++, times.length - 1)] ?? 0) : null;
    if (budget.drawn(ms)) return { overAt: frame, measuredFrames };
  }
  return { overAt: null, measuredFrames };
}

describe("frame budget", () => {
  it("is one interval of 30 frames per second, and half a second for the first frame", () => {
    expect(FRAME_BUDGET_MS).toBeCloseTo(33.33, 2);
    expect(FIRST_FRAME_MS).toBeCloseTo(500, 6);
  });

  it("measures the first frames, then one in every few", () => {
    const { measuredFrames } = run([2], 41);
    expect(measuredFrames.slice(0, PROBE_FRAMES)).toEqual([0, 1, 2, 3]);
    expect(measuredFrames.slice(PROBE_FRAMES)).toEqual([10, 20, 30, 40].filter((frame) => frame % SAMPLE_EVERY === 0));
  });

  it.each([
    // name, times of the measured frames, frame after which the drawing is over budget
    ["software drawing: every frame over a second", [1200], 0],
    ["frames just over the interval", [40], 2],
    ["a drawing that keeps up", [4], null],
    ["frames at the budget itself", [FRAME_BUDGET_MS], null],
    ["a first frame that compiles for long, then fast ones", [400, 4, 4], null],
    ["one slow frame among fast ones (a busy moment)", [4, 900, 4, 4], null],
    ["one frame of more than a second among fast ones", [4, 1200], 1],
    ["a fast first frame, then slow ones", [4, 500, 500], 2],
    ["fast at first, then slow while running", [4, 4, 4, 4, 200], 20],
  ] as const)("%s", (_name, times, overAt) => {
    expect(run([...times], 200).overAt).toBe(overAt);
  });

  it("measures nothing more once over budget", () => {
    const budget = createFrameBudget();
    budget.drawn(600);
    expect(budget.drawn(100)).toBe(true);
    expect([budget.shouldMeasure(), budget.drawn(1), budget.over]).toEqual([false, true, true]);
  });

  it("never ends a drawing with an unlimited budget", () => {
    const budget = createFrameBudget(Number.POSITIVE_INFINITY);
    for (let frame = 0; frame < 10; frame += 1) expect(budget.drawn(10_000)).toBe(false);
  });
});
