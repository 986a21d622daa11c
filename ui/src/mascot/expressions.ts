import { FACE_CHANNEL_NAMES, FACE_CHANNELS, type FaceChannel, type FaceValues } from "./face";

// Named partial faces. Setting one moves every channel towards the expression's value or else its resting
// value; overlaying one moves only the expression's own channels.
type Expression = Partial<Record<FaceChannel, number>>;

export const EXPRESSIONS = {
  neutral: {},
  smile: { squint: 0.25, mouthCat: 0, mouthCurve: 0.9, mouthOpen: 0.12, blush: 0.6, browY: 0.2 },
  joy: { happyL: 1, happyR: 1, mouthCat: 0, mouthCurve: 1, mouthOpen: 0.7, fang: 1, blush: 0.8, browY: 0.4 },
  giggle: { happyL: 1, happyR: 1, mouthCat: 1, mouthCurve: 0.8, blush: 0.9, browY: 0.3 },
  love: { heart: 1, mouthCat: 0, mouthCurve: 0.95, mouthOpen: 0.3, blush: 1, browY: 0.3 },
  starstruck: { star: 1, mouthCat: 0, mouthCurve: 1, mouthOpen: 0.8, fang: 1, blush: 0.7, browY: 0.7 },
  eager: { sparkle: 1, eyeScale: 1.14, pupil: 1.25, mouthCat: 0, mouthCurve: 1, mouthOpen: 0.55, fang: 1, blush: 0.75, browY: 0.55 },
  surprised: { eyeScale: 1.16, pupil: 0.85, mouthCat: 0, mouthRound: 1, mouthOpen: 0.35, browY: 0.9, brows: 0.95, blush: 0.3 },
  shocked: { shock: 1, mouthCat: 0, mouthRound: 1, mouthOpen: 0.6, browY: 1.2, brows: 1, blush: 0.2 },
  scared: { eyeScale: 1.2, pupil: 0.6, mouthCat: 0, mouthWavy: 1, mouthCurve: -0.3, browAngle: 0.7, browY: 0.6, brows: 1, blush: 0.2 },
  sad: {
    lidAngle: 0.45,
    lidAmount: 0.28,
    pupil: 1.2,
    tears: 0.5,
    mouthCat: 0,
    mouthCurve: -0.8,
    mouthWidth: 0.8,
    browAngle: 0.85,
    browY: 0.15,
    brows: 1,
    blush: 0.25,
  },
  crying: { lidAngle: 0.5, lidAmount: 0.3, tears: 1, mouthCat: 0, mouthCurve: -1, mouthOpen: 0.4, mouthWavy: 0.6, browAngle: 0.9, brows: 1, blush: 0.5 },
  drowsy: { openL: 0.35, openR: 0.35, lidAmount: 0.2, browY: -0.25, mouthCat: 1, blush: 0.35 },
  asleep: { sleepy: 1, mouthCat: 0, mouthRound: 0.65, mouthOpen: 0.08, mouthWidth: 0.6, browY: -0.2, brows: 0.5, blush: 0.45, dim: 0.55 },
  thinking: { lookX: 0.6, lookY: 0.75, browTilt: 0.8, mouthCat: 0, mouthDots: 1, brows: 1 },
  focused: {
    lidAngle: -0.25,
    lidAmount: 0.2,
    browAngle: -0.4,
    browY: -0.25,
    brows: 1,
    mouthCat: 0,
    mouthCurve: 0.25,
    mouthWidth: 0.7,
    tongue: 1,
    tongueX: 0.45,
  },
  determined: { lidAngle: -0.3, lidAmount: 0.18, sparkle: 0.6, browAngle: -0.65, browY: -0.1, brows: 1, mouthCat: 0, mouthCurve: 0.7, mouthOpen: 0.15, fang: 0.7 },
  curious: { eyeScale: 1.1, sparkle: 0.5, pupil: 1.2, browTilt: 0.55, browY: 0.35, mouthCat: 0, mouthRound: 0.6, mouthOpen: 0.08 },
  confused: { browTilt: -0.8, browY: 0.2, brows: 1, lookX: -0.3, mouthCat: 0, mouthWavy: 1, mouthSkew: 0.5, mouthWidth: 0.8 },
  dizzy: { swirl: 1, mouthCat: 0, mouthWavy: 1, mouthOpen: 0.2, browY: 0.3, blush: 0.5 },
  shy: { happyL: 0.4, happyR: 0.4, lookX: -0.5, lookY: -0.4, blush: 1, blushLines: 0.8, mouthCat: 1, mouthCurve: 0.4, browAngle: 0.3 },
  proud: { happyL: 1, happyR: 1, mouthCat: 0, mouthCurve: 1, mouthOpen: 0.12, fang: 1, browY: 0.45, blush: 0.6 },
  pout: { mouthCat: 0, mouthPout: 1, browAngle: -0.6, browY: -0.2, brows: 1, lidAmount: 0.25, lookX: 0.35, blush: 0.8 },
  playful: { happyL: 0.6, mouthCat: 0, mouthCurve: 0.85, tongue: 1, tongueX: -0.4, browTilt: 0.4, blush: 0.6 },
  wink: { happyL: 1, mouthCat: 1, mouthCurve: 0.9, browTilt: 0.5, blush: 0.65 },
  yawn: { openL: 0.15, openR: 0.15, mouthCat: 0, mouthRound: 0.8, mouthOpen: 1, tears: 0.25, browY: 0.4 },
  nervous: { eyeScale: 0.9, pupil: 0.7, mouthCat: 0, mouthWavy: 1, mouthWidth: 0.9, browAngle: 0.6, browY: 0.3, blushLines: 0.6 },
  relieved: { happyL: 0.8, happyR: 0.8, mouthCat: 1, mouthCurve: 0.7, browAngle: 0.4, browY: 0.1, blush: 0.55 },
  squeeze: { squeeze: 1, mouthCat: 0, mouthCurve: 0.8, mouthOpen: 0.45, blush: 0.9, browY: 0.2 },
  sneeze: { squeeze: 1, mouthCat: 0, mouthRound: 0.6, mouthOpen: 0.9, browY: 0.5, static: 0.35 },
  reading: { lookY: -0.7, mouthCat: 0, mouthCurve: 0.35, mouthWidth: 0.6, browY: 0.15, text: 1 },
  done: { check: 1 },
  glitch: { static: 1, shock: 0.4, mouthCat: 0, mouthWavy: 1 },
  grin: { squint: 0.4, mouthCat: 0, mouthCurve: 1, mouthOpen: 0.35, teeth: 1, mouthWidth: 1.3, blush: 0.6 },
  smirk: { lidAmount: 0.25, mouthCat: 0, mouthCurve: 0.5, mouthSkew: 0.7, mouthX: 0.03, browTilt: 0.5 },
  gasp: { eyeScale: 1.25, pupil: 0.7, mouthCat: 0, mouthRound: 1, mouthOpen: 0.7, browY: 1.1, brows: 1 },
  awe: { eyeScale: 1.3, sparkle: 1, pupil: 1.35, mouthCat: 0, mouthRound: 0.8, mouthOpen: 0.3, browY: 0.8, blush: 0.6 },
  oops: { mouthCat: 0, mouthCurve: -0.2, mouthSkew: -0.6, teeth: 0.8, mouthOpen: 0.2, browAngle: 0.5, browY: 0.3, blushLines: 1 },
  phew: { happyL: 0.9, happyR: 0.9, mouthCat: 0, mouthRound: 0.5, mouthOpen: 0.2, browAngle: 0.5, blush: 0.5 },
  skeptical: { lidAmount: 0.35, squint: 0.4, browTilt: 0.9, mouthCat: 0, mouthCurve: -0.1, mouthSkew: 0.6, mouthWidth: 0.8 },
  smug: { lidAmount: 0.4, lidAngle: -0.1, mouthCat: 1, mouthCurve: 0.8, mouthSkew: 0.3, browY: 0.25, blush: 0.5 },
  excited: { sparkle: 1, eyeScale: 1.2, pupil: 1.3, mouthCat: 0, mouthCurve: 1, mouthOpen: 0.85, fang: 1, blush: 0.85, browY: 0.8 },
  bashful: { happyL: 0.7, happyR: 0.7, lookY: -0.4, blush: 1, blushLines: 1, mouthCat: 1, mouthCurve: 0.6, browAngle: 0.35, brows: 0.8 },
  mischief: { lidAmount: 0.3, lidAngle: -0.35, squint: 0.3, mouthCat: 1, mouthCurve: 0.9, fang: 1, browAngle: -0.5, blush: 0.6 },
  aha: { sparkle: 1, eyeScale: 1.2, pupil: 1.1, mouthCat: 0, mouthRound: 0.7, mouthOpen: 0.45, browY: 1, brows: 1, blush: 0.5 },
  blissful: { happyL: 1, happyR: 1, mouthCat: 1, mouthCurve: 1, blush: 1, browY: 0.1, brows: 0.6 },
  calculating: { lookY: -0.5, browAngle: -0.3, brows: 1, mouthCat: 0, mouthCurve: 0.2, mouthWidth: 0.6, digits: 1 },
  searching: { squint: 0.3, lookY: -0.4, browTilt: 0.6, browY: 0.2, mouthCat: 0, mouthRound: 0.4, mouthOpen: 0.06 },
  scanning: { eyeScale: 1.05, lookY: -0.2, mouthCat: 0, mouthCurve: 0.3, mouthWidth: 0.7, scan: 1 },
  remembering: { lookX: -0.5, lookY: 0.7, browTilt: -0.5, browY: 0.3, mouthCat: 1, mouthCurve: 0.6 },
} as const satisfies Record<string, Expression>;

export type ExpressionName = keyof typeof EXPRESSIONS;
export const EXPRESSION_NAMES = Object.keys(EXPRESSIONS) as ExpressionName[];

export function isExpression(name: string): name is ExpressionName {
  return Object.hasOwn(EXPRESSIONS, name);
}

// Every channel moves towards the expression's value (or its resting value) by `weight`.
export function setExpression(face: FaceValues, name: ExpressionName, weight = 1): void {
  const expression: Expression = EXPRESSIONS[name];
  for (const channel of FACE_CHANNEL_NAMES) {
    const target = expression[channel] ?? FACE_CHANNELS[channel][0];
    face[channel] += (target - face[channel]) * weight;
  }
}

// Only the expression's own channels move towards its values by `weight`.
export function overlayExpression(face: FaceValues, name: ExpressionName, weight: number): void {
  const expression: Expression = EXPRESSIONS[name];
  for (const channel of Object.keys(expression) as FaceChannel[]) {
    const target = expression[channel];
    if (target !== undefined) face[channel] += (target - face[channel]) * weight;
  }
}
