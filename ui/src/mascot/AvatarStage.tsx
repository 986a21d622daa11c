import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent } from "react";

import { pickText } from "../shell/language";
import stillPicture from "./assets/tavik-static.png";
import { DrawingBoundary, useEdge, useQuietStart, useSlowDrawing } from "./Avatar";
import { CLICK_OPENS, mascotLabel, shownActivity } from "./captions";
import { nextPointerSpeed, type SpeedSample } from "./pointer_speed";
import { useMascotPreferences } from "./preferences";
import { MascotCanvas } from "./mascot_canvas";
import {
  canDraw,
  createControls,
  createMascotRuntime,
  drawingTooSlow,
  drawsInSoftware,
  type AvatarControls,
  type MascotRuntime,
} from "./runtime";
import {
  clampCarry,
  fallbackHitBox,
  hitBoxFromCorners,
  inside,
  springBack,
  stageGaze,
  stageToScene,
  unitsPerPixel,
  type Bounds,
  type Point,
  type Spring,
} from "./stage_logic";
import type { AvatarActivity, AvatarState } from "./states";
import { usePageVisible, useSystemReducedMotion } from "./use_media";
import "./mascot.css";

export type StageRenderer = "loading" | "3d" | "static";

export interface AvatarStageProps {
  state?: AvatarState;
  reducedMotion?: boolean;
  energySaver?: boolean;
  paused?: boolean;
  // The stage's place is still moving (the bar's island opening): its first frames wait until it has come to rest.
  settling?: boolean;
  width: number;
  height: number;
  home?: Point;
  botHeight?: number;
  reachPoint?: Point | null;
  grabKey?: number;
  hovered?: boolean;
  activity?: AvatarActivity | null;
  talkPulse?: number;
  celebrate?: number;
  label?: string;
  onActivate?: () => void;
  onHoverChange?: (hovering: boolean) => void;
  onCarryChange?: (carrying: boolean) => void;
  onAvailabilityChange?: (available: boolean, mode: StageRenderer) => void;
}

const NOMINAL_HEIGHT = 2.6;
const BODY_CENTRE = 1.35 * 1.15;

