// The face the shader draws: 48 numbers, each with its resting value and the range it may take.

export const FACE_CHANNELS = {
  openL: [1, 0, 1],
  openR: [1, 0, 1],
  happyL: [0, 0, 1],
  happyR: [0, 0, 1],
  sleepy: [0, 0, 1],
  squeeze: [0, 0, 1],
  heart: [0, 0, 1],
  star: [0, 0, 1],
  swirl: [0, 0, 1],
  shock: [0, 0, 1],
  sparkle: [0, 0, 1],
  tears: [0, 0, 1],
  lidAngle: [0, -0.8, 0.8],
  lidAmount: [0, 0, 1],
  squint: [0, 0, 1],
  eyeScale: [1, 0.6, 1.5],
  pupil: [1, 0.5, 1.5],
  lookX: [0, -1, 1],
  lookY: [0, -1, 1],
  blink: [0, -0.45, 1],
  magnify: [0, 0, 1],
  brows: [0.75, 0, 1],
  browY: [0, -1, 1.3],
  browAngle: [0, -1, 1],
  browTilt: [0, -1, 1],
  mouthCurve: [0.55, -1, 1],
  mouthOpen: [0, 0, 1],
  mouthRound: [0, 0, 1],
  mouthCat: [1, 0, 1],
  mouthWavy: [0, 0, 1],
  mouthPout: [0, 0, 1],
  mouthDots: [0, 0, 1],
  tongue: [0, 0, 1],
  tongueX: [0, -1, 1],
  fang: [0, 0, 1],
  mouthWidth: [1, 0.4, 1.5],
  mouthX: [0, -0.08, 0.08],
  teeth: [0, 0, 1],
  mouthSkew: [0, -1, 1],
  blush: [0.45, 0, 1],
  blushLines: [0, 0, 1],
  check: [0, 0, 1],
  text: [0, 0, 1],
  digits: [0, 0, 1],
  scan: [0, 0, 1],
  doodle: [0, 0, 1],
  static: [0, 0, 1],
  dim: [0, 0, 1],
} as const satisfies Record<string, readonly [number, number, number]>;

export type FaceChannel = keyof typeof FACE_CHANNELS;
export type FaceValues = Record<FaceChannel, number>;

export const FACE_CHANNEL_NAMES = Object.keys(FACE_CHANNELS) as FaceChannel[];

export function defaultFace(): FaceValues {
  const face = {} as FaceValues;
  for (const name of FACE_CHANNEL_NAMES) face[name] = FACE_CHANNELS[name][0];
  return face;
}

export function clampChannel(name: FaceChannel, value: number): number {
  const [, low, high] = FACE_CHANNELS[name];
  return Math.min(high, Math.max(low, value));
}

// The kinds of eyes that replace the open ones; the strongest above one half is the eyes' kind.
const EYE_KINDS = ["happy", "sleepy", "squeeze", "heart", "star", "swirl", "shock", "check"] as const;
export type EyeKind = "open" | (typeof EYE_KINDS)[number];

export function eyeKind(face: Readonly<FaceValues>): EyeKind {
  let best: EyeKind = "open";
  let strongest = 0.5;
  for (const kind of EYE_KINDS) {
    const value = kind === "happy" ? Math.max(face.happyL, face.happyR) : face[kind];
    if (value > strongest) {
      strongest = value;
      best = kind;
    }
  }
  return best;
}

// The channels whose summed change within one frame makes the face shimmer.
export const EXPRESSIVE_CHANNELS: readonly FaceChannel[] = [
  "mouthCurve",
  "mouthOpen",
  "mouthRound",
  "mouthWavy",
  "mouthPout",
  "happyL",
  "happyR",
  "browAngle",
  "browTilt",
  "browY",
  "lidAmount",
  "lidAngle",
  "eyeScale",
  "squint",
  "tears",
  "sparkle",
];
