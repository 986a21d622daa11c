import {
  DirectionalLight,
  HemisphereLight,
  InstancedMesh,
  NeutralToneMapping,
  PerspectiveCamera,
  PMREMGenerator,
  Scene,
  SRGBColorSpace,
  Vector3,
  WebGLRenderer,
  type WebGLRenderTarget,
} from "three";
import { RoomEnvironment } from "three/examples/jsm/environments/RoomEnvironment.js";

import { createMascotModel, type MascotModel, type MascotQuality } from "./model";

// One drawn mascot: the camera, lights, environment and model of a transparent canvas, rendered on demand. The scene
// and camera are made first; the renderer, the environment and the model come with the canvas (`attach`, from the
// views' fiber canvas or from a tool), so nothing costly is made on a page without WebGL.

export type SceneKind = "avatar" | "stage";

export interface MascotScene {
  // The model made by `attach`; throws before.
  readonly model: MascotModel;
  camera: PerspectiveCamera;
  scene: Scene;
  // The renderer made by `attach`; throws before.
  readonly renderer: WebGLRenderer;
  // Makes the renderer on the canvas, the environment with it and the model; throws when WebGL 2 is not available.
  // Whoever holds the canvas releases the renderer.
  attach(canvas: HTMLCanvasElement): WebGLRenderer;
  // Sizes the renderer and fits the scene to it.
  setSize(width: number, height: number): void;
  // Fits the camera, the particles' point size and the hit box's projection to a drawing of this size (the
  // renderer's own size is set by its owner).
  fit(width: number, height: number): void;
  render(): void;
  // Waits until the frame rendered last is drawn, by reading one of its pixels back (a finish returns once the
  // commands are handed over, long before a software renderer has drawn them).
  waitForPixels(): void;
  // The hit box's corners in canvas pixels (x right, y down).
  projectHitBox(): { x: number; y: number }[];
  // Frees the model's geometries, materials and textures and the environment (not the renderer).
  dispose(): void;
}

const LIGHTS: readonly [position: [number, number, number], intensity: number, color: string][] = [
  [[-2.6, 4.6, 5.2], 3.2, "#fffaf3"],
  [[4.2, 1.2, 4.6], 1.0, "#eef4ff"],
  [[2.2, 3.8, -5], 2.0, "#f4f8ff"],
  [[-3.6, 1.5, -4], 1.2, "#f2f6ff"],
  [[0, -3, 3.5], 0.22, "#dfe8ff"],
];

// Tone mapping and a transparent clear.
export function applyRendererLook(renderer: WebGLRenderer): void {
  renderer.toneMapping = NeutralToneMapping;
  renderer.outputColorSpace = SRGBColorSpace;
  renderer.setClearColor(0x000000, 0);
}

export function createMascotScene(kind: SceneKind, quality: MascotQuality): MascotScene {
  const scene = new Scene();
  scene.environmentIntensity = 0.32;
  scene.add(new HemisphereLight("#ffffff", "#8fa9f2", 0.55));
  for (const [position, intensity, color] of LIGHTS) {
    const light = new DirectionalLight(color, intensity);
    light.position.set(...position);
    scene.add(light);
  }

  const camera = kind === "avatar" ? new PerspectiveCamera(28, 1, 0.1, 30) : new PerspectiveCamera(30, 300 / 178, 0.1, 30);
  camera.position.set(0, 0, kind === "avatar" ? 6.6 : 6);
  let model: MascotModel | null = null;
  let renderer: WebGLRenderer | null = null;
  let environment: WebGLRenderTarget | null = null;
  const drawing = (): WebGLRenderer => {
    if (!renderer) throw new Error("the scene has no renderer yet");
    return renderer;
  };
  const drawn = (): MascotModel => {
    if (!model) throw new Error("the scene has no model yet");
    return model;
  };

  let height = 1;
  let width = 1;
  const corner = new Vector3();
  const pixel = new Uint8Array(4);

  const fitModel = () => {
    if (model && renderer) model.setPointScale((height * renderer.getPixelRatio()) / (2 * Math.tan((camera.fov * Math.PI) / 360)));
  };

  const made: MascotScene = {
    get model() {
      return drawn();
    },
    camera,
    scene,
    get renderer() {
      return drawing();
    },
    attach(canvas) {
      if (renderer) throw new Error("the scene already has a renderer");
      // Asked for first, so that a page without WebGL fails here quietly and shows the still picture.
      const context = canvas.getContext("webgl2", { alpha: true, antialias: true, powerPreference: "low-power", premultipliedAlpha: true });
      if (!context) throw new Error("WebGL is not available");
      const next = new WebGLRenderer({ canvas, context, alpha: true, antialias: true, powerPreference: "low-power", premultipliedAlpha: true });
      try {
        next.setPixelRatio(Math.min(2, Math.max(1, window.devicePixelRatio || 1)));
        applyRendererLook(next);
        // The environment is made once, at 128 pixels, and its sources released at once.
        const pmrem = new PMREMGenerator(next);
        const room = new RoomEnvironment();
        environment = pmrem.fromScene(room, 0.04, 0.1, 100, { size: 128 });
        // The room's boxes are one instanced mesh whose instance matrices the room's own dispose leaves on the GPU.
        room.traverse((object) => {
          if (object instanceof InstancedMesh) object.dispose();
        });
        room.dispose();
        pmrem.dispose();
        scene.environment = environment.texture;
        // The model is put into the scene by whoever draws it (the views mount it in their fiber canvas).
        model = createMascotModel({ quality });
        model.root.position.y = -1.22;
      } catch (error) {
        // Nobody else has the renderer yet.
        made.dispose();
        next.dispose();
        next.forceContextLoss();
        throw error;
      }
      renderer = next;
      fitModel();
      return next;
    },
    setSize(nextWidth, nextHeight) {
      drawing().setSize(Math.max(1, nextWidth), Math.max(1, nextHeight), false);
      made.fit(nextWidth, nextHeight);
    },
    fit(nextWidth, nextHeight) {
      width = Math.max(1, nextWidth);
      height = Math.max(1, nextHeight);
      camera.aspect = width / height;
      camera.updateProjectionMatrix();
      fitModel();
    },
    render() {
      drawing().render(scene, camera);
    },
    waitForPixels() {
      const gl = drawing().getContext();
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
    },
    projectHitBox() {
      const box = drawn().hitBox;
      box.updateWorldMatrix(true, false);
      const geometry = box.geometry;
      geometry.computeBoundingBox();
      const bounds = geometry.boundingBox;
      if (!bounds) return [];
      const points: { x: number; y: number }[] = [];
      for (const x of [bounds.min.x, bounds.max.x])
        for (const y of [bounds.min.y, bounds.max.y])
          for (const z of [bounds.min.z, bounds.max.z]) {
            corner.set(x, y, z).applyMatrix4(box.matrixWorld).project(camera);
            points.push({ x: ((corner.x + 1) / 2) * width, y: ((1 - corner.y) / 2) * height });
          }
      return points;
    },
    dispose() {
      model?.dispose();
      model = null;
      environment?.dispose();
      environment = null;
    },
  };
  return made;
}

// A scene drawn on a canvas of its own outside the views (tools, benchmarks): its dispose releases the renderer
// and the context too.
export function createCanvasMascotScene(canvas: HTMLCanvasElement, kind: SceneKind, quality: MascotQuality): MascotScene {
  const made = createMascotScene(kind, quality);
  made.attach(canvas);
  made.scene.add(made.model.root);
  const dispose = made.dispose;
  made.dispose = () => {
    dispose();
    made.renderer.dispose();
    made.renderer.forceContextLoss();
  };
  return made;
}