// The mascot on the bar's stage: it can be hovered, clicked, carried and let go, and it reaches for drags.
export function AvatarStage(props: AvatarStageProps) {
  const { width, height, botHeight = 126, state = "idle", activity = null } = props;
  const home = props.home ?? { x: width / 2, y: height / 2 };
  const preferences = useMascotPreferences();
  const systemReduced = useSystemReducedMotion();
  const reduced = (props.reducedMotion ?? false) || preferences.reducedMotion || systemReduced;
  const energySaver = props.energySaver ?? preferences.energySaver;
  const pageVisible = usePageVisible();
  const [runtime, setRuntime] = useState<MascotRuntime | null>(null);
  const [controls] = useState<AvatarControls>(createControls);
  const [failed, setFailed] = useState(false);
  const [drawn, setDrawn] = useState(false);
  const [pointerInside, setPointerInside] = useState(false);
  const [carrying, setCarrying] = useState(false);

  // Where WebGL is drawn in software the still picture stands from the start and no scene is made.
  const [software] = useState(drawsInSoftware);
  const shown = !failed && !software && !energySaver && pageVisible && !props.paused;
  // Still after going over the frame budget: tried again, from its loading look, when the stage is shown next.
  const [slow, setSlow] = useSlowDrawing(shown, () => setDrawn(false));
  const mode: StageRenderer = failed || software || slow || energySaver || !pageVisible ? "static" : drawn ? "3d" : "loading";
  const drawing = mode !== "static" && !props.paused;
  const shownState: AvatarState = state === "idle" && (props.hovered || pointerInside || carrying) ? "hover" : state;
  const activityShown = shownActivity(shownState, activity);

  // Everything the frame loop reads, kept current without remaking the scene.
  const live = useRef({ width, height, home, botHeight, reduced, reachPoint: props.reachPoint ?? null });
  live.current = { width, height, home, botHeight, reduced, reachPoint: props.reachPoint ?? null };
  const carry = useRef<Spring>({ offset: { x: 0, y: 0 }, velocity: { x: 0, y: 0 } });
  const press = useRef<{ id: number; start: Point; offsetAtStart: Point; carrying: boolean; lastMove: number; last: SpeedSample | null } | null>(null);
  const hitBox = useRef<Bounds>(fallbackHitBox(home, botHeight));
  const lastPointer = useRef<Point | null>(null);
  const scale = useRef<number | null>(null);

  const [wanted, setWanted] = useState(drawing);
  if (drawing && !wanted) setWanted(true);
  const latest = useRef({ shownState, activity, reduced });
  latest.current = { shownState, activity, reduced };

  const callbacks = useRef(props);
  callbacks.current = props;

  const setHover = (next: boolean) => {
    setPointerInside((current) => {
      if (current !== next) callbacks.current.onHoverChange?.(next);
      return next;
    });
  };

  // The first frames hold the page's thread (in software for seconds): they wait for a pause in the user's input
  // that begins once the stage's place has come to rest, so that they never stop the island's opening half-way.
  const start = useQuietStart(wanted && !failed && !slow, drawing && !props.settling);
  useEffect(() => {
    if (!start) return;
    if (!canDraw()) {
      if (drawingTooSlow()) setSlow(true);
      else setFailed(true);
      return;
    }
    let made: MascotRuntime;
    try {
      made = createMascotRuntime({
        kind: "stage",
        quality: "widget",
        state: latest.current.shownState,
        activity: latest.current.activity,
        reducedMotion: latest.current.reduced,
        controls,
        // Shown once its first frames fit the budget; the still picture stands on the stage until then.
        onProved: () => setDrawn(true),
        onFailure: (tooSlow) => (tooSlow ? setSlow(true) : setFailed(true)),
      });
    } catch {
      setFailed(true);
      return;
    }
    made.beforeFrame = (dt) => placeModel(made, dt);
    made.afterFrame = () => measureHitBox(made);
    setRuntime(made);
    return () => {
      setRuntime(null);
      setDrawn(false);
      made.dispose();
    };
  }, [start, controls]);

  // Each frame: the spring back, the carry's velocity for the engine, the model's scale and place.
  function placeModel(made: MascotRuntime, dt: number) {
    const { width: w, height: h, home: at, botHeight: bh, reduced: still, reachPoint } = live.current;
    const u = unitsPerPixel(h);
    const held = press.current?.carrying ?? false;
    if (!held) {
      const before = carry.current;
      carry.current = springBack(before, dt);
      const moving = carry.current.offset.x !== 0 || carry.current.offset.y !== 0;
      controls.input.velocity = moving ? { x: carry.current.velocity.x * u, y: -carry.current.velocity.y * u } : { x: 0, y: 0 };
      if (moving) controls.wake(120);
    } else if (press.current && performance.now() - press.current.lastMove > 90) {
      const decay = Math.exp(-8 * dt);
      const v = { x: controls.input.velocity.x * decay, y: controls.input.velocity.y * decay };
      controls.input.velocity = Math.hypot(v.x, v.y) < 0.01 ? { x: 0, y: 0 } : v;
    }
    const wantedScale = (bh * u) / NOMINAL_HEIGHT;
    scale.current = scale.current === null || still ? wantedScale : scale.current + (wantedScale - scale.current) * (1 - Math.exp(-7 * dt));
    const s = scale.current;
    const x = (at.x + carry.current.offset.x - w / 2) * u;
    const y = (h / 2 - (at.y + carry.current.offset.y)) * u;
    made.scene.model.root.scale.setScalar(s);
    made.scene.model.root.position.set(x, y - 1.22 * s, 0);
    if (reachPoint) {
      const point = stageToScene(reachPoint, w, h);
      const bodyScale = s * 1.15;
      controls.input.reach = { x: (point.x - x) / bodyScale, y: (point.y - (y - 1.22 * s + BODY_CENTRE * s)) / bodyScale, z: point.z / bodyScale };
    } else controls.input.reach = null;
  }

  function measureHitBox(made: MascotRuntime) {
    const { width: w, height: h } = live.current;
    const bounds = hitBoxFromCorners(made.scene.projectHitBox(), w, h);
    if (!bounds) return;
    const before = hitBox.current;
    hitBox.current = bounds;
    if (bounds.left !== before.left || bounds.top !== before.top || bounds.right !== before.right || bounds.bottom !== before.bottom) {
      if (lastPointer.current && !press.current) setHover(inside(bounds, lastPointer.current));
    }
  }

  // While nothing is drawn the hit box is the square around home.
  useEffect(() => {
    if (mode !== "3d") hitBox.current = fallbackHitBox(home, botHeight);
  }, [mode, home.x, home.y, botHeight]);

  useEffect(() => runtime?.setState(shownState), [shownState, runtime]);
  useEffect(() => runtime?.setActivity(activity), [activity, runtime]);
  useEffect(() => runtime?.setReducedMotion(reduced), [reduced, runtime]);
  useEffect(() => {
    controls.wake(160);
  }, [props.reachPoint?.x, props.reachPoint?.y, controls]);

  // Moving home: the offset absorbs the difference, so the mascot springs over.
  const lastHome = useRef(home);
  useEffect(() => {
    const before = lastHome.current;
    lastHome.current = home;
    if (reduced || press.current?.carrying || (before.x === home.x && before.y === home.y)) return;
    carry.current = { ...carry.current, offset: { x: carry.current.offset.x + before.x - home.x, y: carry.current.offset.y + before.y - home.y } };
    controls.wake(160);
  }, [home.x, home.y, reduced, controls]);

  const stoppedAt = useRef<number | null>(null);
  useEffect(() => {
    if (!runtime) return;
    runtime.setActive(drawing);
    if (!drawing) {
      stoppedAt.current ??= performance.now();
      return;
    }
    if (stoppedAt.current !== null && performance.now() - stoppedAt.current > 6000) controls.greet();
    stoppedAt.current = null;
  }, [drawing, runtime, controls]);

  const available = mode !== "static";
  useEffect(() => {
    callbacks.current.onAvailabilityChange?.(available, mode);
  }, [available, mode]);

  useEdge(props.talkPulse, () => controls.talk());
  useEdge(props.celebrate, () => controls.celebrate());
  useEdge(props.grabKey, () => controls.grab());

  const startCarry = (next: boolean) => {
    setCarrying(next);
    controls.input.held = next;
    callbacks.current.onCarryChange?.(next);
    controls.wake(160);
  };

  const endPress = (click: boolean) => {
    const current = press.current;
    press.current = null;
    if (!current) return;
    if (current.carrying) {
      const u = unitsPerPixel(height);
      carry.current = { ...carry.current, velocity: { x: controls.input.velocity.x / u, y: -controls.input.velocity.y / u } };
      startCarry(false);
    } else if (click) activate();
  };

  const activate = () => {
    controls.poke();
    callbacks.current.onActivate?.();
  };

  // The window losing focus ends a press without a click.
  useEffect(() => {
    const onBlur = () => endPress(false);
    window.addEventListener("blur", onBlur);
    return () => window.removeEventListener("blur", onBlur);
  });

  const local = (event: ReactPointerEvent): Point => {
    const rect = event.currentTarget.getBoundingClientRect();
    return { x: event.clientX - rect.left, y: event.clientY - rect.top };
  };

  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const point = local(event);
    lastPointer.current = point;
    const current = press.current;
    const sample = { x: point.x, y: point.y, at: event.timeStamp };
    if (current && current.id === event.pointerId) {
      const moved = Math.hypot(point.x - current.start.x, point.y - current.start.y);
      if (!current.carrying && moved > 5) {
        current.carrying = true;
        startCarry(true);
      }
      if (current.carrying) {
        const next = clampCarry(
          { x: current.offsetAtStart.x + point.x - current.start.x, y: current.offsetAtStart.y + point.y - current.start.y },
          home,
          botHeight,
          width,
          height,
        );
        const elapsed = current.last ? (sample.at - current.last.at) / 1000 : 0;
        const u = unitsPerPixel(height);
        if (elapsed > 0) {
          const vx = (next.x - carry.current.offset.x) / elapsed;
          const vy = (next.y - carry.current.offset.y) / elapsed;
          const old = controls.input.velocity;
          controls.input.velocity = { x: 0.6 * old.x + 0.4 * vx * u, y: 0.6 * old.y - 0.4 * vy * u };
        }
        carry.current = { offset: next, velocity: { x: 0, y: 0 } };
        current.lastMove = performance.now();
        current.last = sample;
      }
      controls.wake(160);
      return;
    }
    setHover(inside(hitBox.current, point));
    if (!reduced) controls.input.gaze = stageGaze(point, home, carry.current.offset, botHeight);
    controls.input.pointerSpeed = nextPointerSpeed(controls.input.pointerSpeed, lastSample.current, sample, botHeight);
    lastSample.current = sample;
    controls.wake(160);
  };
  const lastSample = useRef<SpeedSample | null>(null);

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    const point = local(event);
    if (!inside(hitBox.current, point)) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    press.current = { id: event.pointerId, start: point, offsetAtStart: { ...carry.current.offset }, carrying: false, lastMove: performance.now(), last: null };
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    activate();
  };

  const label = props.label ?? `${mascotLabel(shownState, activityShown)}. ${pickText(CLICK_OPENS)}`;
  const fallback = fallbackHitBox(home, botHeight);
  const classes = ["tavik-avatar-stage", pointerInside && !carrying ? "tavik-avatar-stage-hover" : ""].filter(Boolean).join(" ");
  return (
    <div
      className={classes}
      role="button"
      tabIndex={0}
      aria-label={label}
      data-avatar-stage-renderer={mode}
      data-avatar-stage-state={shownState}
      data-avatar-stage-activity={activityShown ?? ""}
      data-avatar-stage-carrying={carrying ? "true" : "false"}
      style={{ width, height }}
      onPointerMove={onPointerMove}
      onPointerDown={onPointerDown}
      onPointerUp={(event) => {
        if (press.current?.id === event.pointerId) endPress(true);
      }}
      onPointerCancel={() => endPress(false)}
      onLostPointerCapture={() => endPress(false)}
      onPointerLeave={() => {
        if (press.current) return;
        lastPointer.current = null;
        setHover(false);
        controls.input.gaze = null;
        controls.input.pointerSpeed = 0;
        controls.wake(160);
      }}
      onContextMenu={(event) => event.preventDefault()}
      onKeyDown={onKeyDown}
    >
      {mode !== "3d" && (
        <img
          className="tavik-avatar-still"
          src={stillPicture}
          alt=""
          draggable={false}
          style={{ left: fallback.left, top: fallback.top, width: fallback.right - fallback.left, height: fallback.bottom - fallback.top }}
        />
      )}
      {!failed && !slow && runtime && (
        <DrawingBoundary onFailure={() => setFailed(true)}>
          <MascotCanvas runtime={runtime} hidden={mode !== "3d"} />
        </DrawingBoundary>
      )}
    </div>
  );
}
