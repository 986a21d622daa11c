/// <reference types="vite/client" />
// A test page that mounts one mascot view at a time with the props the browser test asks for, and counts the
// WebGL contexts the views make and whether each was given up again. Served by Vite for the mascot tests only.
import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { WebGLRenderer } from "three";

import { createAvatarAnimator } from "../../src/mascot/animator";
import { Avatar, type AvatarProps } from "../../src/mascot/Avatar";
import { AvatarStage, type AvatarStageProps } from "../../src/mascot/AvatarStage";
import { canDraw } from "../../src/mascot/runtime";
import { createCanvasMascotScene } from "../../src/mascot/scene/mascot_scene";
import type { AvatarState } from "../../src/mascot/states";

// The views' one look per page for WebGL 2 is taken before the contexts are counted.
canDraw();
const contexts: WebGL2RenderingContext[] = [];
const originalGetContext = HTMLCanvasElement.prototype.getContext;
HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, ...args: Parameters<HTMLCanvasElement["getContext"]>) {
  const context = originalGetContext.apply(this, args);
  if (args[0] === "webgl2" && context && !contexts.includes(context as WebGL2RenderingContext)) contexts.push(context as WebGL2RenderingContext);
  return context;
} as HTMLCanvasElement["getContext"];

// The GPU objects made on each context and not deleted yet, by kind.
const GPU_KINDS = ["Buffer", "Texture", "Program", "Shader", "Framebuffer", "Renderbuffer", "VertexArray", "Query", "Sampler", "TransformFeedback"];
const gpuObjects = new WeakMap<WebGL2RenderingContext, Map<string, Set<unknown>>>();
const objectsOf = (context: WebGL2RenderingContext, kind: string): Set<unknown> => {
  let kinds = gpuObjects.get(context);
  if (!kinds) {
    kinds = new Map(GPU_KINDS.map((each) => [each, new Set<unknown>()]));
    gpuObjects.set(context, kinds);
  }
  return kinds.get(kind) ?? new Set();
};
const gpuMethods = WebGL2RenderingContext.prototype as unknown as Record<string, (...args: unknown[]) => unknown>;
for (const kind of GPU_KINDS) {
  const create = gpuMethods[`create${kind}`];
  const remove = gpuMethods[`delete${kind}`];
  if (!create || !remove) continue;
  gpuMethods[`create${kind}`] = function (this: WebGL2RenderingContext, ...args: unknown[]) {
    const made = create.apply(this, args);
    if (made) objectsOf(this, kind).add(made);
    return made;
  };
  gpuMethods[`delete${kind}`] = function (this: WebGL2RenderingContext, object: unknown) {
    objectsOf(this, kind).delete(object);
    return remove.call(this, object);
  };
}
const liveObjects = (context: WebGL2RenderingContext): Record<string, number> =>
  Object.fromEntries(GPU_KINDS.map((kind) => [kind, objectsOf(context, kind).size]));

const element = document.getElementById("root");
if (!element) throw new Error("no root");
const root = createRoot(element);

const gallery = {
  avatar(props: AvatarProps) {
    root.render(createElement(Avatar, props));
  },
  // Each report of the stage's availability, in order.
  availability: [] as [boolean, string][],
  stage(props: Omit<AvatarStageProps, "width" | "height" | "onAvailabilityChange">) {
    const onAvailabilityChange = (available: boolean, mode: string) => gallery.availability.push([available, mode]);
    root.render(createElement(AvatarStage, { width: 300, height: 178, ...props, onAvailabilityChange }));
  },
  clear() {
    root.render(null);
  },
  // Draws `count` frames of the bar's mascot (widget quality, 300×178) in `state` at 30 frames per second of engine
  // time, each waited for to the end, and gives each frame's time in milliseconds. The end is where one of its pixels
  // can be read back: gl.finish returns once the browser's GPU process has taken the commands, long before a
  // software renderer has drawn them.
  timeFrames(state: AvatarState, count: number): number[] {
    const canvas = document.createElement("canvas");
    element.append(canvas);
    const scene = createCanvasMascotScene(canvas, "stage", "widget");
    scene.setSize(300, 178);
    const animator = createAvatarAnimator({ state, entrance: false });
    const gl = scene.renderer.getContext();
    const pixel = new Uint8Array(4);
    const times: number[] = [];
    for (let frame = 0; frame <= count; frame += 1) {
      const start = performance.now();
      animator.update(frame / 30, { gaze: null, pointerSpeed: 0, reach: null, held: false, velocity: { x: 0, y: 0 } });
      scene.model.apply(animator.frame, 1 / 30);
      scene.render();
      gl.readPixels(150, 89, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
      // The first frame compiles the shaders: not counted.
      if (frame > 0) times.push(performance.now() - start);
    }
    scene.dispose();
    canvas.remove();
    return times;
  },
  // For each context made from the `from`-th on: whether it is lost and the GPU objects still on it.
  gpu(from: number): { lost: boolean; live: Record<string, number> }[] {
    return contexts.slice(from).map((context) => ({ lost: context.isContextLost(), live: liveObjects(context) }));
  },
  // What three.js's renderer leaves on a context by itself once disposed (its placeholder textures; the context's
  // loss takes those).
  bareRendererLeaves(): Record<string, number> {
    const canvas = document.createElement("canvas");
    const context = canvas.getContext("webgl2");
    if (!context) throw new Error("no WebGL");
    const renderer = new WebGLRenderer({ canvas, context });
    renderer.dispose();
    const left = liveObjects(context);
    renderer.forceContextLoss();
    contexts.splice(contexts.indexOf(context), 1);
    return left;
  },
  // The contexts made so far and how many of them are still alive.
  contexts() {
    return { made: contexts.length, alive: contexts.filter((context) => !context.isContextLost()).length };
  },
};
(window as unknown as { gallery: typeof gallery }).gallery = gallery;
