import { describe, expect, it } from "vitest";

import { clampCarry, hitBoxFromCorners, springBack, stageGaze, type Spring } from "./stage_logic";

describe("bar stage geometry", () => {
  it("widens the projected bounds by 6 pixels, rounds outward to even pixels and clips to the stage", () => {
    expect(hitBoxFromCorners([{ x: 101.2, y: 33.5 }, { x: 180.1, y: 171 }], 300, 178)).toEqual({ left: 94, top: 26, right: 188, bottom: 178 });
    expect(hitBoxFromCorners([], 300, 178)).toBeNull();
  });

  it("keeps a carried mascot on the stage", () => {
    const home = { x: 150, y: 100 };
    expect(clampCarry({ x: -500, y: 500 }, home, 112, 300, 178)).toEqual({ x: -150 + 0.35 * 112, y: 178 - 100 - 0.3 * 112 });
  });

  it("springs a let-go mascot home and snaps it to rest", () => {
    let spring: Spring = { offset: { x: 60, y: -20 }, velocity: { x: 0, y: 0 } };
    let crossed = false;
    for (let frame = 0; frame < 120; frame += 1) {
      spring = springBack(spring, 1 / 30);
      if (spring.offset.x < 0) crossed = true;
    }
    expect(crossed).toBe(true);
    expect(spring).toEqual({ offset: { x: 0, y: 0 }, velocity: { x: 0, y: 0 } });
  });

  it("looks at the pointer relative to where the mascot stands, clamped", () => {
    expect(stageGaze({ x: 205, y: 40 }, { x: 150, y: 100 }, { x: 0, y: 0 }, 100)).toEqual({ x: 0.5, y: 0.525 });
    expect(stageGaze({ x: 0, y: 300 }, { x: 150, y: 100 }, { x: 0, y: 0 }, 100)).toEqual({ x: -1, y: -1 });
  });
});
