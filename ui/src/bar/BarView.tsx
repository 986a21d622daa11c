// The bar window's view: a black island hanging from the top edge of the screen. Collapsed it is a pill with
// the head picture, the name and one status line; expanded a panel with the header and its tools, the mascot
// stage, the panel of the current work and the request field. Everything outside the island lets clicks
// through: the view reports which rectangle of the window is interactive.

import {
  ArrowUp,
  ArrowUpRight,
  Check,
  ChevronDown,
  Copy,
  Download,
  FilePlusCorner,
  FileSpreadsheet,
  FileText,
  Link2,
  Monitor,
  Square,
  X,
} from "lucide-react";
import {
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type DragEvent,
  type FormEvent,
  type KeyboardEvent,
  type ReactNode,
} from "react";

import { dropKind, readDrop, type DropData, type DropPayload, type NativeFileDrop } from "../intake/drop";
import type { Suggestion } from "../local_tasks";
import { AvatarStage, drawsInSoftware, mascotHeadPicture, type AvatarActivity, type AvatarState, type StageRenderer } from "../mascot";
import { useSystemReducedMotion } from "../mascot/use_media";
import { keepEarlyKeys } from "../shell/early_keys";
import { pickText } from "../shell/language";
import { BROWSER_CONNECTION_TEXTS } from "../shell/texts";
import {
  activityText,
  bubble as chooseBubble,
  createThrottle,
  DEFAULT_WINDOW_DRAG_POINT,
  endMark,
  isWorking,
  placeholder,
  reachPoint,
  selectPanel,
  stageHome,
  stageState,
  statusLine,
  textScale,
  type BarAttachment,
  type BarPanel,
  type BarTask,
} from "./bar_logic";
import { createExpansion, wantsExpanded } from "./expansion";
import {
  COLLAPSED_REGION,
  createIslandAnimator,
  EXPANDED_REGION,
  REGION_FALLBACK_MS,
  SPRINGS,
  writeIslandVariables,
  browserFrames,
  type FrameScheduler,
  type HitRegion,
  type IslandAnimator,
} from "./island";
import { advanceLiveText, EMPTY_LIVE_TEXT, tickerText, toPlainText } from "./plain_text";
import { createReceiver, type DropPoint, type ReceivedResult, type Receiver, type ReceiverSnapshot } from "./receive";
import { BAR_TEXTS } from "./texts";
import "./bar.css";

export const PANEL_LEAVE_MS = 170;
export const REQUEST_FIELD_LIMIT = 7_400;
const ACTIVATION_FOCUS_MS = 30;
const MASCOT_FOCUS_MS = 20;
const SUGGESTION_FOCUS_MS = 10;
const NATIVE_HOVER_GRACE_MS = 400;
const MODIFIER_KEYS = new Set(["Shift", "Control", "Alt", "Meta", "AltGraph"]);

export interface BarSettings {
  reducedMotion: boolean;
  energySaver: boolean;
  textScale: number;
}

export interface BarViewProps<R extends ReceivedResult = ReceivedResult> {
  state: AvatarState;
  settings: BarSettings;
  warning: string | null;
  // The work is not stored yet because another program holds Tavik's files; `unsavedReason` says so in full.
  unsaved?: boolean;
  unsavedReason?: string;
  activationKey: number;
  nativeHover: boolean | null;
  windowDrag: boolean;
  windowDragPoint: DropPoint | null;
  windowOffer: string | null;
  // Local files dropped on the bar, which the desktop program hands over (a new object for each drop).
  fileDrop?: NativeFileDrop | null;
  // A browser capture dragged over the bar and dropped, which the desktop program takes from the drag (a new
  // object for each drop): shown and read as a drag and drop of the page is.
  browserDrag?: boolean;
  browserDrop?: DropData | null;
  // The program's reason when its browser connection stayed closed at start; none while it is open (or unknown).
  browserClosedReason?: string | null;
  task: BarTask | null;
  attachments: readonly BarAttachment[];
  reading: boolean;
  suggestions: readonly Suggestion[];
  hint: string;
  activity: AvatarActivity | null;
  talkPulse: number;
  celebrate: number;
  // The request field's text: the page's composer text.
  draft: string;
  onDraftChange(text: string): void;

  onHitRegionsChange(regions: HitRegion[], immediate: boolean): void;
  onOpenWorkspace(): Promise<void> | void;
  onPickFiles(): Promise<unknown> | void;
  // The taking actions; `stop` fires when the bar gave up waiting (after 45 s), and the action adds nothing more.
  onDropContext?(drop: DropPayload, stop: AbortSignal): Promise<R>;
  onCaptureWindow?(stop: AbortSignal): Promise<R | null | undefined>;
  onWindowDropContext?(token: string, stop: AbortSignal): Promise<R | null | undefined>;
  onFileDrop?(drop: NativeFileDrop, stop: AbortSignal): Promise<R>;
  onReceived(result: R): Promise<void> | void;
  onError(error: unknown): void;
  onSubmit(text: string): void;
  onRemoveAttachment(id: string): void;
  onStop(): void;
  onRetry(): void;
  onDismiss(): void;
  onCloseError(): void;
  onSave(): Promise<boolean>;
  onCopy?(): Promise<void> | void;
  onOpenResult(): Promise<void> | void;
  onSetup(): Promise<void> | void;
  // Selects the workspace's sources again, offered beside an answer that went out without them.
  onSelectSources?(): void;
  // The page's animation frames (tests drive them by hand).
  frames?: FrameScheduler;
}

