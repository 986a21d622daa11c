import { describe, expect, it } from "vitest";

import { clampRate, createFrameLimiter, INPUT_MAX_WAIT_MS, type FrameClock, type FrameReport } from "./frame_limiter";

// A clock whose timers run when the test moves time on.
function fakeClock(): FrameClock & { advance(ms: number): void } {
  let now = 0;
  let timers: { at: number; run: () => void; id: number }[] = [];
  let next = 0;
  return {
    now: () => now,
    schedule(run, delay) {
      const id = (next += 1);
      timers.push({ at: now + delay, run, id });
      return () => {
        timers = timers.filter((timer) => timer.id !== id);
      };
    },
    advance(ms) {
      const end = now + ms;
      for (;;) {
        timers.sort((a, b) => a.at - b.at);
        const due = timers[0];
        if (!due || due.at > end) break;
        timers.shift();
        now = due.at;
        due.run();
      }
      now = end;
    },
  };
}

function counted(report: () => FrameReport) {
  const clock = fakeClock();
  const frames: number[] = [];
  const limiter = createFrameLimiter(() => {
    frames.push(clock.now());
    return report();
  }, clock);
  return { clock, frames, limiter };
}

describe("frame limiter", () => {
  it("draws only until the deadline, at 30 frames per second at most", () => {
    const { clock, frames, limiter } = counted(() => ({ moving: false, busy: true, calm: false }));
    limiter.wake(160);
    clock.advance(1000);
    expect(frames.length).toBeGreaterThanOrEqual(5);
    expect(frames.length).toBeLessThanOrEqual(6);
    expect(frames.every((at, index) => index === 0 || at - (frames[index - 1] ?? 0) >= 1000 / 30 - 0.5)).toBe(true);
    expect(limiter.scheduled).toBe(false);
  });

  it("keeps running while frames report movement, at the rate the engine's mood asks for", () => {
    const cases: [FrameReport, number][] = [
      [{ moving: true, busy: false, calm: true }, 12],
      [{ moving: true, busy: false, calm: false }, 20],
      [{ moving: true, busy: true, calm: false }, 30],
    ];
    for (const [report, fps] of cases) {
      const { clock, frames, limiter } = counted(() => report);
      limiter.wake(160);
      clock.advance(2000);
      expect(limiter.rate).toBe(fps);
      expect(Math.abs(frames.length - 2 * fps)).toBeLessThanOrEqual(2);
    }
  });

  it("stops at once and wakes again", () => {
    const { clock, frames, limiter } = counted(() => ({ moving: true, busy: true, calm: false }));
    limiter.wake(160);
    clock.advance(100);
    limiter.stop();
    const before = frames.length;
    clock.advance(1000);
    expect(frames.length).toBe(before);
    limiter.wake(160);
    clock.advance(100);
    expect(frames.length).toBeGreaterThan(before);
  });

  it("lets input go first: a frame that falls due while the user types waits, at most for a while", () => {
    const { clock, frames, limiter } = counted(() => ({ moving: true, busy: true, calm: false }));
    let typing = true;
    clock.inputPending = () => typing;
    limiter.wake(5000);
    clock.advance(400);
    expect(frames).toEqual([]);
    typing = false;
    clock.advance(100);
    expect(frames.length).toBeGreaterThan(0);
    // Typing that goes on and on: one frame after the longest wait, then the next waits again.
    typing = true;
    const before = frames.length;
    clock.advance(INPUT_MAX_WAIT_MS + 100);
    expect(frames.length).toBe(before + 1);
    clock.advance(INPUT_MAX_WAIT_MS / 2);
    expect(frames.length).toBe(before + 1);
  });

  it("clamps rates to 1..30 and takes 30 for a non-number", () => {
    expect([clampRate(0), clampRate(45), clampRate(Number.NaN), clampRate("x"), clampRate(12)]).toEqual([1, 30, 30, 30, 12]);
  });
});
