// The request pipeline of one window: the task that runs (or last ran), saving and exporting its result, and
// the prompt shown when a save would overwrite an original that changed.
import type { TargetFormat } from "../local_tasks";
import type { TavikDocument } from "../documents/model";
import { saveExportFile } from "../shell/command_client";
import { errorCode } from "../shell/error_text";
import { pickText } from "../shell/language";
import type { WorkspaceKeeper } from "../workspace/keeper";
import { WORKER_PRODUCERS, produceResultFile, type FileProducers } from "./produce";
import { copyName, keptFile, saveName, type PendingSave } from "./save";
import type { PipelineMascot, Task } from "./task";
import { REQUEST_TEXTS, fill } from "./texts";

export interface PipelineState {
  task: Task | null;
  /** A one-line hint of the request starter, shown instead of the suggestions. */
  hint: string;
  /** A save or export is under way. */
  saving: boolean;
  /** The first warning of a file made for a save. */
  saveNote: string;
  /** A save refused because the original changed: the file, ready to be saved as a copy. */
  conflict: PendingSave | null;
}

/** The outside services of the pipeline; tests replace them. */
export interface PipelineServices {
  producers: FileProducers;
  saveExport(name: string, bytes: Uint8Array, mime: string, expectedOrigin: string | null): Promise<string | null>;
}

/** What the window around the pipeline provides. */
export interface PipelineHost {
  keeper: Pick<WorkspaceKeeper, "getState" | "update" | "setComposerText">;
  setMascot(state: PipelineMascot): void;
  reportError(error: unknown): void;
  reportSuccess(text: string): void;
  services?: Partial<PipelineServices>;
}

const DEFAULT_SERVICES: PipelineServices = {
  producers: WORKER_PRODUCERS,
  saveExport: (name, bytes, mime, origin) => saveExportFile(name, bytes, mime, origin),
};

export class RequestPipeline {
  private state: PipelineState = { task: null, hint: "", saving: false, saveNote: "", conflict: null };
  private readonly listeners = new Set<() => void>();
  private readonly services: PipelineServices;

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

  private documentById(id: string | undefined): TavikDocument | undefined {
    if (id === undefined) return undefined;
    return this.host.keeper.getState().record.documents.find((document) => document.id === id);
  }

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
    return this.host.keeper.getState().record.documentOrigins?.[document.id] ?? null;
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
    this.host.reportSuccess(fill(pickText(REQUEST_TEXTS.saved), { name: pending.name }));
    return true;
  }
}
