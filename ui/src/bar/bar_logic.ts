// What the bar shows, decided from its inputs: the panel on the stage, the status line, the bubble, the end
// mark of the wake button, the request field's placeholder, and the checks of the native side's events.

import type { AvatarState } from "../mascot";
import { countLabel, pickText } from "../shell/language";
import { BROWSER_CONNECTION_TEXTS } from "../shell/texts";
import type { DropPoint, DropState } from "./receive";
import { BAR_TEXTS, STATE_STATUS } from "./texts";

export type BarTaskStatus = "running" | "done" | "failed" | "cancelled";

// A summary of the window's current request, as the bar shows it.
export interface BarTask {
  status: BarTaskStatus;
  prompt: string;
  stream: string;
  activity: string;
  step: string;
  title: string;
  format: string;
  error: string;
  needsSetup: boolean;
  hasResult: boolean;
  warning: string;
  mode: "chat" | "document";
  reply: string;
  // The name of the file the result was saved to from this window, or empty.
  savedName: string;
}

export interface BarAttachment {
  id: string;
  name: string;
  kind: string;
}

export type BarPanel = "center" | "working" | "reply" | "result" | "failed" | "attached";

export function selectPanel(dropState: DropState, task: BarTask | null, attachments: number, reading: boolean): BarPanel {
  if (dropState !== "idle") return "center";
  if (task?.status === "running") return "working";
  if (task?.status === "done") return task.mode === "chat" ? "reply" : "result";
  if (task?.status === "failed" || task?.status === "cancelled") return "failed";
  if (attachments > 0 || reading) return "attached";
  return "center";
}

const BUSY_STATES: ReadonlySet<AvatarState> = new Set(["receivingContext", "reading", "thinking", "writing"]);

export function isWorking(task: BarTask | null, state: AvatarState, dropState: DropState): boolean {
  return task?.status === "running" || BUSY_STATES.has(state) || dropState !== "idle";
}

// The activity text of a running request, before the throttle.
export function activityText(task: BarTask): string {
  if (task.stream.trim() !== "") return pickText(BAR_TEXTS.writing);
  if (task.activity !== "") return task.activity;
  if (task.step !== "") return task.step;
  return pickText(BAR_TEXTS.working);
}

export interface StatusInput {
  dropState: DropState;
  task: BarTask | null;
  // The throttled activity text while a request runs.
  activity: string;
  warning: string | null;
  attachments: number;
  state: AvatarState;
  // The browser connection stayed closed at start: the resting bar says so.
  browserClosed?: boolean;
  // The work is not stored yet: another program holds Tavik's files (in this window or the other).
  unsaved?: boolean;
}

export function statusLine(input: StatusInput): string {
  switch (input.dropState) {
    case "preview":
      return pickText(BAR_TEXTS.letGo);
    case "receiving":
      return pickText(BAR_TEXTS.taking);
    case "accepted":
      return pickText(BAR_TEXTS.added);
    case "error":
      return pickText(BAR_TEXTS.haveALook);
    default:
      break;
  }
  const task = input.task;
  if (task?.status === "running") return input.activity;
  // Until a save lands this stays in view, before how the last request ended: the student may close the laptop.
  if (input.unsaved) return pickText(BAR_TEXTS.notSaved);
  // Work going on now (the workspace's request, whose state the mascot shows) is told before how this window's
  // last request ended, as the end mark's spinner tells it.
  if ((task?.status === "done" || task?.status === "failed") && BUSY_STATES.has(input.state)) return pickText(STATE_STATUS[input.state]!);
  if (task?.status === "done") return pickText(task.mode === "chat" ? BAR_TEXTS.answered : BAR_TEXTS.done);
  if (task?.status === "failed") return pickText(BAR_TEXTS.needsYou);
  if (input.warning) return pickText(BAR_TEXTS.seeNote);
  if (input.attachments > 0) return `${countLabel(input.attachments, BAR_TEXTS.file, BAR_TEXTS.files)}${pickText(BAR_TEXTS.ready)}`;
  if (input.browserClosed && input.state === "idle") return pickText(BROWSER_CONNECTION_TEXTS.barClosed);
  return pickText(STATE_STATUS[input.state] ?? STATE_STATUS.idle!);
}

export type EndMark = "spinner" | "check" | "attention" | "chevron";

export function endMark(task: BarTask | null, state: AvatarState, warning: string | null): EndMark {
  if (task?.status === "running" || BUSY_STATES.has(state)) return "spinner";
  if (task?.status === "done") return "check";
  if (task?.status === "failed" || warning) return "attention";
  return "chevron";
}

export type BubbleTone = "neutral" | "success" | "error";

export interface BubbleInput {
  panel: BarPanel;
  dropState: DropState;
  dropMessage: string;
  warning: string | null;
  state: AvatarState;
  asked: boolean;
  mascotHovered: boolean;
  mascotCarried: boolean;
}

export interface Bubble {
  text: string;
  tone: BubbleTone;
}

