import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { clipRegions, createHitRegionSender, REGION_DEBOUNCE_MS } from "./hit_regions";
import { COLLAPSED_REGION, createIslandAnimator, EXPANDED_REGION, integrateSpring, SPRINGS, type FrameScheduler, type IslandShape } from "./island";

// Animation frames the test hands out by hand, each at a time it chooses.
function manualFrames() {
  let queued: Array<{ id: number; callback: (time: number) => void }> = [];
  let next = 0;
  const scheduler: FrameScheduler = {
    request(callback) {
      next += 1;
      queued.push({ id: next, callback });
      return next;
    },
    cancel(handle) {
      queued = queued.filter((entry) => entry.id !== handle);
    },
  };
  return {
    scheduler,
    pending: () => queued.length,
    // Runs the queued frame at `time` (ms); returns false when none was queued.
    run(time: number): boolean {
      const entry = queued.shift();
      if (!entry) return false;
      entry.callback(time);
      return true;
    },
  };
}

describe("island animator", () => {
  it("writes the compact shape at once and springs to the expanded one without overshooting far, then stops", () => {
    const frames = manualFrames();
    const written: IslandShape[] = [];
    const island = createIslandAnimator((shape) => written.push(shape), frames.scheduler);
    expect(written).toEqual([{ width: 200, height: 28, radius: 14 }]);

    island.to("expanded", SPRINGS.open, SPRINGS.openWidth);
    expect(island.moving()).toBe(true);
    let time = 0;
    let count = 0;
    while (frames.run(time)) {
      time += 16.7;
      count += 1;
      expect(count).toBeLessThan(200);
    }
    expect(island.moving()).toBe(false);
    expect(island.shape()).toEqual({ width: 300, height: 210, radius: 24 });
    expect(written.at(-1)).toEqual({ width: 300, height: 210, radius: 24 });
    // Grows smoothly: the height never goes past 10 % beyond its target on the way.
    expect(Math.max(...written.map((shape) => shape.height))).toBeLessThan(231);
    expect(Math.max(...written.map((shape) => shape.width))).toBeLessThan(310);
  });

  it("caps a stalled frame at 0.05 s so the island does not jump", () => {
    const frames = manualFrames();
    const written: IslandShape[] = [];
    const island = createIslandAnimator((shape) => written.push(shape), frames.scheduler);
    island.to("expanded", SPRINGS.open, SPRINGS.openWidth);
    frames.run(1000);
    const afterFirst = written.at(-1)!.height;
    // A frame 5 s later advances like one of 0.05 s.
    frames.run(6000);
    const stalled = written.at(-1)!.height - afterFirst;

    const reference = { value: 28, velocity: 0, target: 210, spec: SPRINGS.open };
    integrateSpring(reference, 1 / 60);
    const before = reference.value;
    integrateSpring(reference, 0.05);
    expect(stalled).toBeCloseTo(reference.value - before, 6);
  });

  it("snaps with set, resolves every waiter in order, and needs no frame when already at the target", async () => {
    const frames = manualFrames();
    const island = createIslandAnimator(() => {}, frames.scheduler);
    island.to("compact", SPRINGS.close);
    expect(frames.pending()).toBe(0);
    await expect(island.whenSettled()).resolves.toBeUndefined();

    island.to("expanded", SPRINGS.open);
    const order: number[] = [];
    const first = island.whenSettled().then(() => order.push(1));
    const second = island.whenSettled().then(() => order.push(2));
    frames.run(0);
    island.set("compact");
    await Promise.all([first, second]);
    expect(order).toEqual([1, 2]);
    expect(frames.pending()).toBe(0);
    expect(island.shape()).toEqual({ width: 200, height: 28, radius: 14 });
  });

  it("bumps width and height with the bump spring and settles back; after dispose nothing runs", () => {
    const frames = manualFrames();
    const written: IslandShape[] = [];
    const island = createIslandAnimator((shape) => written.push(shape), frames.scheduler, "expanded");
    island.bump(-150, 90);
    frames.run(0);
    frames.run(16);
    const moved = written.at(-1)!;
    expect(moved.width).toBeLessThan(300);
    expect(moved.height).toBeGreaterThan(210);
    expect(moved.radius).toBe(24);
    island.dispose();
    expect(frames.pending()).toBe(0);
    expect(island.shape()).toEqual({ width: 300, height: 210, radius: 24 });
    island.to("compact", SPRINGS.close);
    expect(frames.pending()).toBe(0);
  });
});

