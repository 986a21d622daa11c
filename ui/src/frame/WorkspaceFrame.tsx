import { useCallback, useEffect, useMemo, useRef, useState, type MutableRefObject, type DragEvent } from "react";

import { AI_CONNECTION_TEXTS, selectAiProvider, setAiKey, testAiProvider, type AiStatusView } from "../ai_connection";
import { ResultDocument } from "../design/ResultDocument";
import { suggestionsFor, type Suggestion } from "../local_tasks";
import { ConflictDialog, REQUEST_TEXTS, SaveActions, resultMascot, usePipelineState, type RequestPipeline } from "../request";
import { CaptureWindowButton } from "../capture";
import { AddFileButton, IntakeProgress, SourceList, useIntakeStatus } from "../intake/views";
import { INTAKE_TEXTS, type SourceIntake } from "../intake";
import { invokeCommand, isDesktop, listenWhileMounted, openExternalLink } from "../shell/command_client";
import { announceFieldFocus, keepEarlyKeys } from "../shell/early_keys";
import { pickText } from "../shell/language";
import type { NativeWindowControls } from "../shell/native_bridge";
import { PREVIEW_BADGE } from "../shell/texts";
import type { KeeperState, WorkspaceKeeper } from "../workspace/keeper";
import { withSourcesSelected } from "../workspace/record";
import { SaveBanner, SavingPill } from "../workspace/SaveBanner";
import { WORKSPACE_TEXTS } from "../workspace/texts";
import type { AvatarState, FrameHooks, FrameOperations, Notices } from "./frame_types";
import { useOnline } from "./use_online";
import {
  acceptsDrag,
  addressPanel,
  appendToComposer,
  backButton,
  decidePaste,
  dragDepth,
  draggedTextName,
  escapeAction,
  leaveView,
  panelAction,
  pastedTextName,
  showsAiFootnote,
  waitForArrival,
  type Leave,
  type PasteTarget,
  type View,
} from "./frame_logic";
import { EditorView } from "./EditorView";
import { ChatLog, RequestInput, Suggestions, TaskPanel, type TaskActions } from "./RequestViews";
import { Onboarding } from "./Onboarding";
import { opensOnboarding } from "../settings/onboarding_logic";
import { prepareUpdate } from "../settings/settings_logic";
import { SettingsPage, type SettingsFocus } from "./SettingsPage";
import { SETTINGS_TEXTS } from "../settings/texts";
import { Avatar, homeMascotState, MascotPreferencesContext } from "../mascot";
import { Mascot } from "./Mascot";
import { Notice } from "./Notice";
import { openCitation } from "../pdf_viewer/texts";
import { SourcePreview, type PreviewTarget } from "./SourcePreview";
import { recentEntries } from "./recent";
import { FRAME_TEXTS } from "./texts";
import { WindowControls } from "./WindowControls";
import { CloudAccountView, OPENED_LOCALLY, bindingsAfterDeletion, readBinding, type CloudState } from "../cloud";
import { dateTimeText } from "../documents";

const VISIBILITY_POLL_MS = 1_500;
const COMPOSER_FOCUS_DELAY_MS = 60;
const INTAKE_FOCUS_DELAY_MS = 40;
const ONBOARDING_FOCUS_DELAY_MS = 80;
const SUGGESTION_FOCUS_DELAY_MS = 10;

export interface WorkspaceFrameProps {
  keeper: WorkspaceKeeper;
  intake: SourceIntake;
  pipeline: RequestPipeline;
  state: KeeperState;
  operations: FrameOperations;
  notices: Notices;
  avatarState: AvatarState;
  hooks: MutableRefObject<FrameHooks>;
  nativeWindow: NativeWindowControls | undefined;
  aiStatus: AiStatusView;
  onAiStatus(status: AiStatusView): void;
  cloud: CloudState;
}

function isEditable(target: EventTarget | null): target is HTMLElement {
  if (!(target instanceof HTMLElement)) return false;
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target.isContentEditable;
}

