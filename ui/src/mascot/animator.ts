import { ACTIVITY_CHOREOGRAPHY, activityTransition, STATE_CHOREOGRAPHY, TRANSITION_LENGTH, TRANSITIONS, transitionFor, type TransitionName } from "./choreography";
import { isExpression, type ExpressionName } from "./expressions";
import { EXPRESSIVE_CHANNELS, eyeKind, clampChannel, FACE_CHANNEL_NAMES, type EyeKind } from "./face";
import { boredomLevel, fidgetPause, FIDGETS, holdsHead, isFidget, pickFidget, type FidgetName } from "./fidgets";
import { gradientNoise, hash01, valueNoise } from "./noise";
import { defaultPose, isRotation, POSE_KEYS, SPRING_GROUPS, springGroup, type Pose } from "./pose";
import {
  celebrate as celebrateClip,
  CELEBRATE_LENGTH,
  CELEBRATE_STILL_LENGTH,
  celebrateStill,
  DIZZY_ON_RELEASE,
  entrance as entranceClip,
  ENTRANCE_LENGTH,
  greet as greetClip,
  GREET_LENGTH,
  grab as grabClip,
  GRAB_LENGTH,
  held as heldClip,
  POKE_GAP,
  POKE_LENGTH,
  pokeReaction,
  POKES,
  reach as reachClip,
  release as releaseClip,
  RELEASE_LENGTH,
  type PokeReaction,
  type ReleaseClip,
} from "./reactions";
import { nearestAngle, stepOscillator } from "./spring";
import { ACTIVITY_INFO, ACTIVITY_STILL, hexToRgb, showsActivity, STATE_INFO, type AvatarActivity, type AvatarState } from "./states";
import { defaultAux, Target, type Aux, type EffectName, type EmitOptions, type Where } from "./target";

export interface Vec3 {
  x: number;
  y: number;
  z: number;
}

// What the hosting view passes each frame.
export interface AnimatorInput {
  gaze?: { x: number; y: number } | null;
  pointerSpeed?: number;
  reach?: Vec3 | null;
  held?: boolean;
  velocity?: { x: number; y: number };
}

export interface Particle {
  kind: string;
  x: number;
  y: number;
  z: number;
  vx: number;
  vy: number;
  vz: number;
  age: number;
  life: number;
  size: number;
  rotation: number;
  spin: number;
  gravity: number;
  follow: boolean;
  orbit: { angle: number; radius: number } | null;
}

export type Effects = Record<EffectName | "shimmer", number>;

// Everything the scene needs to draw one frame.
export interface AvatarFrame {
  pose: Readonly<Pose>;
  aux: Readonly<Aux>;
  glow: readonly [number, number, number];
  effects: Readonly<Effects>;
  particles: readonly Particle[];
  time: number;
}

export interface AnimatorSink {
  apply(frame: AvatarFrame): void;
}

export interface AnimatorOptions {
  state?: AvatarState;
  activity?: AvatarActivity | null;
  reducedMotion?: boolean;
  entrance?: boolean;
  // The local clock, read for the night factor.
  timeOfDay?: () => Date;
  random?: () => number;
  scene?: AnimatorSink;
  // The longest step of the clock that one update takes (`MAX_UPDATE_STEP` unless given): a long pause between two
  // frames does not make the motion jump. Tests that advance the clock by a fixed step per frame give that step.
  maxStep?: number;
}

export const MAX_UPDATE_STEP = 0.1;

export interface AvatarAnimator {
  readonly state: AvatarState;
  readonly activity: AvatarActivity | null;
  readonly fidget: FidgetName | null;
  readonly transition: TransitionName | null;
  readonly reaction: PokeReaction | ReleaseClip | null;
  readonly entering: boolean;
  readonly celebrating: boolean;
  readonly talking: boolean;
  readonly particles: readonly Particle[];
  readonly busy: boolean;
  readonly calm: boolean;
  readonly night: number;
  readonly frame: AvatarFrame;
  setState(state: AvatarState): void;
  setActivity(activity: AvatarActivity | null): void;
  setReducedMotion(on: boolean): void;
  setScene(scene: AnimatorSink | null): void;
  poke(): void;
  grab(): void;
  talk(): void;
  celebrate(): void;
  greet(): void;
  play(fidget: string): void;
  express(expression: string, duration?: number): void;
  // Computes one frame at `time` (seconds) and tells whether anything still moves.
  update(time: number, input?: AnimatorInput): boolean;
}

