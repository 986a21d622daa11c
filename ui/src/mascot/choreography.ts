import { hash01 } from "./noise";
import type { AvatarActivity, AvatarState } from "./states";
import { cycle, ease, hump, progress, type Target } from "./target";

// What a choreography sees besides its own time: the night factor, the talk level and the engine's counters
// for the writing lines and the calculator's taps.
export interface Scene {
  t: number;
  night: number;
  talk: number;
  writeTime: number;
  taps: number;
}

type Choreography = (b: Target, s: Scene) => void;

const TAU = Math.PI * 2;
const hop = (t: number, start: number, length: number, height = 0.12) => height * hump(t, start, start + length);

// Writing on a sheet held by the left paw: four lines of 1.5 s after a 0.55 s start, then a smile and a nod,
// then the next page. The writing time runs faster while text streams.
function writing(b: Target, s: Scene): void {
  const w = s.writeTime;
  b.set({ paper: 1, pen: 1 });
  b.aux.sheet = "lined";
  if (w < 0.55) {
    b.expression("determined").paw("l", "holdWrite").paw("r", "holdUp");
    b.aux.lines = 0;
    return;
  }
  const [page, u] = cycle(w - 0.55, 7);
  const line = Math.min(4, u / 1.5);
  b.aux.lines = line;
  b.set({ ringFill: line / 4, ringLevel: 0.95 });
  b.paw("l", "holdWrite").paw("r", "holdWrite");
  if (line < 4) {
    const along = line - Math.floor(line);
    const row = Math.floor(line);
    b.expression("focused");
    b.add({ rX: -0.16 + 0.36 * along, rY: 0.1 - 0.055 * row, scribble: 1, headRX: 0.12 });
    b.set({ lookX: 0.5 - 0.9 * along, lookY: -0.55 });
    if (s.talk > 0.05 && b.once(`ink:${page}:${row}:${Math.floor(along * 4)}`)) {
      b.emit(hash01(row + page * 4) < 0.5 ? "inkDrop" : "letter", "sheet", { speed: 0.8, up: 0.9, gravity: 1.2 });
    }
  } else {
    b.expression("smile").add({ headRX: 0.14 * hump(u, 6, 6.8) });
    if (b.once(`nod:${page}`)) b.set({ nod: 1 });
  }
}

function reading(b: Target, s: Scene): void {
  const [k, u] = cycle(s.t, 3.6);
  b.set({ paper: 1, ringSpin: 0.35, headRX: 0.2 });
  b.aux.sheet = "lined";
  b.aux.lines = 4;
  b.paws("holdRead").expression("reading");
  if (k % 3 === 2 && u > 0.4 && u < 1.5) {
    if (b.once(`exclaim:${k}`)) b.emit("exclaim", "above").effect("flash", 0.6);
    b.expression("curious").set({ lookY: 0.55, headRX: -0.08 });
  }
  b.add({ headRX: 0.12 * hump(u, 3.05, 3.55) });
}

