import { overlayExpression, setExpression, type ExpressionName } from "./expressions";
import type { FaceValues } from "./face";
import { applyPaw, defaultPose, PAW_POSES, type PawPoseName, type Pose, type PoseKey } from "./pose";

// Where a particle starts, in body space (the blob's centre at the origin, x to the mascot's left).
export type Where = "head" | "body" | "above" | "left" | "right" | "sheet" | readonly [number, number, number];

export interface EmitOptions {
  count?: number;
  spread?: number;
  speed?: number;
  up?: number;
  gravity?: number;
  life?: number;
  size?: number;
  // Stays with the head until the state changes.
  follow?: boolean;
  // Circles the head.
  orbit?: boolean;
}

export type EffectName = "flash" | "ripple" | "beat" | "earFlick" | "zap";

// What the engine lends the layers: particles and one-off effects (both dropped under reduced motion).
export interface TargetHost {
  emit(kind: string, where: Where, options: EmitOptions): void;
  effect(name: EffectName, strength: number): void;
  readonly quiet: boolean;
}

// What a layer leaves for the scene besides the pose: the sheets' and props' own positions.
export interface Aux {
  sheet: "none" | "lined" | "checklist";
  lines: number;
  ticks: number;
  digits: string;
  scanY: number;
  lensX: number;
  lensY: number;
  plane: number;
  yoyo: number;
  bookPage: number;
}

export function defaultAux(): Aux {
  return { sheet: "none", lines: 0, ticks: 0, digits: "", scanY: 0, lensX: 0, lensY: 0, plane: -1, yoyo: 0, bookPage: 0 };
}

// The target pose of one frame as the layers build it: each layer overwrites or blends what it touches.
export class Target {
  pose: Pose = defaultPose();
  aux: Aux = defaultAux();
  glow = "#a8c6ff";
  private cues: Set<string> = new Set();

  constructor(private readonly host: TargetHost) {}

  reset(): void {
    this.pose = defaultPose();
    this.aux = defaultAux();
  }

  // The one-off cues of the layer about to run: `once` is true the first time each name comes up in it.
  use(cues: Set<string>): this {
    this.cues = cues;
    return this;
  }

  once(name: string): boolean {
    if (this.cues.has(name)) return false;
    this.cues.add(name);
    return true;
  }

  get face(): FaceValues {
    return this.pose;
  }

  expression(name: ExpressionName, weight = 1): this {
    setExpression(this.pose, name, weight);
    return this;
  }

  overlay(name: ExpressionName, weight: number): this {
    overlayExpression(this.pose, name, weight);
    return this;
  }

  paws(left: PawPoseName, right: PawPoseName = left, weight = 1): this {
    applyPaw(this.pose, "l", PAW_POSES[left], weight);
    applyPaw(this.pose, "r", PAW_POSES[right], weight);
    return this;
  }

  paw(side: "l" | "r", name: PawPoseName, weight = 1): this {
    applyPaw(this.pose, side, PAW_POSES[name], weight);
    return this;
  }

  set(values: Partial<Record<PoseKey, number>>): this {
    for (const [key, value] of Object.entries(values) as [PoseKey, number][]) this.pose[key] = value;
    return this;
  }

  add(values: Partial<Record<PoseKey, number>>): this {
    for (const [key, value] of Object.entries(values) as [PoseKey, number][]) this.pose[key] += value;
    return this;
  }

  mix(values: Partial<Record<PoseKey, number>>, weight: number): this {
    for (const [key, value] of Object.entries(values) as [PoseKey, number][]) this.pose[key] += (value - this.pose[key]) * weight;
    return this;
  }

  emit(kind: string, where: Where = "head", options: EmitOptions = {}): this {
    if (!this.host.quiet) this.host.emit(kind, where, options);
    return this;
  }

  // A burst of several kinds, `count` of each.
  burst(kinds: readonly string[], count: number, where: Where = "body", options: EmitOptions = {}): this {
    for (const kind of kinds) this.emit(kind, where, { speed: 1.6, spread: 0.3, ...options, count });
    return this;
  }

  effect(name: EffectName, strength = 1): this {
    if (!this.host.quiet) this.host.effect(name, strength);
    return this;
  }

  // A one-off emission: only the first time `cue` comes up in this layer.
  emitOnce(cue: string, kind: string, where: Where = "head", options: EmitOptions = {}): this {
    if (this.once(cue)) this.emit(kind, where, options);
    return this;
  }
}

// Timing helpers for the choreographies.
export const clamp01 = (value: number) => Math.min(1, Math.max(0, value));
export const ease = (value: number) => {
  const t = clamp01(value);
  return t * t * (3 - 2 * t);
};
// 0..1 across a..b.
export const progress = (t: number, a: number, b: number) => clamp01((t - a) / (b - a));
// A hump: 0 at a, 1 in the middle, 0 at b.
export const hump = (t: number, a: number, b: number) => (t <= a || t >= b ? 0 : Math.sin((Math.PI * (t - a)) / (b - a)));
// The number of the cycle and the time within it.
export const cycle = (t: number, period: number): [number, number] => {
  const index = Math.floor(t / period);
  return [index, t - index * period];
};
