import { describe, expect, it } from "vitest";

import { createAvatarAnimator, nightFactor, type AnimatorInput, type AnimatorOptions, type AvatarAnimator } from "./animator";
import { transitionFor } from "./choreography";
import { EXPRESSION_NAMES, EXPRESSIONS, overlayExpression, setExpression } from "./expressions";
import { defaultFace, FACE_CHANNELS, type FaceChannel } from "./face";
import { boredomLevel, fidgetPause, pickFidget } from "./fidgets";
import { defaultPose, mirrorPaw, PAW_POSES } from "./pose";
import { stepOscillator } from "./spring";

const at = (hour: number, minute = 0) => () => new Date(2026, 0, 5, hour, minute);

// A seeded random source, so that runs repeat.
function seeded(seed = 7): () => number {
  let value = seed;
  return () => {
    value = (value * 16807) % 2147483647;
    return (value - 1) / 2147483646;
  };
}

function engine(options: AnimatorOptions = {}): { animator: AvatarAnimator; run(seconds: number, input?: AnimatorInput, fps?: number): boolean } {
  const animator = createAvatarAnimator({ entrance: false, timeOfDay: at(12), random: seeded(), ...options });
  let time = 0;
  let moving = animator.update(time);
  return {
    animator,
    run(seconds, input = {}, fps = 30) {
      const frames = Math.round(seconds * fps);
      for (let index = 0; index < frames; index += 1) {
        time += 1 / fps;
        moving = animator.update(time, input);
      }
      return moving;
    },
  };
}

describe("damped oscillators", () => {
  it("advance exactly: one long step equals many short ones, for each damping kind", () => {
    for (const zeta of [0.3, 1, 1.6]) {
      const [x1, v1] = stepOscillator(1, -0.5, 2.3, zeta, 0.4);
      let [x, v] = [1, -0.5];
      for (let index = 0; index < 40; index += 1) [x, v] = stepOscillator(x, v, 2.3, zeta, 0.01);
      expect(x).toBeCloseTo(x1, 9);
      expect(v).toBeCloseTo(v1, 9);
    }
  });

  it("overshoot when under-damped, never when critically damped, and settle", () => {
    const path = (zeta: number) => {
      let [x, v] = [1, 0];
      const seen: number[] = [];
      for (let index = 0; index < 90; index += 1) {
        [x, v] = stepOscillator(x, v, 3.6, zeta, 1 / 30);
        seen.push(x);
      }
      return seen;
    };
    expect(Math.min(...path(0.42))).toBeLessThan(-0.1);
    expect(Math.min(...path(1))).toBeGreaterThanOrEqual(0);
    expect(Math.abs(path(0.42).at(-1) ?? 1)).toBeLessThan(0.002);
  });
});

describe("expressions", () => {
  it("are fifty, each within the channels' ranges", () => {
    expect(EXPRESSION_NAMES).toHaveLength(50);
    for (const name of EXPRESSION_NAMES) {
      for (const [channel, value] of Object.entries(EXPRESSIONS[name]) as [FaceChannel, number][]) {
        const [, low, high] = FACE_CHANNELS[channel];
        expect(value, `${name}.${channel}`).toBeGreaterThanOrEqual(low);
        expect(value, `${name}.${channel}`).toBeLessThanOrEqual(high);
      }
    }
  });

  it("set every channel by weight, overlay only their own", () => {
    const face = defaultFace();
    face.tears = 1;
    setExpression(face, "joy", 0.5);
    expect(face.happyL).toBeCloseTo(0.5);
    expect(face.mouthCat).toBeCloseTo(0.5);
    // A channel the expression does not name goes half way back to its resting value.
    expect(face.tears).toBeCloseTo(0.5);

    const overlaid = defaultFace();
    overlaid.tears = 1;
    overlayExpression(overlaid, "drowsy", 0.35);
    expect(overlaid.openL).toBeCloseTo(1 - 0.65 * 0.35);
    expect(overlaid.tears).toBe(1);
  });

  it("mirror the left paw's pose for the right paw", () => {
    const pose = defaultPose();
    expect([pose.rX, pose.rY, pose.rZ, pose.rRX, pose.rRY, pose.rRZ]).toEqual([-0.58, -0.36, 0.14, 0.15, 0.3, -0.3]);
    expect(mirrorPaw(mirrorPaw(PAW_POSES.wave))).toEqual(PAW_POSES.wave);
  });
});