export const STATE_CHOREOGRAPHY: Readonly<Record<AvatarState, Choreography>> = {
  idle(b, s) {
    b.expression("neutral");
    if (s.night > 0) {
      b.overlay("drowsy", 0.35 * s.night);
      b.set({ ear: 0.32 - 0.22 * s.night, ringLevel: 0.8 - 0.4 * s.night });
    }
  },
  hover(b, { t }) {
    b.emitOnce("heart", "heart", "head", { up: 0.9 });
    if (t < 1.6) {
      b.expression(t < 1.1 ? "joy" : "smile").paw("r", "wave").set({ wave: 1, ringLevel: 1, ringPulse: 0.7 });
      b.add({ bodyY: hop(t, 0, 0.45) });
    } else if (t < 4.6) {
      b.expression("smile").set({ sway: 1, ringLevel: 0.95 });
    } else if (t < 7.2) {
      b.expression("bashful").set({ ringLevel: 0.9 });
      b.add({ lY: 0.05 * Math.sin(TAU * 0.8 * t), rY: 0.05 * Math.sin(TAU * 0.8 * t + 2), lX: -0.05, rX: 0.05 });
    } else {
      const [k, u] = cycle(t - 7.2, 3.4);
      if (b.once(`heart:${k}`)) b.emit("heart", k % 2 === 0 ? [0.45, 0.5, 0.3] : [-0.45, 0.5, 0.3], { up: 0.8 });
      b.expression(u < 1 ? "giggle" : "blissful").set({ sway: 0.6, ringLevel: 0.9 });
    }
  },
  receivingContext(b, { t }) {
    b.emitOnce("sparkle", "sparkle", "head", { count: 3, spread: 0.4 });
    const grip = 0.5 + 0.5 * Math.sin(TAU * 1.6 * t);
    b.expression("eager").paws("open").set({ lCurl: grip, rCurl: grip, bodyRX: 0.16, bodyZ: 0.08, ringLevel: 1, ringGather: 1, pad: 1.35 });
  },
  reading: (b, s) => reading(b, s),
  thinking(b, { t }) {
    const [k, u] = cycle(t, 4.8);
    b.expression("thinking").paw("r", "chin").paw("l", "dialTurn");
    b.set({ lookX: 0.6 * Math.cos(TAU * 0.12 * t), headRZ: 0.16, ringSpin: 1, dialSpin: t * 1.4 });
    if (k % 2 === 0 && u > 2) b.emitOnce(`question:${k}`, "question", "above");
    if (k % 2 === 1 && u > 3.3) {
      if (b.once(`bulb:${k}`)) b.emit("bulb", "above").effect("flash").effect("ripple");
      if (u < 4.6) b.expression("aha").set({ bulb: 1 });
    }
  },
  writing: (b, s) => writing(b, s),
  success(b, { t }) {
    if (b.once("flash")) b.effect("flash").effect("ripple");
    b.set({ ringLevel: 1 });
    if (t < 0.9) {
      b.expression("done").set({ squash: 0.14 * hump(t, 0, 0.5) });
    } else if (t < 1.75) {
      const flip = ease(progress(t, 0.95, 1.7));
      b.expression("joy").paws("up").set({ bodyRX: -TAU * flip, bodyY: 0.35 * hump(t, 0.9, 1.75) });
      if (t > 1.15 && b.once("burst")) {
        b.burst(["confettiPink", "confettiBlue", "confettiYellow", "confettiMint"], 3, "body", { up: 1.6 });
        b.burst(["heart"], 5, "body", { up: 1.2 }).burst(["star", "sparkle"], 3, "head");
      }
    } else if (t < 2.9) {
      b.expression("starstruck").paws("heart").add({ bodyY: 0.08 * Math.abs(Math.sin(TAU * 0.9 * (t - 1.75))) });
    } else {
      b.expression("proud").paws("hips").set({ sway: 1, ringFill: 1 });
    }
  },
  needsAttention(b, { t }) {
    const [k] = cycle(t, 2.6);
    b.emitOnce(`exclaim:${k}`, "exclaim", "above");
    b.expression("surprised", 0.7).overlay("eager", 0.4);
    b.paw("l", "wave").set({ wave: 1, ringLevel: 1, ringPulse: 1 });
    if (k % 3 === 2) b.paw("r", "wave");
    const [, h] = cycle(t, 1.3);
    b.add({ bodyY: hop(h, 0, 0.35, 0.09) });
  },
  error(b, { t }) {
    if (b.once("flash")) b.effect("flash");
    if (t > 0.2) b.emitOnce("sweat", "sweat", [0.45, 0.55, 0.3], { gravity: 0.6 });
    if (t < 0.85) {
      b.expression("glitch").paws("flail");
    } else if (t < 1.7) {
      b.expression("sad").paw("r", "facepalm").paw("l", "sad").set({ ear: 0.05 });
    } else if (t < 2.6) {
      b.emitOnce("sparkle", "sparkle", "head");
      b.expression("determined").paw("l", "fist").add({ headRX: 0.14 * hump(t, 2, 2.5) });
    } else {
      const [, u] = cycle(t - 2.6, 4.2);
      if (u < 1.4) b.expression("sad").set({ lookY: 0.6, eyeScale: 1.3, tears: 0.9, headRX: -0.12 }).paws("sad");
      else if (u < 2.8) b.expression("sad").set({ lookY: -0.6, headRX: 0.15, shiver: 1, ear: 0.1 }).paws("down");
      else b.expression("determined").paw("l", "fist");
    }
  },
  sleeping(b, { t }) {
    const [k] = cycle(t, 1.9);
    b.emitOnce(`z:${k}`, "z", [0.35, 0.6, 0.2], { up: 0.35, life: 2.2 });
    b.expression("asleep").paws("tucked").set({ bodyRX: -0.1, headRZ: 0.18, ringLevel: 0.35, pad: 0.5, ringPulse: 0.8 });
    const [, smile] = cycle(t, 9);
    if (smile < 1.4) b.overlay("smile", 0.6 * hump(smile, 0, 1.4));
  },
};