function kindIcon(kind: string): ReactNode {
  if (kind === "table") return <FileSpreadsheet size={12} aria-hidden="true" />;
  if (kind === "url" || kind === "browser") return <Link2 size={12} aria-hidden="true" />;
  if (kind === "snapshot") return <Monitor size={12} aria-hidden="true" />;
  return <FileText size={12} aria-hidden="true" />;
}

// The answer in its box, which scrolls. While more of it lies below than shows, the box's lower edge fades, so that
// the last line in view reads as going on rather than cut off.
function ReplyBox({ text }: { text: string }) {
  const box = useRef<HTMLDivElement>(null);
  const [more, setMore] = useState(false);
  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return undefined;
    const measure = () => setMore(element.scrollTop + element.clientHeight < element.scrollHeight - 1);
    measure();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(element);
    element.addEventListener("scroll", measure, { passive: true });
    return () => {
      observer?.disconnect();
      element.removeEventListener("scroll", measure);
    };
  }, [text]);
  return (
    <div
      ref={box}
      className="tavik-bar-reply"
      tabIndex={0}
      role="region"
      aria-label={pickText(BAR_TEXTS.answer)}
      data-testid="bar-reply"
      data-more={more || undefined}
    >
      {text}
    </div>
  );
}

function fill(text: string, values: Record<string, string>): string {
  return text.replace(/\{(\w+)\}/g, (_all, key: string) => values[key] ?? "");
}

