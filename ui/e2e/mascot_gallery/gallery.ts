/// <reference types="vite/client" />
// A test page that mounts one mascot view at a time with the props the browser test asks for, and counts the
// WebGL contexts the views make and whether each was given up again. Served by Vite for the mascot tests only.
import { createElement } from "react";
import { createRoot } from "react-dom/client";

import { createAvatarAnimator } from "../../src/mascot/animator";
import { Avatar, type AvatarProps } from "../../src/mascot/Avatar";
import { AvatarStage, type AvatarStageProps } from "../../src/mascot/AvatarStage";
import { createMascotScene } from "../../src/mascot/scene/mascot_scene";
import type { AvatarState } from "../../src/mascot/states";

const contexts: WebGL2RenderingContext[] = [];
const originalGetContext = HTMLCanvasElement.prototype.getContext;
HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, ...args: Parameters<HTMLCanvasElement["getContext"]>) {
  const context = originalGetContext.apply(this, args);
  if (args[0] === "webgl2" && context && !contexts.includes(context as WebGL2RenderingContext)) contexts.push(context as WebGL2RenderingContext);
  return context;
} as HTMLCanvasElement["getContext"];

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
  // time, each waited for to the end (gl.finish), and gives each frame's time in milliseconds.
  timeFrames(state: AvatarState, count: number): number[] {
    const canvas = document.createElement("canvas");
    element.append(canvas);
    const scene = createMascotScene(canvas, "stage", "widget");
    scene.setSize(300, 178);
    const animator = createAvatarAnimator({ state, entrance: false });
    const gl = scene.renderer.getContext();
    const times: number[] = [];
    for (let frame = 0; frame <= count; frame += 1) {
      const start = performance.now();
      animator.update(frame / 30, { gaze: null, pointerSpeed: 0, reach: null, held: false, velocity: { x: 0, y: 0 } });
      scene.model.apply(animator.frame, 1 / 30);
      scene.render();
      gl.finish();
      // The first frame compiles the shaders: not counted.
      if (frame > 0) times.push(performance.now() - start);
    }
    scene.dispose();
    canvas.remove();
    return times;
  },
  // The contexts made so far and how many of them are still alive.
  contexts() {
    return { made: contexts.length, alive: contexts.filter((context) => !context.isContextLost()).length };
  },
};
(window as unknown as { gallery: typeof gallery }).gallery = gallery;