export const ACTIVITY_CHOREOGRAPHY: Readonly<Record<AvatarActivity, Choreography>> = {
  reading: (b, s) => reading(b, s),
  writing: (b, s) => writing(b, s),
  searching(b, { t }) {
    const [k, u] = cycle(t, 3.4);
    b.set({ paper: 1, magnifier: 1, ringRadar: 1 });
    b.aux.sheet = "lined";
    b.aux.lines = 4;
    b.paw("l", "holdRead").paw("r", "holdUp").expression("searching");
    if (u < 1.85) {
      b.aux.lensX = 0.22 * Math.sin((TAU * u) / 1.85);
      b.aux.lensY = 0.1 * Math.cos((TAU * 2 * u) / 1.85);
      b.add({ rX: b.aux.lensX, rY: -0.25 + b.aux.lensY });
      b.set({ lookX: -b.aux.lensX * 2, lookY: -0.6 });
    } else if (u < 3.2) {
      b.set({ rX: -0.2, rY: 0.08, rZ: 0.72, magnify: 1, lookY: 0 });
      if (k % 2 === 1) {
        if (b.once(`exclaim:${k}`)) b.emit("exclaim", "above");
        b.expression("awe").set({ magnify: 1 }).add({ bodyY: hop(u, 1.9, 0.4) });
      }
    }
  },
  calculating(b, { t, taps }) {
    const tap = Math.floor(taps);
    const within = taps - tap;
    b.set({ calculator: 1, ringBits: 1 });
    b.paw("l", "holdRead").paw("r", "holdRead").expression("calculating");
    b.add({ rY: 0.05 * (1 - hump(within, 0, 1)), rZ: -0.04 * hump(within, 0, 1) });
    let digits = "";
    for (let index = Math.max(0, tap - 3); index <= tap; index += 1) digits += String(Math.floor(hash01(index, 7) * 10));
    if (tap % 7 === 6) {
      digits = String(Math.floor(hash01(tap, 9) * 10000)).padStart(4, "0");
      if (b.once(`equals:${tap}`)) b.emit("equals", [0.3, 0.2, 0.5], { up: 0.6 });
    } else if (tap % 3 === 1 && b.once(`sign:${tap}`)) {
      b.emit(hash01(tap, 3) < 0.5 ? "plus" : "times", [-0.3, 0.1, 0.5], { up: 0.7, speed: 0.6 });
    }
    b.aux.digits = digits.padStart(4, " ").slice(-4);
    b.set({ lookY: -0.5 + 0.04 * Math.sin(t) });
  },
  planning(b, { t }) {
    const [k, u] = cycle(t, 4.2);
    const ticks = Math.min(3, Math.floor(u));
    b.set({ paper: 1, pen: 1, ringFill: ticks / 3 });
    b.aux.sheet = "checklist";
    b.aux.ticks = ticks;
    b.paw("l", "holdWrite").paw("r", "holdWrite").expression("focused");
    b.add({ rY: 0.12 - 0.08 * Math.min(2, ticks), rX: 0.08 * hump(u - ticks, 0.2, 0.8) });
    if (ticks >= 1 && b.once(`tick:${k}:${ticks}`)) b.emit("check", "sheet", { up: 0.5 }).emit("sparkle", "sheet");
    if (u > 3.2) {
      b.expression("proud");
      b.emitOnce(`done:${k}`, "check", "above", { up: 0.4 });
    }
  },
  talking(b, { t }) {
    const [period] = cycle(t, 1.35);
    const pairs = [
      ["rest", "open"],
      ["shrug", "shrug"],
      ["up", "rest"],
      ["holdUp", "holdUp"],
      ["rest", "shrug"],
    ] as const;
    const pair = pairs[Math.floor(hash01(period, 5) * pairs.length)] ?? pairs[0];
    b.expression("smile").set({ browY: 0.45, headRZ: 0.07 * Math.sin(TAU * 0.7 * t) }).paw("l", pair[0]).paw("r", pair[1]);
    if (pair[0] === "up") b.set({ lCurl: 0.8 });
    const [bubble] = cycle(t, 1.5);
    if (hash01(bubble, 11) < 0.5) b.emitOnce(`bubble:${bubble}`, hash01(bubble, 12) < 0.5 ? "speech" : "letter", "above", { up: 0.5 });
  },
  converting(b, { t }) {
    const [k, u] = cycle(t, 2.6);
    const turning = u < 0.6;
    b.set({ paper: 1, paperFlip: Math.PI * (k + ease(u / 0.6)) });
    b.aux.sheet = "lined";
    b.aux.lines = 4;
    b.paws("holdUp").expression(turning ? "aha" : "playful");
    if (b.once(`flip:${k}`)) b.burst(["sparkle"], 4, "sheet");
  },
  scanning(b, { t }) {
    const [k, u] = cycle(t, 1.8);
    b.set({ paper: 1, ringSweep: 1 });
    b.aux.sheet = "lined";
    b.aux.lines = 4;
    b.aux.scanY = u < 1.4 ? u / 1.4 : 1 - (u - 1.4) / 0.4;
    b.paws("holdUp").expression("scanning");
    if (b.once(`letter:${k}:${Math.floor(u / 0.45)}`)) b.emit("letter", "sheet", { speed: 0.5, up: 0.5, gravity: -0.2 });
  },
  remembering(b, { t }) {
    b.expression("remembering");
    if (t < 1.75) {
      b.set({ note: t < 1.5 ? 1 : 0 });
      if (t < 0.55) b.paw("r", "open");
      else if (t < 1.4) b.paw("r", "up").set({ rX: -0.3, rY: 0.62 });
      else {
        b.paw("r", "up");
        b.emitOnce("tuck", "sparkle", "head", { count: 4, spread: 0.3 });
      }
      return;
    }
    const [k, u] = cycle(t - 1.75, 3.2);
    b.paw("r", "up").set({ rX: -0.32, rY: 0.6 + 0.05 * hump(u % 0.4, 0, 0.4), bulb: u > 1 && u < 2.6 ? 1 : 0 });
    if (u > 1) b.emitOnce(`bulb:${k}`, "bulb", "above", { up: 0.5 });
  },
};