export function BarView<R extends ReceivedResult>(props: BarViewProps<R>) {
  const { task, attachments, reading, warning, state, settings } = props;
  const systemReduced = useSystemReducedMotion();
  const reduced = settings.reducedMotion || systemReduced;
  const latest = useRef(props);
  latest.current = props;
  const alive = useRef(true);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const later = (callback: () => void, ms: number) => {
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      if (alive.current) callback();
    }, ms);
    timers.current.add(timer);
    return timer;
  };

  const page = useRef<HTMLElement>(null);
  const island = useRef<HTMLElement>(null);
  const stopButton = useRef<HTMLButtonElement>(null);
  const field = useRef<HTMLInputElement>(null);

  // ---- pointer, focus and keyboard ----
  const [pointerInside, setPointerInside] = useState(false);
  const [keyboardFocus, setKeyboardFocus] = useState(false);
  const [fieldFocus, setFieldFocus] = useState(false);
  const [mascotHovered, setMascotHovered] = useState(false);
  const [mascotCarried, setMascotCarried] = useState(false);
  const keyboardMode = useRef(false);
  const [asked, setAsked] = useState(false);
  const [saved, setSaved] = useState(false);
  const [renderer, setRenderer] = useState<StageRenderer>("loading");

  // ---- drops ----
  const [drop, setDrop] = useState<ReceiverSnapshot>({ dropState: "idle", point: null, message: "", busy: false, grabKey: 0 });
  const [receiver] = useState<Receiver<R>>(() =>
    createReceiver<R>({
      onChange: (snapshot) => {
        if (alive.current) setDrop(snapshot);
      },
      onError: (error) => latest.current.onError(error),
      onReceived: (result) => latest.current.onReceived(result),
      afterReceived: () => {
        if (keyboardMode.current) field.current?.focus({ preventScroll: true });
      },
    }),
  );
  const dropState = drop.dropState;
  const busy = drop.busy;

  // ---- expansion ----
  const [expanded, setExpanded] = useState(false);
  const [expansion] = useState(() => createExpansion({ onChange: (next) => alive.current && setExpanded(next) }));
  const wanted = wantsExpanded({
    pointerInside,
    nativeHover: props.nativeHover,
    keyboardFocus,
    fieldFocus,
    mascotCarried,
    windowDrag: props.windowDrag,
    dropActive: dropState !== "idle",
  });
  useEffect(() => expansion.want(wanted), [expansion, wanted]);
  // Where the page is drawn in software the edge light of a waiting island rests after two turns.
  const [software] = useState(drawsInSoftware);
  // Letters typed right after the click into the open island's request field, or right after the shortcut, reach
  // it even when they overtake the click or come before the island has opened (the window's activation announces
  // the field's focus before the page has rendered it). While the island is open, a press anywhere on the page
  // beside its controls is one for the field: the window takes presses only at the open island's place, where a
  // busy page may not yet have drawn the field.
  const expandedNow = useRef(expanded);
  expandedNow.current = expanded;
  useEffect(() => keepEarlyKeys(window, () => field.current, () => (expandedNow.current ? document.documentElement : null)), []);

  useEffect(() => {
    alive.current = true;
    const owned = timers.current;
    return () => {
      alive.current = false;
      for (const timer of owned) clearTimeout(timer);
      owned.clear();
      expansion.dispose();
      receiver.dispose();
    };
  }, [expansion, receiver]);

  // ---- the island's shape and the regions ----
  const animator = useRef<IslandAnimator | null>(null);
  const regionRun = useRef(0);
  useLayoutEffect(() => {
    const made = createIslandAnimator(writeIslandVariables(page.current!), props.frames ?? browserFrames, "compact");
    animator.current = made;
    return () => {
      animator.current = null;
      made.dispose();
    };
    // The animator lives as long as the view.
  }, []);

  // Whether the expanded island's springs have come to rest since it last expanded; until then it is opening (read
  // in the same render that expands it, so that nothing sees the island expanded and not opening).
  const [openSettled, setOpenSettled] = useState(false);
  const opening = expanded && !openSettled;
  // Runs as the change is committed, before the page paints it or runs anything else: the window takes the open
  // island's rectangle before the island shows. A busy page may take seconds to get to its next task, and a click
  // into the field meanwhile would fall through to the window below, with the letters typed after it.
  useLayoutEffect(() => {
    const island = animator.current;
    if (!island) return;
    const run = ++regionRun.current;
    const report = (regions: HitRegion[], immediate: boolean) => latest.current.onHitRegionsChange(regions, immediate);
    if (expanded) {
      // The region grows before the island does.
      report([{ ...EXPANDED_REGION }], true);
      if (reduced) island.set("expanded");
      else island.to("expanded", SPRINGS.open, SPRINGS.openWidth);
      void island.whenSettled().then(() => {
        if (regionRun.current === run && alive.current) setOpenSettled(true);
      });
      return;
    }
    setOpenSettled(false);
    setAsked(false);
    if (reduced) {
      island.set("compact");
      report([{ ...COLLAPSED_REGION }], true);
      return;
    }
    island.to("compact", SPRINGS.close);
    // The region shrinks once the island has: when it settled, at the latest after 700 ms.
    let sent = false;
    const send = () => {
      if (sent || regionRun.current !== run || !alive.current) return;
      sent = true;
      report([{ ...COLLAPSED_REGION }], false);
    };
    void island.whenSettled().then(send);
    const fallback = later(send, REGION_FALLBACK_MS);
    return () => clearTimeout(fallback);
    // `reduced` is read when the island changes, not followed by itself.
  }, [expanded]);

  // Bumps when a request ends and when a drop is taken or refused.
  const previousStatus = useRef(task?.status);
  useEffect(() => {
    const before = previousStatus.current;
    previousStatus.current = task?.status;
    if (reduced || before !== "running") return;
    if (task?.status === "done") animator.current?.bump(-150, expanded ? 90 : -30);
    else if (task?.status === "failed") animator.current?.bump(-210, expanded ? 40 : -30);
  }, [task?.status]);
  const previousDrop = useRef(dropState);
  useEffect(() => {
    const before = previousDrop.current;
    previousDrop.current = dropState;
    if (reduced || before === dropState) return;
    if (dropState === "accepted") animator.current?.bump(-130, 80);
    else if (dropState === "error") animator.current?.bump(-200, 30);
  }, [dropState]);

  // ---- activation ----
  const focusField = (ms: number) =>
    later(() => {
      const input = field.current;
      if (!input) return;
      input.focus({ preventScroll: true });
    }, ms);
  const firstActivation = useRef(props.activationKey);
  useEffect(() => {
    if (props.activationKey === firstActivation.current) return;
    firstActivation.current = props.activationKey;
    // The native side keeps the open island's shape from the activation until the page gives that rectangle
    // itself: an island already open gives it again (one that opens gives it as it opens).
    if (expandedNow.current) latest.current.onHitRegionsChange([{ ...EXPANDED_REGION }], true);
    keyboardMode.current = true;
    setKeyboardFocus(true);
    expansion.expandNow();
    focusField(ACTIVATION_FOCUS_MS);
  }, [props.activationKey, expansion]);

  const activateMascot = () => {
    setAsked(true);
    expansion.expandNow();
    focusField(MASCOT_FOCUS_MS);
  };

  // ---- the native hover ----
  useEffect(() => {
    if (props.nativeHover !== false) return;
    setPointerInside(false);
    setMascotHovered(false);
  }, [props.nativeHover]);
  useEffect(() => {
    if (!pointerInside || props.nativeHover === null) return;
    const timer = later(() => {
      if (latest.current.nativeHover === false) setPointerInside(false);
    }, NATIVE_HOVER_GRACE_MS);
    return () => clearTimeout(timer);
  }, [pointerInside, props.nativeHover]);

  // The page's own pointer, keys and focus.
  useEffect(() => {
    const onMouseOut = (event: MouseEvent) => {
      if (event.relatedTarget !== null) return;
      setPointerInside(false);
      setMascotHovered(false);
    };
    const onBlur = () => {
      keyboardMode.current = false;
      setKeyboardFocus(false);
      setFieldFocus(false);
      setPointerInside(false);
      setMascotHovered(false);
    };
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (!MODIFIER_KEYS.has(event.key)) keyboardMode.current = true;
    };
    const onPress = () => {
      keyboardMode.current = false;
    };
    document.addEventListener("mouseout", onMouseOut);
    window.addEventListener("blur", onBlur);
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("pointerdown", onPress, true);
    return () => {
      document.removeEventListener("mouseout", onMouseOut);
      window.removeEventListener("blur", onBlur);
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("pointerdown", onPress, true);
    };
  }, []);

  const onIslandKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Escape") return;
    if (event.target === field.current) props.onDraftChange("");
    setKeyboardFocus(false);
    setFieldFocus(false);
    setPointerInside(false);
    (document.activeElement as HTMLElement | null)?.blur?.();
  };

  // ---- windows and browser captures dragged over the bar, windows offered ----
  const nativeDrag = props.windowDrag || props.browserDrag === true;
  useEffect(() => {
    if (nativeDrag) receiver.preview(props.windowDragPoint ?? DEFAULT_WINDOW_DRAG_POINT, false);
  }, [receiver, nativeDrag, props.windowDragPoint]);
  const wasDragging = useRef(nativeDrag);
  useEffect(() => {
    if (wasDragging.current && !nativeDrag) receiver.endPreview();
    wasDragging.current = nativeDrag;
  }, [receiver, nativeDrag]);
  const lastOffer = useRef<string | null>(null);
  useEffect(() => {
    const token = props.windowOffer;
    if (token === null || token === lastOffer.current) return;
    lastOffer.current = token;
    const take = latest.current.onWindowDropContext;
    if (take) void receiver.receive((stop) => take(token, stop), true, true);
  }, [receiver, props.windowOffer]);
  // Local files dropped on the island arrive from the desktop program: taken as a drop of the page is.
  useEffect(() => {
    const drop = props.fileDrop;
    const take = latest.current.onFileDrop;
    if (drop && take) void receiver.receive((stop) => take(drop, stop), true);
  }, [receiver, props.fileDrop]);

  // ---- drops: the page's own drag and drop, and browser captures the desktop program took ----
  const takeDrop = (data: DropData) => {
    const take = latest.current.onDropContext;
    if (receiver.snapshot().busy || !take) return;
    let payload: DropPayload;
    try {
      payload = readDrop(data);
    } catch (error) {
      void receiver.receive(() => Promise.reject(error), false);
      return;
    }
    void receiver.receive((stop) => take(payload, stop), true);
  };
  useEffect(() => {
    if (props.browserDrop) takeDrop(props.browserDrop);
  }, [receiver, props.browserDrop]);
  const acceptsDrag = (event: DragEvent) => dropKind(Array.from(event.dataTransfer?.types ?? [])) !== "none";
  const onDragOver = (event: DragEvent) => {
    if (!acceptsDrag(event)) return;
    event.preventDefault();
    const shown = receiver.preview({ x: event.clientX, y: event.clientY }, true);
    event.dataTransfer.dropEffect = shown ? "copy" : "none";
  };
  const onDragLeave = (event: DragEvent) => {
    const to = event.relatedTarget;
    if (to instanceof Node && island.current?.contains(to)) return;
    receiver.endPreview();
  };
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    takeDrop(event.dataTransfer);
  };

  // ---- the request ----
  const running = task?.status === "running";
  // The request field gives way to the running line and its stop button when a request starts, and comes back
  // when it ends. A focused element that goes fires no blur: the focus it held would fall out of the island
  // while the island still counted it (open with nothing focused in it, Escape not reaching it). When the request
  // starts, the focus moves to the stop button, so that the island stays open for the keyboard while the work
  // runs. When it ends, the focus is not carried back into the field: the island lets it go and collapses once
  // the pointer is away, instead of staying open over the screen until the user clicks elsewhere. The stop and go
  // buttons are told apart by their keys: one element kept for both would carry the focus into the disabled go
  // button, which drops it.
  const heldFocus = useRef(false);
  heldFocus.current = keyboardFocus || fieldFocus;
  useLayoutEffect(() => {
    setFieldFocus(false);
    if (!heldFocus.current || island.current?.contains(document.activeElement)) return;
    const next = running ? stopButton.current : null;
    if (next) {
      next.focus({ preventScroll: true });
    } else {
      setKeyboardFocus(false);
    }
  }, [running]);

  const panel = selectPanel(dropState, task, attachments.length, reading);
  const working = isWorking(task, state, dropState);

  const [activity, setActivity] = useState(() => (task?.status === "running" ? activityText(task) : ""));
  const [throttle] = useState(() => createThrottle({ show: (value) => alive.current && setActivity(value) }));
  useEffect(() => () => throttle.dispose(), [throttle]);
  const rawActivity = task?.status === "running" ? activityText(task) : "";
  useEffect(() => {
    if (rawActivity !== "") throttle.push(rawActivity);
  }, [throttle, rawActivity]);

  const plain = useMemo(() => (task ? toPlainText(task.stream) : ""), [task?.stream]);
  const [live, setLive] = useState(EMPTY_LIVE_TEXT);
  useEffect(() => setLive((current) => advanceLiveText(current, running ? plain : "")), [plain, running]);

  useEffect(() => setSaved(false), [task?.title, task?.status]);

  const browserClosed = typeof props.browserClosedReason === "string";
  const unsaved = props.unsaved === true;
  const status = statusLine({ dropState, task, activity: activity || rawActivity, warning, attachments: attachments.length, state, browserClosed, unsaved });
  // The status line is short: while it tells of the closed browser connection or of work not saved, the reason in
  // full goes with it for the pointer and the screen reader.
  const statusDetail =
    unsaved && props.unsavedReason
      ? props.unsavedReason
      : browserClosed && status === pickText(BROWSER_CONNECTION_TEXTS.barClosed)
        ? props.browserClosedReason!
        : undefined;
  const mark = endMark(task, state, warning);
  const shownBubble = chooseBubble({
    panel,
    dropState,
    dropMessage: drop.message,
    warning,
    state,
    asked,
    mascotHovered,
    mascotCarried,
  });
  const streaming = running && plain.trim() !== "";

  const submit = (text: string) => {
    const trimmed = text.trim();
    if (trimmed === "" && attachments.length === 0) {
      activateMascot();
      return;
    }
    if (running) return;
    props.onDraftChange("");
    setAsked(false);
    props.onSubmit(trimmed);
  };
  const onFormSubmit = (event: FormEvent) => {
    event.preventDefault();
    submit(props.draft);
  };
  const chooseSuggestion = (suggestion: Suggestion) => {
    if (suggestion.run) {
      submit(suggestion.prompt);
      return;
    }
    props.onDraftChange(suggestion.prompt);
    later(() => {
      const input = field.current;
      if (!input) return;
      input.focus({ preventScroll: true });
      input.setSelectionRange(input.value.length, input.value.length);
    }, SUGGESTION_FOCUS_MS);
  };

  // ---- tools ----
  const runTool = (action: () => Promise<unknown> | unknown) => {
    if (receiver.snapshot().busy) return;
    try {
      void Promise.resolve(action()).catch((error: unknown) => latest.current.onError(error));
    } catch (error) {
      latest.current.onError(error);
    }
  };
  const canOpenResult = task?.status === "done" && task.hasResult;
  const capture = props.onCaptureWindow;
  // "Open" shows at once that it was taken: the tool stays pressed until the workspace is on the screen (the
  // native side answers "open" once the workspace is seen; on a busy machine the bar's save before it and the
  // workspace's drawing take seconds); a second click meanwhile does nothing more.
  const [openingWorkspace, setOpeningWorkspace] = useState(false);
  const openingNow = useRef(false);
  const openTool = () => {
    if (openingNow.current || receiver.snapshot().busy) return;
    openingNow.current = true;
    setOpeningWorkspace(true);
    runTool(async () => {
      try {
        await (canOpenResult ? props.onOpenResult() : props.onOpenWorkspace());
      } finally {
        openingNow.current = false;
        if (alive.current) setOpeningWorkspace(false);
      }
    });
  };

  // ---- panels ----
  const panelNode = renderPanel();
  const latestPanel = useRef<{ panel: BarPanel; node: ReactNode } | null>(null);
  const [leaving, setLeaving] = useState<{ panel: BarPanel; node: ReactNode } | null>(null);
  // The copy goes after its fade whatever renders meanwhile: a copy left behind would keep its animations (the
  // working panel's pulsing dot) running, unseen, for as long as the page shows the next panel.
  const leaveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useLayoutEffect(() => {
    const before = latestPanel.current;
    latestPanel.current = { panel, node: panelNode };
    if (!before || before.panel === panel || reduced) return;
    setLeaving(before.panel === "center" ? null : before);
    if (leaveTimer.current !== null) clearTimeout(leaveTimer.current);
    leaveTimer.current = later(() => {
      leaveTimer.current = null;
      setLeaving(null);
    }, PANEL_LEAVE_MS);
  });

  function renderPanel(): ReactNode {
    switch (panel) {
      case "attached": {
        const shown = attachments.slice(0, 2);
        const rest = attachments.length - shown.length;
        return (
          <div className="tavik-bar-panel" data-panel="attached">
            <ul className="tavik-bar-chips" aria-label={pickText(BAR_TEXTS.filesForTavik)}>
              {shown.map((item) => (
                <li key={item.id} className="tavik-bar-chip" data-kind={item.kind}>
                  {kindIcon(item.kind)}
                  <span className="tavik-bar-chip-name">{item.name}</span>
                  <button
                    type="button"
                    className="tavik-bar-chip-remove"
                    aria-label={fill(pickText(BAR_TEXTS.remove), { name: item.name })}
                    title={fill(pickText(BAR_TEXTS.remove), { name: item.name })}
                    onClick={() => props.onRemoveAttachment(item.id)}
                  >
                    <X size={10} aria-hidden="true" />
                  </button>
                </li>
              ))}
              {rest > 0 && <li className="tavik-bar-chip tavik-bar-chip-more">+{rest}</li>}
              {reading && <li className="tavik-bar-chip tavik-bar-chip-reading">{pickText(BAR_TEXTS.readingIn)}</li>}
            </ul>
            {props.suggestions.length > 0 && (
              <div className="tavik-bar-suggestions" role="group" aria-label={pickText(BAR_TEXTS.suggestions)}>
                {props.suggestions.slice(0, 3).map((suggestion) => (
                  <button key={suggestion.label} type="button" disabled={reading} onClick={() => chooseSuggestion(suggestion)}>
                    {suggestion.label}
                  </button>
                ))}
              </div>
            )}
          </div>
        );
      }
      case "working":
        return (
          <div className="tavik-bar-panel" data-panel="working">
            <p className="tavik-bar-activity" role="status" aria-live="polite" data-testid="bar-activity">
              <span className="tavik-bar-dot" aria-hidden="true" />
              {activity || rawActivity}
            </p>
            {live.pieces.length > 0 ? (
              <div className="tavik-bar-live" data-testid="bar-live">
                <p>
                  {live.pieces.map((piece) => (
                    <span key={piece.id} className="tavik-bar-piece">
                      {piece.text}
                    </span>
                  ))}
                </p>
              </div>
            ) : (
              <p className="tavik-bar-prompt">„{task?.prompt ?? ""}“</p>
            )}
          </div>
        );
      case "reply":
        return (
          <div className="tavik-bar-panel" data-panel="reply">
            <ReplyBox text={toPlainText(task?.reply ?? "")} />
            {(task?.warning || props.onSelectSources) && (
              // The note, with the way to select the sources again as its last words: beside the answer and the
              // buttons the panel has no room for a row of its own. At a larger text the words of the note scroll
              // in their own box and the way to the sources keeps a line of its own below them.
              <p className="tavik-bar-note" data-testid="bar-note">
                {task?.warning && <span className="tavik-bar-note-text">{task.warning}</span>}
                {props.onSelectSources && (
                  <>
                    {task?.warning ? " " : ""}
                    <button type="button" className="tavik-bar-link" onClick={props.onSelectSources}>
                      {pickText(BAR_TEXTS.selectSources)}
                    </button>
                  </>
                )}
              </p>
            )}
            <div className="tavik-bar-actions">
              {/* At a larger text the two buttons show their icons only, named by their labels, so that they
                  keep one row. */}
              {props.onCopy && (
                <button type="button" title={pickText(BAR_TEXTS.copyAnswer)} onClick={() => runTool(() => props.onCopy?.())}>
                  <Copy size={12} aria-hidden="true" />
                  <span className="tavik-bar-action-label">{pickText(BAR_TEXTS.copyAnswer)}</span>
                </button>
              )}
              <button type="button" title={pickText(BAR_TEXTS.newChat)} onClick={props.onDismiss}>
                <X size={12} aria-hidden="true" />
                <span className="tavik-bar-action-label">{pickText(BAR_TEXTS.newChat)}</span>
              </button>
            </div>
          </div>
        );
      case "result": {
        const note = task?.warning ? pickText(BAR_TEXTS.withNote) : "";
        return (
          <div className="tavik-bar-panel" data-panel="result">
            <p className="tavik-bar-title">
              <Check size={14} aria-hidden="true" />
              <span>{task?.title || pickText(BAR_TEXTS.doneTitle)}</span>
            </p>
            {saved && task?.savedName ? (
              // The file the save wrote, by the name the dialog gave it, as the workspace's notice names it.
              <p className="tavik-bar-format" data-saved="true" role="status" data-testid="bar-saved">
                {fill(pickText(BAR_TEXTS.savedAs), { name: task.savedName })}
              </p>
            ) : (
              <p className="tavik-bar-format">
                {fill(pickText(BAR_TEXTS.fileReady), { format: task?.format ?? "" })}
                {note}
              </p>
            )}
            {task?.warning && (
              // The note the line above speaks of; a long one scrolls in its own box.
              <p className="tavik-bar-note tavik-bar-result-note" data-testid="bar-note">
                {task.warning}
              </p>
            )}
            <div className="tavik-bar-actions">
              {/* At a larger text the buttons show their icons only, named by their labels, so that they keep one
                  row under the note. */}
              {task?.hasResult && (
                <button
                  type="button"
                  className="tavik-bar-primary"
                  title={pickText(saved ? BAR_TEXTS.saved : BAR_TEXTS.save)}
                  onClick={() =>
                    runTool(async () => {
                      if (await props.onSave()) setSaved(true);
                    })
                  }
                >
                  {saved ? <Check size={12} aria-hidden="true" /> : <Download size={12} aria-hidden="true" />}
                  <span className="tavik-bar-action-label">{pickText(saved ? BAR_TEXTS.saved : BAR_TEXTS.save)}</span>
                </button>
              )}
              {props.onCopy && (
                <button type="button" title={pickText(BAR_TEXTS.copyText)} onClick={() => runTool(() => props.onCopy?.())}>
                  <Copy size={12} aria-hidden="true" />
                  <span className="tavik-bar-action-label">{pickText(BAR_TEXTS.copyText)}</span>
                </button>
              )}
              <button type="button" title={pickText(BAR_TEXTS.openInTavik)} onClick={() => runTool(() => props.onOpenResult())}>
                <ArrowUpRight size={12} aria-hidden="true" />
                <span className="tavik-bar-action-label">{pickText(BAR_TEXTS.openInTavik)}</span>
              </button>
              <button type="button" title={pickText(BAR_TEXTS.newTask)} onClick={props.onDismiss}>
                <X size={12} aria-hidden="true" />
                <span className="tavik-bar-action-label">{pickText(BAR_TEXTS.newTask)}</span>
              </button>
            </div>
          </div>
        );
      }
      case "failed":
        return (
          <div className="tavik-bar-panel" data-panel="failed">
            <p className="tavik-bar-error" role="alert">
              {task?.status === "cancelled" ? pickText(BAR_TEXTS.cancelled) : task?.error || pickText(BAR_TEXTS.failed)}
            </p>
            <div className="tavik-bar-actions">
              {task?.needsSetup ? (
                <button type="button" className="tavik-bar-primary" onClick={() => runTool(() => props.onSetup())}>
                  {pickText(BAR_TEXTS.setUp)}
                </button>
              ) : (
                <button type="button" className="tavik-bar-primary" onClick={props.onRetry}>
                  {pickText(BAR_TEXTS.retry)}
                </button>
              )}
              <button type="button" onClick={props.onCloseError}>
                {pickText(BAR_TEXTS.close)}
              </button>
            </div>
          </div>
        );
      default:
        return null;
    }
  }

  const home = stageHome(panel);
  const pageStyle = { "--widget-text-scale": String(textScale(settings.textScale)) } as CSSProperties;
  const submitDisabled = reading || (props.draft.trim() === "" && attachments.length === 0);
  const runningStep = task?.step || pickText(BAR_TEXTS.busyField);

  return (
    <main
      ref={page}
      className="tavik-bar-page"
      data-window="bar"
      data-expanded={expanded ? "true" : "false"}
      data-widget-drop={dropState}
      data-widget-view={panel}
      data-widget-working={working ? "true" : "false"}
      data-widget-renderer={renderer}
      data-reduced-motion={reduced ? "true" : "false"}
      data-energy-saver={settings.energySaver ? "true" : "false"}
      data-text-large={textScale(settings.textScale) > 1 ? "true" : undefined}
      data-drawing={software ? "software" : "hardware"}
      style={pageStyle}
    >
      <section
        ref={island}
        className="tavik-island"
        data-testid="bar-island"
        aria-label="Tavik"
        onPointerEnter={() => setPointerInside(true)}
        onPointerLeave={() => {
          if (!mascotCarried) setPointerInside(false);
        }}
        onFocus={() => {
          if (keyboardMode.current) setKeyboardFocus(true);
        }}
        onBlur={(event) => {
          const to = event.relatedTarget;
          if (!(to instanceof Node && island.current?.contains(to))) setKeyboardFocus(false);
        }}
        onKeyDown={onIslandKeyDown}
        onDragEnter={onDragOver}
        onDragOver={onDragOver}
        onDragLeave={onDragLeave}
        onDrop={onDrop}
      >
        <span className="tavik-island-shoulder tavik-island-shoulder-left" aria-hidden="true" />
        <span className="tavik-island-shoulder tavik-island-shoulder-right" aria-hidden="true" />
        <div className="tavik-island-clip">
        <span className="tavik-island-edge" aria-hidden="true" />
        <button
          type="button"
          className="tavik-wake"
          data-testid="bar-wake"
          tabIndex={expanded ? -1 : 0}
          aria-expanded={expanded}
          onClick={() => expansion.expandNow()}
        >
          <img className="tavik-wake-head" src={mascotHeadPicture} alt="" width={20} height={20} />
          <span className="tavik-wake-name">{pickText(BAR_TEXTS.name)}</span>
          {streaming ? (
            <span className="tavik-wake-ticker" data-testid="bar-ticker">
              {tickerText(task?.stream ?? "")}
            </span>
          ) : (
            <span className="tavik-wake-status" data-testid="bar-status" data-tone={unsaved ? "unsaved" : state} title={statusDetail}>
              {status}
            </span>
          )}
          <span className="tavik-wake-mark" data-mark={mark} aria-hidden="true">
            {mark === "check" ? <Check size={14} /> : mark === "chevron" ? <ChevronDown size={14} /> : null}
          </span>
        </button>
        <div className="tavik-island-content">
          <header className="tavik-bar-header">
            <span className="tavik-bar-name">{pickText(BAR_TEXTS.name)}</span>
            <span className="tavik-bar-status" data-testid="bar-header-status" data-tone={unsaved ? "unsaved" : undefined} title={statusDetail}>
              {status}
            </span>
            <span className="tavik-bar-tools">
              <button
                type="button"
                className="tavik-bar-tool"
                title={pickText(BAR_TEXTS.openTavik)}
                aria-label={pickText(BAR_TEXTS.openTavik)}
                aria-busy={openingWorkspace}
                data-pressed={openingWorkspace ? "true" : undefined}
                disabled={busy}
                onClick={openTool}
              >
                <ArrowUpRight size={14} aria-hidden="true" />
              </button>
              <button
                type="button"
                className="tavik-bar-tool"
                title={pickText(BAR_TEXTS.giveFile)}
                aria-label={pickText(BAR_TEXTS.giveFile)}
                disabled={busy || running}
                onClick={() => runTool(() => props.onPickFiles())}
              >
                <FilePlusCorner size={14} aria-hidden="true" />
              </button>
              {capture && (
                <button
                  type="button"
                  className="tavik-bar-tool"
                  title={pickText(BAR_TEXTS.giveWindow)}
                  aria-label={pickText(BAR_TEXTS.giveWindow)}
                  disabled={busy || running}
                  onClick={() => {
                    if (!receiver.snapshot().busy) void receiver.receive((stop) => capture(stop), false, true);
                  }}
                >
                  <Monitor size={14} aria-hidden="true" />
                </button>
              )}
            </span>
          </header>
          <div className="tavik-bar-body">
            <div className="tavik-bar-stage">
              <AvatarStage
                width={300}
                height={178}
                home={{ x: home.x, y: home.y }}
                botHeight={home.size}
                state={stageState(dropState, state)}
                reducedMotion={reduced}
                energySaver={settings.energySaver}
                paused={!expanded}
                settling={opening}
                reachPoint={reachPoint(dropState === "preview" || dropState === "receiving" ? drop.point : null)}
                grabKey={drop.grabKey}
                hovered={props.nativeHover === true && !mascotCarried}
                activity={dropState === "idle" ? props.activity : null}
                talkPulse={props.talkPulse}
                celebrate={props.celebrate}
                label={pickText(BAR_TEXTS.stageLabel)}
                onActivate={activateMascot}
                onHoverChange={setMascotHovered}
                onCarryChange={setMascotCarried}
                onAvailabilityChange={(_available, mode) => setRenderer(mode)}
              />
            </div>
            {shownBubble && (
              <button
                type="button"
                className="tavik-bar-bubble"
                data-tone={shownBubble.tone}
                data-testid="bar-bubble"
                role="status"
                onClick={activateMascot}
              >
                {shownBubble.text}
              </button>
            )}
            {leaving && (
              <div className="tavik-bar-panel-slot tavik-bar-leaving" inert aria-hidden="true">
                {leaving.node}
              </div>
            )}
            {panelNode && (
              <div className="tavik-bar-panel-slot" key={panel} data-testid="bar-panel">
                {panelNode}
              </div>
            )}
          </div>
          <form className="tavik-bar-field" onSubmit={onFormSubmit} data-running={running ? "true" : "false"}>
            {running ? (
              <>
                <span className="tavik-bar-running" data-testid="bar-running">
                  {runningStep}
                </span>
                <button key="stop" ref={stopButton} type="button" className="tavik-bar-stop" aria-label={pickText(BAR_TEXTS.cancel)} title={pickText(BAR_TEXTS.cancel)} onClick={props.onStop}>
                  <Square size={12} aria-hidden="true" />
                </button>
              </>
            ) : (
              <>
                <input
                  ref={field}
                  className="tavik-bar-input"
                  data-testid="composer"
                  type="text"
                  aria-label={pickText(BAR_TEXTS.fieldLabel)}
                  placeholder={placeholder(props.hint, panel, running, attachments.length)}
                  maxLength={REQUEST_FIELD_LIMIT}
                  spellCheck={false}
                  autoComplete="off"
                  value={props.draft}
                  onChange={(event) => props.onDraftChange(event.target.value)}
                  onFocus={() => setFieldFocus(true)}
                  onBlur={() => setFieldFocus(false)}
                  onKeyDown={(event) => {
                    // Enter sends also while the button is disabled: blank text asks the mascot.
                    if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
                    event.preventDefault();
                    submit(props.draft);
                  }}
                />
                <button key="go" type="submit" className="tavik-bar-go" aria-label={pickText(BAR_TEXTS.go)} title={pickText(BAR_TEXTS.go)} disabled={submitDisabled}>
                  <ArrowUp size={14} aria-hidden="true" />
                </button>
              </>
            )}
          </form>
        </div>
        </div>
      </section>
    </main>
  );
}
