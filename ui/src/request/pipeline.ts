// The request pipeline of one window: a request runs from the input to a chat reply or a file (waiting for
// imports, recognising scans, merging, converting or asking the agent, checking citations, making the file and
// storing the result), and its result is saved or exported. Every step of a run first checks that its
// generation is still the current one; a cancelled or replaced run changes nothing any more.
import { selectAiProvider, readAiStatus, type AiSelection, type AiStatusView } from "../ai_connection";
import { focusContext, toolSource, type EarlierResult, type TaskRequest, type ToolSource } from "../agent";
import {
  agentFailureText,
  answerWithAgent,
  chatHistoryOf,
  isAbortError,
  preparePictures,
  takesPictures,
  type AgentAnswer,
  type AgentPicture,
  type AgentProgress,
  type AnswerWithAgentOptions,
  type RequestEvent,
} from "../agent_loop";
import type { CitationRecord } from "../documents/citations";
import type { ContextItem } from "../documents/context";
import { createDocument } from "../documents/create";
import { dateTimeText, newUuid } from "../documents/formats";
import { TavikDocumentSchema, type SourceReference, type TavikDocument } from "../documents/model";
import { documentMarkdownText } from "../export/markdown";
import { sha256HexOf } from "../intake/import_source";
import {
  FORMAT_LABELS,
  classifyRequest,
  convertSources,
  cloudBrief,
  cutRequestText,
  detectTargetFormat,
  mergePdfs,
  type ConversionResult,
  type LocalFile,
  type PlanSource,
  type TargetFormat,
} from "../local_tasks";
import { runCloudTask, type TaskEvent } from "../cloud";
import { invokeCommand, isDesktop as pageIsDesktop, saveExportFile } from "../shell/command_client";
import { errorCode, errorText } from "../shell/error_text";
import { pickText } from "../shell/language";
import type { WorkspaceKeeper } from "../workspace/keeper";
import {
  checkDocumentFits,
  checkSourceLimits,
  type Memory,
  type WorkspaceMessage,
  type WorkspaceRecord,
  type WorkspaceSource,
} from "../workspace/record";
import { MAX_CITATIONS, checkCitation } from "./citations";
import { LOADED_RECOGNIZER, needsRecognition, recognitionWarnings, recognizeSource, type Recognizer } from "./ocr";
import { WORKER_PRODUCERS, produceResultFile, type FileProducers, type ResultFile } from "./produce";
import { copyName, keptFile, saveName, writtenName, type PendingSave } from "./save";
import { activateStep, finishSteps, setStep, type PipelineMascot, type Task, type TaskStep } from "./task";
import { REQUEST_TEXTS, fill } from "./texts";

export interface PipelineState {
  task: Task | null;
  /** A one-line hint of the request starter, shown instead of the suggestions. */
  hint: string;
  /** Waiting for imports before a request starts. */
  waiting: boolean;
  /** A save or export is under way. */
  saving: boolean;
  /** The first warning of a file made for a save. */
  saveNote: string;
  /** The name of the file the last save of this request wrote; empty until one was written. */
  savedName: string;
  /** A save refused because the original changed: the file, ready to be saved as a copy. */
  conflict: PendingSave | null;
}

export interface RequestOptions {
  /** Exactly these sources (in workspace order). */
  sourceIds?: readonly string[];
  /** Added to the selected sources. */
  extraSourceIds?: readonly string[];
  /** Kept when the text names no format. */
  format?: TargetFormat;
}

/** The outside services of the pipeline; tests replace them. */
export interface PipelineServices {
  producers: FileProducers;
  saveExport(name: string, bytes: Uint8Array, mime: string, expectedOrigin: string | null): Promise<string | null>;
  readAiStatus(): Promise<AiStatusView>;
  answer(options: AnswerWithAgentOptions): Promise<AgentAnswer>;
  runCloudTask: typeof runCloudTask;
  preparePictures(sources: readonly WorkspaceSource[]): Promise<AgentPicture[]>;
  mergePdfs(inputs: readonly { name: string; bytes: Uint8Array }[], signal: AbortSignal): Promise<LocalFile>;
  convert(record: WorkspaceRecord, sources: readonly WorkspaceSource[], format: TargetFormat, signal: AbortSignal): Promise<ConversionResult>;
  recognizer: Recognizer;
  now(): Date;
  /** Resolves after the time (the import wait's pause). */
  sleep(ms: number): Promise<void>;
}

/** A request sent to the cloud: the endpoint's addresses and the session's token. */
export interface CloudUse {
  settings: { apiUrl: string; supabaseUrl: string };
  token: string;
}