// The clips of a state change, drawn over the new state.
export type TransitionName = "drowsy" | "wake" | "stumble" | "aha" | "ready" | "focus" | "grab" | "eager" | "startle" | "spook" | "proud" | "shakeOff" | "stow" | "switch";

export const TRANSITION_LENGTH: Readonly<Record<TransitionName, number>> = {
  drowsy: 2.6,
  wake: 1.5,
  stumble: 1.15,
  aha: 1,
  ready: 0.75,
  focus: 0.8,
  grab: 0.6,
  eager: 0.5,
  startle: 0.7,
  spook: 1,
  proud: 0.9,
  shakeOff: 0.9,
  stow: 0.55,
  switch: 0.45,
};

const BUSY: readonly AvatarState[] = ["reading", "thinking", "writing", "receivingContext"];

// The clip for a change of state, or none.
export function transitionFor(from: AvatarState, to: AvatarState, pointerSpeed: number): TransitionName | null {
  if (to === "sleeping") return "drowsy";
  if (from === "sleeping") return "wake";
  if (to === "error") return "stumble";
  if (to === "writing") return from === "thinking" || from === "reading" ? "aha" : "ready";
  if (to === "thinking") return "focus";
  if (to === "reading") return "grab";
  if (to === "receivingContext") return "eager";
  if (to === "needsAttention") return "startle";
  if (to === "hover" && pointerSpeed > 6) return "spook";
  if (from === "success") return "proud";
  if (from === "error") return "shakeOff";
  if (from === "writing" && to !== "success") return "stow";
  if (BUSY.includes(from) && (to === "idle" || to === "hover")) return "shakeOff";
  return null;
}

