import {
  DirectionalLight,
  HemisphereLight,
  InstancedMesh,
  NeutralToneMapping,
  PerspectiveCamera,
  PMREMGenerator,
  Scene,
  Vector3,
  WebGLRenderer,
  type WebGLRenderTarget,
} from "three";
import { RoomEnvironment } from "three/examples/jsm/environments/RoomEnvironment.js";

import { createMascotModel, type MascotModel, type MascotQuality } from "./model";

// One drawn mascot: a transparent canvas with the camera, lights, environment and model. Rendered on demand.

export type SceneKind = "avatar" | "stage";

export interface MascotScene {
  model: MascotModel;
  camera: PerspectiveCamera;
  renderer: WebGLRenderer;
  setSize(width: number, height: number): void;
  render(): void;
  // The hit box's corners in canvas pixels (x right, y down).
  projectHitBox(): { x: number; y: number }[];
  dispose(): void;
}

const LIGHTS: readonly [position: [number, number, number], intensity: number, color: string][] = [
  [[-2.6, 4.6, 5.2], 3.2, "#fffaf3"],
  [[4.2, 1.2, 4.6], 1.0, "#eef4ff"],
  [[2.2, 3.8, -5], 2.0, "#f4f8ff"],
  [[-3.6, 1.5, -4], 1.2, "#f2f6ff"],
  [[0, -3, 3.5], 0.22, "#dfe8ff"],
];

export function createMascotScene(canvas: HTMLCanvasElement, kind: SceneKind, quality: MascotQuality): MascotScene {
  // Asked for first, so that a page without WebGL fails here quietly and shows the still picture.
  const context = canvas.getContext("webgl2", { alpha: true, antialias: true, powerPreference: "low-power", premultipliedAlpha: true });
  if (!context) throw new Error("WebGL is not available");
  const renderer = new WebGLRenderer({ canvas, context, alpha: true, antialias: true, powerPreference: "low-power", premultipliedAlpha: true });
  renderer.setPixelRatio(Math.min(2, Math.max(1, window.devicePixelRatio || 1)));
  renderer.toneMapping = NeutralToneMapping;
  renderer.setClearColor(0x000000, 0);

  const scene = new Scene();
  // The environment is made once, at 128 pixels, and its sources released at once.
  const pmrem = new PMREMGenerator(renderer);
  const room = new RoomEnvironment();
  const environment: WebGLRenderTarget = pmrem.fromScene(room, 0.04, 0.1, 100, { size: 128 });
  // The room's boxes are one instanced mesh whose instance matrices the room's own dispose leaves on the GPU.
  room.traverse((object) => {
    if (object instanceof InstancedMesh) object.dispose();
  });
  room.dispose();
  pmrem.dispose();
  scene.environment = environment.texture;
  scene.environmentIntensity = 0.32;
  scene.add(new HemisphereLight("#ffffff", "#8fa9f2", 0.55));
  for (const [position, intensity, color] of LIGHTS) {
    const light = new DirectionalLight(color, intensity);
    light.position.set(...position);
    scene.add(light);
  }

  const camera = kind === "avatar" ? new PerspectiveCamera(28, 1, 0.1, 30) : new PerspectiveCamera(30, 300 / 178, 0.1, 30);
  camera.position.set(0, 0, kind === "avatar" ? 6.6 : 6);
  const model = createMascotModel({ quality });
  model.root.position.y = -1.22;
  scene.add(model.root);

  let height = 1;
  let width = 1;
  const corner = new Vector3();

  return {
    model,
    camera,
    renderer,
    setSize(nextWidth, nextHeight) {
      width = Math.max(1, nextWidth);
      height = Math.max(1, nextHeight);
      renderer.setSize(width, height, false);
      camera.aspect = width / height;
      camera.updateProjectionMatrix();
      model.setPointScale((height * renderer.getPixelRatio()) / (2 * Math.tan((camera.fov * Math.PI) / 360)));
    },
    render() {
      renderer.render(scene, camera);
    },
    projectHitBox() {
      const box = model.hitBox;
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
      model.dispose();
      environment.dispose();
      renderer.dispose();
      renderer.forceContextLoss();
    },
  };
}
