import { defaultFace, FACE_CHANNEL_NAMES, type FaceChannel } from "./face";

// One frame's pose: the face channels and everything else the scene moves. Each value belongs to a group
// whose spring (natural frequency in Hz, damping ratio) it follows towards its target.

const PAW_KEYS = ["X", "Y", "Z", "RX", "RY", "RZ", "Curl", "Thumb"] as const;


const BODY_KEYS = [
  "bodyX",
  "bodyY",
  "bodyZ",
  "bodyRX",
  "bodyRY",
  "bodyRZ",
  "squash",
  "headSquash",
  "scale",
  "headRX",
  "headRY",
  "headRZ",
  "headLift",
  ...PAW_KEYS.map((key) => `l${key}` as const),
  ...PAW_KEYS.map((key) => `r${key}` as const),
] as const;

export const PROP_KEYS = ["magnifier", "calculator", "book", "note", "checks", "plane", "yoyo", "bulb", "dialOff"] as const;
export const RING_KEYS = ["ringLevel", "ringSpin", "ringFill", "ringPulse", "ringGather", "ringSweep", "ringRadar", "ringBits", "ringRainbow"] as const;
export const LOOP_KEYS = ["bob", "sway", "hop", "wiggle", "nod", "wave", "drift", "breath", "shiver", "scribble", "talk"] as const;
export type LoopKey = (typeof LOOP_KEYS)[number];

const OTHER_KEYS = [...PROP_KEYS, "paper", "pen", "paperFlip", ...RING_KEYS, "pad", "dialSpin", ...LOOP_KEYS, "ear"] as const;

export type PoseKey = FaceChannel | (typeof BODY_KEYS)[number] | (typeof OTHER_KEYS)[number];
export type Pose = Record<PoseKey, number>;

export const POSE_KEYS: readonly PoseKey[] = [...FACE_CHANNEL_NAMES, ...BODY_KEYS, ...OTHER_KEYS];

export const SPRING_GROUPS = {
  face: [4.6, 1],
  look: [6.5, 0.92],
  pop: [3.6, 0.42],
  mouth: [6.2, 0.82],
  body: [2.3, 0.5],
  bodyRot: [2.1, 0.55],
  squash: [4.2, 0.3],
  scale: [3, 0.4],
  head: [2.7, 0.45],
  headLift: [2.6, 0.5],
  hand: [2.8, 0.6],
  handRot: [3.2, 0.62],
  finger: [5.5, 0.6],
  prop: [3.8, 0.6],
  paper: [3, 1],
  flip: [2.6, 0.5],
  light: [1.6, 1],
  weight: [1.4, 1],
  ear: [3, 1],
} as const satisfies Record<string, readonly [number, number]>;
export type SpringGroup = keyof typeof SPRING_GROUPS;

export function springGroup(key: PoseKey): SpringGroup {
  if (key === "lookX" || key === "lookY") return "look";
  if (key === "eyeScale" || key === "pupil") return "pop";
  if (/^(mouth|teeth|tongue|fang)/.test(key)) return "mouth";
  if ((FACE_CHANNEL_NAMES as readonly string[]).includes(key)) return "face";
  if (key === "bodyX" || key === "bodyY" || key === "bodyZ") return "body";
  if (key === "bodyRX" || key === "bodyRY" || key === "bodyRZ") return "bodyRot";
  if (key === "squash" || key === "headSquash") return "squash";
  if (key === "scale") return "scale";
  if (key === "headRX" || key === "headRY" || key === "headRZ") return "head";
  if (key === "headLift") return "headLift";
  if (/^[lr](X|Y|Z)$/.test(key)) return "hand";
  if (/^[lr]R[XYZ]$/.test(key)) return "handRot";
  if (/^[lr](Curl|Thumb)$/.test(key)) return "finger";
  if ((PROP_KEYS as readonly string[]).includes(key)) return "prop";
  if (key === "paper" || key === "pen") return "paper";
  if (key === "paperFlip") return "flip";
  if ((RING_KEYS as readonly string[]).includes(key) || key === "pad" || key === "dialSpin") return "light";
  if ((LOOP_KEYS as readonly string[]).includes(key)) return "weight";
  return "ear";
}

// Rotations follow their targets the short way round.
export function isRotation(key: PoseKey): boolean {
  return /^(body|head|[lr])R[XYZ]$/.test(key);
}

