// A damped harmonic oscillator advanced in closed form: the displacement x from the target and the velocity v
// after `dt` seconds, for natural frequency `hz` and damping ratio `zeta`. Exact for any step, so the motion
// does not depend on the frame rate.
export function stepOscillator(x: number, v: number, hz: number, zeta: number, dt: number): [number, number] {
  if (dt <= 0) return [x, v];
  const w = 2 * Math.PI * hz;
  if (zeta < 1) {
    const wd = w * Math.sqrt(1 - zeta * zeta);
    const decay = Math.exp(-zeta * w * dt);
    const cos = Math.cos(wd * dt);
    const sin = Math.sin(wd * dt);
    return [
      decay * (x * cos + ((v + zeta * w * x) / wd) * sin),
      decay * (v * cos - ((zeta * w * v + w * w * x) / wd) * sin),
    ];
  }
  if (zeta === 1) {
    const decay = Math.exp(-w * dt);
    const b = v + w * x;
    return [(x + b * dt) * decay, (v - w * b * dt) * decay];
  }
  const root = Math.sqrt(zeta * zeta - 1);
  const r1 = -w * (zeta - root);
  const r2 = -w * (zeta + root);
  const c1 = (v - r2 * x) / (r1 - r2);
  const c2 = x - c1;
  const e1 = Math.exp(r1 * dt);
  const e2 = Math.exp(r2 * dt);
  return [c1 * e1 + c2 * e2, c1 * r1 * e1 + c2 * r2 * e2];
}

// The short way round from `from` to the angle `to`: `to` moved by whole turns to lie within half a turn.
export function nearestAngle(from: number, to: number): number {
  const turn = 2 * Math.PI;
  return to + Math.round((from - to) / turn) * turn;
}
