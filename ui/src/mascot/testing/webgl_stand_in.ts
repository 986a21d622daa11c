// A WebGL 2 stand-in for the mascot's unit tests (jsdom has no WebGL): the real three.js renderer and scene run on
// top of it, and only the GPU is missing. It counts the objects made and deleted on each context, and a test can
// give reading a pixel back a cost, to play a slow or a fast drawing.
import { act } from "react";
import { vi } from "vitest";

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

// Gives every canvas a counting context (`onReadPixels` runs at each pixel read back), and lays elements out as
// jsdom does not. Undone by vi.restoreAllMocks and vi.unstubAllGlobals.
export function installWebGLStandIn(onReadPixels: () => void = () => {}): void {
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

export const until = async (done: () => boolean, what: string) => {
  const start = Date.now();
  while (!done()) {
    if (Date.now() - start > 300_000) throw new Error(`waited in vain for ${what}`);
    // Each wait is an act of its own, so that React's work queued meanwhile (the canvas's measuring) is done.
    await act(() => new Promise((resolve) => setTimeout(resolve, 2)));
  }
};

