// The bar stage's geometry, free of the page: hit box, carry limits, spring back and the mapping of stage points
// into the scene.

export interface Point {
  x: number;
  y: number;
}

export interface Bounds {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

// Scene units per stage pixel: the camera sees 12 × tan 15° units over the stage's height.
export function unitsPerPixel(height: number): number {
  return (12 * Math.tan((15 * Math.PI) / 180)) / Math.max(1, height);
}

// The projected corners' bounds, widened by 6 pixels, rounded outward to even pixels and clipped to the stage.
export function hitBoxFromCorners(corners: readonly Point[], width: number, height: number): Bounds | null {
  if (corners.length === 0) return null;
  const xs = corners.map((corner) => corner.x);
  const ys = corners.map((corner) => corner.y);
  const down = (value: number) => Math.floor(value / 2) * 2;
  const up = (value: number) => Math.ceil(value / 2) * 2;
  return {
    left: Math.max(0, down(Math.min(...xs) - 6)),
    top: Math.max(0, down(Math.min(...ys) - 6)),
    right: Math.min(width, up(Math.max(...xs) + 6)),
    bottom: Math.min(height, up(Math.max(...ys) + 6)),
  };
}

// While nothing is drawn: a square of round(1.02 × botHeight) centred on home.
export function fallbackHitBox(home: Point, botHeight: number): Bounds {
  const side = Math.round(1.02 * botHeight);
  return { left: home.x - side / 2, top: home.y - side / 2, right: home.x + side / 2, bottom: home.y + side / 2 };
}

export function inside(bounds: Bounds | null, point: Point): boolean {
  return !!bounds && point.x >= bounds.left && point.x <= bounds.right && point.y >= bounds.top && point.y <= bounds.bottom;
}

// Where a carried mascot may go: its offset from home, kept on the stage.
export function clampCarry(offset: Point, home: Point, botHeight: number, width: number, height: number): Point {
  const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), Math.max(low, high));
  return {
    x: clamp(offset.x, -home.x + 0.35 * botHeight, width - home.x - 0.35 * botHeight),
    y: clamp(offset.y, -home.y + 0.45 * botHeight, height - home.y - 0.3 * botHeight),
  };
}

export interface Spring {
  offset: Point;
  velocity: Point;
}

// One step of the spring that brings a let-go mascot home; it snaps to rest when close and slow.
export function springBack(spring: Spring, dt: number): Spring {
  const step = Math.min(0.05, Math.max(0, dt));
  const vx = spring.velocity.x + (-34 * spring.offset.x - 9 * spring.velocity.x) * step;
  const vy = spring.velocity.y + (-34 * spring.offset.y - 9 * spring.velocity.y) * step;
  const next = { offset: { x: spring.offset.x + vx * step, y: spring.offset.y + vy * step }, velocity: { x: vx, y: vy } };
  if (Math.abs(next.offset.x) < 0.3 && Math.abs(next.offset.y) < 0.3 && Math.abs(vx) < 3 && Math.abs(vy) < 3) {
    return { offset: { x: 0, y: 0 }, velocity: { x: 0, y: 0 } };
  }
  return next;
}

// The gaze on the stage, each axis within −1..1.
export function stageGaze(pointer: Point, home: Point, offset: Point, botHeight: number): Point {
  const clamp = (value: number) => Math.min(1, Math.max(-1, value));
  return {
    x: clamp((pointer.x - (home.x + offset.x)) / 110),
    y: clamp((home.y + offset.y - 0.18 * botHeight - pointer.y) / 80),
  };
}

// A stage point as a scene point in front of the mascot.
export function stageToScene(point: Point, width: number, height: number): { x: number; y: number; z: number } {
  const u = unitsPerPixel(height);
  return { x: (point.x - width / 2) * u, y: (height / 2 - point.y) * u, z: 0.9 };
}
