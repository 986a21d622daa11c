import { cycle, ease, hump, progress, type Target } from "./target";

const TAU = Math.PI * 2;

// The idle mascot's little pastimes. `weights` by boredom level 0 / 1 / 2; `holdsHead` keeps the head from
// following the pointer. `side` is the pointer's side for `peekCursor` (1 towards the mascot's left).
interface Fidget {
  length: number;
  weights: readonly [number, number, number];
  holdsHead?: true;
  play(b: Target, t: number, side: number): void;
}

export const FIDGETS = {
  penTwirl: {
    length: 3.4,
    weights: [1, 1, 0.3],
    holdsHead: true,
    play(b, t) {
      b.set({ pen: t < 3.1 ? 1 : 0 });
      if (t < 0.5) b.expression("curious").paw("r", "open");
      else if (t < 2.7) b.expression("playful").paw("r", "twirlOut").set({ rRZ: TAU * 2.2 * (t - 0.5), lookX: -0.5, lookY: -0.4, headRZ: -0.1 });
      else b.expression("smile").paw("r", "down");
    },
  },
  peekaboo: {
    length: 2.6,
    weights: [1.4, 0.6, 0.2],
    play(b, t) {
      if (t < 0.65) b.expression("giggle").paws("coverFace");
      else if (t < 1.35) b.expression("curious").paws("coverFace").add({ lX: 0.18, rX: -0.18 });
      else {
        if (b.once("pop")) b.burst(["sparkle", "heart"], 3, "head").effect("flash");
        b.expression("joy").paws("up").add({ bodyY: 0.12 * hump(t, 1.35, 1.8) });
      }
    },
  },
  juggle: {
    length: 3.4,
    weights: [1.5, 0.6, 0.1],
    holdsHead: true,
    play(b, t) {
      b.expression("eager").paws("holdUp").add({ lX: 0.25, rX: -0.25 });
      if (t >= 0.3 && t <= 2.9) {
        const [k, u] = cycle(t - 0.3, 0.55);
        const from = k % 2 === 0 ? 1 : -1;
        if (b.once(`star:${k}`)) b.emit("star", [0.55 * from, 0, 0.6], { speed: 0, life: 0.55, gravity: 0 });
        b.set({ lookX: -from * (2 * (u / 0.55) - 1) * 0.6, lookY: 0.4 * hump(u, 0, 0.55) });
        b.add({ lY: from > 0 ? 0.1 * hump(u, 0, 0.2) : 0, rY: from < 0 ? 0.1 * hump(u, 0, 0.2) : 0 });
      }
    },
  },
  polish: {
    length: 2.8,
    weights: [0.5, 1.3, 0.5],
    holdsHead: true,
    play(b, t) {
      if (t < 2.2) {
        b.expression("giggle").paw("l", "up").add({ lX: -0.2 + 0.12 * Math.cos(TAU * 2 * t), lY: 0.12 + 0.08 * Math.sin(TAU * 2 * t) });
      } else {
        b.emitOnce("glint", "glint", [-0.2, 0.75, 0.3]);
        b.expression("proud");
      }
    },
  },
  stretch: {
    length: 2.8,
    weights: [0.4, 1, 2],
    play(b, t) {
      if (t < 0.35) b.expression("squeeze").set({ squash: 0.18 });
      else if (t < 2) b.expression("yawn").paws("cheer").set({ squash: -0.12, bodyY: 0.06 });
      else {
        if (b.once("puff")) b.emit("puff", "head").effect("flash", 0.5);
        b.expression("relieved").set({ shiver: 1 });
      }
    },
  },
  sneeze: {
    length: 2.4,
    weights: [0.8, 0.8, 0.4],
    play(b, t) {
      if (t < 0.9) {
        b.expression("sneeze", 0.5).set({ squint: progress(t, 0, 0.9), mouthOpen: 0.6 * progress(t, 0.2, 0.9), headRX: -0.12 * progress(t, 0, 0.9) });
      } else if (t < 1.25) {
        if (b.once("sneeze")) b.emit("puff", [0, 0, 0.8]).effect("flash").effect("earFlick", 1.6);
        b.expression("sneeze").set({ headRX: 0.22, bodyZ: 0.06 });
      } else b.expression(t < 1.8 ? "dizzy" : "giggle");
    },
  },
  lookAround: {
    length: 2.8,
    weights: [0.6, 1.4, 1],
    holdsHead: true,
    play(b, t) {
      const side = Math.sin((TAU * t) / 2.8);
      b.expression("curious").set({ headRY: 0.45 * side, lookX: 0.9 * side });
    },
  },
  heartHands: {
    length: 2.4,
    weights: [1.4, 0.6, 0.3],
    play(b, t) {
      if (t > 0.6) b.emitOnce("heart", "heart", [0, 0.3, 0.8], { up: 0.7 });
      b.expression(t < 1 ? "smile" : "love").paws("heart").set({ sway: 1 });
    },
  },
  thumbsUp: {
    length: 2,
    weights: [1.2, 0.5, 0.2],
    play(b, t) {
      if (t > 0.4) b.emitOnce("glint", "glint", [0.5, 0.1, 0.6]);
      b.expression(t < 1 ? "smile" : "wink").paw("l", "thumbsUp");
    },
  },
  dance: {
    length: 3.4,
    weights: [1.6, 0.5, 0.1],
    play(b, t) {
      const [step] = cycle(t, 0.42);
      const even = step % 2 === 0;
      if (step % 3 === 0) b.emitOnce(`note:${step}`, "note", even ? [0.5, 0.5, 0.3] : [-0.5, 0.5, 0.3], { up: 0.6 });
      b.expression("joy").paw("l", even ? "up" : "hips").paw("r", even ? "hips" : "up");
      b.set({ headRZ: even ? 0.14 : -0.14, bodyRZ: even ? 0.06 : -0.06, ringPulse: 1 });
    },
  },
  doze: {
    length: 3.8,
    weights: [0.1, 0.8, 3],
    holdsHead: true,
    play(b, t) {
      if (t < 2.8) {
        const close = progress(t, 0, 2.4);
        b.expression("drowsy", close).set({ openL: 1 - close, openR: 1 - close, dim: 0.4 * close, headRX: 0.2 * close });
        if (t > 1.2) b.emitOnce("z", "z", [0.35, 0.6, 0.2], { up: 0.35 });
      } else {
        if (b.once("start")) b.emit("exclaim", "above").effect("flash");
        b.expression(t < 3.2 ? "shocked" : "shy");
      }
    },
  },
  dialTune: {
    length: 3.2,
    weights: [0.5, 1.2, 0.5],
    holdsHead: true,
    play(b, t) {
      b.paw("l", "dialTurn");
      if (t < 2.2) b.expression("confused").set({ static: 0.5, dialSpin: t * 2 });
      else {
        if (b.once("tuned")) b.emit("note", "above").effect("flash", 0.6);
        b.expression("eager").set({ dialSpin: 4.4 });
      }
    },
  },
  twirl: {
    length: 1.7,
    weights: [1.5, 0.5, 0.1],
    play(b, t) {
      if (t > 0.6) b.emitOnce("sparkle", "sparkle", "body", { count: 3, spread: 0.5 });
      b.expression("joy").paws("twirlOut").set({ bodyRY: TAU * ease(progress(t, 0.1, 1.4)) });
    },
  },
  wave: {
    length: 2.1,
    weights: [1.4, 0.4, 0.2],
    play(b, t) {
      b.expression(t < 1.5 ? "joy" : "wink").paw("r", "wave").set({ wave: 1 });
    },
  },
  paperPlane: {
    length: 5,
    weights: [1.4, 1, 0.2],
    holdsHead: true,
    play(b, t) {
      if (t < 1.1) {
        b.expression("mischief").paws("holdUp").set({ paper: 1 });
        if (t > 0.9) b.emitOnce("fold", "puff", "sheet");
      } else if (t < 1.5) {
        b.expression("mischief").paw("r", "up").set({ plane: 1 });
        b.aux.plane = 0;
      } else if (t < 3.3) {
        const path = progress(t, 1.5, 3.3);
        b.aux.plane = path;
        b.expression("excited").set({ plane: 1, lookX: Math.sin(TAU * path), lookY: 0.3 * Math.cos(TAU * path) });
        b.emitOnce(`streak:${Math.floor(path * 6)}`, "streak", [Math.sin(TAU * path) * 1.2, 0.3, Math.cos(TAU * path)], { life: 0.4, speed: 0 });
      } else if (t < 3.75) {
        b.aux.plane = 1;
        b.expression("gasp").set({ plane: 1, lookY: 0.8 });
        if (t > 3.6 && b.once("hit")) b.emit("zap", "head").emit("puff", "above").effect("zap");
      } else b.expression(t < 4.3 ? "oops" : "giggle");
    },
  },
  doodle: {
    length: 4.6,
    weights: [0.8, 1.4, 0.4],
    holdsHead: true,
    play(b, t) {
      b.set({ pen: t < 2.7 ? 1 : 0 });
      if (t < 0.8) b.expression("curious").paw("r", "up");
      else if (t < 2.65) b.expression("focused").paw("r", "up").set({ doodle: progress(t, 0.8, 2.65), rX: -0.3, rY: 0.3, rZ: 0.62 });
      else if (t < 3.45) {
        b.emitOnce("hearts", "heart", "head", { count: 2, up: 0.7 });
        b.expression("love").set({ doodle: 1 });
      } else if (t < 4.05) b.expression("giggle").paw("l", "facepalm").set({ doodle: 1 - progress(t, 3.45, 4.05) });
      else b.expression("smile");
    },
  },
  yoyo: {
    length: 4.2,
    weights: [1.4, 0.9, 0.2],
    holdsHead: true,
    play(b, t) {
      b.set({ dialOff: t > 0.55 && t < 3.6 ? 1 : 0 });
      if (t < 0.55) b.expression("curious").paw("r", "dialTurn");
      else if (t < 3.45) {
        const [k, u] = cycle(t - 0.55, 0.95);
        b.aux.yoyo = hump(u, 0, 0.95);
        b.set({ yoyo: 1, lookY: -0.6 * b.aux.yoyo }).paw("r", "holdUp").expression("eager");
        if (k === 2 && b.once("throw")) b.burst(["sparkle", "star"], 2, "right");
      } else b.expression("proud").paw("r", "dialTurn");
    },
  },
  tinyBook: {
    length: 4.4,
    weights: [0.4, 1.5, 1.2],
    holdsHead: true,
    play(b, t) {
      b.set({ book: t < 3.95 ? 1 : 0 }).paws("holdRead");
      b.aux.bookPage = (t > 1.5 ? 1 : 0) + (t > 2.5 ? 1 : 0);
      if (t > 2.7 && t < 3.35) {
        b.emitOnce("heart", "heart", "head", { up: 0.6 });
        b.expression("giggle");
      } else b.expression("reading").set({ text: 0 });
      if (t > 3.95) b.emitOnce("puff", "puff", "sheet");
    },
  },
  hiccup: {
    length: 2.8,
    weights: [0.8, 0.8, 0.5],
    play(b, t) {
      const hics = [0.35, 1.1, 1.85];
      let jump = 0;
      hics.forEach((at, index) => {
        jump += 0.1 * hump(t, at, at + 0.25);
        if (t > at) b.emitOnce(`hic:${index}`, "hic", index % 2 === 0 ? [0.5, 0.5, 0.3] : [-0.5, 0.5, 0.3], { up: 0.5 });
      });
      b.expression(t < 2.2 ? (t < 1.2 ? "surprised" : "oops") : "phew").add({ bodyY: jump });
      if (t > 1.2 && t < 2.2) b.paw("r", "coverFace");
    },
  },
  balance: {
    length: 3.8,
    weights: [1.3, 0.9, 0.2],
    holdsHead: true,
    play(b, t) {
      b.set({ pen: t < 3.3 ? 1 : 0 });
      if (t < 0.5) b.expression("curious").paw("r", "up");
      else if (t < 2.9) {
        const wobble = 0.25 * progress(t, 0.5, 2.9) * Math.sin(TAU * 1.6 * t);
        b.expression("focused").paw("r", "holdUp").set({ rRZ: wobble, bodyRZ: -wobble * 0.4, lookY: 0.6 });
      } else if (t < 3.3) b.expression("gasp").paw("r", "open");
      else b.expression("grin");
    },
  },
  peekCursor: {
    length: 2.6,
    weights: [1.6, 0.5, 0.2],
    play(b, t, side) {
      b.set({ bodyRZ: -0.12 * side, bodyX: 0.08 * side, lookX: side });
      if (t < 1.4) b.expression("shy", 1 - progress(t, 0.6, 1.4)).overlay("curious", progress(t, 0.6, 1.4));
      else {
        b.emitOnce("heart", "heart", side > 0 ? [0.5, 0.4, 0.3] : [-0.5, 0.4, 0.3], { up: 0.6 });
        b.expression("giggle").paw(side > 0 ? "l" : "r", "wave").set({ wave: 1 });
      }
    },
  },
} as const satisfies Record<string, Fidget>;

