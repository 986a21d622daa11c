import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import { keepAiStatus, NO_AI_STATUS, type AiStatusView } from "../ai_connection";
import { RequestPipeline } from "../request";
import { invokeCommand, isDesktop, listenWhileMounted, nativeWindow } from "../shell/command_client";
import { SourceIntake, bridgeSourceValues } from "../intake";
import { errorText } from "../shell/error_text";
import type { WindowKind } from "../shell/window_kind";
import { useLanguage } from "../shell/use_language";
import type { WorkspaceKeeper } from "../workspace/keeper";
import { createPageKeeper } from "../workspace/page_keeper";
import { shareStoreBusy, storeBusyElsewhere, watchStoreBusyElsewhere } from "../workspace/store_busy";
import type { AppSettings } from "../workspace/record";
import { useKeeperState } from "../workspace/use_keeper";
import { captureInBar } from "../capture";
import { BarWindow, type BarCaptureHooks } from "./BarWindow";
import type { AvatarState, FrameHooks, FrameOperations, Notices, OpenWorkspaceOptions } from "./frame_types";
import { ERROR_NOTICE_MS, SUCCESS_NOTICE_MS, openWorkspaceArgs, previewWorkspaceAddress } from "./frame_logic";
import { LoadingScreen } from "./LoadingScreen";
import { hideTipsWhenActionRuns } from "./tooltips";
import { configureThenStore } from "../settings/configure_first";
import { currentLanguage } from "../shell/language";
import { useAvatarRelay } from "./use_avatar_relay";
import { useCloud, type CloudState } from "../cloud";
import { useOnline } from "./use_online";
import { usePageSettings } from "./use_page_settings";
import { installWindowDragging } from "./window_drag";
import { discardInteractiveWork } from "./interactive_work";
import { WorkspaceFrame } from "./WorkspaceFrame";

