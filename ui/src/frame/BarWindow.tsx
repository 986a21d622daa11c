// The bar window's page: the bar view with the frame's state behind it. Holds the values of the bar's native
// events, calls `widget_notch` once, keeps the native click-through region in step through the region sender,
// and wires the view's callbacks to the intake, the request pipeline and the frame's operations.

import { useEffect, useMemo, useRef, useState, type MutableRefObject } from "react";

import { BarView, BAR_TEXTS, createHitRegionSender, dragPoint, offerToken, type BarTask, type HitRegionSender } from "../bar";
import { documentMarkdownText } from "../export/markdown";
import {
  addDroppedContext,
  addNativeDroppedFiles,
  nativeBrowserDrop,
  nativeFileDrop,
  type DropData,
  type IntakeSummary,
  type NativeFileDrop,
  type SourceIntake,
} from "../intake";
import { FILE_INPUT_ACCEPT, useIntakeStatus } from "../intake/views";
import { FORMAT_LABELS, suggestionsFor, type SourceKind, type Suggestion } from "../local_tasks";
import { activityForTool, MascotPreferencesContext } from "../mascot";
import { usePipelineState, type RequestPipeline, type Task } from "../request";
import { useBrowserConnection } from "../shell/browser_connection";
import { invokeCommand, isDesktop, listenWhileMounted } from "../shell/command_client";
import { announceFieldFocus } from "../shell/early_keys";
import { pickText } from "../shell/language";
import { PREVIEW_BADGE } from "../shell/texts";
import { useLanguage } from "../shell/use_language";
import type { KeeperState, WorkspaceKeeper } from "../workspace/keeper";
import { withSourcesSelected } from "../workspace/record";
import { WORKSPACE_TEXTS } from "../workspace/texts";
import type { AvatarState, FrameHooks, FrameOperations, Notices } from "./frame_types";

// Window capture reaches the bar through these two callbacks; without them the bar offers no window tool and
// ignores window offers.
export interface BarCaptureHooks {
  onCaptureWindow?(stop: AbortSignal): Promise<IntakeSummary | null | undefined>;
  onWindowDropContext?(token: string, stop: AbortSignal): Promise<IntakeSummary | null | undefined>;
}

export interface BarWindowProps {
  keeper: WorkspaceKeeper;
  intake: SourceIntake;
  pipeline: RequestPipeline;
  state: KeeperState;
  operations: FrameOperations;
  notices: Notices;
  avatarState: AvatarState;
  setAvatarState(state: AvatarState): void;
  hooks: MutableRefObject<FrameHooks>;
  capture?: BarCaptureHooks;
}

// The request as the bar shows it.
export function barTaskOf(task: Task | null, record: KeeperState["record"], savedName = ""): BarTask | null {
  if (!task) return null;
  const document = task.documentId ? record.documents.find((entry) => entry.id === task.documentId) : undefined;
  const format = task.file?.format ?? task.format;
  return {
    status: task.status,
    prompt: task.prompt,
    stream: task.stream,
    activity: task.activity === "ocr" || task.activity === "convert" ? "" : task.activity,
    step: task.steps.find((step) => step.state === "active")?.label ?? "",
    title: document?.title ?? task.title ?? task.file?.name ?? "",
    format: FORMAT_LABELS[format] ?? "",
    error: task.error ?? "",
    needsSetup: task.needsSetup === true,
    hasResult: document !== undefined || task.file !== undefined,
    warning: task.warnings[0] ?? "",
    mode: task.mode,
    reply: task.reply ?? "",
    savedName,
  };
}

// The suggestions for the selected sources' kinds (given anew on every render), the same list until those kinds or
// the language change.
export function useSuggestions(kinds: readonly SourceKind[]): Suggestion[] {
  const language = useLanguage();
  const kindsKey = kinds.join();
  return useMemo(() => suggestionsFor(kinds, language), [kindsKey, language]);
}

