import { createAvatarAnimator, MAX_UPDATE_STEP, type AnimatorInput, type AvatarAnimator, type Vec3 } from "./animator";
import type { WebGLRenderer } from "three";

import { createFrameBudget, FRAME_BUDGET_MS, RETRY_FIRST_MS, RETRY_MAX_MS } from "./frame_budget";
import { createFrameLimiter, type FrameClock, type FrameLimiter } from "./frame_limiter";
import { findNativeBridge } from "../shell/native_bridge";
import { inputPending, watchInput } from "./input_gate";
import type { MascotQuality } from "./scene/model";
import { applyRendererLook, createMascotScene, type MascotScene, type SceneKind } from "./scene/mascot_scene";
import type { AvatarActivity, AvatarState } from "./states";

// The controls that views and their owners use to move a drawn mascot; before the scene exists (or after it
// failed) every operation does nothing.
export interface AvatarControls {
  input: {
    gaze: { x: number; y: number } | null;
    pointerSpeed: number;
    reach: Vec3 | null;
    held: boolean;
    velocity: { x: number; y: number };
  };
  wake(ms?: number): void;
  poke(): void;
  grab(): void;
  play(fidget: string): void;
  express(expression: string, duration?: number): void;
  talk(): void;
  celebrate(): void;
  greet(): void;
  setActivity(activity: AvatarActivity | null): void;
}

// A test hook the browser tests set before the page runs: a fixed step of the engine's clock per frame, the
// local hour for the night, a count of drawn frames, a frame budget of their own (tests that draw with a
// software renderer on purpose lift it) and the pause in the user's input that the first frames wait for.
interface TestHook {
  step?: number;
  hour?: number;
  frames?: number;
  budgetMs?: number;
  quietMs?: number;
  // Whether WebGL counts as drawn in software here, instead of what the page finds out (tests that draw with a
  // software renderer on purpose say false).
  software?: boolean;
}
const testHook = (): TestHook | undefined => (globalThis as { __TAVIK_MASCOT_TEST__?: TestHook }).__TAVIK_MASCOT_TEST__;

// A view makes its scene and draws its first frames only once the page has had no input for this long since the
// view wanted to draw (see whenQuiet): until then, and until those frames proved to fit the budget, it shows its
// still picture.
export const FIRST_DRAW_QUIET_MS = 2000;
export const firstDrawQuietMs = (): number => testHook()?.quietMs ?? FIRST_DRAW_QUIET_MS;

export function createControls(): AvatarControls {
  return {
    input: { gaze: null, pointerSpeed: 0, reach: null, held: false, velocity: { x: 0, y: 0 } },
    wake() {},
    poke() {},
    grab() {},
    play() {},
    express() {},
    talk() {},
    celebrate() {},
    greet() {},
    setActivity() {},
  };
}

export interface MascotRuntime {
  readonly scene: MascotScene;
  readonly animator: AvatarAnimator;
  // Makes the renderer on the fiber canvas's element (throws without WebGL 2); the fiber root owns and releases it.
  attach(canvas: HTMLCanvasElement): WebGLRenderer;
  // The fiber root is configured: from now on frames are asked for with its `invalidate`.
  start(invalidate: () => void): void;
  // Runs in the fiber root's frame: the limiter's frame when one is due, else the current moment drawn again (the
  // root asks for a frame of its own when it resizes the canvas, which clears it).
  drawFrame(): void;
  setState(state: AvatarState): void;
  setActivity(activity: AvatarActivity | null): void;
  setReducedMotion(on: boolean): void;
  // Whether frames may be drawn at all (not paused, not hidden, not saving energy).
  setActive(active: boolean): void;
  // Called before each drawn frame (the stage places the model and passes the carry here).
  beforeFrame: ((dt: number) => void) | null;
  afterFrame: (() => void) | null;
  dispose(): void;
}

export interface RuntimeOptions {
  kind: SceneKind;
  quality: MascotQuality;
  state: AvatarState;
  activity: AvatarActivity | null;
  reducedMotion: boolean;
  controls: AvatarControls;
  // The first frames were all measured and fit the budget: the drawing may take the still picture's place.
  onProved?(): void;
  // `slow`: the drawing went over its frame budget (it may be tried again later); else it broke for good.
  onFailure(slow: boolean): void;
}