describe("animation engine", () => {
  it("answers pokes with rising reactions up to a pout, restarts it, then forgives", () => {
    const { animator, run } = engine();
    const seen: (string | null)[] = [];
    for (let index = 0; index < 5; index += 1) {
      animator.poke();
      run(0.1);
      seen.push(animator.reaction);
      run(0.4);
    }
    expect(seen.slice(1)).toEqual(["squeeze", "twirl", "laugh", "pout"]);
    expect(["giggle", "wink"]).toContain(seen[0]);
    // A poke 2 s into the pout sets it back to 0.4 s: it still runs 2 s later.
    run(1.5);
    animator.poke();
    run(2);
    expect(animator.reaction).toBe("pout");
    run(0.4);
    expect(animator.reaction).toBe("forgive");
    run(1.4);
    expect(animator.reaction).toBeNull();
    animator.poke();
    run(0.1);
    expect(["giggle", "wink"]).toContain(animator.reaction);
  });

  it("counts pokes anew after a pause of 2.2 s", () => {
    const { animator, run } = engine();
    animator.poke();
    run(0.5);
    animator.poke();
    run(0.1);
    expect(animator.reaction).toBe("squeeze");
    run(2.3);
    animator.poke();
    run(0.1);
    expect(["giggle", "wink"]).toContain(animator.reaction);
  });

  it("under reduced motion shows the still moments of success and error, without particles, then rests", () => {
    const { animator, run } = engine({ reducedMotion: true, state: "success" });
    animator.celebrate();
    run(1);
    expect(animator.particles).toHaveLength(0);
    run(4);
    const pose = animator.frame.pose;
    expect(pose.happyL).toBeGreaterThan(0.95);
    expect(pose.ringFill).toBeGreaterThan(0.95);
    expect(pose.check).toBeLessThan(0.01);
    expect(run(1)).toBe(false);

    animator.setState("error");
    run(4);
    const sad = animator.frame.pose;
    expect(sad.mouthCurve).toBeLessThan(-0.7);
    expect(sad.lookY).toBeLessThan(-0.5);
    expect(sad.lY).toBeLessThan(-0.55);
    expect(animator.transition).toBeNull();
    expect(animator.particles).toHaveLength(0);
  });

  it("springs faster and without overshoot under reduced motion", () => {
    const peak = (reducedMotion: boolean) => {
      const { animator, run } = engine({ reducedMotion });
      animator.express("surprised", 5);
      let highest = 0;
      let reachedAt = Infinity;
      for (let frame = 1; frame <= 60; frame += 1) {
        run(1 / 30);
        highest = Math.max(highest, animator.frame.pose.eyeScale);
        if (reachedAt === Infinity && animator.frame.pose.eyeScale > 1.15) reachedAt = frame;
      }
      return { highest, reachedAt };
    };
    const normal = peak(false);
    const reduced = peak(true);
    expect(normal.highest).toBeGreaterThan(1.17);
    expect(reduced.highest).toBeLessThanOrEqual(1.16 + 1e-9);
    expect(reduced.reachedAt).toBeLessThan(30);
  });

  it("shaken hard and let go gets three circling stars and a dizzy face; a gentle release does not", () => {
    const shaken = engine();
    shaken.run(0.5);
    for (let frame = 0; frame < 45; frame += 1) shaken.run(1 / 30, { held: true, velocity: { x: frame % 2 === 0 ? 6 : -6, y: 0 } });
    shaken.run(0.3, {});
    expect(shaken.animator.reaction).toBe("dizzy");
    const stars = shaken.animator.particles.filter((particle) => particle.kind === "star" && particle.orbit);
    expect(stars).toHaveLength(3);
    expect(shaken.animator.frame.pose.swirl).toBeGreaterThan(0.5);
    shaken.run(1.6);
    expect(shaken.animator.frame.pose.happyL).toBeGreaterThan(0.5);

    const gentle = engine();
    gentle.run(1, { held: true, velocity: { x: 0.5, y: 0 } });
    gentle.run(0.2, {});
    expect(gentle.animator.reaction).toBe("joy");
    expect(gentle.animator.particles.some((particle) => particle.orbit)).toBe(false);
  });

  it("reads the night from the local clock every 30 s: drowsy face at night, fidgets less often", () => {
    expect([at(23, 30), at(2), at(4, 59), at(22, 10), at(5, 30), at(6), at(12), at(21, 59)].map((clock) => nightFactor(clock()))).toEqual([
      1, 1, 1, 0.5, 0.5, 0, 0, 0,
    ]);
    let now = at(12);
    const { animator, run } = engine({ timeOfDay: () => now() });
    run(2);
    expect(animator.frame.pose.openL).toBeGreaterThan(0.97);
    now = at(23, 30);
    run(27);
    expect(animator.night).toBe(0);
    run(2);
    expect(animator.night).toBe(1);
    run(1);
    expect(animator.frame.pose.openL).toBeLessThan(0.85);
    expect(boredomLevel(5, 1)).toBe(2);
    expect(fidgetPause(2, 1, 0)).toBeCloseTo(13 * 1.4);
  });

  it("fidgets only when idle and left alone, never the three last ones", () => {
    const idle = engine();
    const played = new Set<string>();
    for (let second = 0; second < 90; second += 1) {
      idle.run(1, {}, 10);
      if (idle.animator.fidget) played.add(idle.animator.fidget);
    }
    expect(played.size).toBeGreaterThan(2);

    const busy = engine({ state: "thinking" });
    busy.run(60, {}, 10);
    expect(busy.animator.fidget).toBeNull();

    expect(pickFidget(0, ["dance", "juggle", "twirl"], false, 0.999)).not.toMatch(/^(dance|juggle|twirl|peekCursor)$/);
    const withGaze = new Set(Array.from({ length: 200 }, (_, index) => pickFidget(0, [], true, index / 200)));
    expect(withGaze.has("peekCursor")).toBe(true);
  });

  it("picks the transition clip by the table's order", () => {
    const cases: [Parameters<typeof transitionFor>, string | null][] = [
      [["error", "sleeping", 0], "drowsy"],
      [["sleeping", "error", 0], "wake"],
      [["idle", "error", 0], "stumble"],
      [["thinking", "writing", 0], "aha"],
      [["idle", "writing", 0], "ready"],
      [["idle", "hover", 7], "spook"],
      [["idle", "hover", 2], null],
      [["success", "idle", 0], "proud"],
      [["writing", "success", 0], null],
      [["writing", "idle", 0], "stow"],
      [["receivingContext", "hover", 0], "shakeOff"],
    ];
    for (const [args, clip] of cases) expect(transitionFor(...args), args.join(" → ")).toBe(clip);
    const { animator, run } = engine({ state: "thinking" });
    animator.setState("writing");
    run(0.1);
    expect(animator.transition).toBe("aha");
    run(1);
    expect(animator.transition).toBeNull();
  });

  it("talks on pulses, but not in its sleep", () => {
    const awake = engine();
    const mouth: number[] = [];
    for (let frame = 0; frame < 15; frame += 1) {
      awake.animator.talk();
      awake.run(1 / 30);
      mouth.push(awake.animator.frame.pose.mouthOpen);
    }
    expect(awake.animator.talking).toBe(true);
    expect(Math.max(...mouth)).toBeGreaterThan(0.2);
    awake.run(1);
    expect(awake.animator.talking).toBe(false);

    const asleep = engine({ state: "sleeping" });
    asleep.animator.talk();
    asleep.run(0.1);
    expect(asleep.animator.talking).toBe(false);
  });

  it("is calm only when idle and untouched for 12 s, busy while working or celebrating", () => {
    const { animator, run } = engine();
    run(13);
    expect(animator.calm || animator.fidget !== null).toBe(true);
    animator.celebrate();
    run(0.9);
    expect(animator.busy).toBe(true);
    expect(animator.calm).toBe(false);
    expect(animator.particles.length).toBeGreaterThan(20);
    const working = engine({ state: "reading" });
    working.run(20);
    expect(working.animator.busy).toBe(true);
  });
});