export type FidgetName = keyof typeof FIDGETS;
export const FIDGET_NAMES = Object.keys(FIDGETS) as FidgetName[];

export function isFidget(name: string): name is FidgetName {
  return Object.hasOwn(FIDGETS, name);
}

export function holdsHead(name: FidgetName): boolean {
  const fidget: Fidget = FIDGETS[name];
  return fidget.holdsHead === true;
}

// The boredom level: 0 within 25 s of the last interaction, 2 after 180 s or deep in the night, else 1.
export function boredomLevel(sinceInteraction: number, night: number): 0 | 1 | 2 {
  if (sinceInteraction > 180 || night > 0.5) return 2;
  if (sinceInteraction <= 25) return 0;
  return 1;
}

// A fidget drawn by weight for the level, leaving out the recent ones; `peekCursor` only with a pointer gaze
// (then more likely); `lookAround` when nothing is left.
export function pickFidget(level: 0 | 1 | 2, recent: readonly FidgetName[], gaze: boolean, random: number): FidgetName {
  const candidates: [FidgetName, number][] = [];
  for (const name of FIDGET_NAMES) {
    if (recent.includes(name)) continue;
    if (name === "peekCursor" && !gaze) continue;
    const weight = FIDGETS[name].weights[level] * (name === "peekCursor" ? 2.5 : 1);
    if (weight > 0) candidates.push([name, weight]);
  }
  const total = candidates.reduce((sum, [, weight]) => sum + weight, 0);
  if (total <= 0) return "lookAround";
  let left = random * total;
  for (const [name, weight] of candidates) {
    left -= weight;
    if (left < 0) return name;
  }
  return candidates[candidates.length - 1]?.[0] ?? "lookAround";
}

// The pause before the next fidget, by level, longer at night.
export function fidgetPause(level: 0 | 1 | 2, night: number, random: number): number {
  const [low, high] = level === 0 ? [4, 7.5] : level === 1 ? [7, 13] : [13, 23];
  return (low + (high - low) * random) * (1 + 0.4 * night);
}