// Whether the page can draw at all: the fiber canvas sizes itself with a ResizeObserver, the scene needs WebGL 2,
// and WebGL drawn in software is not used (see drawsInSoftware). WebGL is asked for once per page, on a canvas of its own whose context is given back at once, so that a page
// without it shows the still picture from the first moment (the views' own canvas asks only once it is measured).
// Once one drawing in the page went over its frame budget, no other mascot of the page draws either until the
// retry is due (see frame_budget.ts): they would be as slow, and each would hold the page while it found out.
let webgl2: boolean | undefined;
// What the probe's context named as its renderer, where the browser tells it.
let rendererName = "";
// While the page's drawing is too slow: the time from which a view may try again, and the wait that led there.
let retryAt: number | null = null;
let retryWait = 0;
export function canDraw(): boolean {
  if (typeof ResizeObserver === "undefined" || drawingTooSlow()) return false;
  probeWebgl();
  return webgl2 === true && !drawsInSoftware();
}

function probeWebgl(): void {
  if (webgl2 !== undefined) return;
  const context = document.createElement("canvas").getContext("webgl2");
  webgl2 = context !== null;
  if (context) {
    const info = context.getExtension("WEBGL_debug_renderer_info");
    rendererName = info ? String(context.getParameter(info.UNMASKED_RENDERER_WEBGL) ?? "") : "";
  }
  context?.getExtension("WEBGL_lose_context")?.loseContext();
}

// Software rasterisers by the names their renderers give.
const SOFTWARE_RENDERER = /llvmpipe|softpipe|swrast|lavapipe|swiftshader|software/i;
export const isSoftwareRenderer = (name: string): boolean => SOFTWARE_RENDERER.test(name);

// Whether WebGL is drawn in software here, told before any program is compiled: by the desktop program, which asks
// the system's graphics devices (its web view names no renderer), so that its views show their still pictures
// from the start; in a browser by the renderer that the page's WebGL probe names (canDraw), once it was made.
// Drawn in software, every frame of the mascot would hold the page's thread for a long time and keep processors
// busy: the views make no scene.
export function drawsInSoftware(): boolean {
  const forced = testHook()?.software;
  if (forced !== undefined) return forced;
  const told = findNativeBridge()?.graphics;
  if (told !== undefined) return told === "software";
  return isSoftwareRenderer(rendererName);
}

// Whether the page's mascots are still because drawing went over its budget, and no retry is due yet.
export function drawingTooSlow(): boolean {
  return retryAt !== null && performance.now() < retryAt;
}

// Whether a view that went still for slowness may try drawing again now that it is shown.
export function drawingRetryDue(): boolean {
  return retryAt !== null && performance.now() >= retryAt;
}

function wentTooSlow(): void {
  retryWait = retryWait === 0 ? RETRY_FIRST_MS : Math.min(2 * retryWait, RETRY_MAX_MS);
  retryAt = performance.now() + retryWait;
}

// Forgets what the page found out about drawing (tests only).
export function resetDrawingChecks(): void {
  webgl2 = undefined;
  rendererName = "";
  retryAt = null;
  retryWait = 0;
}

