// Draws the mascot's still moment of `idle` (reduced motion, noon) on two transparent canvases: the whole
// mascot and its head. Run by render.ts in headless Chromium.
import { createAvatarAnimator } from "../../src/mascot/animator";
import { createCanvasMascotScene } from "../../src/mascot/scene/mascot_scene";

const stills: Record<string, string> = {};

// Draws one picture and copies it at once, downsampled to `target` pixels (the drawing buffer is not kept).
function draw(id: string, size: number, head: boolean, target: number): void {
  const canvas = document.getElementById(id) as HTMLCanvasElement;
  const scene = createCanvasMascotScene(canvas, "avatar", "large");
  scene.setSize(size, size);
  scene.renderer.setPixelRatio(1);
  scene.setSize(size, size);
  if (head) {
    // The head fills the picture: the camera closer, at the blob's height; no halo.
    scene.camera.position.set(0, 0.16, 4.9);
    scene.camera.lookAt(0, 0.16, 0);
    scene.model.root.children.forEach((child) => {
      if (child.type === "Mesh") child.visible = false;
    });
  }
  const animator = createAvatarAnimator({ reducedMotion: true, entrance: false, timeOfDay: () => new Date(2026, 0, 5, 12, 0) });
  for (let frame = 0; frame <= 60; frame += 1) animator.update(frame / 30);
  scene.model.apply(animator.frame, 1 / 30);
  scene.render();
  const out = document.createElement("canvas");
  out.width = target;
  out.height = target;
  const context = out.getContext("2d");
  if (!context) throw new Error("no 2d context");
  context.imageSmoothingQuality = "high";
  context.drawImage(canvas, 0, 0, target, target);
  stills[id] = out.toDataURL("image/png");
}

draw("still", 512, false, 256);
draw("head", 192, true, 96);
(window as unknown as { stills: Record<string, string> }).stills = stills;