export function bubble(input: BubbleInput): Bubble | null {
  if (input.panel !== "center") return null;
  let text: string | null = null;
  if (input.dropState === "preview") text = pickText(BAR_TEXTS.handItOver);
  else if (input.dropState === "receiving") text = pickText(BAR_TEXTS.gotIt);
  else if (input.dropState === "accepted" || input.dropState === "error") text = input.dropMessage;
  else if (input.warning && input.state === "error") text = pickText(BAR_TEXTS.stuck);
  else if (input.warning && input.state === "needsAttention") text = pickText(BAR_TEXTS.quickLook);
  else if (input.asked) text = pickText(BAR_TEXTS.whatCanIDo);
  else if (input.mascotHovered && !input.mascotCarried) text = pickText(BAR_TEXTS.hi);
  if (text === null || text === "") return null;
  const tone: BubbleTone =
    input.dropState === "error" || input.state === "error"
      ? "error"
      : input.dropState === "accepted" || input.state === "success"
        ? "success"
        : "neutral";
  return { text, tone };
}

export function placeholder(hint: string, panel: BarPanel, running: boolean, attachments: number): string {
  if (hint !== "") return hint;
  if (running) return pickText(BAR_TEXTS.placeholderWorking);
  if (panel === "reply") return pickText(BAR_TEXTS.placeholderReply);
  if (panel === "result") return pickText(BAR_TEXTS.placeholderChange);
  if (attachments > 0) return pickText(BAR_TEXTS.placeholderAttached);
  return pickText(BAR_TEXTS.placeholderEmpty);
}

// The mascot's state on the stage: taking something during a drop, then its outcome, else the app's state.
export function stageState(dropState: DropState, state: AvatarState): AvatarState {
  if (dropState === "preview" || dropState === "receiving") return "receivingContext";
  if (dropState === "accepted") return "success";
  if (dropState === "error") return "error";
  return state;
}

// Where the mascot stands and how large it is on the 300 x 178 stage.
export function stageHome(panel: BarPanel): { x: number; y: number; size: number } {
  return panel === "center" ? { x: 150, y: 70, size: 112 } : { x: 52, y: 64, size: 90 };
}

// A drop point of the window in stage coordinates: the mascot's reach point.
export function reachPoint(point: DropPoint | null): DropPoint | null {
  return point ? { x: point.x - 10, y: point.y - 31 } : null;
}

// The text scale of the bar: the setting clamped to 1..1.3.
export function textScale(value: number): number {
  if (!Number.isFinite(value)) return 1;
  return Math.min(1.3, Math.max(1, value));
}

// ---- the native side's events ----

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

// The token of a `tavik:window-offer`, when it is a UUID text.
export function offerToken(payload: unknown): string | null {
  const token = typeof payload === "object" && payload !== null ? (payload as { token?: unknown }).token : undefined;
  return typeof token === "string" && UUID.test(token) ? token : null;
}

// The point of a `tavik:window-drag-point`: both coordinates finite, each clamped to 0..400.
export function dragPoint(payload: unknown): DropPoint | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { x, y } = payload as { x?: unknown; y?: unknown };
  if (typeof x !== "number" || typeof y !== "number" || !Number.isFinite(x) || !Number.isFinite(y)) return null;
  const clamp = (value: number) => Math.min(400, Math.max(0, value));
  return { x: clamp(x), y: clamp(y) };
}

export const DEFAULT_WINDOW_DRAG_POINT: DropPoint = Object.freeze({ x: 268, y: 120 });

// ---- the activity line's throttle ----

export const ACTIVITY_THROTTLE_MS = 1_100;

export interface Throttle {
  push(value: string): void;
  dispose(): void;
}

// Shows a new value at once when the last change is at least 1.1 s old, else when 1.1 s have passed since
// it; a newer value replaces one that waits.
export function createThrottle(options: {
  show(value: string): void;
  now?(): number;
  setTimer?(callback: () => void, ms: number): unknown;
  clearTimer?(timer: unknown): void;
}): Throttle {
  const now = options.now ?? (() => Date.now());
  const setTimer = options.setTimer ?? ((callback: () => void, ms: number) => setTimeout(callback, ms));
  const clearTimer = options.clearTimer ?? ((timer: unknown) => clearTimeout(timer as ReturnType<typeof setTimeout>));
  let shown: string | null = null;
  let lastChange = Number.NEGATIVE_INFINITY;
  let waiting: string | null = null;
  let timer: unknown = null;

  const show = (value: string) => {
    shown = value;
    lastChange = now();
    options.show(value);
  };
  return {
    push(value) {
      if (timer === null && value === shown) return;
      const since = now() - lastChange;
      if (timer === null && since >= ACTIVITY_THROTTLE_MS) {
        show(value);
        return;
      }
      waiting = value;
      if (timer !== null) return;
      timer = setTimer(() => {
        timer = null;
        const next = waiting;
        waiting = null;
        if (next !== null && next !== shown) show(next);
      }, ACTIVITY_THROTTLE_MS - since);
    },
    dispose() {
      if (timer !== null) clearTimer(timer);
      timer = null;
    },
  };
}