export function activityTransition(from: AvatarActivity | null, to: AvatarActivity | null): TransitionName {
  return from === "writing" && to !== "planning" ? "stow" : "switch";
}

export const TRANSITIONS: Readonly<Record<TransitionName, (b: Target, t: number) => void>> = {
  drowsy(b, t) {
    if (t < 1.4) b.expression("yawn").paws("up").add({ headRX: -0.15 * hump(t, 0, 1.4) });
    else b.expression("drowsy");
    if (t > 1.8) b.emitOnce("z", "z", [0.35, 0.6, 0.2], { up: 0.35 });
  },
  wake(b, t) {
    if (t < 0.4) b.expression("surprised").paws("flail").add({ bodyY: hop(t, 0, 0.4) });
    else if (t < 1.1) b.expression("squeeze").paws("rubEyes");
    else b.expression("smile");
  },
  stumble(b, t) {
    b.expression(t < 0.5 ? "scared" : "oops").paws("flail");
    b.add({ bodyX: 0.16 * hump(t, 0, 1.15), bodyRZ: -0.35 * hump(t, 0, 0.9) });
    if (t > 0.25 && b.once("zap")) b.emit("zap", "head").effect("zap");
  },
  aha(b, t) {
    if (b.once("bulb")) b.emit("bulb", "above", { up: 0.4 });
    b.expression("aha").paws("up").set({ bulb: 1 }).add({ bodyY: hop(t, 0.1, 0.6, 0.22) });
  },
  ready(b, t) {
    b.expression("determined").set({ pen: 1 }).paw("r", "twirlOut").add({ rRZ: TAU * ease(t / 0.75) });
  },
  focus(b, t) {
    b.expression("focused", 0.6).overlay("thinking", 0.5).paw("r", "chin").add({ headRX: 0.1 * hump(t, 0, 0.8) });
  },
  grab(b, t) {
    b.expression(t < 0.3 ? "surprised" : "curious").paws(t < 0.3 ? "open" : "holdRead").set({ paper: t < 0.3 ? 0 : 1 });
  },
  eager(b) {
    b.expression("eager").paws("open").set({ bodyRX: 0.2 });
  },
  startle(b, t) {
    if (b.once("flash")) b.effect("flash");
    b.expression("surprised").paws("flail").add({ bodyY: hop(t, 0, 0.5, 0.25) });
  },
  spook(b, t) {
    if (t < 0.45) b.expression("shocked").paws("flail").add({ bodyY: hop(t, 0, 0.4, 0.2) });
    else b.expression("giggle").paws("coverFace", "coverFace", 0.6);
  },
  proud(b) {
    b.expression("proud").paws("hips");
  },
  shakeOff(b, t) {
    b.expression("squeeze").add({ bodyRZ: 0.22 * Math.sin(TAU * 5 * t) * (1 - t / 0.9) });
    if (t > 0.5) b.emitOnce("puff", "puff", "body", { count: 2 });
  },
  stow(b, t) {
    b.set({ pen: t < 0.3 ? 1 : 0, paper: 0 }).paw("r", t < 0.3 ? "down" : "rest");
  },
  switch(b, t) {
    b.expression("curious", 0.6).add({ squash: 0.08 * hump(t, 0, 0.45), bodyY: hop(t, 0.05, 0.35, 0.06) });
  },
};
