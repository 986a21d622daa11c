// The bar's island: its two shapes, the regions of the window that take the pointer for each, and the spring
// animation between the shapes, which writes three page variables per frame and never re-renders the view.

export type IslandShapeName = "compact" | "expanded";

export interface IslandShape {
  width: number;
  height: number;
  radius: number;
}

export const ISLAND_SHAPES: Readonly<Record<IslandShapeName, IslandShape>> = Object.freeze({
  compact: { width: 200, height: 28, radius: 14 },
  expanded: { width: 300, height: 210, radius: 24 },
});

// One rectangle of the bar window that takes the pointer (logical pixels of the 320 x 220 window).
export interface HitRegion {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const COLLAPSED_REGION: Readonly<HitRegion> = Object.freeze({ x: 52, y: 0, width: 216, height: 28 });
export const EXPANDED_REGION: Readonly<HitRegion> = Object.freeze({ x: 2, y: 0, width: 316, height: 216 });

export interface SpringSpec {
  stiffness: number;
  damping: number;
  mass?: number;
}

export const SPRINGS = Object.freeze({
  open: { stiffness: 340, damping: 27 },
  openWidth: { stiffness: 420, damping: 36 },
  close: { stiffness: 520, damping: 44 },
  bump: { stiffness: 620, damping: 22 },
} satisfies Record<string, SpringSpec>);

export const COLLAPSE_DELAY_MS = 180;
export const REGION_FALLBACK_MS = 700;

const FIRST_STEP_S = 1 / 60;
const MAX_STEP_S = 0.05;
const MAX_INTEGRATION_S = 0.064;
const SUB_STEP_S = 1 / 240;
const SETTLED_DISTANCE = 0.2;
const SETTLED_SPEED = SETTLED_DISTANCE * 12;

interface SpringRecord {
  value: number;
  velocity: number;
  target: number;
  spec: SpringSpec;
}

// The page's animation frames, injectable for tests.
export interface FrameScheduler {
  request(callback: (timeMs: number) => void): number;
  cancel(handle: number): void;
}

export const browserFrames: FrameScheduler = {
  request: (callback) => requestAnimationFrame(callback),
  cancel: (handle) => cancelAnimationFrame(handle),
};

export interface IslandAnimator {
  to(shape: IslandShapeName, spec: SpringSpec, widthSpec?: SpringSpec): void;
  set(shape: IslandShapeName): void;
  bump(widthVelocity: number, heightVelocity: number): void;
  whenSettled(): Promise<void>;
  shape(): IslandShape;
  moving(): boolean;
  dispose(): void;
}

// One spring over `seconds`, in sub-steps of at most 1/240 s (velocity first, then value).
export function integrateSpring(spring: SpringRecord, seconds: number): void {
  const total = Math.min(seconds, MAX_INTEGRATION_S);
  if (total <= 0) return;
  const steps = Math.ceil(total / SUB_STEP_S - 1e-9);
  const h = total / steps;
  const mass = spring.spec.mass ?? 1;
  for (let i = 0; i < steps; i += 1) {
    const acceleration = (-spring.spec.stiffness * (spring.value - spring.target) - spring.spec.damping * spring.velocity) / mass;
    spring.velocity += acceleration * h;
    spring.value += spring.velocity * h;
  }
}

function settled(spring: SpringRecord): boolean {
  return Math.abs(spring.value - spring.target) < SETTLED_DISTANCE && Math.abs(spring.velocity) < SETTLED_SPEED;
}

// Writes the island's size into the page variables `--island-w`, `--island-h` and `--island-r`.
export function writeIslandVariables(element: HTMLElement): (shape: IslandShape) => void {
  return (shape) => {
    element.style.setProperty("--island-w", `${shape.width.toFixed(2)}px`);
    element.style.setProperty("--island-h", `${shape.height.toFixed(2)}px`);
    element.style.setProperty("--island-r", `${Math.max(0, shape.radius).toFixed(2)}px`);
  };
}

export function createIslandAnimator(
  write: (shape: IslandShape) => void,
  frames: FrameScheduler = browserFrames,
  start: IslandShapeName = "compact",
): IslandAnimator {
  const initial = ISLAND_SHAPES[start];
  const make = (value: number): SpringRecord => ({ value, velocity: 0, target: value, spec: SPRINGS.open });
  const width = make(initial.width);
  const height = make(initial.height);
  const radius = make(initial.radius);
  const springs = [width, height, radius];
  let pending: number | null = null;
  let lastTime: number | null = null;
  let disposed = false;
  let waiters: Array<() => void> = [];

  const current = (): IslandShape => ({ width: width.value, height: height.value, radius: radius.value });

  function snap(): void {
    for (const spring of springs) {
      spring.value = spring.target;
      spring.velocity = 0;
    }
    write(current());
    const resolved = waiters;
    waiters = [];
    for (const resolve of resolved) resolve();
  }

  function cancelFrame(): void {
    if (pending !== null) frames.cancel(pending);
    pending = null;
    lastTime = null;
  }

  function frame(timeMs: number): void {
    pending = null;
    if (disposed) return;
    const step = lastTime === null ? FIRST_STEP_S : Math.min(Math.max(0, (timeMs - lastTime) / 1000), MAX_STEP_S);
    lastTime = timeMs;
    for (const spring of springs) integrateSpring(spring, step);
    if (springs.every(settled)) {
      lastTime = null;
      snap();
      return;
    }
    write(current());
    pending = frames.request(frame);
  }

  function run(): void {
    if (pending === null && !disposed) {
      lastTime = null;
      pending = frames.request(frame);
    }
  }

  function setTargets(shape: IslandShapeName, spec: SpringSpec, widthSpec: SpringSpec): void {
    const target = ISLAND_SHAPES[shape];
    width.target = target.width;
    width.spec = widthSpec;
    height.target = target.height;
    height.spec = spec;
    radius.target = target.radius;
    radius.spec = spec;
  }

  snap();

  return {
    to(shape, spec, widthSpec) {
      if (disposed) return;
      setTargets(shape, spec, widthSpec ?? spec);
      if (springs.every(settled)) {
        cancelFrame();
        snap();
        return;
      }
      run();
    },
    set(shape) {
      if (disposed) return;
      cancelFrame();
      setTargets(shape, SPRINGS.open, SPRINGS.open);
      snap();
    },
    bump(widthVelocity, heightVelocity) {
      if (disposed) return;
      width.velocity += widthVelocity;
      height.velocity += heightVelocity;
      width.spec = SPRINGS.bump;
      height.spec = SPRINGS.bump;
      run();
    },
    whenSettled() {
      if (pending === null) return Promise.resolve();
      return new Promise<void>((resolve) => waiters.push(resolve));
    },
    shape: current,
    moving: () => pending !== null,
    dispose() {
      if (disposed) return;
      disposed = true;
      cancelFrame();
      snap();
    },
  };
}