// Takes the focus from a field. An editable element also gives up the selection inside it: a web view may go on
// typing into the selection of an editable element that no longer has the focus.
function leaveField(element: HTMLElement): void {
  element.blur();
  if (!element.isContentEditable) return;
  const selection = element.ownerDocument.getSelection();
  if (selection?.anchorNode && element.contains(selection.anchorNode)) selection.removeAllRanges();
}

export function WorkspaceFrame({
  keeper,
  intake,
  pipeline,
  state,
  operations,
  notices,
  avatarState,
  hooks,
  nativeWindow,
  aiStatus,
  onAiStatus,
  cloud,
}: WorkspaceFrameProps) {
  const { reportError, reportSuccess, updateSettings } = operations;
  const record = state.record;
  const [view, setView] = useState<View>("home");
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [settingsFocus, setSettingsFocus] = useState<SettingsFocus>(undefined);
  // Once after the stored record was read: the introduction, for a user who never saw it.
  const [onboardingOpen, setOnboardingOpen] = useState(
    () => state.savingEnabled && opensOnboarding(state.record.settings.onboarded, isDesktop, window.location.search),
  );
  const [clearing, setClearing] = useState(false);
  const clearingRef = useRef(false);
  const [depth, setDepth] = useState(0);
  // Files from another program over the window: the window's own notice (the page sees no such drag).
  const [nativeDragOver, setNativeDragOver] = useState(false);
  const [visible, setVisible] = useState(true);
  const [greeting] = useState(() => Math.floor(Math.random() * FRAME_TEXTS.greetings.length));
  const [conversationId, setConversationId] = useState<string>(() => crypto.randomUUID());
  const [openDocumentId, setOpenDocumentId] = useState<string | null>(null);
  const [preview, setPreview] = useState<PreviewTarget | null>(null);
  const request = usePipelineState(pipeline);
  // Files are read in while the intake names the file it is at; a window capture or a request reading its
  // sources is no reading-in.
  const readingFiles = useIntakeStatus(intake).current !== null;
  const closePreview = useCallback(() => setPreview(null), []);
  const composer = useRef<HTMLTextAreaElement>(null);
  const online = useOnline();

  // Mirrors of the newest values for the asynchronous handlers below.
  const mirror = useRef({ view, settingsOpen, conversationId, onboardingOpen });
  mirror.current = { view, settingsOpen, conversationId, onboardingOpen };
  const requestRunning = () => pipeline.running();

  const hasMessages = useCallback(
    (id: string) => keeper.getState().record.messages.some((message) => message.conversationId === id),
    [keeper],
  );

  const leave = useCallback(
    (to: Exclude<Leave, "none">) => {
      if (to === "result") setView("result");
      else if (to === "chat") {
        setOpenDocumentId(null);
        setView("chat");
      } else {
        pipeline.clear();
        setOpenDocumentId(null);
        setConversationId(crypto.randomUUID());
        setView("home");
      }
    },
    [pipeline],
  );

  hooks.current = {
    leaveEditor: () => setView((current) => (current === "editor" ? "result" : current)),
    goHome: () => leave("home"),
    intakeHome: () => {
      setSettingsOpen(false);
      leave("home");
      setTimeout(() => composer.current?.focus(), INTAKE_FOCUS_DELAY_MS);
    },
    showView: (next) => {
      setOpenDocumentId(null);
      setView(next);
    },
    focusComposer: () => composer.current?.focus(),
    conversationId: () => mirror.current.conversationId,
  };

  // Letters typed right after the click into the composer, or while the frame is about to focus it, reach it
  // even when they overtake the click.
  useEffect(() => keepEarlyKeys(window, () => composer.current), []);

  const focusComposerSoon = () => setTimeout(() => composer.current?.focus(), COMPOSER_FOCUS_DELAY_MS);

  const openSettings = useCallback((focus?: SettingsFocus) => {
    setSettingsFocus(focus);
    setSettingsOpen(true);
  }, []);

  const showPanel = useCallback((panel: unknown) => {
    if (panelAction(panel) === "settings") openSettings();
    else composer.current?.focus();
  }, []);

  // Once after loading: the address's panel.
  useEffect(() => {
    const panel = addressPanel(window.location.search);
    if (panel) showPanel(panel);
  }, [showPanel]);

  // The workspace window starts hidden: an introduction that opened by itself in the desktop program brings its
  // window forward, or a new user would only ever see the bar. A failure leaves the window as it is.
  const introducedAtStart = useRef(onboardingOpen);
  useEffect(() => {
    if (introducedAtStart.current && isDesktop) invokeCommand("open_workspace", {}).catch(() => {});
  }, []);

  const finishOnboarding = () => {
    if (!keeper.getState().record.settings.onboarded) updateSettings({ onboarded: true });
    setOnboardingOpen(false);
    setTimeout(() => composer.current?.focus(), ONBOARDING_FOCUS_DELAY_MS);
  };

  const runClearing = async (clear: () => Promise<void>) => {
    if (clearingRef.current) return;
    clearingRef.current = true;
    setClearing(true);
    try {
      await clear();
    } finally {
      clearingRef.current = false;
      setClearing(false);
    }
  };

  const aiActions = {
    onConnect: async (provider: Parameters<typeof setAiKey>[1], key: string | null) => {
      const status = await setAiKey({ isDesktop, invokeCommand }, provider, key);
      onAiStatus(status);
    },
    onNotice: (kind: "connected" | "disconnected") =>
      reportSuccess(pickText(kind === "connected" ? AI_CONNECTION_TEXTS.connectedNotice : AI_CONNECTION_TEXTS.disconnectedNotice)),
    onTest: (provider: Parameters<typeof testAiProvider>[1]) => testAiProvider({ isDesktop, invokeCommand }, provider),
    onChoose: (provider: string, model: string) => updateSettings({ aiProvider: provider, aiModel: model }),
    onOpenPage: (address: string) => void openExternalLink(address).catch(reportError),
    confirm: (question: string) => window.confirm(question),
  };

  // Events for the workspace: panels, and sources or documents that another window opened here.
  useEffect(() => {
    if (!isDesktop) return;
    const removers = [
      listenWhileMounted("tavik:show-panel", (payload) => {
        const panel = (payload as { panel?: unknown } | null)?.panel;
        // Letters typed into the window just shown go into the composer, which takes the focus only once the
        // draft was read.
        if (panelAction(panel) !== "settings") announceFieldFocus(window);
        // The bar hands over what was typed there: the stored draft replaces the composer's text, unless the
        // student typed into the composer while it was being read (on a busy machine that takes a while).
        const held = keeper.getState().composerText;
        void keeper
          .storedDraft()
          .then((draft) => {
            if (draft !== null && keeper.getState().composerText === held) keeper.setComposerText(draft);
          }, reportError)
          .finally(() => showPanel(panel));
      }),
      listenWhileMounted("tavik:open-source", (payload) => {
        const sourceId = (payload as { sourceId?: unknown } | null)?.sourceId;
        if (typeof sourceId !== "string") return;
        if (!requestRunning()) {
          pipeline.clear();
          setView("home");
        }
        announceFieldFocus(window);
        focusComposerSoon();
        const has = () => keeper.getState().record.sources.some((source) => source.context.id === sourceId);
        void waitForArrival(has).then((arrived) => {
          if (!arrived) return;
          keeper.update((current) => withSourcesSelected(current, [sourceId], true, { activate: true }));
        });
      }),
      listenWhileMounted("tavik:open-document", (payload) => {
        const documentId = (payload as { documentId?: unknown } | null)?.documentId;
        if (typeof documentId !== "string") return;
        const has = () => keeper.getState().record.documents.some((document) => document.id === documentId);
        const open = () => {
          setSettingsOpen(false);
          pipeline.clear();
          setOpenDocumentId(documentId);
          setView("result");
        };
        void waitForArrival(has).then(async (arrived) => {
          if (arrived) return open();
          // Late: the stored workspace is adopted when it holds the document and nothing of this window's
          // would be lost; else the notice asks the user to back up and reload.
          try {
            if ((await keeper.adoptStoredIf((record) => record.documents.some((document) => document.id === documentId))) && has()) return open();
          } catch (error) {
            reportError(error);
            return;
          }
          reportError(new Error(pickText(FRAME_TEXTS.notArrived)));
        });
      }),
    ];
    return () => removers.forEach((remove) => remove());
  }, [keeper, pipeline, showPanel, reportError]);

  useEffect(() => nativeWindow?.onFileDrag?.(setNativeDragOver), [nativeWindow]);

  // The window's visibility, polled: the large mascots pause while it is hidden.
  useEffect(() => {
    if (!nativeWindow) return;
    let alive = true;
    const poll = () => {
      nativeWindow.isVisible().then(
        (value) => alive && setVisible(value),
        () => {},
      );
    };
    poll();
    const timer = setInterval(poll, VISIBILITY_POLL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [nativeWindow]);

  // Escape and paste for the whole window.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || mirror.current.onboardingOpen) return;
      const active = document.activeElement;
      const action = escapeAction({
        ...mirror.current,
        requestRunning: requestRunning(),
        hasMessages: hasMessages(mirror.current.conversationId),
        handledElsewhere: event.defaultPrevented,
        focusInField: isEditable(active),
        focusInComposer: active !== null && active === composer.current,
      });
      if (action.kind === "none") return;
      event.preventDefault();
      if (action.kind === "blur") leaveField(active as HTMLElement);
      else if (action.kind === "close-settings") setSettingsOpen(false);
      else if (action.kind === "cancel-request") pipeline.cancelRequest();
      else leave(action.to);
    };
    const onPaste = (event: ClipboardEvent) => {
      const data = event.clipboardData;
      if (!data) return;
      const target: PasteTarget = event.target === composer.current ? "composer" : isEditable(event.target) ? "other-field" : "outside";
      const decision = decidePaste({ hasFiles: data.files.length > 0, text: data.getData("text/plain"), target });
      if (decision.kind === "files") {
        void intake.addFileSources(Array.from(data.files));
        return;
      }
      if (decision.kind === "default") return;
      event.preventDefault();
      if (decision.kind === "refuse-http") reportError(new Error(pickText(INTAKE_TEXTS.httpsOnly)));
      else if (decision.kind === "refuse-too-long") reportError(new Error(pickText(INTAKE_TEXTS.textTooLong)));
      else if (decision.kind === "link-source") {
        void intake.addTextSource(decision.url, new URL(decision.url).hostname, "url", decision.url, pickText(INTAKE_TEXTS.linkScope));
      } else if (decision.kind === "text-source") {
        const name = pastedTextName(decision.text) || pickText(INTAKE_TEXTS.pastedText);
        void intake.addTextSource(decision.text, name);
      } else {
        keeper.setComposerText(appendToComposer(keeper.getState().composerText, decision.text));
        composer.current?.focus();
      }
    };
    document.addEventListener("keydown", onKey);
    document.addEventListener("paste", onPaste);
    return () => {
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("paste", onPaste);
    };
  }, [keeper, intake, hasMessages, leave, reportError]);

  const onDragEnter = (event: DragEvent) => {
    if (!acceptsDrag([...event.dataTransfer.types])) return;
    event.preventDefault();
    setDepth((current) => dragDepth(current, "enter"));
  };
  const onDragLeave = () => setDepth((current) => dragDepth(current, "leave"));
  const onDragOver = (event: DragEvent) => {
    if (acceptsDrag([...event.dataTransfer.types])) event.preventDefault();
  };
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setDepth(0);
    // In the desktop program dropped files arrive as `tavik:file-drop`, with the grant that lets them be read.
    if (event.dataTransfer.files.length > 0) {
      if (!isDesktop) void intake.addFileSources(Array.from(event.dataTransfer.files));
      return;
    }
    const plain = event.dataTransfer.getData("text/plain");
    const text = plain.trim() !== "" ? plain : event.dataTransfer.getData("text/uri-list");
    if (text.trim() === "") return;
    const name = draggedTextName(text) || pickText(INTAKE_TEXTS.draggedText);
    void intake.addTextSource(text, name);
  };

  const navigation = { view, requestRunning: requestRunning(), hasMessages: hasMessages(conversationId) };
  const back = backButton(navigation);
  const previewSource = preview ? record.sources.find((source) => source.context.id === preview.sourceId) : undefined;
  const layerOpen = settingsOpen || onboardingOpen || previewSource !== undefined;
  const classes = ["app", record.settings.reducedMotion ? "reduced-motion" : ""].filter(Boolean).join(" ");
  const task = request.task;
  // The open document: the one chosen, else the current request's result.
  const shownId = openDocumentId ?? task?.documentId;
  const openDocument = shownId ? record.documents.find((document) => document.id === shownId) : undefined;
  const running = task?.status === "running";
  // The result view shows the mascot with the running request, an open result or a finished file (not in the editor).
  const showsTaskPanel = task !== null && (running || (!openDocument && task.status !== "done"));
  const resultHasMascot = !(openDocument && view === "editor") && (showsTaskPanel || openDocument !== undefined || (task?.status === "done" && task.file !== undefined));
  const suggestions = suggestionsFor(record.sources.filter((source) => source.context.selected !== false).map((source) => source.context.kind));

  // A request that stopped early puts its text back into the composer: it comes back selected, so that the
  // next question typed replaces it instead of being appended to it.
  const lastStatus = useRef(task?.status);
  useEffect(() => {
    const before = lastStatus.current;
    lastStatus.current = task?.status;
    if (before !== "running" || (task?.status !== "cancelled" && task?.status !== "failed")) return;
    const field = composer.current;
    if (!field || field.value === "" || field.value !== task.prompt) return;
    field.focus();
    field.setSelectionRange(0, field.value.length);
  }, [task?.status, task?.prompt]);

  // Sources that none is selected of: a request would go out without material.
  const noneSelected = record.sources.length > 0 && record.sources.every((source) => source.context.selected === false);
  const selectAllSources = () =>
    keeper.update((current) => withSourcesSelected(current, current.sources.map((source) => source.context.id), true));

  const submit = () => {
    if (pipeline.running()) return;
    const text = keeper.getState().composerText;
    if (text.trim() !== "") keeper.setComposerText("");
    if (view === "result" && openDocument) void pipeline.followUpOnResult(text, openDocument.id);
    else void pipeline.runRequest(text);
  };
  const pickSuggestion = (suggestion: Suggestion) => {
    if (suggestion.run) {
      void pipeline.runRequest(suggestion.prompt);
      return;
    }
    keeper.setComposerText(suggestion.prompt);
    setTimeout(() => {
      const field = composer.current;
      if (!field) return;
      field.focus();
      field.setSelectionRange(field.value.length, field.value.length);
    }, SUGGESTION_FOCUS_DELAY_MS);
  };
  const taskActions: TaskActions = {
    onCancel: () => pipeline.cancelRequest(),
    onRetry: () => void pipeline.retryRequest(),
    onSetup: () => openSettings("ai"),
  };
  const input = (placeholder: string) => (
    <RequestInput
      inputRef={composer}
      value={state.composerText}
      label={pickText(FRAME_TEXTS.composer)}
      placeholder={request.hint || placeholder}
      disabled={running}
      // Until a save lands, beside what the student types: their work is not stored yet, and why.
      {...(state.storeBusy ? { note: pickText(WORKSPACE_TEXTS.storeBusyBanner) } : {})}
      onChange={(text) => keeper.setComposerText(text)}
      onSubmit={submit}
    />
  );
  const mascotPreferences = useMemo(
    () => ({ reducedMotion: record.settings.reducedMotion, energySaver: record.settings.energySaver }),
    [record.settings.reducedMotion, record.settings.energySaver],
  );

  return (
    <MascotPreferencesContext.Provider value={mascotPreferences}>
    <div className={classes} data-view={view} onDragEnter={onDragEnter} onDragLeave={onDragLeave} onDragOver={onDragOver} onDrop={onDrop}>
      {nativeWindow && <WindowControls controls={nativeWindow} />}
      <header className="tavik-topbar" data-drag-region="" inert={layerOpen}>
        {back ? (
          <button type="button" className="tavik-back" disabled={back.disabled} onClick={() => leave(leaveView(navigation) as Exclude<Leave, "none">)}>
            {pickText(back.label)}
          </button>
        ) : (
          <span className="tavik-wordmark" data-drag-region="">
            tavik
          </span>
        )}
        <span className="tavik-spacer" data-drag-region="" />
        {!isDesktop && (
          <span className="tavik-preview-badge" data-testid="preview-badge">
            {pickText(PREVIEW_BADGE)}
          </span>
        )}
        {!online && <span className="tavik-pill">{pickText(FRAME_TEXTS.offline)}</span>}
        <SavingPill status={state.saveStatus} />
        <button
          type="button"
          className="tavik-settings-button"
          aria-label={pickText(FRAME_TEXTS.settings)}
          data-tip={pickText(FRAME_TEXTS.settings)}
          data-tip-align="end"
          onClick={() => openSettings()}
        >
          <span aria-hidden="true">⚙</span>
        </button>
      </header>
      <SaveBanner status={state.saveStatus} storedUnreadable={state.storedUnreadable} storeBusy={state.storeBusy} keeper={keeper} />
      <section className="tavik-view" inert={layerOpen} data-testid={`view-${view}`}>
        {view === "home" && (
          <div className="tavik-home">
            <Avatar
              state={homeMascotState(avatarState, readingFiles, depth > 0 || nativeDragOver)}
              size={210}
              followPointer
              shadow
              paused={onboardingOpen || !visible}
            />
            <h1 className="tavik-greeting">{pickText(FRAME_TEXTS.greetings[greeting]!)}</h1>
            <p className="tavik-home-line">{pickText(FRAME_TEXTS.homeLine)}</p>
            {input(pickText(FRAME_TEXTS.composerPlaceholder))}
            <Suggestions hint={request.hint} suggestions={suggestions} disabled={running || intake.busy} onPick={pickSuggestion} />
            {showsAiFootnote(cloud.capabilities?.ai === true, Boolean(selectAiProvider(record.settings, aiStatus))) && (
              <p className="tavik-home-footnote" data-testid="ai-footnote">
                {pickText(SETTINGS_TEXTS.localFootnote)}{" "}
                <button type="button" onClick={() => openSettings("ai")}>
                  {pickText(SETTINGS_TEXTS.setUpAi)}
                </button>
              </p>
            )}
            <div className="tavik-intake-row">
              <AddFileButton
                isDesktop={isDesktop}
                onNative={() => void intake.importNativeFiles("pick_files").catch(reportError)}
                onFiles={(files) => void intake.addFileSources(files)}
              />
              {isDesktop && <CaptureWindowButton intake={intake} />}
              <IntakeProgress intake={intake} />
            </div>
            <SourceList
              record={record}
              onRemove={(id) => intake.removeSource(id)}
              onPreview={(id) => {
                // A source the user opens is the one meant next.
                keeper.update((current) => withSourcesSelected(current, [id], true, { activate: true }));
                setPreview({ sourceId: id });
              }}
              onSelect={(id, selected) => keeper.update((current) => withSourcesSelected(current, [id], selected))}
            />
            <Recent
              record={record}
              conversationId={conversationId}
              onConversation={(id) => {
                setConversationId(id);
                setView("chat");
              }}
              onResult={(id) => {
                setOpenDocumentId(id);
                setView("result");
              }}
            />
          </div>
        )}
        {view === "chat" && (
          <>
            <ChatLog
              messages={record.messages.filter((message) => message.conversationId === conversationId)}
              documents={record.documents}
              task={task}
              avatarState={avatarState}
              reducedMotion={record.settings.reducedMotion}
              conversationId={conversationId}
              actions={taskActions}
              onOpenDocument={(id) => {
                setOpenDocumentId(id);
                setView("result");
              }}
              canOpenSource={(ref) => record.sources.some((source) => source.context.id === ref.contextId)}
              onOpenSource={(ref) => setPreview({ sourceId: ref.contextId, quote: ref.quote, ...(ref.page !== undefined ? { page: ref.page } : {}) })}
              {...(noneSelected ? { onSelectSources: selectAllSources } : {})}
            />
            {input(pickText(running ? REQUEST_TEXTS.working : REQUEST_TEXTS.reply))}
          </>
        )}
        {(view === "result" || view === "editor") && (
          <article className="tavik-result" data-visible={visible}>
            {/* One mascot for the whole request, so that it goes on from the run to its result (and celebrates it). */}
            {resultHasMascot && <Mascot state={resultMascot(task, avatarState) as AvatarState} size="large" task={task} paused={!visible} />}
            {openDocument && view === "editor" ? (
              <EditorView document={openDocument} keeper={keeper} reportError={reportError} />
            ) : task && showsTaskPanel ? (
              <TaskPanel task={task} actions={taskActions} />
            ) : openDocument ? (
              <>
                <h1>{openDocument.title}</h1>
                {task?.documentId === openDocument.id && task.warnings.length > 0 && (
                  <ul className="tavik-warnings" aria-label={pickText(REQUEST_TEXTS.warnings)} data-testid="task-warnings">
                    {task.warnings.map((warning) => (
                      <li key={warning}>{warning}</li>
                    ))}
                  </ul>
                )}
                <ResultDocument document={openDocument} />
                {openDocument.sourceRefs.some((ref) => record.sources.some((source) => source.context.id === ref.contextId)) && (
                  <ul className="tavik-source-refs" data-testid="source-refs">
                    {openDocument.sourceRefs.map((ref, index) =>
                      record.sources.some((source) => source.context.id === ref.contextId) ? (
                        <li key={`${ref.contextId}-${index}`}>
                          <button
                            type="button"
                            onClick={() =>
                              setPreview({ sourceId: ref.contextId, quote: ref.quote, ...(ref.page !== undefined ? { page: ref.page } : {}) })
                            }
                          >
                            {pickText(openCitation(ref.label, ref.page))}
                          </button>
                        </li>
                      ) : null,
                    )}
                  </ul>
                )}
                <div className="tavik-result-actions">
                  <button type="button" onClick={() => setView("editor")}>
                    {pickText(FRAME_TEXTS.edit)}
                  </button>
                  <SaveActions pipeline={pipeline} state={request} document={openDocument} />
                </div>
                {view === "result" && input(pickText(REQUEST_TEXTS.followUp))}
              </>
            ) : task?.status === "done" && task.file ? (
              <>
                <h1>{task.file.name}</h1>
                <div className="tavik-result-actions">
                  <SaveActions pipeline={pipeline} state={request} document={undefined} />
                </div>
              </>
            ) : (
              <p>{pickText(FRAME_TEXTS.noDocument)}</p>
            )}
          </article>
        )}
      </section>
      {previewSource && (
        <SourcePreview source={previewSource} page={preview?.page} quote={preview?.quote} onClose={closePreview} />
      )}
      {settingsOpen && (
        <SettingsPage
          settings={record.settings}
          native={isDesktop}
          focus={settingsFocus}
          saving={state.saveStatus === "saving"}
          ai={aiStatus}
          invoke={invokeCommand}
          onClose={() => setSettingsOpen(false)}
          onUpdate={updateSettings}
          onShortcut={async (shortcut) => {
            try {
              await operations.configureThenUpdateSettings({ shortcut });
            } catch (error) {
              reportError(error);
              throw error;
            }
          }}
          onAutostart={async (enabled) => {
            try {
              await invokeCommand("set_autostart", { enabled });
            } catch (error) {
              reportError(error);
              throw error;
            }
            reportSuccess(pickText(enabled ? SETTINGS_TEXTS.autostartOn : SETTINGS_TEXTS.autostartOff));
          }}
          onRetention={(days) => keeper.changeRetention(days)}
          onExport={() => void keeper.backUp()}
          onClearConversations={() => void runClearing(() => keeper.clearHistory())}
          onClearAll={() => void runClearing(() => keeper.clearEverything())}
          clearing={clearing}
          onBeforeUpdate={() =>
            prepareUpdate({
              requestRunning,
              intakeRunning: () => intake.busy,
              editValid: () => keeper.getState().editValid,
              saveNow: () => keeper.saveNow(keeper.getState().record),
            })
          }
          onIntroduction={() => {
            setSettingsOpen(false);
            setOnboardingOpen(true);
          }}
          cloudSection={
            <CloudAccountView
              settings={record.settings}
              cloud={cloud}
              onSaveConnection={(values) => operations.configureThenUpdateSettings(values)}
              onCloudSync={(cloudSync) => updateSettings({ cloudSync })}
              document={openDocument}
              binding={openDocument ? readBinding(record.cloudBindings?.[openDocument.id]) : undefined}
              onSaved={(localId, binding) =>
                keeper.update((current) =>
                  current.documents.some((document) => document.id === localId)
                    ? { ...current, cloudBindings: { ...current.cloudBindings, [localId]: binding } }
                    : current,
                )
              }
              onLoad={(document, binding) => {
                const id = crypto.randomUUID();
                keeper.update((current) => ({
                  ...current,
                  documents: [...current.documents, { ...document, id, updatedAt: dateTimeText(new Date()) }],
                  resultIds: [...(current.resultIds ?? []), id],
                  cloudBindings: { ...current.cloudBindings, [id]: binding },
                }));
                setSettingsOpen(false);
                pipeline.clear();
                setOpenDocumentId(id);
                setView("result");
                reportSuccess(pickText(OPENED_LOCALLY));
              }}
              onDeleted={(userId) =>
                keeper.update((current) => ({
                  ...current,
                  cloudBindings: bindingsAfterDeletion(current.cloudBindings, current.settings.apiUrl, userId),
                }))
              }
              confirm={(question) => window.confirm(question)}
            />
          }
          {...aiActions}
        />
      )}
      {onboardingOpen && (
        <Onboarding settings={record.settings} native={isDesktop} ai={aiStatus} onUpdate={updateSettings} onFinish={finishOnboarding} {...aiActions} />
      )}
      {(depth > 0 || nativeDragOver) && (
        <div className="tavik-drop-overlay" data-testid="drop-overlay">
          <Avatar state="receivingContext" size={160} interactive={false} />
          <p>{pickText(FRAME_TEXTS.dropHere)}</p>
        </div>
      )}
      <ConflictDialog pipeline={pipeline} state={request} />
      <Notice notices={notices} onDismiss={operations.clearNotices} />
    </div>
    </MascotPreferencesContext.Provider>
  );
}

function Recent({
  record,
  conversationId,
  onConversation,
  onResult,
}: {
  record: KeeperState["record"];
  conversationId: string;
  onConversation(id: string): void;
  onResult(id: string): void;
}) {
  const entries = recentEntries(record, conversationId);
  if (entries.length === 0) return null;
  return (
    <section className="tavik-recent">
      <h2>{pickText(FRAME_TEXTS.recent)}</h2>
      <ul>
        {entries.map((entry) => (
          <li key={entry.kind === "conversation" ? entry.conversationId : entry.documentId}>
            <button
              type="button"
              onClick={() => (entry.kind === "conversation" ? onConversation(entry.conversationId) : onResult(entry.documentId))}
            >
              {entry.title}
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