// Builds the scene and the engine; the renderer comes later with the canvas (`attach`).
export function createMascotRuntime(options: RuntimeOptions): MascotRuntime {
  const hook = testHook();
  const scene = createMascotScene(options.kind, options.quality);
  const animator = createAvatarAnimator({
    state: options.state,
    activity: options.activity,
    reducedMotion: options.reducedMotion,
    entrance: !options.reducedMotion,
    ...(hook?.hour !== undefined ? { timeOfDay: () => new Date(2026, 0, 5, hook.hour ?? 12, 0) } : {}),
    // A test's fixed step reaches the motion whole, however long it is.
    ...(hook?.step !== undefined ? { maxStep: Math.max(MAX_UPDATE_STEP, hook.step) } : {}),
  });
  let failed = false;
  let disposed = false;
  let drawn = false;
  let active = false;
  let engineTime = 0;
  let lastNow: number | null = null;
  let canvas: HTMLCanvasElement | null = null;
  let invalidate: (() => void) | null = null;

  // The limiter paces the frames; fiber draws them: once the limiter's wait is over the root is invalidated, and
  // the root's next animation frame runs the frame that is due.
  let due: (() => void) | null = null;
  const clock: FrameClock = {
    now: () => performance.now(),
    inputPending: () => inputPending(),
    schedule(run, delay) {
      const timer = window.setTimeout(() => {
        due = run;
        invalidate?.();
      }, delay);
      return () => {
        window.clearTimeout(timer);
        due = null;
      };
    },
  };

  watchInput();
  const budget = createFrameBudget(hook?.budgetMs ?? FRAME_BUDGET_MS);

  let probed = false;
  const fail = (slow = false) => {
    if (failed || disposed) return;
    failed = true;
    limiter.stop();
    options.onFailure(slow);
  };

  const runtime: MascotRuntime = {
    scene,
    animator,
    beforeFrame: null,
    afterFrame: null,
    attach(target) {
      let renderer: WebGLRenderer;
      try {
        renderer = scene.attach(target);
      } catch (error) {
        fail();
        throw error;
      }
      canvas = target;
      target.addEventListener("webglcontextlost", onLost);
      return renderer;
    },
    start(next) {
      if (disposed) return;
      invalidate = next;
      // The root set its own look on the renderer while configuring; the mascot's is put back.
      applyRendererLook(scene.renderer);
      if (due) next();
    },
    drawFrame() {
      if (failed || disposed || !active) return;
      const run = due;
      due = null;
      if (run) run();
      else if (drawn) {
        try {
          scene.render();
        } catch {
          fail();
        }
      }
    },
    setState(state) {
      animator.setState(state);
      wake(160);
    },
    setActivity(activity) {
      animator.setActivity(activity);
      wake(160);
    },
    setReducedMotion(on) {
      animator.setReducedMotion(on);
      wake(160);
    },
    setActive(next) {
      active = next;
      if (!next) limiter.stop();
      else wake(160);
    },
    dispose() {
      if (disposed) return;
      disposed = true;
      limiter.stop();
      invalidate = null;
      canvas?.removeEventListener("webglcontextlost", onLost);
      bindControls(options.controls, null);
      scene.dispose();
    },
  };

  function frame() {
    const started = performance.now();
    const now = clock.now() / 1000;
    const step = testHook()?.step;
    const dt = lastNow === null ? 0 : step ?? Math.min(MAX_UPDATE_STEP, Math.max(0, now - lastNow));
    lastNow = now;
    engineTime += dt;
    try {
      const measured = budget.shouldMeasure();
      runtime.beforeFrame?.(dt);
      const input: AnimatorInput = options.controls.input;
      const moving = animator.update(engineTime, input);
      scene.model.apply(animator.frame, dt);
      scene.render();
      if (measured) scene.waitForPixels();
      if (budget.drawn(measured ? performance.now() - started : null)) {
        // Drawing at this cost would starve the page: the still picture, for this view and the page's others.
        wentTooSlow();
        fail(true);
        return { moving: false, busy: false, calm: true };
      }
      if (!probed && budget.probed) {
        // The first frames fit: a page that was still for slowness draws again.
        probed = true;
        retryAt = null;
        options.onProved?.();
      }
      runtime.afterFrame?.();
      const hooked = testHook();
      if (hooked) hooked.frames = (hooked.frames ?? 0) + 1;
      drawn = true;
      // Until the first frames proved the budget the drawing stays hidden under the still picture: it goes on
      // drawing until they have, even when the mascot stands still.
      return { moving: moving || !probed, busy: animator.busy, calm: animator.calm };
    } catch {
      fail();
      return { moving: false, busy: false, calm: true };
    }
  }

  const limiter: FrameLimiter = createFrameLimiter(frame, clock);
  function wake(ms: number) {
    if (active && !failed && !disposed) limiter.wake(ms);
  }

  const onLost = () => fail();
  bindControls(options.controls, { animator, wake });
  return runtime;
}

// Points the controls' operations at the engine (or back at nothing).
function bindControls(controls: AvatarControls, target: { animator: AvatarAnimator; wake(ms: number): void } | null): void {
  const noop = () => {};
  if (!target) {
    Object.assign(controls, { wake: noop, poke: noop, grab: noop, play: noop, express: noop, talk: noop, celebrate: noop, greet: noop, setActivity: noop });
    return;
  }
  const { animator, wake } = target;
  const woken =
    <A extends unknown[]>(run: (...args: A) => void) =>
    (...args: A) => {
      run(...args);
      wake(160);
    };
  controls.wake = (ms = 160) => wake(ms);
  controls.poke = woken(() => animator.poke());
  controls.grab = woken(() => animator.grab());
  controls.play = woken((fidget: string) => animator.play(fidget));
  controls.express = woken((expression: string, duration?: number) => animator.express(expression, duration));
  controls.talk = woken(() => animator.talk());
  controls.celebrate = woken(() => animator.celebrate());
  controls.greet = woken(() => animator.greet());
  controls.setActivity = woken((activity: AvatarActivity | null) => animator.setActivity(activity));
}