interface Clip<N> {
  name: N;
  at: number;
  cues: Set<string>;
}

// The night factor from the local hour: 1 from 23:00 to 4:59, one half in the hour either side, else 0.
export function nightFactor(date: Date): number {
  const hour = date.getHours();
  if (hour >= 23 || hour < 5) return 1;
  if (hour === 22 || hour === 5) return 0.5;
  return 0;
}

// The seven mouth shapes of speech: open, round, width, teeth.
const SYLLABLES = [
  [0.75, 0, 1.05, 0.2],
  [0.38, 0, 1.3, 0.85],
  [0.28, 0, 1.38, 0.6],
  [0.55, 1, 0.85, 0],
  [0.3, 0.85, 0.65, 0],
  [0.04, 0, 0.9, 0],
  [0.18, 0, 1, 1],
] as const;
const OPEN_SYLLABLES = [0, 1, 2, 3, 4, 6] as const;

function syllableShape(index: number): readonly [number, number, number, number] {
  const pick = hash01(index, 21) < 0.14 ? 5 : (OPEN_SYLLABLES[Math.floor(hash01(index, 22) * OPEN_SYLLABLES.length)] ?? 0);
  return SYLLABLES[pick] ?? SYLLABLES[0];
}

const CALM_AFTER = 12;
const MAX_PARTICLES = 220;
const FOLLOW_HEAD: Readonly<Record<string, boolean>> = { z: true, question: true, exclaim: true, bulb: true, sweat: true, anger: true };

