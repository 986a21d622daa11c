// A WebGL 2 stand-in for the mascot's unit tests (jsdom has no WebGL): the real three.js renderer and scene run on
// top of it, and only the GPU is missing. It counts the objects made and deleted on each context, and a test can
// give reading a pixel back a cost, to play a slow or a fast drawing.
import { act } from "react";
import { expect, vi } from "vitest";

// --- A WebGL 2 context that keeps no pixels but counts the objects made and deleted on it. ---

export const KINDS = ["Buffer", "Texture", "Program", "Shader", "Framebuffer", "Renderbuffer", "VertexArray", "Query", "Sampler", "TransformFeedback"] as const;
export type Kind = (typeof KINDS)[number];

// Constants only need to be distinct and stable: three.js passes them back to the context.
const constantIds = new Map<string, number>();
const constantNames = new Map<number, string>();
const constant = (name: string): number => {
  let id = constantIds.get(name);
  if (id === undefined) {
    id = 0x8000 + constantIds.size;
    constantIds.set(name, id);
    constantNames.set(id, name);
  }
  return id;
};

// Extensions that only widen what may be drawn into (the environment is prefiltered into half floats).
const EXTENSIONS = ["EXT_color_buffer_float", "EXT_color_buffer_half_float", "OES_texture_float_linear"];

export interface CountingContext {
  gl: WebGL2RenderingContext;
  live(): Record<Kind, number>;
  readonly lost: boolean;
}

function parameter(name: string, canvas: HTMLCanvasElement): unknown {
  if (name === "VERSION") return "WebGL 2.0";
  if (name === "SHADING_LANGUAGE_VERSION") return "WebGL GLSL ES 3.00";
  if (name === "SCISSOR_BOX" || name === "VIEWPORT") return new Int32Array([0, 0, canvas.width, canvas.height]);
  if (name === "IMPLEMENTATION_COLOR_READ_FORMAT") return constant("RGBA");
  if (name === "IMPLEMENTATION_COLOR_READ_TYPE") return constant("UNSIGNED_BYTE");
  if (name === "MAX_SAMPLES" || name === "SAMPLES") return 4;
  if (name.startsWith("MAX_")) return name.includes("SIZE") ? 4096 : 16;
  return 0;
}

export function countingContext(canvas: HTMLCanvasElement, onReadPixels: () => void = () => {}): CountingContext {
  const made = new Map<Kind, Set<object>>(KINDS.map((kind) => [kind, new Set<object>()]));
  let lost = false;
  const loseContext = {
    loseContext() {
      if (lost) return;
      lost = true;
      canvas.dispatchEvent(new Event("webglcontextlost", { cancelable: true }));
    },
    restoreContext() {},
  };
  const methods: Record<string, unknown> = {
    canvas,
    get drawingBufferWidth() {
      return canvas.width;
    },
    get drawingBufferHeight() {
      return canvas.height;
    },
    isContextLost: () => lost,
    getContextAttributes: () => ({ alpha: true, antialias: true, depth: true, stencil: false, premultipliedAlpha: true, preserveDrawingBuffer: false }),
    getExtension: (name: string) => (name === "WEBGL_lose_context" ? loseContext : EXTENSIONS.includes(name) ? {} : null),
    getSupportedExtensions: () => ["WEBGL_lose_context", ...EXTENSIONS],
    getParameter: (id: number) => parameter(constantNames.get(id) ?? "", canvas),
    getShaderPrecisionFormat: () => ({ precision: 23, rangeMin: 127, rangeMax: 127 }),
    getShaderParameter: () => true,
    getProgramParameter: (_program: object, id: number) => (constantNames.get(id) === "LINK_STATUS" ? true : 0),
    getShaderInfoLog: () => "",
    getProgramInfoLog: () => "",
    checkFramebufferStatus: () => constant("FRAMEBUFFER_COMPLETE"),
    getError: () => 0,
    getUniformLocation: () => ({}),
    getAttribLocation: () => -1,
    readPixels: () => onReadPixels(),
  };
  const gl = new Proxy(methods, {
    get(target, name) {
      if (typeof name !== "string") return undefined;
      if (name in target) return target[name];
      if (/^[A-Z][A-Z0-9_]*$/.test(name)) return constant(name);
      const create = /^create(\w+)$/.exec(name)?.[1] as Kind | undefined;
      if (create && made.has(create))
        return () => {
          const object = { kind: create };
          made.get(create)?.add(object);
          return object;
        };
      const remove = /^delete(\w+)$/.exec(name)?.[1] as Kind | undefined;
      if (remove && made.has(remove)) return (object: object | null) => object && made.get(remove)?.delete(object);
      return () => undefined;
    },
  }) as unknown as WebGL2RenderingContext;
  return {
    gl,
    live: () => Object.fromEntries(KINDS.map((kind) => [kind, made.get(kind)?.size ?? 0])) as Record<Kind, number>,
    get lost() {
      return lost;
    },
  };
}

export const contexts = new WeakMap<HTMLCanvasElement, CountingContext>();

