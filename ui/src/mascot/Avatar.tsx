import { Component, useEffect, useRef, useState, type ReactNode } from "react";

import stillPicture from "./assets/tavik-static.png";
import { mascotLabel, shownActivity } from "./captions";
import { nextPointerSpeed, windowGaze, type SpeedSample } from "./pointer_speed";
import { useMascotPreferences } from "./preferences";
import { MascotCanvas } from "./mascot_canvas";
import {
  canDraw,
  createControls,
  createMascotRuntime,
  drawingRetryDue,
  drawingTooSlow,
  drawsInSoftware,
  firstDrawQuietMs,
  type AvatarControls,
  type MascotRuntime,
} from "./runtime";
import type { AvatarActivity, AvatarState } from "./states";
import { whenQuiet } from "./input_gate";
import { useOnScreen, usePageVisible, useSystemReducedMotion } from "./use_media";
import "./mascot.css";

export interface AvatarProps {
  state?: AvatarState;
  size?: number;
  reducedMotion?: boolean;
  energySaver?: boolean;
  followPointer?: boolean;
  interactive?: boolean;
  shadow?: boolean;
  paused?: boolean;
  onPoke?: () => void;
  className?: string;
  activity?: AvatarActivity | null;
  talkPulse?: number;
  celebrate?: number;
}

// Catches a failure while drawing and reports it once.
export class DrawingBoundary extends Component<{ onFailure(): void; children: ReactNode }, { failed: boolean }> {
  override state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  override componentDidCatch() {
    this.props.onFailure();
  }
  override render() {
    return this.state.failed ? null : this.props.children;
  }
}

// Whether a view is still because the page's drawing went over its frame budget: set by the view when its drawing
// reports it, lifted when the view is shown again once the page's retry is due (`onRetry` runs then too).
export function useSlowDrawing(shown: boolean, onRetry?: () => void): [boolean, (slow: boolean) => void] {
  const [slow, setSlow] = useState(false);
  const wasShown = useRef(shown);
  useEffect(() => {
    const before = wasShown.current;
    wasShown.current = shown;
    if (shown && !before && slow && drawingRetryDue()) {
      onRetry?.();
      setSlow(false);
    }
  }, [shown, slow]);
  return [slow, setSlow];
}

// Whether a view that wants to draw may make its scene now: once the page has had a pause in the user's input while
// the view was shown (after it first wanted to draw, or wanted to again after going still), so that the first
// frames, which compile and upload on the page's thread, never hold a click or the keys typed right after it.
// Once given, it holds while the view wants to draw.
export function useQuietStart(wanted: boolean, shown: boolean): boolean {
  const [quiet, setQuiet] = useState(false);
  if (!wanted && quiet) setQuiet(false);
  useEffect(() => {
    if (!wanted || !shown || quiet) return;
    return whenQuiet(firstDrawQuietMs(), () => setQuiet(true));
  }, [wanted, shown, quiet]);
  return wanted && quiet;
}

// A change of a counter after its first value calls `run` once.
export function useEdge(value: number | undefined, run: () => void): void {
  const last = useRef(value);
  const latestRun = useRef(run);
  latestRun.current = run;
  useEffect(() => {
    if (value === last.current) return;
    last.current = value;
    latestRun.current();
  }, [value]);
}

const GAZE_CLEAR_MS = 3500;

