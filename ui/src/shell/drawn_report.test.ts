// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";

import { reportDrawnWhenShown, type DrawnScope } from "./drawn_report";

// A page whose visibility, animation frames, timers and animations the test drives.
function fakePage() {
  let visibility: DocumentVisibilityState = "hidden";
  const frames: Array<() => void> = [];
  const timers: Array<() => void> = [];
  const animations: Animation[] = [];
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
  Object.defineProperty(document, "getAnimations", { configurable: true, value: () => animations.slice() });
  const scope: DrawnScope = {
    document,
    requestAnimationFrame: (callback) => frames.push(callback),
    setTimeout: (callback) => timers.push(callback),
  };
  const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
  return {
    scope,
    animations,
    async show() {
      visibility = "visible";
      document.dispatchEvent(new Event("visibilitychange"));
      await settle();
    },
    async hide() {
      visibility = "hidden";
      document.dispatchEvent(new Event("visibilitychange"));
      await settle();
    },
    // Runs the animation frames asked for so far, one after another, as the page draws them.
    async frame() {
      for (const callback of frames.splice(0)) callback();
      await settle();
    },
    idle: settle,
    async timeLimit() {
      for (const callback of timers.splice(0)) callback();
      await settle();
    },
  };
}

// An animation still running: endless or ending (then `end` lets it finish).
function animation(endless: boolean) {
  let end = () => {};
  const finished = new Promise<Animation>((resolve) => (end = () => resolve(running)));
  const running = {
    playState: "running",
    effect: { getComputedTiming: () => ({ endTime: endless ? Infinity : 260 }) },
    finished,
  } as unknown as Animation;
  return { running, end };
}

afterEach(() => {
  delete (document as { visibilityState?: unknown }).visibilityState;
  delete (document as { getAnimations?: unknown }).getAnimations;
});

describe("the page's report that what it shows is drawn", () => {
  it("comes after each showing, two frames after its animations that end have ended, never while hidden", async () => {
    const page = fakePage();
    const report = vi.fn(() => Promise.resolve());
    const stop = reportDrawnWhenShown(report, page.scope);
    await page.frame();
    expect(report, "while hidden").not.toHaveBeenCalled();

    const rise = animation(false);
    page.animations.push(rise.running, animation(true).running);
    await page.show();
    await page.frame();
    await page.frame();
    expect(report, "while the home still rises").not.toHaveBeenCalled();
    page.animations.length = 0;
    rise.end();
    await page.idle();
    await page.frame();
    expect(report, "one frame after the rise").not.toHaveBeenCalled();
    await page.frame();
    expect(report, "two frames after the rise").toHaveBeenCalledTimes(1);

    await page.hide();
    await page.show();
    await page.frame();
    await page.frame();
    expect(report, "the next showing").toHaveBeenCalledTimes(2);
    stop();
  });

  it("reports nothing for a showing that ended before its frames were drawn", async () => {
    const page = fakePage();
    const report = vi.fn(() => Promise.resolve());
    const stop = reportDrawnWhenShown(report, page.scope);
    await page.show();
    await page.frame();
    await page.hide();
    await page.frame();
    expect(report).not.toHaveBeenCalled();
    stop();
  });

  it("reports after its own time limit when an animation does not end", async () => {
    const page = fakePage();
    const report = vi.fn(() => Promise.resolve());
    const stop = reportDrawnWhenShown(report, page.scope);
    page.animations.push(animation(false).running);
    await page.show();
    await page.frame();
    expect(report).not.toHaveBeenCalled();
    await page.timeLimit();
    await page.frame();
    await page.frame();
    expect(report).toHaveBeenCalledTimes(1);
    stop();
  });
});