// Gives every canvas a counting context (`onReadPixels` runs at each pixel read back), lays elements out as jsdom
// does not, and keeps count of the timers and animation frames the page has pending (see `until`). Undone by
// vi.restoreAllMocks and vi.unstubAllGlobals.
export function installWebGLStandIn(onReadPixels: () => void = () => {}): void {
  trackPageWork();
  const getContext = HTMLCanvasElement.prototype.getContext;
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement, kind: string) {
    if (kind !== "webgl2") return null;
    let context = contexts.get(this);
    if (!context) {
      context = countingContext(this, onReadPixels);
      contexts.set(this, context);
    }
    return context.gl;
  } as typeof getContext);
  // jsdom lays nothing out: an element is as large as the nearest one with a size in pixels, and a resize
  // observer reports each element once, as browsers do when it is first observed.
  const laidOut = (dimension: "width" | "height") =>
    function (this: HTMLElement) {
      for (let element: HTMLElement | null = this; element; element = element.parentElement)
        if (element.style[dimension].endsWith("px")) return parseFloat(element.style[dimension]);
      return 0;
    };
  vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockImplementation(laidOut("width"));
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(laidOut("height"));
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(private readonly report: ResizeObserverCallback) {}
      observe(target: Element) {
        queueMicrotask(() => this.report([{ target } as ResizeObserverEntry], this as unknown as ResizeObserver));
      }
      unobserve() {}
      disconnect() {}
    },
  );
}

// --- What the page still has to do, so that a wait the page can no longer bring about ends at once. ---

// The timers and animation frames the page asked for and that have neither run nor been cancelled. The waits below
// keep their own timers out of it.
const pendingTimers = new Set<unknown>();
const pendingFrames = new Set<number>();
const ownSetTimeout = globalThis.setTimeout.bind(globalThis);

// Stubbed as globals, not spied on: a spy would keep every callback it was given, and with it the scenes the
// callbacks hold, which the unmount test must see collected.
function trackPageWork(): void {
  pendingTimers.clear();
  pendingFrames.clear();
  const setTimer = window.setTimeout.bind(window);
  const clearTimer = window.clearTimeout.bind(window);
  const setRepeat = window.setInterval.bind(window);
  const clearRepeat = window.clearInterval.bind(window);
  const requestFrame = window.requestAnimationFrame.bind(window);
  const cancelFrame = window.cancelAnimationFrame.bind(window);
  vi.stubGlobal("setTimeout", (handler: TimerHandler, ms?: number, ...args: unknown[]) => {
    const timer: unknown = setTimer(() => {
      pendingTimers.delete(timer);
      if (typeof handler === "function") (handler as (...values: unknown[]) => void)(...args);
    }, ms);
    pendingTimers.add(timer);
    return timer;
  });
  vi.stubGlobal("clearTimeout", (timer: unknown) => {
    pendingTimers.delete(timer);
    clearTimer(timer as number);
  });
  vi.stubGlobal("setInterval", (handler: TimerHandler, ms?: number, ...args: unknown[]) => {
    const timer: unknown = setRepeat(handler, ms, ...args);
    pendingTimers.add(timer);
    return timer;
  });
  vi.stubGlobal("clearInterval", (timer: unknown) => {
    pendingTimers.delete(timer);
    clearRepeat(timer as number);
  });
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => {
    const frame = requestFrame((time) => {
      pendingFrames.delete(frame);
      callback(time);
    });
    pendingFrames.add(frame);
    return frame;
  });
  vi.stubGlobal("cancelAnimationFrame", (frame: number) => {
    pendingFrames.delete(frame);
    cancelFrame(frame);
  });
}

// Only against a hang, and shorter than the tests' own limit of 300 s, so that its message is the one shown.
const HANG_MS = 240_000;
// Turns in a row with nothing of the page pending before a wait gives up: the page's promise chains (the canvas's
// measuring, the fiber root's set-up) settle within a turn, so one idle turn alone is not yet the end.
const IDLE_TURNS = 5;

const describeSeen = (seen: (() => unknown) | undefined): string => {
  if (!seen) return "";
  const value = seen();
  return `; seen: ${typeof value === "string" ? value : JSON.stringify(value)}`;
};

/**
 * Waits until `done()` holds. Fails at once, naming `what` and what `seen()` gives, once the page has nothing left
 * to do that could bring it about (no timer and no animation frame of the page pending for a few turns: the state it
 * waits for can no longer come); else only after HANG_MS. A wait left over from a test that ended (by the test
 * runner's time-out) stops at its next turn instead of running on into the next test.
 */
export const until = async (done: () => boolean, what: string, seen?: () => unknown) => {
  const test = expect.getState().currentTestName;
  const start = Date.now();
  let idle = 0;
  while (!done()) {
    if (expect.getState().currentTestName !== test) throw new Error(`gave up waiting for ${what}: its test has ended`);
    idle = pendingTimers.size === 0 && pendingFrames.size === 0 ? idle + 1 : 0;
    if (idle >= IDLE_TURNS) throw new Error(`expected ${what}, but the page has nothing left to do (no timer, no animation frame)${describeSeen(seen)}`);
    if (Date.now() - start > HANG_MS) throw new Error(`expected ${what}, still not there after ${HANG_MS / 1000} s${describeSeen(seen)}`);
    // Each wait is an act of its own, so that React's work queued meanwhile (the canvas's measuring) is done.
    await act(() => new Promise((resolve) => ownSetTimeout(resolve, 2)));
  }
};