describe("hit region sender", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function sender() {
    const sent: string[] = [];
    const errors: unknown[] = [];
    let settle: Array<(ok: boolean) => void> = [];
    const made = createHitRegionSender({
      send: (regions) => {
        sent.push(JSON.stringify(regions));
        return new Promise((resolve, reject) => settle.push((ok) => (ok ? resolve(null) : reject({ code: "WIDGET_REGION_FAILED", message: "nein" }))));
      },
      onError: (error) => errors.push(error),
    });
    const answer = async (ok: boolean) => {
      const next = settle.shift()!;
      settle = [...settle];
      next(ok);
      await Promise.resolve();
      await Promise.resolve();
    };
    return { made, sent, errors, answer };
  }
  const expanded = JSON.stringify([EXPANDED_REGION]);
  const collapsed = JSON.stringify([COLLAPSED_REGION]);

  it("clips to 400 x 260 and drops what is not finite, empty or outside", () => {
    expect(
      clipRegions([
        { x: -10, y: 0, width: 30, height: 28 },
        { x: 390, y: 250, width: 40, height: 40 },
        { x: 401, y: 0, width: 10, height: 10 },
        { x: 0, y: 0, width: Number.NaN, height: 10 },
        { x: 0, y: 0, width: 0, height: 10 },
        { x: 0, y: Number.POSITIVE_INFINITY, width: 5, height: 10 },
      ]),
    ).toEqual([
      { x: 0, y: 0, width: 20, height: 28 },
      { x: 390, y: 250, width: 10, height: 10 },
    ]);
  });

  it("sends an immediate list at once, a later one after 80 ms, and never the applied list again", async () => {
    const { made, sent, answer } = sender();
    made.update([EXPANDED_REGION], true);
    expect(sent).toEqual([expanded]);
    await answer(true);
    made.update([EXPANDED_REGION], true);
    made.update([COLLAPSED_REGION], false);
    expect(sent).toHaveLength(1);
    vi.advanceTimersByTime(REGION_DEBOUNCE_MS - 1);
    expect(sent).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(sent).toEqual([expanded, collapsed]);
    await answer(true);
    made.update([COLLAPSED_REGION], false);
    vi.advanceTimersByTime(200);
    expect(sent).toHaveLength(2);
    // An update whose rectangles are all dropped changes nothing.
    made.update([{ x: 500, y: 0, width: 10, height: 10 }], true);
    vi.advanceTimersByTime(200);
    expect(sent).toHaveLength(2);
  });

  it("sends one list at a time: what changed during the flight goes next, what came back goes nowhere", async () => {
    const { made, sent, answer } = sender();
    made.update([COLLAPSED_REGION], true);
    made.update([EXPANDED_REGION], true);
    made.update([COLLAPSED_REGION], true);
    expect(sent).toEqual([collapsed]);
    await answer(true);
    expect(sent).toEqual([collapsed]);
    made.update([EXPANDED_REGION], true);
    made.update([COLLAPSED_REGION], false);
    await answer(true);
    vi.advanceTimersByTime(200);
    expect(sent).toEqual([collapsed, expanded, collapsed]);
  });

  it("reports a failed list, does not retry it, and sends the next different list", async () => {
    const { made, sent, errors, answer } = sender();
    made.update([EXPANDED_REGION], true);
    await answer(false);
    expect(errors).toEqual([{ code: "WIDGET_REGION_FAILED", message: "nein" }]);
    made.update([EXPANDED_REGION], true);
    vi.advanceTimersByTime(200);
    expect(sent).toEqual([expanded]);
    made.update([COLLAPSED_REGION], false);
    vi.advanceTimersByTime(REGION_DEBOUNCE_MS);
    expect(sent).toEqual([expanded, collapsed]);
    await answer(true);
    // Once the list changed, the failed one may go out again.
    made.update([EXPANDED_REGION], true);
    expect(sent).toEqual([expanded, collapsed, expanded]);
  });

  it("sends the applied list again after the native side changed the region itself", async () => {
    const { made, sent, answer } = sender();
    made.update([COLLAPSED_REGION], true);
    await answer(true);
    made.forgetApplied();
    made.update([COLLAPSED_REGION], false);
    vi.advanceTimersByTime(REGION_DEBOUNCE_MS);
    expect(sent).toEqual([collapsed, collapsed]);
  });

  it("sends and reports nothing once disposed", async () => {
    const { made, sent, errors, answer } = sender();
    made.update([EXPANDED_REGION], true);
    made.update([COLLAPSED_REGION], false);
    made.dispose();
    await answer(false);
    vi.advanceTimersByTime(500);
    made.update([EXPANDED_REGION], true);
    expect(sent).toEqual([expanded]);
    expect(errors).toEqual([]);
  });
});
