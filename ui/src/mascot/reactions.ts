import { cycle, ease, hump, progress, type Target } from "./target";

const TAU = Math.PI * 2;

// The answers to pokes: the count of pokes less than 2.2 s apart picks the reaction.
export type PokeReaction = "giggle" | "wink" | "squeeze" | "twirl" | "laugh" | "pout" | "forgive";

export const POKE_LENGTH: Readonly<Record<PokeReaction, number>> = {
  giggle: 1.1,
  wink: 1.1,
  squeeze: 1.1,
  twirl: 1.5,
  laugh: 1.4,
  pout: 2.6,
  forgive: 1.3,
};

export const POKE_GAP = 2.2;

export function pokeReaction(count: number, random: number): PokeReaction {
  if (count <= 1) return random < 2 / 3 ? "giggle" : "wink";
  if (count === 2) return "squeeze";
  if (count === 3) return "twirl";
  if (count === 4) return "laugh";
  return "pout";
}

export const POKES: Readonly<Record<PokeReaction, (b: Target, t: number) => void>> = {
  giggle(b, t) {
    b.emitOnce("heart", "heart", "head", { up: 0.8 });
    b.expression("giggle").add({ bodyRZ: 0.08 * Math.sin(TAU * 4 * t) * (1 - t / 1.1), squash: 0.06 * hump(t, 0, 0.3) });
  },
  wink(b) {
    b.emitOnce("heart", "heart", "head", { up: 0.8 });
    b.expression("wink").paw("r", "thumbsUp");
  },
  squeeze(b, t) {
    if (b.once("burst")) b.burst(["heart", "sparkle"], 3, "head", { speed: 1 });
    b.expression("squeeze").paws("heart").set({ squash: 0.2 * hump(t, 0, 0.8) });
  },
  twirl(b, t) {
    b.emitOnce("heart", "heart", "head", { up: 0.8 });
    b.expression("joy").paws("twirlOut").set({ bodyRY: TAU * ease(progress(t, 0.05, 1.2)) });
  },
  laugh(b, t) {
    if (b.once("burst")) b.burst(["heart", "sparkle", "star"], 4, "body", { speed: 1.8, up: 1.2 });
    b.expression("joy").set({ mouthOpen: 0.9, bodyY: 0.05 * Math.abs(Math.sin(TAU * 3 * t)) }).paws("up");
  },
  pout(b, t) {
    if (b.once("anger")) b.emit("anger", [0.4, 0.6, 0.3]).effect("flash", 0.7);
    b.expression("pout").paws("hips").set({ bodyRY: 0.4 * ease(t / 0.3), headRZ: -0.1 });
  },
  forgive(b, t) {
    b.emitOnce("heart", "heart", "head", { up: 0.9 });
    b.expression(t < 0.4 ? "shy" : "smile").paws("heart", "heart", hump(t, 0, 1.3));
  },
};

// A result was delivered: a crouch, a jump with a full turn, a landing, then proud with the rainbow fading.
export const CELEBRATE_LENGTH = 3.6;
export const CELEBRATE_GLOW = "#6ee7a8";
export const CELEBRATE_STILL_LENGTH = 2.2;

export function celebrate(b: Target, t: number): void {
  b.glow = CELEBRATE_GLOW;
  b.set({ ringLevel: 1 });
  if (t < 0.38) {
    b.expression("squeeze").paws("down").set({ squash: 0.25, bodyY: -0.08 });
  } else if (t < 1.18) {
    if (b.once("dust")) b.emit("dust", [0, -0.8, 0.2], { count: 4, spread: 0.5, speed: 0.5 });
    const rise = progress(t, 0.38, 1.18);
    b.expression("starstruck").paws("cheer").set({ bodyY: 0.7 * Math.sin(Math.PI * rise), bodyRY: TAU * ease(rise), ringRainbow: 1, squash: -0.12 });
    if (t > 0.78 && b.once("top")) {
      b.effect("flash").effect("ripple");
      b.burst(["confettiPink", "confettiBlue", "confettiYellow", "confettiMint", "confettiCoral"], 5, "body", { up: 2, speed: 2 });
      b.burst(["confettiDot"], 1, "body", { up: 2 });
      b.burst(["scrap", "scrapFold"], 3, "body", { up: 1.6 }).burst(["star"], 6, "head").burst(["sparkle", "heart"], 3, "head");
    }
  } else if (t < 1.45) {
    if (b.once("land")) b.emit("dust", [0, -0.8, 0.2], { count: 4, spread: 0.5, speed: 0.5 });
    b.expression("joy").paws("cheer").set({ squash: 0.2 * hump(t, 1.18, 1.45), ringRainbow: 1 });
  } else {
    b.expression("proud").paws("hips").set({ ringRainbow: 1 - progress(t, 2.6, 3.4), ringFill: 1 });
    if (t < 3.1) {
      const [k] = cycle(t, 0.25);
      b.emitOnce(`rise:${k}`, "sparkle", "body", { spread: 0.6, up: 0.7, gravity: -0.3 });
    }
  }
}

