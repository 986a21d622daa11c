import { Euler, Matrix4, Quaternion, Vector3 } from "three";
import { describe, expect, it } from "vitest";

import { createAvatarAnimator } from "../animator";
import { defaultFace, type FaceValues } from "../face";
import type { AvatarActivity, AvatarState } from "../states";
import { blobDistance } from "./blob";
import { eyeSocketDepth, placeHead, placeHeldSheet, SHEET_SIZE } from "./model";

describe("eye sockets", () => {
  it.each([
    ["open eyes", {}, 1],
    ["half-closed eyes", { openL: 0.5, openR: 0.5 }, 0.5],
    ["one eye shut", { openL: 0, openR: 1 }, 0.5],
    ["both shut", { openL: 0, openR: 0 }, 0],
    ["a full blink", { blink: 1 }, 0],
    ["half a blink", { blink: 0.5 }, 0.5],
    ["eyes popping open after a blink", { blink: -0.4 }, 1],
    ["happy arcs", { happyL: 1, happyR: 1 }, 0],
    ["one happy arc fading in", { happyR: 0.25 }, 0.75],
    ["hearts", { heart: 1 }, 0],
    ["shocked eyes", { shock: 0.4 }, 0.6],
    ["the check mark", { check: 1 }, 0],
  ] as [string, Partial<FaceValues>, number][])("%s: depth %s", (_, face, depth) => {
    expect(eyeSocketDepth({ ...defaultFace(), ...face })).toBeCloseTo(depth, 6);
  });
});

// A sheet held in front of the face must stay clear of the fur and the face decal (which lies just above the fur's
// tips): where it reaches into them, the face's marks show through the sheet.
describe("the held sheet", () => {
  const FACE_ABOVE_BODY = 0.068;
  const holding: [AvatarState, AvatarActivity | null][] = [
    ["reading", null],
    ["writing", null],
    ["thinking", "planning"],
    ["thinking", "searching"],
    ["thinking", "converting"],
    ["thinking", "scanning"],
  ];
  it.each(holding.flatMap(([state, activity]) => [true, false].map((reduced) => [state, activity, reduced] as const)))(
    "%s / %s (reduced motion %s) stays in front of the fur and the face",
    (state, activity, reduced) => {
      const animator = createAvatarAnimator({ state, activity, reducedMotion: reduced, entrance: false, random: () => 0.5, timeOfDay: () => new Date(2026, 0, 5, 12) });
      let closest = Infinity;
      let held = 0;
      // Twelve seconds at 30 frames per second: every flip, line and tick of the cycles.
      for (let frame = 1; frame <= 360; frame += 1) {
        animator.update(frame / 30);
        const pose = animator.frame.pose;
        if (pose.paper <= 0.02) continue;
        held += 1;
        const scale = Math.min(1, pose.paper);
        const left = new Vector3(pose.lX, pose.lY, pose.lZ);
        const right = new Vector3(pose.rX, pose.rY, pose.rZ);
        const sheet = placeHeldSheet(left, right, pose.paperFlip, scale);
        const sheetMatrix = new Matrix4().compose(
          new Vector3(sheet.x, sheet.y, sheet.z),
          new Quaternion().setFromEuler(new Euler(sheet.tilt, sheet.flip, 0)),
          new Vector3(scale, scale, scale),
        );
        const head = placeHead(pose);
        const intoHead = new Matrix4()
          .compose(new Vector3(0, head.lift, 0), new Quaternion().setFromEuler(new Euler(...head.rotation)), new Vector3(...head.scale))
          .invert();
        for (let u = 0; u <= 10; u += 1)
          for (let v = 0; v <= 10; v += 1) {
            const point = new Vector3((u / 10 - 0.5) * SHEET_SIZE.width, (v / 10 - 0.5) * SHEET_SIZE.height, 0).applyMatrix4(sheetMatrix).applyMatrix4(intoHead);
            closest = Math.min(closest, blobDistance(point.x, point.y, point.z));
          }
      }
      expect(held).toBeGreaterThan(0);
      expect(closest).toBeGreaterThan(FACE_ABOVE_BODY + 0.02);
    },
  );
});
