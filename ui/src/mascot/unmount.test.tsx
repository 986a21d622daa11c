// @vitest-environment jsdom
// Mounting and unmounting the drawn views a hundred times over a counting stand-in for WebGL: each unmount must give
// back every GPU object the scene made, dispose every geometry, material and texture, lose its context, and let the
// scene be collected. The real three.js renderer and scene run on top of the stand-in; only the GPU is missing.
import { createElement, type ReactElement } from "react";
import { act } from "react";
import { Mesh, Texture, WebGLRenderer, type BufferGeometry, type Material, type Object3D } from "three";
import { setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { rootPerTest } from "../testing/react_root";
import { Avatar } from "./Avatar";
import { AvatarStage } from "./AvatarStage";
import type { MascotScene } from "./scene/mascot_scene";
import { contexts, countingContext, installWebGLStandIn, until, type CountingContext, type Kind } from "./testing/webgl_stand_in";

// --- Every scene the views make: its context, what it must dispose, and a weak hold on it. ---

interface Made {
  context: CountingContext;
  undisposed: Set<string>;
  scene: WeakRef<MascotScene>;
}
const madeScenes: Made[] = [];

vi.mock("./scene/mascot_scene", async (original) => {
  const real = await original<typeof import("./scene/mascot_scene")>();
  return {
    ...real,
    createMascotScene(...args: Parameters<typeof real.createMascotScene>) {
      const scene = real.createMascotScene(...args);
      const attach = scene.attach.bind(scene);
      scene.attach = (canvas) => {
        const renderer = attach(canvas);
        const context = contexts.get(canvas);
        if (!context) throw new Error("the scene did not draw on the canvas it was given");
        madeScenes.push({ context, undisposed: disposables(scene), scene: new WeakRef(scene) });
        return renderer;
      };
      return scene;
    },
  };
});

// The geometries, materials and textures of a scene, each taken off the returned set once it is disposed.
function disposables(scene: MascotScene): Set<string> {
  const left = new Set<string>();
  const watch = (what: BufferGeometry | Material | Texture, name: string) => {
    // A texture drawn into is given back with its render target (the environment's cube texture does not even name
    // its target): that shows only in the GPU objects counted on the context.
    if (what instanceof Texture && what.isRenderTargetTexture) return;
    const key = `${name} ${what.uuid}`;
    if (left.has(key)) return;
    left.add(key);
    what.addEventListener("dispose", () => left.delete(key));
  };
  const texturesOf = (material: Material) => {
    const values = [...Object.values(material), ...Object.values((material as { uniforms?: Record<string, { value: unknown }> }).uniforms ?? {}).map((uniform) => uniform.value)];
    for (const value of values) if (value instanceof Texture) watch(value, `texture of ${material.type}`);
  };
  // The model is mounted in the scene by the fiber canvas after the renderer is made.
  for (const top of [scene.scene, scene.model.root] as Object3D[])
    top.traverse((object) => {
      if (!(object instanceof Mesh) && !("geometry" in object)) return;
      const mesh = object as Mesh;
      watch(mesh.geometry, `geometry of ${object.name || object.type}`);
      for (const material of [mesh.material].flat()) {
        watch(material, `material ${material.type}`);
        texturesOf(material);
      }
    });
  const environment = scene.scene.environment;
  if (environment) watch(environment, "environment");
  return left;
}

// No pause in the input to wait for before the first frames: every mount draws at once. The frame budget is lifted:
// these frames are drawn by three.js into the stand-in on the test's own thread, and on a busy machine two slow ones
// would leave the views (and every later mount, until the retry) at their still pictures, drawing nothing.
const hook = { step: 0.1, hour: 12, frames: 0, quietMs: 0, budgetMs: Infinity };

beforeEach(() => {
  installWebGLStandIn();
  (globalThis as { __TAVIK_MASCOT_TEST__?: typeof hook }).__TAVIK_MASCOT_TEST__ = hook;
});

afterEach(() => {
  madeScenes.splice(0);
  delete (globalThis as { __TAVIK_MASCOT_TEST__?: typeof hook }).__TAVIK_MASCOT_TEST__;
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

// Registered after the hooks above: unmounted before they restore what they replaced.
const dom = rootPerTest();

// What three.js's renderer leaves on a context by itself (its placeholder textures): the context's loss takes those.
function bareRendererLeaves(): Record<Kind, number> {
  const canvas = document.createElement("canvas");
  const context = countingContext(canvas);
  const renderer = new WebGLRenderer({ canvas, context: context.gl });
  renderer.dispose();
  return context.live();
}

const collectGarbage = (): (() => void) => {
  setFlagsFromString("--expose-gc");
  return runInNewContext("gc") as () => void;
};

describe("a hundred mounts of the drawn views", () => {
  const views: [string, (key: number) => ReactElement][] = [
    ["the small avatar", (key) => createElement(Avatar, { key, state: "idle", size: 72, interactive: false })],
    ["the large avatar", (key) => createElement(Avatar, { key, state: "thinking", activity: "writing", size: 210, followPointer: true })],
    ["the bar's stage", (key) => createElement(AvatarStage, { key, width: 300, height: 178, state: "reading" })],
  ];

  it("give back every GPU object, dispose what they made, lose their contexts and keep no scene alive", async () => {
    const leftByRenderer = bareRendererLeaves();
    for (let mount = 0; mount < 100; mount += 1) {
      const [name, view] = views[mount % views.length] ?? ["nothing", () => createElement("div")];
      const frames = hook.frames;
      act(() => dom.root.render(view(mount)));
      // Drawn at least twice, so the scene's buffers, programs and textures are all on the context.
      await until(() => hook.frames >= frames + 2, `two frames of ${name}`);
      const made = madeScenes[mount];
      expect(made, `mount ${mount} made one scene`).toBeDefined();
      expect(madeScenes).toHaveLength(mount + 1);
      if (!made) return;
      expect(made.context.live().Program, `${name} compiled its programs`).toBeGreaterThan(0);
      expect(made.context.live().Buffer, `${name} uploaded its buffers`).toBeGreaterThan(0);
      act(() => dom.root.render(null));
      expect({ name, mount, undisposed: [...made.undisposed].sort() }).toEqual({ name, mount, undisposed: [] });
      expect({ name, mount, live: made.context.live(), lost: made.context.lost }).toEqual({ name, mount, live: leftByRenderer, lost: true });
    }
    // Nothing holds an unmounted scene (with its meshes, textures and renderer) once garbage is collected.
    const gc = collectGarbage();
    for (let round = 0; round < 3; round += 1) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      gc();
    }
    expect(madeScenes.filter((made) => made.scene.deref() !== undefined).length, "scenes still reachable").toBe(0);
  });
});
