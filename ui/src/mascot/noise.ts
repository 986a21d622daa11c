// Small deterministic noises for the looping motions and the talking mouth.

// A hash of an integer (and a salt) to 0..1.
export function hash01(n: number, salt = 0): number {
  let h = Math.imul((n | 0) ^ Math.imul(salt | 0, 0x9e3779b1), 0x85ebca6b);
  h ^= h >>> 13;
  h = Math.imul(h, 0xc2b2ae35);
  h ^= h >>> 16;
  return (h >>> 0) / 4294967296;
}

const smooth = (t: number) => t * t * (3 - 2 * t);

// Smooth value noise in −1..1.
export function valueNoise(x: number, salt = 0): number {
  const i = Math.floor(x);
  const f = x - i;
  const a = hash01(i, salt) * 2 - 1;
  const b = hash01(i + 1, salt) * 2 - 1;
  return a + (b - a) * smooth(f);
}

// Smooth gradient noise, about −1..1.
export function gradientNoise(x: number, salt = 0): number {
  const i = Math.floor(x);
  const f = x - i;
  const g0 = hash01(i, salt + 101) * 2 - 1;
  const g1 = hash01(i + 1, salt + 101) * 2 - 1;
  const a = g0 * f;
  const b = g1 * (f - 1);
  return 2 * (a + (b - a) * smooth(f));
}