// The top-level component of both windows: owns the workspace record (through its keeper), the notices and
// the avatar state, and renders the bar or the workspace frame.
export function AppFrame({ kind }: { kind: WindowKind }) {
  const language = useLanguage();
  const [notices, setNotices] = useState<Notices>({ errorNotice: "", successNotice: "" });
  const [avatarState, setAvatarState] = useState<AvatarState>("idle");
  // Whether the window's request runs (read by the keeper and the intake before the pipeline exists).
  const requestRunning = useRef<() => boolean>(() => false);
  const cancelRequest = useRef<() => void>(() => {});
  const frameHooks = useRef<FrameHooks>({
    leaveEditor() {},
    goHome() {},
    intakeHome() {},
    showView() {},
    focusComposer() {},
    conversationId: () => crypto.randomUUID(),
  });
  const intakeRef = useRef<SourceIntake | undefined>(undefined);
  const cloudRef = useRef<CloudState | undefined>(undefined);
  useAvatarRelay(kind, avatarState, setAvatarState, requestRunning);

  const reportError = useCallback((error: unknown) => {
    setNotices((current) => ({ ...current, errorNotice: errorText(error) }));
    setAvatarState("error");
  }, []);
  const reportSuccess = useCallback((text: string) => {
    setNotices((current) => ({ ...current, successNotice: text }));
    if (!requestRunning.current()) setAvatarState("success");
  }, []);
  // Closing the notice by hand ends both texts as their time-outs would: the mascot falls back to idle from
  // the colour they gave it.
  const clearNotices = useCallback(() => {
    setNotices({ errorNotice: "", successNotice: "" });
    setAvatarState((current) => (current === "success" || current === "error" ? "idle" : current));
  }, []);

  const [keeper] = useState<WorkspaceKeeper>(() =>
    createPageKeeper(kind, {
      reportError,
      reportSuccess,
      needsAttention: () => setAvatarState("needsAttention"),
      clearErrorNotice: () => setNotices((current) => ({ ...current, errorNotice: "" })),
      confirm: (question) => window.confirm(question),
      requestRunning: () => requestRunning.current(),
      intakeRunning: () => intakeRef.current?.busy ?? false,
      discardInteractiveWork: (reason) =>
        discardInteractiveWork(reason, { intake: () => intakeRef.current, cancelRequest: () => cancelRequest.current() }),
      leaveEditor: () => frameHooks.current.leaveEditor(),
      goHome: () => frameHooks.current.goHome(),
    }),
  );
  const keeperState = useKeeperState(keeper);
  // This window's work waiting for Tavik's files is told to the other window, and the other's to this one: the
  // student sees that the work is not saved in whichever window they look at.
  useEffect(() => shareStoreBusy(kind, keeperState.storeBusy), [kind, keeperState.storeBusy]);
  const [busyElsewhere, setBusyElsewhere] = useState(() => storeBusyElsewhere(kind));
  useEffect(() => watchStoreBusyElsewhere(kind, window, setBusyElsewhere), [kind]);
  const state = useMemo(
    () => (busyElsewhere && !keeperState.storeBusy ? { ...keeperState, storeBusy: true } : keeperState),
    [keeperState, busyElsewhere],
  );

  // The window's one request pipeline.
  const [pipeline] = useState(
    () =>
      new RequestPipeline({
        keeper,
        setMascot: (next) => setAvatarState(next),
        reportError,
        reportSuccess,
        isDesktop,
        online: () => navigator.onLine,
        importsRunning: () => intakeRef.current?.busy ?? false,
        conversationId: () => frameHooks.current.conversationId(),
        showView: (view) => frameHooks.current.showView(view),
        focusInput: () => frameHooks.current.focusComposer(),
        cloud: () => {
          const cloud = cloudRef.current;
          const { apiUrl, supabaseUrl } = keeper.getState().record.settings;
          return cloud?.capabilities?.ai === true && cloud.session && apiUrl !== ""
            ? { settings: { apiUrl, supabaseUrl }, token: cloud.session.access_token }
            : undefined;
        },
      }),
  );
  requestRunning.current = () => pipeline.running();
  cancelRequest.current = () => pipeline.cancelRequest();
  // The page's one intake of material; its host reaches the newest frame functions through `intakeHost`.
  const intakeHost = useRef({ openWorkspace: async (_sourceId: string) => {} });
  const [intake] = useState(() => {
    const created = new SourceIntake({
      keeper,
      windowLabel: kind,
      isDesktop,
      invokeCommand,
      setAvatarState: (next) => setAvatarState(next),
      showError: (error) => reportError(error),
      clearNotices: () => setNotices({ errorNotice: "", successNotice: "" }),
      requestRunning: () => requestRunning.current(),
      openWorkspace: (sourceId) => intakeHost.current.openWorkspace(sourceId),
      workspaceHome: () => frameHooks.current.intakeHome(),
    });
    intakeRef.current = created;
    return created;
  });

  // Closing the page stops running imports.
  useEffect(() => {
    const onHide = () => intake.queue.renew("user");
    window.addEventListener("pagehide", onHide);
    return () => window.removeEventListener("pagehide", onHide);
  }, [intake]);

  // Material the desktop program hands to this window: files dropped on the workspace (the bar view takes
  // those dropped on the bar itself), pages from the browser.
  useEffect(() => {
    if (!isDesktop) return;
    const removers = [
      listenWhileMounted("tavik:file-drop", (payload) => {
        if (kind === "bar") return;
        const paths = (payload as { paths?: unknown } | null)?.paths;
        if (!Array.isArray(paths) || paths.length === 0) return;
        intake.importNativeFiles("read_dropped_files", { paths }).catch(reportError);
      }),
      listenWhileMounted("tavik:browser-context", (payload) => {
        const values = bridgeSourceValues(payload, new Date());
        void intake.addTextSource(values.text, values.name, "browser", values.url, values.scope, values.capturedAt);
      }),
    ];
    return () => removers.forEach((remove) => remove());
  }, [intake, reportError]);

  useEffect(() => {
    void keeper.start();
    return () => keeper.stop();
  }, [keeper]);

  // A window shown again or given the focus takes the newest stored record, so that another window's save whose
  // event it missed does not stay out of it until the next save meets it as a conflict.
  useEffect(() => {
    if (!isDesktop) return;
    const follow = () => {
      if (document.visibilityState === "visible") keeper.followStored().catch(reportError);
    };
    window.addEventListener("focus", follow);
    document.addEventListener("visibilitychange", follow);
    return () => {
      window.removeEventListener("focus", follow);
      document.removeEventListener("visibilitychange", follow);
    };
  }, [keeper, reportError]);

  // Each notice clears on its own: the success text after 4.2 s, the error text after 9 s, counted anew for
  // each new text; the mascot then falls back to idle.
  useEffect(() => {
    if (notices.successNotice === "") return;
    const timer = setTimeout(() => {
      setNotices((current) => ({ ...current, successNotice: "" }));
      setAvatarState((current) => (current === "success" || current === "needsAttention" ? "idle" : current));
    }, SUCCESS_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notices.successNotice]);
  useEffect(() => {
    if (notices.errorNotice === "") return;
    const timer = setTimeout(() => {
      setNotices((current) => ({ ...current, errorNotice: "" }));
      setAvatarState((current) => (current === "error" ? "idle" : current));
    }, ERROR_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notices.errorNotice]);

  // The settings take effect once the stored record was read (not after a failed first load).
  const settingsReady = useRef(false);
  if (state.loaded && state.savingEnabled) settingsReady.current = true;
  usePageSettings({ settings: state.record.settings, loaded: settingsReady.current, language, reportError });

  useEffect(() => hideTipsWhenActionRuns(document), []);

  // The AI status: read at start and on focus, replaced by the native side's `tavik:ai-status`.
  const [aiStatus, setAiStatus] = useState<AiStatusView>(NO_AI_STATUS);
  useEffect(() => keepAiStatus({ isDesktop, invokeCommand, listenWhileMounted }, window, setAiStatus), []);

  // The undecorated workspace window moves by its drag regions (its loading screen included).
  useEffect(() => (kind === "workspace" && nativeWindow ? installWindowDragging(document, nativeWindow) : undefined), [kind]);

  // The document element tells the state of saving once the first load has ended (for tests and styling):
  // "saved", "saving", "conflict" or "error".
  useEffect(() => {
    const root = document.documentElement;
    if (state.loaded) root.dataset.saveStatus = state.saveStatus;
    else delete root.dataset.saveStatus;
  }, [state.loaded, state.saveStatus]);

  // The native side's own failures where no command waits for them: a shortcut it could not register at
  // start (sent to both windows), a failed step of bringing the bar forward (sent to the bar).
  useEffect(() => (isDesktop ? listenWhileMounted("tavik:native-error", reportError) : undefined), [reportError]);

  const updateSettings = useCallback(
    (changes: Partial<AppSettings>) => keeper.update((record) => ({ ...record, settings: { ...record.settings, ...changes } })),
    [keeper],
  );

  const configureThenUpdateSettings = useCallback(
    (changes: Partial<AppSettings>) => {
      const current = keeper.getState();
      return configureThenStore(
        {
          desktop: isDesktop,
          ready: current.loaded && current.savingEnabled,
          settings: current.record.settings,
          language: currentLanguage(),
          send: (settings) => invokeCommand("configure", { settings }),
          store: updateSettings,
        },
        changes,
      );
    },
    [keeper, updateSettings],
  );

  // The window's cloud connection and sign-in.
  const online = useOnline();
  const cloud = useCloud({
    windowLabel: kind,
    settings: state.record.settings,
    ready: settingsReady.current,
    online,
    configure: () => configureThenUpdateSettings({}),
    reportError,
    reportSuccess,
  });
  cloudRef.current = cloud;

  const openWorkspace = useCallback(
    async (options: OpenWorkspaceOptions = {}) => {
      if (!isDesktop) {
        window.location.assign(previewWorkspaceAddress(options.panel));
        return;
      }
      // Whatever this window changed is stored first, so that the workspace finds it.
      try {
        await keeper.flush();
      } catch (error) {
        reportError(error);
      }
      await invokeCommand("open_workspace", openWorkspaceArgs(options));
    },
    [keeper, reportError],
  );

  intakeHost.current.openWorkspace = (sourceId) => openWorkspace({ sourceId });

  // Windows captured in the bar (its picker button and windows dragged onto it) stay in the bar.
  const barCapture = useMemo<BarCaptureHooks>(
    () => ({
      onCaptureWindow: (stop) => captureInBar(intake, undefined, stop),
      onWindowDropContext: (token, stop) => captureInBar(intake, token, stop),
    }),
    [intake],
  );

  const operations = useMemo<FrameOperations>(
    () => ({ reportError, reportSuccess, clearNotices, updateSettings, configureThenUpdateSettings, openWorkspace }),
    [reportError, reportSuccess, clearNotices, updateSettings, configureThenUpdateSettings, openWorkspace],
  );

  if (kind === "bar") {
    return state.loaded ? (
      <BarWindow
        keeper={keeper}
        intake={intake}
        pipeline={pipeline}
        state={state}
        operations={operations}
        notices={notices}
        avatarState={avatarState}
        setAvatarState={setAvatarState}
        hooks={frameHooks}
        capture={barCapture}
      />
    ) : null;
  }
  if (!state.loaded) return <LoadingScreen />;
  return (
    <WorkspaceFrame
      keeper={keeper}
      intake={intake}
      pipeline={pipeline}
      state={state}
      operations={operations}
      notices={notices}
      avatarState={avatarState}
      hooks={frameHooks}
      nativeWindow={nativeWindow}
      aiStatus={aiStatus}
      onAiStatus={setAiStatus}
      cloud={cloud}
    />
  );
}