export function createAvatarAnimator(options: AnimatorOptions = {}): AvatarAnimator {
  const random = options.random ?? Math.random;
  const timeOfDay = options.timeOfDay ?? (() => new Date());
  const maxStep = options.maxStep ?? MAX_UPDATE_STEP;
  let scene = options.scene ?? null;

  let clock = 0;
  let lastTime: number | null = null;
  let reduced = options.reducedMotion ?? false;
  let state: AvatarState = options.state ?? "idle";
  let stateAt = 0;
  let stateCues = new Set<string>();
  let activity: AvatarActivity | null = options.activity ?? null;
  let activityAt = 0;
  let activityCues = new Set<string>();
  let writeTime = 0;
  let taps = 0;

  let transition: Clip<TransitionName> | null = null;
  let entranceClipState: Clip<"entrance"> | null = options.entrance === false || reduced ? null : { name: "entrance", at: 0, cues: new Set() };
  let greeting: Clip<"greet"> | null = null;
  let grabbing: Clip<"grab"> | null = null;
  let celebration: (Clip<"celebrate"> & { still: boolean }) | null = null;
  let lastCelebrationAt = -Infinity;
  let expressed: { name: ExpressionName; until: number } | null = null;

  let reaction: Clip<PokeReaction | ReleaseClip> | null = null;
  let pokeCount = 0;
  let lastPokeAt = -Infinity;

  let heldAt: number | null = null;
  let shake = 0;
  let lastVelocity = { x: 0, y: 0 };
  let reaching = false;

  let talkLevel = 0;
  let lastTalkAt = -Infinity;
  let talkDrive = 0;
  let syllablePhase = 0;

  let lastInteraction = 0;
  let lastGaze: { x: number; y: number } | null = null;
  let nextBlinkAt = 2.3 + random() * 3.8;
  let blinks: number[] = [];
  let nextGlanceAt = 0.7 + random() * 2.6;
  let glance = { x: 0, y: 0 };
  let fidget: (Clip<FidgetName> & { side: number }) | null = null;
  let nextFidgetAt = 0;
  const recentFidgets: FidgetName[] = [];

  let night = nightFactor(timeOfDay());
  let nightReadAt = 0;

  const values: Pose = defaultPose();
  const velocities = Object.fromEntries(POSE_KEYS.map((key) => [key, 0])) as Pose;
  const output: Pose = defaultPose();
  let aux: Aux = defaultAux();
  if (entranceClipState) values.scale = 0.2;
  const glow: [number, number, number] = hexToRgb(STATE_INFO[state].glow);
  const effects: Effects = { flash: 0, ripple: 0, beat: 0, earFlick: 0, zap: 0, shimmer: 0 };
  let particles: Particle[] = [];
  let lastEyes: EyeKind = "open";
  let lastFaceFlashAt = -Infinity;
  let lastShimmerAt = -Infinity;
  let lastFlashAt = -Infinity;
  let moving = true;
  let carrying = false;

  const interacted = () => {
    lastInteraction = clock;
  };
  const activityShown = () => (activity !== null && showsActivity(state) ? activity : null);
  const shownChoreography = () => activityShown() ?? state;
  const planFidget = () => {
    nextFidgetAt = clock + fidgetPause(boredomLevel(clock - lastInteraction, night), night, random());
  };
  planFidget();

  const host = {
    get quiet() {
      return reduced;
    },
    emit(kind: string, where: Where, emit: EmitOptions) {
      const count = emit.count ?? 1;
      for (let index = 0; index < count && particles.length < MAX_PARTICLES; index += 1) particles.push(spawn(kind, where, emit, index, count));
    },
    effect(name: EffectName, strength: number) {
      effects[name] = Math.max(effects[name], strength);
      if (name === "flash") lastFlashAt = clock;
    },
  };
  const target = new Target(host);

  function origin(where: Where): [number, number, number] {
    if (typeof where !== "string") return [where[0], where[1], where[2]];
    switch (where) {
      case "head":
        return [output.bodyX, 0.5 + output.bodyY, 0.4];
      case "above":
        return [output.bodyX + 0.25, 1.05 + output.bodyY, 0.3];
      case "left":
        return [output.lX, output.lY, output.lZ];
      case "right":
        return [output.rX, output.rY, output.rZ];
      case "sheet":
        return [0, -0.2, 0.8];
      default:
        return [output.bodyX, output.bodyY, 0.45];
    }
  }

  function spawn(kind: string, where: Where, emit: EmitOptions, index: number, count: number): Particle {
    const [x, y, z] = origin(where);
    const spread = emit.spread ?? 0.15;
    const speed = emit.speed ?? 0.4;
    const angle = random() * Math.PI * 2;
    const confetti = kind.startsWith("confetti") || kind.startsWith("scrap");
    const orbit = emit.orbit ? { angle: (index / count) * Math.PI * 2, radius: 0.55 } : null;
    return {
      kind,
      x: x + (random() - 0.5) * spread,
      y: y + (random() - 0.5) * spread,
      z: z + (random() - 0.5) * spread * 0.5,
      vx: Math.cos(angle) * speed * random(),
      vy: (emit.up ?? 0.5) + Math.sin(angle) * speed * random(),
      vz: (random() - 0.3) * speed * 0.5,
      age: 0,
      life: emit.life ?? (confetti ? 2.2 : 1.5),
      size: emit.size ?? (confetti ? 0.09 : 0.2),
      rotation: random() * Math.PI * 2,
      spin: (random() - 0.5) * (confetti ? 12 : 2),
      gravity: emit.gravity ?? (confetti ? 1.6 : 0.15),
      follow: emit.follow ?? FOLLOW_HEAD[kind] === true,
      orbit,
    };
  }

  function startTransition(name: TransitionName | null) {
    if (name === null || reduced || entranceClipState !== null || clock - lastCelebrationAt < CELEBRATE_LENGTH) return;
    transition = { name, at: clock, cues: new Set() };
  }

  function somethingPlays(): boolean {
    return (
      transition !== null ||
      entranceClipState !== null ||
      greeting !== null ||
      grabbing !== null ||
      heldAt !== null ||
      reaching ||
      reaction !== null ||
      celebration !== null ||
      expressed !== null ||
      activityShown() !== null
    );
  }

  function busyNow(): boolean {
    return (
      (state !== "idle" && state !== "sleeping") ||
      somethingPlays() ||
      fidget !== null ||
      talkDrive > 0 ||
      particles.length > 0 ||
      carrying ||
      clock - lastInteraction < 2
    );
  }

  function buildTarget(input: AnimatorInput, dt: number) {
    target.reset();
    const shown = activityShown();
    target.glow = shown ? ACTIVITY_INFO[shown].glow : STATE_INFO[state].glow;
    const talk = effectiveTalk();
    const sceneTime = (since: number, still: number) => (reduced ? still : clock - since);
    if (shown) {
      const t = sceneTime(activityAt, ACTIVITY_STILL);
      ACTIVITY_CHOREOGRAPHY[shown](target.use(activityCues), { t, night, talk, writeTime: reduced ? ACTIVITY_STILL : writeTime, taps: reduced ? ACTIVITY_STILL * 4.2 : taps });
    } else {
      const still = STATE_INFO[state].still;
      const t = sceneTime(stateAt, still);
      STATE_CHOREOGRAPHY[state](target.use(stateCues), { t, night, talk, writeTime: reduced ? still : writeTime, taps });
    }
    if (transition) TRANSITIONS[transition.name](target.use(transition.cues), clock - transition.at);
    if (entranceClipState) entranceClip(target.use(entranceClipState.cues), clock - entranceClipState.at);
    if (greeting) greetClip(target.use(greeting.cues), clock - greeting.at);
    if (input.reach) reachClip(target, input.reach);
    if (grabbing) grabClip(target.use(grabbing.cues), clock - grabbing.at);
    if (heldAt !== null) heldClip(target, clock - heldAt, shake);
    if (reaction) {
      const t = clock - reaction.at;
      if (reaction.name === "dizzy" || reaction.name === "joy") releaseClip(target.use(reaction.cues), reaction.name, t);
      else POKES[reaction.name](target.use(reaction.cues), t);
    }
    if (celebration) {
      if (celebration.still) celebrateStill(target);
      else celebrateClip(target.use(celebration.cues), clock - celebration.at);
    }
    if (expressed) target.expression(expressed.name);
    gazeAndBlinks(input);
    if (fidget) FIDGETS[fidget.name].play(target.use(fidget.cues), clock - fidget.at, fidget.side);
    carryMotion(input, dt);
  }

  function gazeAndBlinks(input: AnimatorInput) {
    const gaze = input.gaze ?? null;
    const followBlocked =
      state === "sleeping" ||
      state === "reading" ||
      state === "writing" ||
      (activityShown() !== null && activityShown() !== "talking") ||
      (fidget !== null && holdsHead(fidget.name)) ||
      clock - lastCelebrationAt < CELEBRATE_LENGTH;
    if (gaze && !followBlocked) {
      target.set({ lookX: gaze.x, lookY: gaze.y, headRY: 0.32 * gaze.x, headRX: -0.18 * gaze.y });
    } else if (!gaze && !reduced && (state === "idle" || state === "hover") && !somethingPlays() && fidget === null) {
      if (clock >= nextGlanceAt) {
        const next = random() < 0.35 ? { x: 0, y: 0 } : { x: (random() * 2 - 1) * 0.45, y: (random() * 2 - 1) * 0.275 };
        if (Math.hypot(next.x - glance.x, next.y - glance.y) > 0.45 && random() < 0.4) blinks.push(clock);
        glance = next;
        nextGlanceAt = clock + 0.7 + random() * 2.6;
      }
      target.add({ lookX: glance.x, lookY: glance.y });
    }
    if (reduced || state === "sleeping") {
      blinks = [];
      return;
    }
    if (clock >= nextBlinkAt) {
      blinks.push(clock);
      if (random() < 0.22) blinks.push(clock + 0.26);
      nextBlinkAt = clock + (2.3 + random() * 3.8) * (1 + 0.4 * night);
    }
    blinks = blinks.filter((at) => clock - at < 0.3);
    for (const at of blinks) {
      const u = clock - at;
      if (u < 0) continue;
      const shape = u < 0.1 ? 1 : u < 0.22 ? -0.35 : 0;
      target.face.blink = shape > 0 ? Math.max(target.face.blink, shape) : Math.min(target.face.blink, shape);
    }
  }

  function carryMotion(input: AnimatorInput, _dt: number) {
    const velocity = input.velocity ?? { x: 0, y: 0 };
    const speed = Math.hypot(velocity.x, velocity.y);
    carrying = input.held === true || speed > 0.01;
    if (input.held || speed <= 0.01) return;
    target.add({
      bodyRZ: Math.max(-0.3, Math.min(0.3, -0.05 * velocity.x)),
      squash: -Math.min(0.08, 0.012 * Math.abs(velocity.y)),
    });
    if (speed > 0.6) target.set({ ear: 0.6, eyeScale: Math.max(target.pose.eyeScale, 1.15) });
    if (speed > 2.2 && target.once(`streak:${Math.floor(clock * 12)}`)) target.emit("streak", "body", { speed: 0, up: 0, life: 0.35, gravity: 0 });
  }

  function effectiveTalk(): number {
    const since = clock - lastTalkAt;
    if (since > 0.6) return 0;
    return since < 0.35 ? talkLevel : talkLevel * ((0.6 - since) / 0.25);
  }

  function startIdleLife(input: AnimatorInput) {
    if (reduced || state !== "idle" || fidget !== null || somethingPlays()) return;
    const since = clock - lastInteraction;
    if (clock - stateAt <= 3 || since <= (since > 25 ? 4 : 2.5) || clock < nextFidgetAt) return;
    const level = boredomLevel(since, night);
    const name = pickFidget(level, recentFidgets, !!input.gaze, random());
    startFidget(name, input);
  }

  function startFidget(name: FidgetName, input: AnimatorInput) {
    fidget = { name, at: clock, cues: new Set(), side: (input.gaze?.x ?? 1) >= 0 ? 1 : -1 };
    recentFidgets.push(name);
    while (recentFidgets.length > 3) recentFidgets.shift();
  }

  function endFinishedClips() {
    if (transition && clock - transition.at >= TRANSITION_LENGTH[transition.name]) transition = null;
    if (entranceClipState && clock - entranceClipState.at >= ENTRANCE_LENGTH) entranceClipState = null;
    if (greeting && clock - greeting.at >= GREET_LENGTH) greeting = null;
    if (grabbing && clock - grabbing.at >= GRAB_LENGTH) grabbing = null;
    if (celebration && clock - celebration.at >= (celebration.still ? CELEBRATE_STILL_LENGTH : CELEBRATE_LENGTH)) celebration = null;
    if (expressed && clock >= expressed.until) expressed = null;
    if (fidget && clock - fidget.at >= FIDGETS[fidget.name].length) {
      fidget = null;
      planFidget();
    }
    if (reaction) {
      const length = reaction.name === "dizzy" || reaction.name === "joy" ? RELEASE_LENGTH[reaction.name] : POKE_LENGTH[reaction.name];
      if (clock - reaction.at >= length) {
        if (reaction.name === "pout") {
          reaction = { name: "forgive", at: clock, cues: new Set() };
          pokeCount = 0;
        } else reaction = null;
      }
    }
  }

  function handleHold(input: AnimatorInput, dt: number) {
    const velocity = input.velocity ?? { x: 0, y: 0 };
    if (input.held) {
      if (heldAt === null) {
        heldAt = clock;
        fidget = null;
        interacted();
      }
      shake = Math.max(0, shake - 1.4 * dt) + 0.012 * Math.hypot(velocity.x - lastVelocity.x, velocity.y - lastVelocity.y);
    } else {
      shake = Math.max(0, shake - 1.4 * dt);
      if (heldAt !== null) {
        heldAt = null;
        reaction = { name: shake > DIZZY_ON_RELEASE ? "dizzy" : "joy", at: clock, cues: new Set() };
        interacted();
      }
    }
    lastVelocity = { x: velocity.x, y: velocity.y };
  }

  function stepSprings(dt: number): boolean {
    let anyMoving = false;
    for (const key of POSE_KEYS) {
      const [hz, zeta] = SPRING_GROUPS[springGroup(key)];
      let goal = target.pose[key];
      if (isRotation(key)) goal = nearestAngle(values[key], goal);
      if (key === "scale" && reduced) {
        values.scale = goal;
        velocities.scale = 0;
        continue;
      }
      const [x, v] = reduced ? stepOscillator(values[key] - goal, velocities[key], hz * 1.6, 1, dt) : stepOscillator(values[key] - goal, velocities[key], hz, zeta, dt);
      values[key] = goal + x;
      velocities[key] = v;
      if (Math.abs(x) > 0.002 || Math.abs(v) > 0.01) anyMoving = true;
    }
    return anyMoving;
  }

  function addLoops() {
    Object.assign(output, values);
    const motion = reduced ? 0 : 1;
    if (motion === 0) return;
    const t = clock;
    const breathRate = state === "sleeping" ? 0.19 : 0.3;
    output.bodyY += 0.025 * values.bob * Math.sin(Math.PI * 2 * 0.45 * t) + 0.09 * values.hop * Math.abs(Math.sin(Math.PI * 2 * 1.2 * t));
    output.squash += 0.022 * values.breath * Math.sin(Math.PI * 2 * breathRate * t);
    output.bodyX += 0.02 * values.drift * valueNoise(t * 0.3, 1) + 0.012 * values.shiver * Math.sin(Math.PI * 2 * 14 * t);
    output.bodyRZ += 0.025 * values.drift * valueNoise(t * 0.25, 2) + 0.08 * values.sway * Math.sin(Math.PI * 2 * 0.55 * t);
    output.bodyRY += 0.12 * values.wiggle * Math.sin(Math.PI * 2 * 2 * t);
    output.headRX += 0.1 * values.nod * Math.sin(Math.PI * 2 * 1.6 * t) + 0.02 * values.talk * gradientNoise(t * 3, 3);
    const wave = 0.5 * values.wave * Math.sin(Math.PI * 2 * 2.2 * t);
    if (values.lY > 0.2) output.lRZ += wave;
    if (values.rY > 0.2) output.rRZ -= wave;
    output.rX += 0.02 * values.scribble * Math.sin(Math.PI * 2 * 9 * t);
    output.rY += 0.015 * values.scribble * Math.sin(Math.PI * 2 * 13 * t);
  }

  function talkingMouth(dt: number) {
    const shown = activityShown();
    let drive = effectiveTalk();
    if (shown === "talking") {
      const u = (clock - activityAt) % 2.7;
      if (u < 2.25) drive = 1;
    }
    if (state === "writing" || shown === "writing" || shown === "planning") drive *= 0.45;
    if (state === "sleeping" || output.check > 0.5) drive = 0;
    talkDrive = drive;
    if (drive <= 0 || reduced) return;
    syllablePhase += dt * (7.2 + 1.6 * gradientNoise(clock * 0.8, 9));
    const index = Math.floor(syllablePhase);
    const within = syllablePhase - index;
    const now = syllableShape(index);
    const before = syllableShape(index - 1);
    const blend = Math.min(1, within / 0.3);
    const shape = now.map((value, channel) => (before[channel] ?? 0) + (value - (before[channel] ?? 0)) * blend);
    const emphasis = hash01(index, 23) < 0.28 ? 1 : 0.45;
    const open = within < 0.85 ? Math.pow(Math.sin((Math.PI * within) / 0.85), 0.8) : 0;
    const mix = (current: number, wanted: number) => current + (wanted - current) * drive;
    output.mouthOpen = mix(output.mouthOpen, (shape[0] ?? 0) * open * (0.6 + 0.4 * emphasis));
    output.mouthRound = mix(output.mouthRound, shape[1] ?? 0);
    output.mouthWidth = mix(output.mouthWidth, shape[2] ?? 1);
    output.teeth = mix(output.teeth, shape[3] ?? 0);
    for (const kind of ["mouthCat", "mouthDots", "mouthPout", "mouthWavy"] as const) output[kind] *= 1 - drive;
    output.mouthSkew += 0.15 * drive * gradientNoise(clock * 2, 4);
    output.headRX += 0.05 * emphasis * open * drive;
    output.browY += 0.25 * emphasis * open * drive;
  }

  function faceRefresh(previous: Pose) {
    for (const channel of FACE_CHANNEL_NAMES) output[channel] = clampChannel(channel, output[channel]);
    if (reduced) {
      lastEyes = eyeKind(output);
      return;
    }
    const eyes = eyeKind(output);
    if (eyes !== lastEyes && clock - lastFaceFlashAt >= 1.6) {
      effects.flash = Math.max(effects.flash, 0.6);
      lastFaceFlashAt = clock;
      lastFlashAt = clock;
    }
    lastEyes = eyes;
    let change = 0;
    for (const channel of EXPRESSIVE_CHANNELS) change += Math.abs(output[channel] - previous[channel]);
    if (change > 1.3 && clock - lastFlashAt >= 0.5 && clock - lastShimmerAt >= 0.9) {
      effects.shimmer = 1;
      lastShimmerAt = clock;
    }
  }

  function stepParticles(dt: number) {
    if (reduced) {
      particles = [];
      return;
    }
    const head = origin("head");
    particles = particles.filter((particle) => {
      particle.age += dt;
      if (particle.age >= particle.life) return false;
      if (particle.orbit) {
        particle.orbit.angle += dt * 4;
        particle.x = head[0] + Math.cos(particle.orbit.angle) * particle.orbit.radius;
        particle.y = head[1] + 0.42;
        particle.z = head[2] + Math.sin(particle.orbit.angle) * particle.orbit.radius * 0.5;
        return true;
      }
      particle.vy -= particle.gravity * dt;
      particle.x += particle.vx * dt;
      particle.y += particle.vy * dt;
      particle.z += particle.vz * dt;
      particle.rotation += particle.spin * dt;
      return true;
    });
  }

  function stepEffects(dt: number) {
    const rates: Effects = { flash: 3, ripple: 1.1, beat: 4, earFlick: 3, zap: 4, shimmer: 2.5 };
    for (const name of Object.keys(effects) as (keyof Effects)[]) effects[name] = Math.max(0, effects[name] - rates[name] * dt);
  }

  function stepGlow(dt: number) {
    const wanted = hexToRgb(target.glow);
    const rate = reduced ? 1 : 1 - Math.exp(-5 * dt);
    for (let index = 0; index < 3; index += 1) glow[index] = (glow[index] ?? 0) + ((wanted[index] ?? 0) - (glow[index] ?? 0)) * rate;
  }

  const frame = (): AvatarFrame => ({ pose: output, aux, glow, effects, particles, time: clock });

  const animator: AvatarAnimator = {
    get state() {
      return state;
    },
    get activity() {
      return activity;
    },
    get fidget() {
      return fidget?.name ?? null;
    },
    get transition() {
      return transition?.name ?? null;
    },
    get reaction() {
      return reaction?.name ?? null;
    },
    get entering() {
      return entranceClipState !== null;
    },
    get celebrating() {
      return celebration !== null;
    },
    get talking() {
      return talkDrive > 0;
    },
    get particles() {
      return particles;
    },
    get busy() {
      return busyNow();
    },
    get calm() {
      return (state === "idle" || state === "sleeping") && !busyNow() && clock - lastInteraction > CALM_AFTER;
    },
    get night() {
      return night;
    },
    get frame() {
      return frame();
    },
    setState(next) {
      if (next === state) return;
      const previous = state;
      state = next;
      stateAt = clock;
      stateCues = new Set();
      for (const particle of particles) particle.follow = false;
      fidget = null;
      planFidget();
      if (next === "writing" && previous !== "writing" && activityShown() !== "writing") writeTime = 0;
      startTransition(transitionFor(previous, next, lastPointerSpeed));
    },
    setActivity(next) {
      if (next === activity) return;
      const before = activityShown();
      activity = next;
      activityAt = clock;
      activityCues = new Set();
      if (next === "writing" && before !== "writing") writeTime = 0;
      taps = 0;
      if (showsActivity(state) && before !== activityShown()) startTransition(activityTransition(before, activityShown()));
    },
    setReducedMotion(on) {
      if (on === reduced) return;
      reduced = on;
      if (on) {
        fidget = null;
        transition = null;
        entranceClipState = null;
        particles = [];
        blinks = [];
        values.scale = 1;
        velocities.scale = 0;
        if (celebration && !celebration.still) celebration = { ...celebration, still: true, at: clock };
      }
    },
    setScene(next) {
      scene = next;
    },
    poke() {
      interacted();
      fidget = null;
      host.effect("earFlick", 1);
      host.effect("ripple", 1);
      if (reaction?.name === "pout") {
        reaction = { name: "pout", at: clock - 0.4, cues: reaction.cues };
        lastPokeAt = clock;
        return;
      }
      pokeCount = clock - lastPokeAt < POKE_GAP ? pokeCount + 1 : 1;
      lastPokeAt = clock;
      reaction = { name: pokeReaction(pokeCount, random()), at: clock, cues: new Set() };
    },
    grab() {
      interacted();
      fidget = null;
      grabbing = { name: "grab", at: clock, cues: new Set() };
    },
    talk() {
      talkLevel = Math.min(1, (clock - lastTalkAt > 0.6 ? 0 : talkLevel) + 0.35);
      lastTalkAt = clock;
      host.effect("beat", 1);
    },
    celebrate() {
      interacted();
      fidget = null;
      lastCelebrationAt = clock;
      celebration = { name: "celebrate", at: clock, cues: new Set(), still: reduced };
    },
    greet() {
      interacted();
      greeting = { name: "greet", at: clock, cues: new Set() };
    },
    play(name) {
      if (!isFidget(name) || reduced) return;
      interacted();
      startFidget(name, { gaze: lastGaze });
    },
    express(name, duration = 2.5) {
      if (!isExpression(name)) return;
      interacted();
      expressed = { name, until: clock + duration };
    },
    update(time, input = {}) {
      const dt = lastTime === null ? 0 : Math.min(maxStep, Math.max(0, time - lastTime));
      lastTime = time;
      clock += dt;
      if (clock - nightReadAt >= 30) {
        night = nightFactor(timeOfDay());
        nightReadAt = clock;
      }
      lastPointerSpeed = input.pointerSpeed ?? 0;
      const gaze = input.gaze ?? null;
      if (gaze && (!lastGaze || gaze.x !== lastGaze.x || gaze.y !== lastGaze.y)) interacted();
      lastGaze = gaze ? { x: gaze.x, y: gaze.y } : null;
      reaching = !!input.reach;
      if (reaching) interacted();

      const shown = shownChoreography();
      if (shown === "writing" || shown === "planning") writeTime += dt * (1 + 0.9 * effectiveTalk());
      if (shown === "calculating") taps += dt * 4.2 * (1 + effectiveTalk());

      handleHold(input, dt);
      endFinishedClips();
      startIdleLife(input);
      buildTarget(input, dt);
      const previous = { ...output };
      const springsMoving = stepSprings(dt);
      addLoops();
      talkingMouth(dt);
      faceRefresh(previous);
      aux = target.aux;
      stepParticles(dt);
      stepEffects(dt);
      stepGlow(dt);
      // The looping motions never rest unless motion is reduced.
      moving = springsMoving || !reduced;
      scene?.apply(frame());
      return moving;
    },
  };
  let lastPointerSpeed = 0;
  return animator;
}
