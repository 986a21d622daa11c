// @vitest-environment jsdom
// The drawn views under their frame budget, over the WebGL stand-in: the test gives reading a pixel back (where a
// frame waits for its pixels) a cost, which the page's clock sees, so that the drawing plays slow or fast. The page's
// clock stands still while an animation frame runs, so that a frame takes exactly the cost it was given however busy
// the machine is (a frame of the stand-in took more than the budget on two busy processors, and fast frames then
// played slow).
import { act, createElement } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { rootPerTest } from "../testing/react_root";
import { Avatar, type AvatarProps } from "./Avatar";
import { AvatarStage } from "./AvatarStage";
import { RETRY_FIRST_MS } from "./frame_budget";
import { drawingRetryDue, drawingTooSlow, resetDrawingChecks } from "./runtime";
import { installWebGLStandIn, until as untilPage } from "./testing/webgl_stand_in";

const hook = { step: 0.1, hour: 12, frames: 0, quietMs: 0 };
// The cost of each pixel read back in turn (the last one repeats), added to the page's clock.
let pixelCosts: number[] = [];
let late = 0;
let animationFrames = 0;
let contextsMade = 0;
// What the view showed while each frame waited for its pixels.
let onRead: (() => void) | null = null;
// The page's clock is the real one plus `late`, except while it is held: then it moves only by what is added to
// `late`. Released, it goes on from where it stood.
let realNow: () => number = () => 0;
let heldAt: number | null = null;
const hold = (): boolean => {
  if (heldAt !== null) return false;
  heldAt = realNow();
  return true;
};
const release = () => {
  if (heldAt === null) return;
  late -= realNow() - heldAt;
  heldAt = null;
};

beforeEach(() => {
  resetDrawingChecks();
  hook.frames = 0;
  hook.quietMs = 0;
  onRead = null;
  late = 0;
  animationFrames = 0;
  contextsMade = 0;
  heldAt = null;
  realNow = performance.now.bind(performance);
  vi.spyOn(performance, "now").mockImplementation(() => (heldAt ?? realNow()) + late);
  installWebGLStandIn(() => {
    late += (pixelCosts.length > 1 ? pixelCosts.shift() : pixelCosts[0]) ?? 0;
    onRead?.();
  });
  const getContext = HTMLCanvasElement.prototype.getContext;
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement, ...args: Parameters<typeof getContext>) {
    contextsMade += 1;
    return getContext.apply(this, args);
  } as typeof getContext);
  const request = window.requestAnimationFrame.bind(window);
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => {
    animationFrames += 1;
    return request((time) => {
      const held = hold();
      try {
        callback(time);
      } finally {
        if (held) release();
      }
    });
  });
  (globalThis as { __TAVIK_MASCOT_TEST__?: typeof hook }).__TAVIK_MASCOT_TEST__ = hook;
});

