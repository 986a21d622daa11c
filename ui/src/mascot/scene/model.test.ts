import { describe, expect, it } from "vitest";

import { defaultFace, type FaceValues } from "../face";
import { eyeSocketDepth } from "./model";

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