export function BarWindow({ keeper, intake, pipeline, state, operations, notices, avatarState, setAvatarState, hooks, capture }: BarWindowProps) {
  const { reportError, reportSuccess, clearNotices, openWorkspace } = operations;
  const request = usePipelineState(pipeline);
  const intakeStatus = useIntakeStatus(intake);
  const record = state.record;
  const fileInput = useRef<HTMLInputElement>(null);
  const browser = useBrowserConnection();

  // The bar's own conversation: a new one after "New chat".
  const conversation = useRef<string>(crypto.randomUUID());
  hooks.current = { ...hooks.current, conversationId: () => conversation.current };

  // ---- the native side's events ----
  const [activationKey, setActivationKey] = useState(0);
  const [nativeHover, setNativeHover] = useState<boolean | null>(null);
  const [windowDrag, setWindowDrag] = useState(false);
  const [windowDragPoint, setWindowDragPoint] = useState<{ x: number; y: number } | null>(null);
  const [windowOffer, setWindowOffer] = useState<string | null>(null);
  const [fileDrop, setFileDrop] = useState<NativeFileDrop | null>(null);
  const [browserDrag, setBrowserDrag] = useState(false);
  const [browserDrop, setBrowserDrop] = useState<DropData | null>(null);
  const sender = useRef<HitRegionSender | null>(null);
  useEffect(() => {
    if (!isDesktop) return;
    void invokeCommand("widget_notch", {}).catch(() => {});
    const removers = [
      listenWhileMounted("tavik:bar-activated", () => {
        // The island gives its field the focus once it has rendered the activation; letters typed after the
        // shortcut may come before that.
        announceFieldFocus(window);
        // The native side widened the shape itself: the next list goes out whatever was applied before.
        sender.current?.forgetApplied();
        setActivationKey((key) => key + 1);
      }),
      listenWhileMounted("tavik:widget-hover", (payload) => {
        if (typeof payload === "boolean") setNativeHover(payload);
      }),
      listenWhileMounted(
        "tavik:window-drag",
        (payload) => {
          if (typeof payload !== "boolean") return;
          setWindowDrag(payload);
          if (!payload) setWindowDragPoint(null);
        },
        reportError,
      ),
      listenWhileMounted(
        "tavik:window-drag-point",
        (payload) => {
          const point = dragPoint(payload);
          if (point) setWindowDragPoint(point);
        },
        reportError,
      ),
      // Local files dropped on the bar: its web view hands the page none, the desktop program does.
      listenWhileMounted("tavik:file-drop", (payload) => {
        const drop = nativeFileDrop(payload);
        if (drop) setFileDrop(drop);
      }),
      // Browser captures dragged onto the bar: its web view hands the page neither their type nor their data.
      listenWhileMounted("tavik:browser-drag", (payload) => {
        if (typeof payload === "boolean") setBrowserDrag(payload);
      }),
      listenWhileMounted("tavik:browser-drop", (payload) => {
        const drop = nativeBrowserDrop(payload);
        if (drop) setBrowserDrop(drop);
      }),
      listenWhileMounted(
        "tavik:window-offer",
        (payload) => {
          const token = offerToken(payload);
          if (token) setWindowOffer(token);
        },
        reportError,
      ),
    ];
    return () => removers.forEach((remove) => remove());
  }, [reportError]);

  useEffect(
    () => () => {
      sender.current?.dispose();
      sender.current = null;
    },
    [],
  );

  // ---- the request for the mascot ----
  const task = request.task;
  const [talkPulse, setTalkPulse] = useState(0);
  const [celebrate, setCelebrate] = useState(0);
  const streamLength = useRef(0);
  useEffect(() => {
    const length = task?.stream.length ?? 0;
    if (length > streamLength.current) setTalkPulse((count) => count + 1);
    streamLength.current = length;
  }, [task?.stream]);
  const lastStatus = useRef(task?.status);
  useEffect(() => {
    if (lastStatus.current === "running" && task?.status === "done") setCelebrate((count) => count + 1);
    lastStatus.current = task?.status;
  }, [task?.status]);

  const barTask = useMemo(() => barTaskOf(task, record, request.savedName), [task, record, request.savedName]);
  const selected = record.sources.filter((source) => source.context.selected !== false);
  const attachments = selected.map((source) => ({ id: source.context.id, name: source.context.name, kind: source.context.kind }));
  const suggestions = useSuggestions(selected.map((source) => source.context.kind));
  const running = task?.status === "running";

  const dismiss = (newConversation: boolean) => {
    if (pipeline.running()) return;
    pipeline.clear();
    setAvatarState("idle");
    if (newConversation) conversation.current = crypto.randomUUID();
  };

  const shownDocument = task?.documentId ? record.documents.find((entry) => entry.id === task.documentId) : undefined;
  const copyText = task?.status === "done" ? (task.mode === "chat" ? (task.reply ?? "") : shownDocument ? documentMarkdownText(shownDocument) : "") : "";
  const onCopy =
    copyText !== ""
      ? async () => {
          try {
            await navigator.clipboard.writeText(copyText);
          } catch {
            reportError(new Error(pickText(BAR_TEXTS.noClipboard)));
            return;
          }
          reportSuccess(pickText(BAR_TEXTS.copied));
        }
      : undefined;

  const { reducedMotion, energySaver, textScale } = record.settings;
  const preferences = useMemo(() => ({ reducedMotion, energySaver }), [reducedMotion, energySaver]);

  return (
    <MascotPreferencesContext.Provider value={preferences}>
      <BarView<IntakeSummary>
        state={avatarState}
        settings={{ reducedMotion, energySaver, textScale }}
        warning={notices.errorNotice || (state.storeBusy ? pickText(WORKSPACE_TEXTS.storeBusyBanner) : null)}
        unsaved={state.storeBusy}
        unsavedReason={pickText(WORKSPACE_TEXTS.storeBusyBanner)}
        activationKey={activationKey}
        nativeHover={nativeHover}
        windowDrag={windowDrag}
        windowDragPoint={windowDragPoint}
        windowOffer={windowOffer}
        fileDrop={fileDrop}
        browserDrag={browserDrag}
        browserDrop={browserDrop}
        browserClosedReason={browser && !browser.open ? browser.reason : null}
        task={barTask}
        attachments={attachments}
        reading={intakeStatus.pending > 0}
        suggestions={suggestions}
        hint={request.hint}
        activity={running && task ? activityForTool(task.activityTool) : null}
        talkPulse={talkPulse}
        celebrate={celebrate}
        draft={state.composerText}
        onDraftChange={(text) => keeper.setComposerText(text)}
        onHitRegionsChange={(regions, immediate) => {
          if (!isDesktop) return;
          sender.current ??= createHitRegionSender({
            send: (list) => invokeCommand("set_widget_hit_regions", { regions: list }),
            onError: reportError,
          });
          sender.current.update(regions, immediate);
        }}
        onOpenWorkspace={() => openWorkspace()}
        onPickFiles={() => {
          if (isDesktop) return intake.importNativeFiles("pick_files");
          fileInput.current?.click();
          return undefined;
        }}
        onDropContext={(drop, stop) => addDroppedContext(drop, intake, "bar", clearNotices, stop)}
        onFileDrop={(drop, stop) => addNativeDroppedFiles(drop, intake, "bar", clearNotices, stop)}
        {...(capture?.onCaptureWindow && isDesktop ? { onCaptureWindow: capture.onCaptureWindow } : {})}
        {...(capture?.onWindowDropContext ? { onWindowDropContext: capture.onWindowDropContext } : {})}
        onReceived={() => {
          pipeline.setHint("");
          if (!pipeline.running()) pipeline.clear();
        }}
        onError={reportError}
        onSubmit={(text) => {
          pipeline.setHint("");
          const current = pipeline.getState().task;
          if (current?.status === "done" && current.mode === "document" && current.documentId !== undefined) {
            void pipeline.followUpOnResult(text, current.documentId);
            return;
          }
          pipeline.clear();
          void pipeline.runRequest(text);
        }}
        onRemoveAttachment={(id) => intake.removeSource(id)}
        onStop={() => pipeline.cancelRequest()}
        onRetry={() => void pipeline.retryRequest()}
        onDismiss={() => dismiss(true)}
        onCloseError={() => dismiss(false)}
        onSave={() => pipeline.saveResult()}
        {...(onCopy ? { onCopy } : {})}
        onOpenResult={() => openWorkspace(task?.documentId ? { documentId: task.documentId } : {})}
        onSetup={() => openWorkspace({ panel: "settings" })}
        {...(task?.withoutMaterial && record.sources.length > 0 && selected.length === 0
          ? {
              onSelectSources: () =>
                keeper.update((current) => withSourcesSelected(current, current.sources.map((source) => source.context.id), true)),
            }
          : {})}
      />
      {!isDesktop && (
        <p className="tavik-bar-preview-note" data-testid="preview-badge">
          {pickText(PREVIEW_BADGE)}
        </p>
      )}
      {!isDesktop && (
        <input
          ref={fileInput}
          type="file"
          multiple
          hidden
          accept={FILE_INPUT_ACCEPT}
          data-testid="file-input"
          onChange={(event) => {
            const files = Array.from(event.target.files ?? []);
            event.target.value = "";
            if (files.length > 0) void intake.addFileSources(files);
          }}
        />
      )}
    </MascotPreferencesContext.Provider>
  );
}