afterEach(() => {
  delete (globalThis as { __TAVIK_MASCOT_TEST__?: typeof hook }).__TAVIK_MASCOT_TEST__;
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

// Registered after the hooks above: unmounted before they restore what they replaced.
const dom = rootPerTest();

const avatar = (props: AvatarProps = {}) => createElement(Avatar, { state: "thinking", size: 210, ...props });
const renderer = () => dom.container.querySelector("[data-avatar-renderer]")?.getAttribute("data-avatar-renderer");
const pause = (ms: number) => act(() => new Promise((resolve) => setTimeout(resolve, ms)));
// What a wait that fails reports of the views.
const seen = () => {
  const mode = dom.container.querySelector("[data-avatar-renderer], [data-avatar-stage-renderer]");
  return {
    shown: mode?.getAttribute("data-avatar-renderer") ?? mode?.getAttribute("data-avatar-stage-renderer") ?? "no view",
    canvas: dom.container.querySelector("canvas") !== null,
    frames: hook.frames,
    contexts: contextsMade,
    drawingTooSlow: drawingTooSlow(),
    retryDue: drawingRetryDue(),
  };
};
const until = (done: () => boolean, what: string) => untilPage(done, what, seen);

describe("the frame budget of the drawn views", () => {
  it.each([
    ["every frame slow (software drawing)", [400]],
    ["fast at first, then slow while running", [2, 2, 2, 2, 2, 400]],
  ])("%s: the still picture, and the page's next mascots do not draw before a retry is due", async (_name, costs) => {
    pixelCosts = [...costs];
    act(() => dom.root.render(avatar()));
    await until(() => drawingTooSlow() && renderer() === "static", "the still picture");
    expect(dom.container.querySelector("canvas")).toBeNull();
    expect(dom.container.querySelector("img.tavik-avatar-still")).not.toBeNull();
    const frames = hook.frames;
    await pause(300);
    expect(hook.frames).toBe(frames);

    // A mascot mounted afterwards shows its still picture from the first moment, without a context of its own.
    const made = contextsMade;
    const reports: string[] = [];
    act(() => dom.root.render(createElement(AvatarStage, { width: 300, height: 178, onAvailabilityChange: (_available, mode) => reports.push(mode) })));
    await until(() => reports.includes("static"), "the stage's still picture");
    expect(dom.container.querySelector("[data-avatar-stage-renderer]")?.getAttribute("data-avatar-stage-renderer")).toBe("static");
    expect(contextsMade).toBe(made);
  }, 300_000);

  // Two slow frames at start (a program compiled late, a busy moment) on a page that draws well: the views go
  // still, and one shown again once the wait is over draws again and keeps drawing; shown again before, it stays
  // still. A retry that is slow again waits twice as long before the next one.
  it.each([
    ["the avatar", (paused: boolean) => avatar({ paused })],
    ["the bar's stage", (paused: boolean) => createElement(AvatarStage, { width: 300, height: 178, paused })],
  ])("%s tries drawing again when shown after the wait, and keeps it when frames fit", async (_name, view) => {
    const mode = () => dom.container.querySelector("[data-avatar-renderer], [data-avatar-stage-renderer]");
    const shownMode = () => mode()?.getAttribute("data-avatar-renderer") ?? mode()?.getAttribute("data-avatar-stage-renderer");
    const showAgain = async () => {
      act(() => dom.root.render(view(true)));
      await pause(50);
      act(() => dom.root.render(view(false)));
    };
    pixelCosts = [2, 400, 400, 3];
    act(() => dom.root.render(view(false)));
    await until(() => drawingTooSlow() && shownMode() === "static", "the still picture");
    expect(dom.container.querySelector("canvas")).toBeNull();

    await showAgain();
    await pause(300);
    expect(shownMode()).toBe("static");
    expect(dom.container.querySelector("canvas")).toBeNull();

    late += RETRY_FIRST_MS;
    await showAgain();
    const frames = hook.frames;
    await until(() => hook.frames >= frames + 25, "25 frames drawn again");
    expect(shownMode()).toBe("3d");
    expect(dom.container.querySelector("canvas")).not.toBeNull();

    // Slow once more: still again, and the first wait is no longer enough.
    pixelCosts = [400];
    await until(() => drawingTooSlow() && shownMode() === "static", "the still picture again");
    late += RETRY_FIRST_MS;
    await showAgain();
    await pause(300);
    expect(shownMode()).toBe("static");
    late += RETRY_FIRST_MS;
    pixelCosts = [3];
    await showAgain();
    await until(() => shownMode() === "3d", "drawn after the longer wait");
  }, 300_000);

  it.each([
    ["fast frames", [3]],
    ["one slow frame among fast ones", [3, 400, 3]],
  ])("%s: keeps drawing", async (_name, costs) => {
    pixelCosts = [...costs];
    act(() => dom.root.render(avatar()));
    await until(() => hook.frames >= 25, "25 frames");
    expect(renderer()).toBe("3d");
    expect(dom.container.querySelector("canvas")).not.toBeNull();
  }, 300_000);

  it("asks for no frames while paused or saving energy, and none for a paused stage", async () => {
    pixelCosts = [3];
    act(() => dom.root.render(avatar()));
    await until(() => hook.frames >= 3, "three frames");
    for (const props of [{ paused: true }, { energySaver: true }]) {
      act(() => dom.root.render(avatar(props)));
      await pause(100);
      const [frames, requested] = [hook.frames, animationFrames];
      await pause(400);
      expect({ props, frames: hook.frames, requested: animationFrames }).toEqual({ props, frames, requested });
      act(() => dom.root.render(avatar()));
      await until(() => hook.frames > frames, "frames again");
    }

    // The bar's stage while the bar is collapsed: no scene, no context, no frames.
    act(() => dom.root.render(null));
    await pause(100);
    const [made, requested] = [contextsMade, animationFrames];
    act(() => dom.root.render(createElement(AvatarStage, { width: 300, height: 178, paused: true })));
    await pause(400);
    expect({ contexts: contextsMade - made, requested: animationFrames - requested }).toEqual({ contexts: 0, requested: 0 });
  }, 300_000);
});

describe("the first frames of the drawn views", () => {
  const views = [
    ["the avatar", () => avatar(), { width: "210px", height: "210px" }],
    ["the bar's stage", () => createElement(AvatarStage, { width: 300, height: 178, home: { x: 150, y: 70 }, botHeight: 112 }), { width: "114px", height: "114px" }],
  ] as const;
  const still = () => dom.container.querySelector<HTMLImageElement>("img.tavik-avatar-still");
  const stillSize = () => {
    const picture = still();
    if (!picture) return null;
    return { width: picture.style.width || `${picture.getAttribute("width")}px`, height: picture.style.height || `${picture.getAttribute("height")}px` };
  };
  // Whether the drawing can be seen: a canvas with no hidden element around it.
  const canvasSeen = () => {
    let element: HTMLElement | null = dom.container.querySelector("canvas");
    if (!element) return false;
    for (; element && element !== dom.container; element = element.parentElement) if (element.style.visibility === "hidden") return false;
    return true;
  };
  const mode = () => {
    const element = dom.container.querySelector("[data-avatar-renderer], [data-avatar-stage-renderer]");
    return element?.getAttribute("data-avatar-renderer") ?? element?.getAttribute("data-avatar-stage-renderer");
  };

  // The still picture at full size stands in the drawing's place from the first paint until frames proved to fit;
  // frames drawn meanwhile are never seen, whether they turn out fast or slow.
  it.each(views.flatMap(([name, view, size]) => [
    [name, "fast frames", view, size, [3], "3d"],
    [name, "slow frames (software drawing)", view, size, [400], "static"],
  ]))("%s with %s: the still picture at full size until the frames proved to fit", async (_name, _kind, view, size, costs, end) => {
    pixelCosts = [...costs];
    const seen: { still: boolean; canvas: boolean }[] = [];
    onRead = () => seen.push({ still: still() !== null, canvas: canvasSeen() });
    act(() => dom.root.render(view()));
    expect(stillSize()).toEqual(size);
    expect(canvasSeen()).toBe(false);
    await until(() => mode() === end && hook.frames >= (end === "3d" ? 8 : 1), `the view ${end}`);
    expect(seen.length).toBeGreaterThan(0);
    // Every frame of the probe was drawn under the still picture.
    expect(seen.slice(0, 4)).toEqual(seen.slice(0, 4).map(() => ({ still: true, canvas: false })));
    if (end === "3d") {
      await until(() => still() === null, "the still picture gone");
      expect(canvasSeen()).toBe(true);
    } else {
      expect(stillSize()).toEqual(size);
      expect(canvasSeen()).toBe(false);
    }
  }, 300_000);

  // The first frames compile and upload on the page's thread: no scene, context or frame while the user types or
  // clicks, only once the input paused; the still picture stands meanwhile.
  it.each(views.map(([name, view]) => [name, view] as const))("%s makes no scene while the user is typing", async (_name, view) => {
    hook.quietMs = 300;
    pixelCosts = [3];
    const made = contextsMade;
    act(() => dom.root.render(view()));
    const input = document.createElement("input");
    document.body.append(input);
    // A key every 100 ms of the page's clock, however late the machine runs the test's timers.
    hold();
    try {
      for (let key = 0; key < 10; key += 1) {
        input.dispatchEvent(new KeyboardEvent("keydown", { key: "a", bubbles: true }));
        late += 100;
        await pause(100);
        expect({ key, canvas: dom.container.querySelector("canvas"), frames: hook.frames, contexts: contextsMade - made }).toEqual({ key, canvas: null, frames: 0, contexts: 0 });
        expect(still()).not.toBeNull();
      }
      release();
      await until(() => hook.frames >= 8 && mode() === "3d", "drawn once the keys stopped");
    } finally {
      input.remove();
    }
  }, 300_000);
  // Shown for a moment (the bar opened and closed again before the input paused), or its place still moving (the
  // island opening): no scene until it is shown at rest.
  it.each([
    ["closed again before the pause", (held: boolean) => ({ paused: held })],
    ["in an island that is still opening", (held: boolean) => ({ settling: held })],
  ])("a stage %s makes its scene only once shown at rest", async (_name, props) => {
    hook.quietMs = 300;
    pixelCosts = [3];
    const made = contextsMade;
    const stage = (held: boolean) => createElement(AvatarStage, { width: 300, height: 178, ...props(held) });
    // Shown for 100 ms of the page's clock, then held for 800 ms, however late the machine runs the test's timers.
    hold();
    act(() => dom.root.render(stage(false)));
    late += 100;
    await pause(100);
    act(() => dom.root.render(stage(true)));
    late += 800;
    await pause(800);
    expect({ canvas: dom.container.querySelector("canvas"), contexts: contextsMade - made }).toEqual({ canvas: null, contexts: 0 });
    release();
    act(() => dom.root.render(stage(false)));
    await until(() => mode() === "3d", "drawn once shown at rest and quiet");
  }, 300_000);
});