export function celebrateStill(b: Target): void {
  b.glow = CELEBRATE_GLOW;
  b.expression("proud").paws("hips").set({ ringFill: 1, ringLevel: 1 });
}

// The scene starts: the mascot grows from a fifth of its size.
export const ENTRANCE_LENGTH = 1.9;
export function entrance(b: Target, t: number): void {
  if (b.once("burst")) b.burst(["sparkle"], 5, "body", { speed: 1.2 });
  if (t > 0.24 && b.once("flash")) b.effect("flash");
  const grow = ease(t / 1.2);
  b.set({ scale: 0.2 + 0.8 * grow, squash: 0.3 * (1 - grow), dim: 0.6 * (1 - grow) });
  if (t < 0.3) b.expression("squeeze");
  else {
    b.expression(t < 1.1 ? "joy" : "smile").paw("r", "wave").set({ wave: 1, dim: 0.6 * (1 - grow) });
    b.add({ bodyY: 0.1 * hump(t, 0.5, 0.85) + 0.07 * hump(t, 0.95, 1.25) });
  }
}

// A paused scene comes back after a while.
export const GREET_LENGTH = 1.4;
export function greet(b: Target, t: number): void {
  b.emitOnce("sparkle", "sparkle", "head", { count: 2 });
  b.expression(t < 0.7 ? "joy" : "smile").paw("r", "wave").set({ wave: 1 });
}

// A drop is received in the bar: reaches out, hugs the sheet, cheers.
export const GRAB_LENGTH = 2;
export function grab(b: Target, t: number): void {
  if (t < 0.5) {
    b.expression("surprised").paws("open").set({ bodyRX: 0.2, bodyZ: 0.1 });
  } else if (t < 1.3) {
    b.expression("squeeze").paws("heart").set({ paper: 1 });
    b.aux.sheet = "lined";
  } else {
    if (b.once("burst")) b.burst(["sparkle", "heart", "star"], 3, "head").effect("flash").effect("ripple");
    b.expression("joy").paws("cheer").add({ bodyY: 0.14 * hump(t, 1.35, 1.85) });
  }
}

// A drag over the bar: both paws reach for the point, which is clamped to what they can reach.
export function reach(b: Target, point: { x: number; y: number; z: number }): void {
  const x = Math.min(0.95, Math.max(-0.95, point.x));
  const y = Math.min(0.55, Math.max(-0.6, point.y));
  const z = Math.min(0.75, Math.max(0.3, point.z));
  b.glow = "#7fe0ff";
  b.expression("eager").set({
    lX: x + 0.13,
    lY: y,
    lZ: z,
    rX: x - 0.13,
    rY: y,
    rZ: z,
    lCurl: 0.1,
    rCurl: 0.1,
    headRY: x * 0.45,
    headRX: -y * 0.3,
    lookX: x / 0.95,
    lookY: y / 0.6,
    ringGather: 1,
    ringLevel: 1,
  });
}

// Carried in the bar: the paws flail; surprised at first, then happy, dizzy while shaken hard.
export const DIZZY_WHILE_HELD = 1.1;
export const DIZZY_ON_RELEASE = 0.75;
export function held(b: Target, t: number, shake: number): void {
  b.paws("flail").add({ lY: 0.08 * Math.sin(TAU * 3 * t), rY: 0.08 * Math.sin(TAU * 3 * t + 1.6) });
  b.expression(t < 0.35 ? "surprised" : shake > DIZZY_WHILE_HELD ? "dizzy" : "joy");
}

export type ReleaseClip = "dizzy" | "joy";
export const RELEASE_LENGTH: Readonly<Record<ReleaseClip, number>> = { dizzy: 2.1, joy: 0.8 };
export function release(b: Target, clip: ReleaseClip, t: number): void {
  if (clip === "joy") {
    b.expression("joy");
    return;
  }
  if (b.once("stars")) b.emit("star", "head", { count: 3, orbit: true, life: 2.1 });
  b.expression(t < 1.5 ? "dizzy" : "relieved").add({ headRZ: t < 1.5 ? 0.12 * Math.sin(TAU * 1.2 * t) : 0 });
}