/** What the window around the pipeline provides. */
export interface PipelineHost {
  keeper: Pick<WorkspaceKeeper, "getState" | "update" | "setComposerText">;
  setMascot(state: PipelineMascot): void;
  reportError(error: unknown): void;
  reportSuccess(text: string): void;
  isDesktop?: boolean;
  /** The system reports a network. */
  online?(): boolean;
  /** Files are still being read in. */
  importsRunning?(): boolean;
  /** The conversation new messages join. */
  conversationId?(): string;
  /** The workspace shows the chat or the result. */
  showView?(view: "chat" | "result"): void;
  focusInput?(): void;
  /** The cloud, when its endpoint offers AI and the user is signed in there. */
  cloud?(): CloudUse | undefined;
  services?: Partial<PipelineServices>;
}

const DEFAULT_SERVICES: PipelineServices = {
  producers: WORKER_PRODUCERS,
  saveExport: (name, bytes, mime, origin) => saveExportFile(name, bytes, mime, origin),
  readAiStatus: () => readAiStatus({ isDesktop: pageIsDesktop, invokeCommand }),
  answer: (options) => answerWithAgent(options),
  runCloudTask: (...args) => runCloudTask(...args),
  preparePictures: (sources) => preparePictures(sources),
  mergePdfs: (inputs, signal) => mergePdfs(inputs, signal),
  convert: (record, sources, format, signal) => convertSources(record, sources, format, { signal }),
  recognizer: LOADED_RECOGNIZER,
  now: () => new Date(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

const IMPORT_POLL_MS = 80;
const IMPORT_WAIT_MS = 120_000;
const CONTEXT_BUDGET = 90_000;
const EARLIER_RESULTS = 20;
const MEMORIES_KEPT = 60;
const PICTURES = 4;
const READING_TOOLS = new Set(["read_source", "search_sources"]);

// Thrown inside a run whose generation is no longer current: it ends without changing anything.
class Superseded extends Error {}

// A failure of a run that needs the AI set up first.
class SetupNeeded extends Error {}

function sourceDeselected(source: WorkspaceSource, ids: ReadonlySet<string>): WorkspaceSource {
  return ids.has(source.context.id) && source.context.selected !== false ? { ...source, context: { ...source.context, selected: false } } : source;
}

function clockTime(date: Date): string {
  return `${String(date.getHours()).padStart(2, "0")}:${String(date.getMinutes()).padStart(2, "0")}`;
}

export class RequestPipeline {
  private state: PipelineState = { task: null, hint: "", waiting: false, saving: false, saveNote: "", savedName: "", conflict: null };
  private readonly listeners = new Set<() => void>();
  private readonly services: PipelineServices;
  private generation = 0;
  private controller: AbortController | null = null;
  // The AI provider of the running request, named in its failure texts.
  private providerLabel: string | undefined;
  // The cloud that the running request uses, decided when it starts.
  private cloudUse: CloudUse | undefined;

  constructor(private readonly host: PipelineHost) {
    this.services = { ...DEFAULT_SERVICES, ...host.services };
  }

  getState = (): PipelineState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Whether a request runs in this window. */
  running(): boolean {
    return this.state.task?.status === "running";
  }

  protected set(changes: Partial<PipelineState>): void {
    this.state = { ...this.state, ...changes };
    for (const listener of this.listeners) listener();
  }

  /** Clears a finished task and the hint (a new conversation, another view). */
  clear(): void {
    if (this.running()) return;
    this.set({ task: null, hint: "" });
  }

  setHint(hint: string): void {
    if (hint !== this.state.hint) this.set({ hint });
  }

  private record(): WorkspaceRecord {
    return this.host.keeper.getState().record;
  }

  private documentById(id: string | undefined): TavikDocument | undefined {
    if (id === undefined) return undefined;
    return this.record().documents.find((document) => document.id === id);
  }

  // ---- running a request ----

  /** Runs one request; the task and the workspace record change, nothing is returned. */
  async runRequest(text: string, options: RequestOptions = {}): Promise<void> {
    const prompt = text.trim();
    if (this.running() || this.state.waiting) return;
    if (this.host.importsRunning?.()) {
      const generation = ++this.generation;
      this.set({ waiting: true, hint: pickText(REQUEST_TEXTS.waitingForImport) });
      const done = await this.waitForImports(generation);
      if (generation !== this.generation) return;
      this.set({ waiting: false, hint: done ? "" : pickText(REQUEST_TEXTS.importTooSlow) });
      if (!done) return;
    }
    const record = this.record();
    const sources = this.chooseSources(record, options);
    let plan = classifyRequest(prompt, sources.map((source): PlanSource => ({ kind: source.context.kind, name: source.context.name })));
    if (plan.kind === "ai" && options.format !== undefined && detectTargetFormat(prompt) === undefined) plan = { kind: "ai", format: options.format };
    if (plan.kind === "need-prompt") {
      this.set({ hint: pickText(sources.length > 0 ? REQUEST_TEXTS.needPromptWithSources : REQUEST_TEXTS.needPrompt) });
      this.host.focusInput?.();
      return;
    }

    const withoutMaterial = plan.kind === "ai" && sources.length === 0 && record.sources.length > 0;
    const generation = ++this.generation;
    const controller = new AbortController();
    this.controller = controller;
    this.cloudUse = plan.kind === "ai" ? this.host.cloud?.() : undefined;
    const mode = plan.kind === "ai" && !this.cloudUse ? "chat" : "document";
    const task: Task = {
      id: newUuid(),
      prompt,
      plan,
      mode,
      format: plan.format,
      steps: this.initialSteps(plan, sources),
      status: "running",
      stream: "",
      citations: [],
      // The sources of a delivered result are deselected, so a follow-up may find none chosen while the
      // workspace holds some: the request goes out as asked, and says so beside its answer.
      warnings: withoutMaterial ? [pickText(REQUEST_TEXTS.withoutMaterial)] : [],
      ...(withoutMaterial ? { withoutMaterial } : {}),
      sourceIds: sources.map((source) => source.context.id),
      messageIds: [],
      activity: "",
      activityTool: "",
      talkPulses: 0,
      agentPlan: [],
    };
    this.providerLabel = undefined;
    this.set({ task, hint: "", saveNote: "", savedName: "" });
    this.host.showView?.(mode === "chat" ? "chat" : "result");
    this.host.setMascot("reading");
    try {
      await this.run(generation, controller.signal, sources);
    } catch (error) {
      if (error instanceof Superseded || generation !== this.generation) return;
      this.fail(generation, error);
    } finally {
      if (this.controller === controller) this.controller = null;
    }
  }

  private async waitForImports(generation: number): Promise<boolean> {
    const until = this.services.now().getTime() + IMPORT_WAIT_MS;
    while (this.host.importsRunning?.()) {
      if (this.services.now().getTime() >= until) return false;
      await this.services.sleep(IMPORT_POLL_MS);
      if (generation !== this.generation) return false;
    }
    return true;
  }

  private chooseSources(record: WorkspaceRecord, options: RequestOptions): WorkspaceSource[] {
    if (options.sourceIds !== undefined) {
      const ids = new Set(options.sourceIds);
      return record.sources.filter((source) => ids.has(source.context.id));
    }
    const extra = new Set(options.extraSourceIds ?? []);
    return record.sources.filter((source) => source.context.selected !== false || extra.has(source.context.id));
  }

  private initialSteps(plan: Task["plan"], sources: readonly WorkspaceSource[]): TaskStep[] {
    const steps: TaskStep[] = [];
    if (sources.length > 0) {
      const label =
        sources.length === 1 ? fill(pickText(REQUEST_TEXTS.readOne), { name: sources[0]!.context.name }) : fill(pickText(REQUEST_TEXTS.readMany), { n: sources.length });
      steps.push({ id: "read", label, state: "done" });
    }
    if (sources.some(needsRecognition)) steps.push({ id: "ocr", label: pickText(REQUEST_TEXTS.ocr), state: "pending" });
    if (plan.kind === "merge-pdf") steps.push({ id: "work", label: pickText(REQUEST_TEXTS.merge), state: "pending" });
    else if (plan.kind === "convert") {
      steps.push({ id: "work", label: fill(pickText(REQUEST_TEXTS.convert), { label: FORMAT_LABELS[plan.format] }), state: "pending" });
    } else {
      steps.push({ id: "think", label: pickText(REQUEST_TEXTS.think), state: "pending" });
      steps.push({ id: "work", label: pickText(REQUEST_TEXTS.write), state: "pending" });
    }
    steps.push({ id: "file", label: this.fileLabel(plan.kind === "need-prompt" ? "docx" : plan.format), state: "pending" });
    return steps;
  }

  private fileLabel(format: TargetFormat): string {
    return fill(pickText(REQUEST_TEXTS.file), { label: FORMAT_LABELS[format] });
  }

  // Changes the task of the current generation; an older run's change is dropped.
  private change(generation: number, change: (task: Task) => Partial<Task>): void {
    if (generation !== this.generation) throw new Superseded();
    const task = this.state.task;
    if (!task) throw new Superseded();
    this.set({ task: { ...task, ...change(task) } });
  }

  private current(generation: number): Task {
    if (generation !== this.generation || !this.state.task) throw new Superseded();
    return this.state.task;
  }

  private mascot(generation: number, state: PipelineMascot): void {
    if (generation === this.generation) this.host.setMascot(state);
  }

  private async run(generation: number, signal: AbortSignal, chosen: WorkspaceSource[]): Promise<void> {
    const sources = await this.recognize(generation, signal, chosen);
    const task = this.current(generation);
    let document: TavikDocument | undefined;
    let file: ResultFile | undefined;
    let originToken: string | undefined;

    if (task.plan.kind === "merge-pdf") {
      this.change(generation, (current) => ({ steps: activateStep(current.steps, "work"), activity: "convert", activityTool: "convert" }));
      this.mascot(generation, "writing");
      const inputs = sources.filter((source) => source.pdf !== undefined).map((source) => ({ name: source.context.name, bytes: source.pdf! }));
      const merged = await this.services.mergePdfs(inputs, signal);
      this.current(generation);
      file = { ...merged, warnings: [], format: "pdf" };
      this.change(generation, (current) => ({ steps: setStep(current.steps, "work", "done") }));
    } else if (task.plan.kind === "convert") {
      this.change(generation, (current) => ({ steps: activateStep(current.steps, "work"), activity: "convert", activityTool: "convert" }));
      this.mascot(generation, "writing");
      const converted = await this.services.convert(this.record(), sources, task.plan.format, signal);
      this.current(generation);
      const now = dateTimeText(this.services.now());
      document = TavikDocumentSchema.parse({ ...converted.document, updatedAt: now });
      if (converted.file) file = { ...converted.file, warnings: [...converted.file.warnings], format: task.plan.format };
      originToken = converted.originToken;
      this.change(generation, (current) => ({ steps: setStep(current.steps, "work", "done") }));
    } else {
      document = await this.askAgent(generation, signal, sources);
      if (document === undefined) return;
    }
    await this.finish(generation, signal, sources, document, file, originToken);
  }

  // The text recognition step: each source that needs it, in turn, stored at once.
  private async recognize(generation: number, signal: AbortSignal, chosen: WorkspaceSource[]): Promise<WorkspaceSource[]> {
    if (!this.current(generation).steps.some((step) => step.id === "ocr")) return chosen;
    this.change(generation, (current) => ({ steps: activateStep(current.steps, "ocr"), activity: "ocr", activityTool: "ocr" }));
    const sources = [...chosen];
    for (const [index, source] of chosen.entries()) {
      if (!needsRecognition(source)) continue;
      const progress = (text: string) => this.change(generation, () => ({ activity: text }));
      const updated = await recognizeSource(source, this.services.recognizer, progress, this.services.now, signal);
      this.current(generation);
      if (!updated) continue;
      this.host.keeper.update((record) => {
        const others = record.sources.filter((entry) => entry.context.id !== updated.context.id);
        if (others.length === record.sources.length) return record;
        checkSourceLimits({ ...record, sources: others }, updated);
        return { ...record, sources: record.sources.map((entry) => (entry.context.id === updated.context.id ? updated : entry)) };
      });
      sources[index] = updated;
    }
    const warnings = recognitionWarnings(sources);
    this.change(generation, (current) => ({
      steps: setStep(current.steps, "ocr", "done", pickText(REQUEST_TEXTS.ocrDone)),
      warnings: [...current.warnings, ...warnings],
      activity: "",
    }));
    return sources;
  }

  private async selectProvider(): Promise<AiSelection | undefined> {
    const desktop = this.host.isDesktop ?? pageIsDesktop;
    if (!desktop) return undefined;
    let status: AiStatusView;
    try {
      status = await this.services.readAiStatus();
    } catch {
      status = { providers: [] };
    }
    return selectAiProvider(this.record().settings, status);
  }

  // The agent step: resolves to the document of a document answer, or undefined once a chat answer is done.
  private async askAgent(generation: number, signal: AbortSignal, sources: WorkspaceSource[]): Promise<TavikDocument | undefined> {
    this.change(generation, (current) => ({ steps: activateStep(current.steps, "think") }));
    this.mascot(generation, "thinking");
    const cloud = this.cloudUse;
    const selection = cloud ? undefined : await this.selectProvider();
    this.current(generation);
    this.providerLabel = selection?.label;
    if (this.host.online?.() === false && !selection?.local) throw new Error(pickText(REQUEST_TEXTS.offline));
    if (!selection && !cloud) {
      const desktop = this.host.isDesktop ?? pageIsDesktop;
      throw new SetupNeeded(desktop ? errorText({ code: "AI_NOT_CONFIGURED" }) : pickText(REQUEST_TEXTS.desktopOnly));
    }

    const task = this.current(generation);
    const record = this.record();
    const copy: ContextItem[] = record.sources.map((source) => source.context);
    const readable = sources.filter((source) => source.context.text.trim() !== "" || (source.context.pages?.length ?? 0) > 0);
    const budget = Math.max(1, Math.floor(CONTEXT_BUDGET / Math.max(1, sources.length)));
    const request: TaskRequest = {
      requestId: task.id,
      prompt: cloud
        ? cloudBrief(task.prompt, task.format, sources.map((source) => ({ name: source.context.name })))
        : cutRequestText(task.prompt),
      context: readable.map((source) => focusContext(source.context, task.prompt, budget)),
      research: false,
    };
    const toolSources: ToolSource[] = sources
      .filter((source) => source.context.text.trim() !== "" || (source.context.pages?.length ?? 0) > 0 || source.table !== undefined)
      .map((source) => toolSource(source.context, source.table));
    const conversationId = this.host.conversationId?.() ?? newUuid();
    const history = chatHistoryOf(
      record.messages.filter((message) => message.conversationId === conversationId),
      record.documents,
    );
    const createdAt = dateTimeText(this.services.now());
    const assistantId = newUuid();
    const userMessage: WorkspaceMessage = { id: task.id, createdAt, conversationId, role: "user", text: task.prompt, citations: [] };
    const assistantMessage: WorkspaceMessage = {
      id: assistantId,
      createdAt,
      conversationId,
      role: "assistant",
      text: "",
      citations: [],
      sourceRefs: [],
      // The note beside an answer sent without material is kept with it, not only with the request.
      ...(task.withoutMaterial ? { withoutMaterial: true } : {}),
    };
    this.host.keeper.update((current) => ({ ...current, messages: [...current.messages, userMessage, assistantMessage] }));
    this.change(generation, () => ({ messageIds: [task.id, assistantId] }));
    const pictures = selection && takesPictures(selection)
      ? await this.services.preparePictures(sources.filter((source) => source.context.kind === "snapshot").slice(0, PICTURES))
      : [];
    this.current(generation);

    const references: SourceReference[] = [];
    let document: TavikDocument | undefined;
    const updateAssistant = (change: (message: WorkspaceMessage) => WorkspaceMessage) =>
      this.host.keeper.update((current) => ({
        ...current,
        messages: current.messages.map((message) => (message.id === assistantId ? change(message) : message)),
      }));

    const onEvent = (event: RequestEvent) => {
      if (generation !== this.generation) return;
      if (event.type === "progress") {
        this.change(generation, (current) => ({ steps: activateStep(current.steps, "think") }));
      } else if (event.type === "text") {
        const current = this.current(generation);
        if (current.steps.find((step) => step.id === "work")?.state !== "active") {
          const steps = activateStep(setStep(current.steps, "think", "done", pickText(REQUEST_TEXTS.thought)), "work");
          this.change(generation, (latest) => ({ steps, activityTool: latest.mode === "chat" ? "talk" : "write" }));
          this.mascot(generation, "writing");
        }
        this.change(generation, (latest) => ({ stream: latest.stream + event.text, talkPulses: latest.talkPulses + 1 }));
        updateAssistant((message) => ({ ...message, text: message.text + event.text }));
      } else if (event.type === "citation") {
        this.takeCitation(generation, event.citation, request.context, copy, references, updateAssistant);
      } else if (event.type === "result") {
        document = createDocument(event.title, event.markdown);
      }
    };
    const onProgress = (progress: AgentProgress) => {
      if (generation !== this.generation) return;
      this.onAgentProgress(generation, progress, updateAssistant);
    };

    if (cloud) return this.askCloud(generation, signal, cloud, request, onEvent, () => document, references);

    const settings = record.settings;
    if (!selection) throw new SetupNeeded(errorText({ code: "AI_NOT_CONFIGURED" }));
    const answer = await this.services.answer({
      request,
      sources: toolSources,
      results: this.earlierResults(record),
      format: task.format,
      history,
      selection,
      persona: { aboutMe: settings.aboutMe, memories: [...settings.memories], learn: settings.learn },
      ...(pictures.length > 0 ? { images: pictures } : {}),
      signal,
      onEvent,
      onProgress,
    });
    this.current(generation);

    const rounds = fill(pickText(answer.turns === 1 ? REQUEST_TEXTS.roundsOne : REQUEST_TEXTS.roundsMany), { label: selection.label, n: answer.turns });
    const tools = [...new Set(answer.tools)];
    let status = tools.length > 0 ? `${rounds} · ${tools.join(", ")}` : rounds;
    if (answer.continued) status += ` · ${pickText(REQUEST_TEXTS.continued)}`;
    this.change(generation, () => ({ format: answer.format }));
    if (this.current(generation).mode === "chat" && answer.mode === "chat") {
      const reply = answer.reply ?? "";
      updateAssistant((message) => ({ ...message, status, text: reply }));
      if (reply.trim() === "") throw new Error(pickText(REQUEST_TEXTS.noReply));
      this.change(generation, (current) => ({ status: "done", reply, steps: finishSteps(current.steps, "done"), activity: "" }));
      this.mascot(generation, "success");
      return undefined;
    }
    updateAssistant((message) => ({ ...message, status }));
    this.change(generation, () => ({ mode: "document", ...(answer.title !== undefined ? { title: answer.title } : {}) }));
    if (!document) throw new Error(pickText(REQUEST_TEXTS.noDocument));
    const checked = TavikDocumentSchema.parse({ ...(document as TavikDocument), sourceRefs: references });
    this.change(generation, (current) => ({ steps: setStep(current.steps, "work", "done") }));
    return checked;
  }

  // The cloud task in place of the local agent; its events are handled as the agent's, and it always
  // delivers a document.
  private async askCloud(
    generation: number,
    signal: AbortSignal,
    cloud: CloudUse,
    request: TaskRequest,
    onEvent: (event: RequestEvent) => void,
    delivered: () => TavikDocument | undefined,
    references: SourceReference[],
  ): Promise<TavikDocument> {
    let failure: string | undefined;
    await this.services.runCloudTask(
      cloud.settings,
      cloud.token,
      request,
      (event: TaskEvent) => {
        if (event.type === "error") failure = event.message;
        else if (event.type === "progress") {
          onEvent(event);
          this.change(generation, () => ({ activity: event.message }));
        } else if (event.type !== "start" && event.type !== "done") onEvent(event);
      },
      signal,
    );
    this.current(generation);
    if (failure !== undefined) throw new Error(failure);
    const document = delivered();
    if (!document) throw new Error(pickText(REQUEST_TEXTS.noDocument));
    const checked = TavikDocumentSchema.parse({ ...document, sourceRefs: references });
    this.change(generation, (current) => ({ steps: setStep(current.steps, "work", "done"), activity: "" }));
    return checked;
  }

  private takeCitation(
    generation: number,
    citation: CitationRecord,
    request: readonly ContextItem[],
    copy: readonly ContextItem[],
    references: SourceReference[],
    updateAssistant: (change: (message: WorkspaceMessage) => WorkspaceMessage) => void,
  ): void {
    if (references.length >= MAX_CITATIONS) return;
    let reference: SourceReference;
    try {
      reference = checkCitation(citation, request, copy);
    } catch {
      return;
    }
    references.push(reference);
    this.change(generation, (current) => ({ citations: [...current.citations, citation] }));
    updateAssistant((message) => ({
      ...message,
      citations: [...message.citations, citation],
      sourceRefs: [...(message.sourceRefs ?? []), reference],
    }));
  }

  private onAgentProgress(
    generation: number,
    progress: AgentProgress,
    updateAssistant: (change: (message: WorkspaceMessage) => WorkspaceMessage) => void,
  ): void {
    switch (progress.type) {
      case "memory":
        this.applyMemory(progress.action, progress.memory);
        return;
      case "activity": {
        this.change(generation, (current) => {
          const writing = current.steps.find((step) => step.id === "work")?.state === "active";
          return {
            activity: progress.label,
            activityTool: progress.tool,
            ...(writing ? {} : { steps: activateStep(current.steps, "think", progress.label) }),
          };
        });
        this.mascot(generation, READING_TOOLS.has(progress.tool) ? "reading" : "thinking");
        return;
      }
      case "plan":
        this.change(generation, () => ({ agentPlan: [...progress.steps] }));
        return;
      case "reset":
        this.change(generation, (current) => ({ stream: "", steps: activateStep(setStep(current.steps, "work", "pending"), "think") }));
        updateAssistant((message) => ({ ...message, text: "" }));
        this.mascot(generation, "thinking");
        return;
      case "delivery":
        this.change(generation, (current) => ({
          format: progress.format,
          mode: "document",
          ...(progress.title !== undefined ? { title: progress.title } : {}),
          steps: current.steps.map((step) => (step.id === "file" ? { ...step, label: this.fileLabel(progress.format) } : step)),
        }));
        this.host.showView?.("result");
        return;
    }
  }

  /** A fact the agent remembered or forgot: the settings' memories change and the notice says so. */
  private applyMemory(action: "saved" | "forgotten", memory: Memory): void {
    this.host.keeper.update((record) => {
      const others = record.settings.memories.filter((entry) => entry.id !== memory.id);
      const memories = action === "saved" ? [...others, memory].slice(-MEMORIES_KEPT) : others;
      return { ...record, settings: { ...record.settings, memories } };
    });
    this.host.reportSuccess(fill(pickText(action === "saved" ? REQUEST_TEXTS.remembered : REQUEST_TEXTS.forgotten), { text: memory.text }));
  }

  private earlierResults(record: WorkspaceRecord): EarlierResult[] {
    const ids = new Set(record.resultIds ?? []);
    return record.documents
      .filter((document) => ids.has(document.id))
      .sort((a, b) => Date.parse(b.updatedAt) - Date.parse(a.updatedAt))
      .slice(0, EARLIER_RESULTS)
      .map((document) => ({ id: document.id, title: document.title, updatedAt: document.updatedAt, markdown: () => documentMarkdownText(document) }));
  }

  // The file step, and the result stored in the workspace.
  private async finish(
    generation: number,
    signal: AbortSignal,
    sources: readonly WorkspaceSource[],
    document: TavikDocument | undefined,
    made: ResultFile | undefined,
    originToken: string | undefined,
  ): Promise<void> {
    this.change(generation, (current) => ({ steps: activateStep(current.steps, "file") }));
    this.mascot(generation, "writing");
    const task = this.current(generation);
    let file = made;
    if (document && !file) file = await produceResultFile(document, task.format, this.services.producers, signal);
    this.current(generation);
    const ids = new Set(sources.map((source) => source.context.id));
    const assistantId = task.messageIds[1];
    this.host.keeper.update((record) => {
      const next: WorkspaceRecord = { ...record, sources: record.sources.map((source) => sourceDeselected(source, ids)) };
      if (!document) return next;
      const documents = record.documents.filter((entry) => entry.id !== document.id);
      checkDocumentFits({ ...record, documents }, document);
      next.documents = [...documents, document];
      if (originToken !== undefined) next.documentOrigins = { ...record.documentOrigins, [document.id]: originToken };
      next.resultIds = [...(record.resultIds ?? []).filter((id) => id !== document.id), document.id];
      next.resultFormats = { ...record.resultFormats, [document.id]: task.format };
      next.activeDoc = document.id;
      if (assistantId !== undefined) {
        next.messages = record.messages.map((message) => (message.id === assistantId ? { ...message, documentId: document.id } : message));
      }
      return next;
    });
    this.change(generation, (current) => ({
      status: "done",
      steps: finishSteps(current.steps, "done"),
      activity: "",
      ...(document ? { documentId: document.id, fileVersion: document.updatedAt, title: current.title ?? document.title } : {}),
      ...(file ? { file, warnings: [...current.warnings, ...file.warnings] } : {}),
    }));
    this.mascot(generation, "success");
  }

  private fail(generation: number, error: unknown): void {
    const task = this.state.task;
    if (!task || generation !== this.generation) return;
    if (isAbortError(error)) {
      const text = pickText(REQUEST_TEXTS.cancelled);
      this.set({ task: { ...task, status: "cancelled", error: text, steps: finishSteps(task.steps, "cancelled"), activity: "" } });
      this.markAssistant(task, text);
      this.host.setMascot("idle");
    } else {
      const needsSetup = error instanceof SetupNeeded;
      const text = agentFailureText(error, this.providerLabel);
      this.set({
        task: { ...task, status: "failed", error: text, needsSetup, steps: finishSteps(task.steps, "failed"), activity: "" },
      });
      this.markAssistant(task, text);
      this.host.setMascot(needsSetup ? "needsAttention" : "error");
      if (needsSetup) this.host.showView?.("result");
    }
    this.restorePrompt(task.prompt);
  }

  // A failed or cancelled request's assistant message keeps that as its status, so that the conversation still
  // shows it after the next request and after a reload.
  private markAssistant(task: Task, text: string): void {
    const assistantId = task.messageIds[1];
    if (assistantId === undefined) return;
    this.host.keeper.update((record) => ({
      ...record,
      messages: record.messages.map((message) => (message.id === assistantId ? { ...message, status: text } : message)),
    }));
  }

  private restorePrompt(prompt: string): void {
    if (this.host.keeper.getState().composerText.trim() === "") this.host.keeper.setComposerText(prompt);
  }

  /** Stops the running request (or the wait for imports). */
  cancelRequest(): void {
    if (this.state.waiting) {
      this.generation += 1;
      this.set({ waiting: false, hint: "" });
      return;
    }
    const task = this.state.task;
    if (!task || task.status !== "running") return;
    this.generation += 1;
    this.controller?.abort();
    this.controller = null;
    const text = pickText(REQUEST_TEXTS.cancelled);
    this.set({ task: { ...task, status: "cancelled", error: text, steps: finishSteps(task.steps, "cancelled"), activity: "" } });
    this.markAssistant(task, text);
    this.host.setMascot("idle");
    this.restorePrompt(task.prompt);
  }

  /** Runs the last request again with the same sources, after removing its two messages. */
  async retryRequest(): Promise<void> {
    const task = this.state.task;
    if (!task || task.status === "running" || this.state.waiting) return;
    const ids = new Set(task.messageIds);
    if (ids.size > 0) this.host.keeper.update((record) => ({ ...record, messages: record.messages.filter((message) => !ids.has(message.id)) }));
    this.set({ task: null });
    if (this.host.keeper.getState().composerText === task.prompt) this.host.keeper.setComposerText("");
    const format = task.plan.kind === "need-prompt" ? undefined : task.plan.format;
    await this.runRequest(task.prompt, { sourceIds: task.sourceIds, ...(format !== undefined ? { format } : {}) });
  }

  /**
   * A request about a shown result: the result's Markdown becomes a new document source, and the text runs with
   * it added to the selected sources, keeping the result's format.
   */
  async followUpOnResult(text: string, documentId?: string): Promise<void> {
    if (this.running() || this.state.waiting) return;
    const task = this.state.task;
    const id = documentId ?? task?.documentId;
    const document = this.documentById(id);
    if (!document) return this.runRequest(text);
    const markdown = documentMarkdownText(document);
    const now = this.services.now();
    const source: WorkspaceSource = {
      context: {
        id: newUuid(),
        kind: "document",
        name: document.title,
        capturedAt: dateTimeText(now),
        hash: await sha256HexOf(new TextEncoder().encode(markdown)),
        scope: fill(pickText(REQUEST_TEXTS.resultScope), { time: clockTime(new Date(document.updatedAt)) }),
        text: markdown.slice(0, 200_000),
        selected: true,
        operations: ["preview", "extract", "ask", "export"],
      },
      storedAt: dateTimeText(now),
      warnings: [],
    };
    try {
      this.host.keeper.update((record) => {
        checkSourceLimits(record, source);
        return { ...record, sources: [...record.sources, source] };
      });
    } catch (error) {
      this.host.reportError(error);
      return;
    }
    // The task's own result is in the task's format; a result opened from the list or made in the other window
    // is in the format the record keeps for it.
    const format = task?.documentId === document.id ? task.format : this.record().resultFormats?.[document.id];
    await this.runRequest(text, { extraSourceIds: [source.context.id], ...(format !== undefined ? { format } : {}) });
  }

  // ---- saving and exporting ----

  /** The format the task's result is saved in by `saveResult`: its file's, else its target format. */
  currentFormat(): TargetFormat | undefined {
    const task = this.state.task;
    return task?.file?.format ?? task?.format;
  }

  /** Saves the task's result in its current format. */
  saveResult(): Promise<boolean> {
    const format = this.currentFormat();
    if (format === undefined) return Promise.resolve(false);
    return this.exportResultAs(format);
  }

  /**
   * Saves a result in the format: the task's file as it is when it is current, else a file made anew from the
   * document (the task's document, or the one given). Resolves true when a file was written.
   */
  async exportResultAs(format: TargetFormat, documentId?: string): Promise<boolean> {
    if (this.state.saving) return false;
    const task = this.state.task;
    const document = this.documentById(documentId ?? task?.documentId);
    const kept = documentId === undefined || documentId === task?.documentId ? keptFile(task, document, format) : undefined;
    this.set({ saving: true, saveNote: "" });
    try {
      let pending: PendingSave;
      if (kept) {
        pending = { name: saveName(kept, document), bytes: kept.bytes, mime: kept.mime, origin: this.originOf(document) };
      } else {
        if (!document) return false;
        if (!this.host.keeper.getState().editValid) throw new Error(pickText(REQUEST_TEXTS.editInvalid));
        this.host.setMascot("writing");
        const file = await produceResultFile(document, format, this.services.producers);
        if (file.warnings[0] !== undefined) this.set({ saveNote: file.warnings[0] });
        pending = { name: saveName(file, document), bytes: file.bytes, mime: file.mime, origin: this.originOf(document) };
      }
      return await this.write(pending);
    } catch (error) {
      this.host.reportError(error);
      return false;
    } finally {
      this.set({ saving: false });
    }
  }

  /** Saves the file the conflict prompt holds under the copy's name. */
  async saveAsCopy(): Promise<boolean> {
    const conflict = this.state.conflict;
    if (!conflict || this.state.saving) return false;
    this.set({ conflict: null, saving: true });
    try {
      return await this.write({ ...conflict, name: copyName(conflict.name) });
    } catch (error) {
      this.host.reportError(error);
      return false;
    } finally {
      this.set({ saving: false });
    }
  }

  closeConflict(): void {
    if (this.state.conflict) this.set({ conflict: null });
  }

  private originOf(document: TavikDocument | undefined): string | null {
    if (!document) return null;
    return this.record().documentOrigins?.[document.id] ?? null;
  }

  // Writes through the save dialog: a changed original opens the copy prompt, a closed dialog calms the mascot.
  private async write(pending: PendingSave): Promise<boolean> {
    let saved: string | null;
    try {
      saved = await this.services.saveExport(pending.name, pending.bytes, pending.mime, pending.origin);
    } catch (error) {
      if (errorCode(error) !== "SOURCE_CONFLICT") throw error;
      this.set({ conflict: pending });
      this.host.setMascot("needsAttention");
      return false;
    }
    if (saved === null) {
      this.host.setMascot("idle");
      return false;
    }
    // The user may have chosen another name in the dialog: the notice names the file that was written.
    const name = writtenName(saved, pending.name);
    this.set({ savedName: name });
    this.host.reportSuccess(fill(pickText(REQUEST_TEXTS.saved), { name }));
    return true;
  }
}