// A paw pose as given for the left paw: position, rotation, finger curl and thumb.
export type PawPose = readonly [x: number, y: number, z: number, rx: number, ry: number, rz: number, curl: number, thumb: number];

export const PAW_POSES = {
  rest: [0.58, -0.36, 0.14, 0.15, -0.3, 0.3, 0.3, 0.35],
  up: [0.62, 0.55, 0.2, 0, 0, 0.6, 0.2, 0.3],
  wave: [0.74, 0.42, 0.28, 0, 0.2, -0.4, 0, 0.1],
  cheer: [0.76, 0.78, 0.15, 0, 0, 0.9, 0.15, 0.2],
  coverFace: [0.2, 0.02, 0.7, -0.2, 0.4, 0.2, 0, 0],
  heart: [0.12, -0.12, 0.68, 0, 0.3, -0.6, 0.5, 0.6],
  chin: [0.16, -0.32, 0.64, 0.4, 0.2, 0.6, 0.7, 0.5],
  dialTurn: [0.68, 0.36, 0.05, 0, -0.4, 1.2, 0.6, 0.7],
  hips: [0.7, -0.22, 0, 0, 0.3, -0.8, 0.85, 0.8],
  holdRead: [0.32, -0.28, 0.62, 0.3, 0.2, 0.2, 0.6, 0.4],
  holdWrite: [0.28, -0.38, 0.6, 0.5, 0.2, 0.3, 0.6, 0.4],
  holdUp: [0.34, 0.08, 0.62, -0.2, 0.2, 0.2, 0.6, 0.4],
  open: [0.72, -0.1, 0.36, 0, 0.2, -0.3, 0, 0],
  thumbsUp: [0.56, -0.02, 0.42, 0, 0, 0.2, 1, 0],
  fist: [0.5, -0.12, 0.46, 0, 0, 0.3, 1, 0.8],
  shrug: [0.8, -0.04, 0.2, 0, 0.2, -0.9, 0.1, 0.1],
  down: [0.6, -0.64, 0.1, 0.2, 0, 0.1, 0.3, 0.3],
  flail: [0.92, 0.22, 0.2, 0, 0, -1, 0, 0],
  tucked: [0.36, -0.52, 0.42, 0.4, 0, 0.4, 0.8, 0.6],
  sad: [0.46, -0.6, 0.26, 0.3, 0, 0.2, 0.2, 0.2],
  facepalm: [0.12, 0.12, 0.68, -0.3, 0.2, 0.4, 0, 0],
  rubEyes: [0.2, 0.04, 0.66, 0, 0.2, 0.5, 0.6, 0.4],
  twirlOut: [0.8, 0.1, 0.3, 0, 0, -0.4, 0.4, 0.3],
} as const satisfies Record<string, PawPose>;
export type PawPoseName = keyof typeof PAW_POSES;

// The right paw's pose from the left one's: x and the y and z rotations change sign.
export function mirrorPaw(pose: PawPose): PawPose {
  const [x, y, z, rx, ry, rz, curl, thumb] = pose;
  return [-x, y, z, rx, -ry, -rz, curl, thumb];
}

export function pawKeys(side: "l" | "r"): readonly PoseKey[] {
  return PAW_KEYS.map((key) => `${side}${key}` as PoseKey);
}

// Writes a paw pose (given as for the left paw) to one side, blended by `weight`.
export function applyPaw(pose: Pose, side: "l" | "r", given: PawPose, weight = 1): void {
  const values = side === "l" ? given : mirrorPaw(given);
  const keys = pawKeys(side);
  keys.forEach((key, index) => {
    pose[key] += ((values[index] ?? 0) - pose[key]) * weight;
  });
}

export function defaultPose(): Pose {
  const pose = Object.fromEntries(POSE_KEYS.map((key) => [key, 0])) as Pose;
  Object.assign(pose, defaultFace());
  pose.scale = 1;
  pose.ear = 0.32;
  pose.ringLevel = 0.8;
  pose.ringPulse = 0.25;
  pose.pad = 1;
  pose.bob = 1;
  pose.breath = 1;
  pose.drift = 1;
  applyPaw(pose, "l", PAW_POSES.rest);
  applyPaw(pose, "r", PAW_POSES.rest);
  return pose;
}