// The mascot in the workspace views: a square element drawn live, or its still picture.
export function Avatar({
  state = "idle",
  size = 72,
  reducedMotion = false,
  energySaver,
  followPointer = false,
  interactive = true,
  shadow = false,
  paused = false,
  onPoke,
  className,
  activity = null,
  talkPulse,
  celebrate,
}: AvatarProps) {
  const [element, setElement] = useState<HTMLDivElement | null>(null);
  const [runtime, setRuntime] = useState<MascotRuntime | null>(null);
  const [controls] = useState<AvatarControls>(createControls);
  const [failed, setFailed] = useState(false);
  // The drawing's first frames fit the budget: until then the still picture stands in its place.
  const [proved, setProved] = useState(false);
  const [pointerOver, setPointerOver] = useState(false);
  const preferences = useMascotPreferences();
  const systemReduced = useSystemReducedMotion();
  const reduced = reducedMotion || preferences.reducedMotion || systemReduced;
  const saving = energySaver ?? preferences.energySaver;
  const pageVisible = usePageVisible();
  const onScreen = useOnScreen(element);
  const visible = pageVisible && onScreen;
  // Where WebGL is drawn in software the still picture stands from the start and no scene is made.
  const [software] = useState(drawsInSoftware);
  const shown = !failed && !software && !saving && !paused && visible;
  // Still after going over the frame budget: tried again when the view is shown next.
  const [slow, setSlow] = useSlowDrawing(shown);
  const drawing = shown && !slow;
  const shownState: AvatarState = interactive && pointerOver && state === "idle" ? "hover" : state;
  const activityShown = shownActivity(shownState, activity);

  // The scene and the engine: made when drawing is first wanted, kept for the component's life.
  const [wanted, setWanted] = useState(drawing);
  if (drawing && !wanted) setWanted(true);
  const latest = useRef({ shownState, activity, reduced });
  latest.current = { shownState, activity, reduced };
  const start = useQuietStart(wanted && !failed && !slow, drawing);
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
        kind: "avatar",
        quality: size >= 120 ? "large" : "widget",
        state: latest.current.shownState,
        activity: latest.current.activity,
        reducedMotion: latest.current.reduced,
        controls,
        onProved: () => setProved(true),
        onFailure: (tooSlow) => (tooSlow ? setSlow(true) : setFailed(true)),
      });
    } catch {
      setFailed(true);
      return;
    }
    setRuntime(made);
    return () => {
      setRuntime(null);
      setProved(false);
      made.dispose();
    };
    // The quality is chosen once, with the scene.
  }, [start, controls]);

  useEffect(() => runtime?.setState(shownState), [shownState, runtime]);
  useEffect(() => runtime?.setActivity(activity), [activity, runtime]);
  useEffect(() => runtime?.setReducedMotion(reduced), [reduced, runtime]);

  // Paused, hidden or saving energy: no frames. Back after more than 6 s: a greeting.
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

  useEdge(talkPulse, () => controls.talk());
  useEdge(celebrate, () => controls.celebrate());

  // Pointer: the gaze follows it anywhere in the window (with followPointer), else only its speed counts.
  useEffect(() => {
    if (!element) return;
    let last: SpeedSample | null = null;
    let clear = 0;
    const follow = followPointer && !reduced;
    const onMove = (event: PointerEvent) => {
      const sample = { x: event.clientX, y: event.clientY, at: event.timeStamp };
      controls.input.pointerSpeed = nextPointerSpeed(controls.input.pointerSpeed, last, sample, size);
      last = sample;
      if (follow) {
        controls.input.gaze = windowGaze(sample, element.getBoundingClientRect(), { width: window.innerWidth, height: window.innerHeight });
        window.clearTimeout(clear);
        clear = window.setTimeout(() => {
          controls.input.gaze = null;
          controls.input.pointerSpeed = 0;
          controls.wake(160);
        }, GAZE_CLEAR_MS);
      }
      controls.wake(160);
    };
    const target: Window | HTMLElement = follow ? window : element;
    target.addEventListener("pointermove", onMove as EventListener);
    return () => {
      target.removeEventListener("pointermove", onMove as EventListener);
      window.clearTimeout(clear);
      controls.input.gaze = null;
    };
  }, [element, followPointer, reduced, size, controls]);

  const still = !drawing || !proved;
  const classes = ["tavik-avatar", shadow ? "tavik-avatar-shadow" : "", className ?? ""].filter(Boolean).join(" ");
  return (
    <div
      ref={setElement}
      className={classes}
      role="img"
      aria-label={mascotLabel(shownState, activityShown)}
      data-avatar-state={shownState}
      data-avatar-activity={activityShown ?? ""}
      data-avatar-renderer={still ? "static" : "3d"}
      style={{ width: size, height: size }}
      onPointerEnter={interactive ? () => setPointerOver(true) : undefined}
      onPointerLeave={interactive ? () => setPointerOver(false) : undefined}
      onClick={
        interactive
          ? () => {
              controls.poke();
              onPoke?.();
            }
          : undefined
      }
    >
      {still && <img className="tavik-avatar-still" src={stillPicture} alt="" draggable={false} width={size} height={size} />}
      {!failed && !slow && runtime && (
        <DrawingBoundary onFailure={() => setFailed(true)}>
          <MascotCanvas runtime={runtime} hidden={still} />
        </DrawingBoundary>
      )}
    </div>
  );
}
