// Adding material as sources: files (pictures kept as pictures, every other format through the document
// importer), text, links and browser pages. Every addition is one job of the window's import queue, so that
// additions happen strictly in order and a request can wait until they are done.

import { ContextItemSchema, type ContextItem } from "../documents";
import { errorText } from "../shell/error_text";
import { countText, pickText } from "../shell/language";
import type { WorkspaceKeeper } from "../workspace/keeper";
import {
  MAX_SOURCES,
  MAX_SOURCE_BYTES,
  WorkspaceError,
  checkSourceLimits,
  sourceStoredBytes,
  withSourcesSelected,
  type WorkspaceRecord,
  type WorkspaceSource,
} from "../workspace/record";
import { WORKSPACE_TEXTS } from "../workspace/texts";
import { decodeBase64 } from "../shell/base64";
import { cutName } from "./browser_capture";
import { MAX_TEXT_CHARACTERS } from "./clean";
import { importSourceFile as defaultImportSourceFile, sha256HexOf, type ImportResult } from "./import_source";
import { browserPictureCodec, pictureKind, shrinkPicture, type PictureCodec } from "./pictures";
import { ImportQueue } from "./queue";
import { IntakeCanceled, IntakeError, INTAKE_TEXTS, isQuietCancel } from "./texts";

export const MAX_FILE_BYTES = 26_214_400;
export const MAX_NAME = 240;

export type IntakeAvatarState = "receivingContext" | "reading" | "idle";
export type SummaryKind = "files" | "url" | "browser" | "text" | "snapshot";

export interface IntakeSummary {
  name: string;
  kind: SummaryKind;
  added: number;
  duplicates: number;
  sourceIds: string[];
}

export interface IntakeOptions {
  // Drops on the bar: the work stays in the bar, the workspace is stored at once and failures are raised.
  stayInWidget?: boolean;
  // Fires when the caller stopped waiting (the bar's receive timed out): the addition ends at its next step.
  stop?: AbortSignal;
}

// What the window around the intake provides.
export interface IntakeHost {
  keeper: WorkspaceKeeper;
  windowLabel: "bar" | "workspace";
  isDesktop: boolean;
  invokeCommand(command: string, args?: object): Promise<unknown>;
  setAvatarState(state: IntakeAvatarState): void;
  showError(error: unknown): void;
  clearNotices(): void;
  requestRunning(): boolean;
  // Opens the workspace window on a source, after the pending save of this window.
  openWorkspace(sourceId: string): Promise<void>;
  // The workspace returns to its home view, clears its hint and focuses the prompt.
  workspaceHome(): void;
  importSourceFile?(file: File, signal: AbortSignal): Promise<ImportResult>;
  pictureCodec?: PictureCodec | undefined;
  now?(): Date;
}

export interface ImportedFile {
  name: string;
  bytes: string;
  originToken: string | null;
}

const encoder = new TextEncoder();

function sha256OfText(text: string): Promise<string> {
  return sha256HexOf(encoder.encode(text));
}

// The limits checked before anything is read: the count of sources and their stored size so far.
export function checkCurrentSources(record: WorkspaceRecord): void {
  const full = sourcesFull(record);
  if (full) throw full;
}

// The refusal a new source would meet with the sources as they are, or nothing when there is room. Material that
// is already a source only selects it again and needs no room, so the additions look for it before refusing.
export function sourcesFull(record: WorkspaceRecord): WorkspaceError | undefined {
  if (record.sources.length >= MAX_SOURCES) return new WorkspaceError(WORKSPACE_TEXTS.tooManySources);
  const total = record.sources.reduce((sum, source) => sum + sourceStoredBytes(source), 0);
  if (total > MAX_SOURCE_BYTES) return new WorkspaceError(WORKSPACE_TEXTS.sourcesTooLarge);
  return undefined;
}

// Every new item passes the stored record's own check, so that no addition can make the record unreadable.
export function checkedItem(item: ContextItem): ContextItem {
  const checked = ContextItemSchema.safeParse(item);
  if (!checked.success) throw new IntakeError(INTAKE_TEXTS.invalidSource);
  return checked.data;
}

export function selectSource(record: WorkspaceRecord, id: string): WorkspaceRecord {
  return withSourcesSelected(record, [id], true);
}

function readCount(added: number): string {
  if (added === 0) return "";
  if (added === 1) return pickText(INTAKE_TEXTS.oneFileRead);
  return `${added}${pickText(INTAKE_TEXTS.filesRead)}`;
}

export class SourceIntake {
  readonly queue = new ImportQueue();
  private readonly importFile: (file: File, signal: AbortSignal) => Promise<ImportResult>;
  private readonly codec: PictureCodec | undefined;
  private readonly now: () => Date;

  constructor(readonly host: IntakeHost) {
    this.importFile = host.importSourceFile ?? defaultImportSourceFile;
    this.codec = "pictureCodec" in host ? host.pictureCodec : browserPictureCodec();
    this.now = host.now ?? (() => new Date());
  }

  get busy(): boolean {
    return this.queue.busy;
  }

  private get inBar(): boolean {
    return this.host.windowLabel === "bar";
  }

  private get record(): WorkspaceRecord {
    return this.host.keeper.getState().record;
  }

  // A failure of a job that does not stay in the bar is shown, unless the user's own action ended it.
  private report(error: unknown, generation: number): void {
    if (isQuietCancel(error)) return;
    if (error instanceof IntakeCanceled || generation === this.queue.generation) this.host.showError(error);
  }

  // Calls `pick_files` or `read_dropped_files` and adds what it returns, with each file's origin token.
  async importNativeFiles(command: "pick_files" | "read_dropped_files", args: object = {}, options: IntakeOptions = {}): Promise<IntakeSummary | undefined> {
    const generation = this.queue.generation;
    const reply = await this.host.invokeCommand(command, args);
    if (generation !== this.queue.generation) return undefined;
    const imported = Array.isArray(reply) ? (reply as ImportedFile[]) : [];
    const tokens = new Map<File, string>();
    const files = imported.map((entry) => {
      const file = new File([decodeBase64(entry.bytes) as Uint8Array<ArrayBuffer>], entry.name);
      if (typeof entry.originToken === "string") tokens.set(file, entry.originToken);
      return file;
    });
    return this.addFileSources(files, tokens, options);
  }

  addFileSources(files: readonly File[], tokens: ReadonlyMap<File, string> = new Map(), options: IntakeOptions = {}): Promise<IntakeSummary | undefined> {
    if (files.length === 0) return Promise.resolve(undefined);
    return this.queue.run(() => this.fileJob([...files], tokens, options.stayInWidget === true), options.stop);
  }

  private async fileJob(files: File[], tokens: ReadonlyMap<File, string>, stay: boolean): Promise<IntakeSummary | undefined> {
    const { keeper } = this.host;
    const generation = this.queue.generation;
    const signal = this.queue.signal;
    let added = 0;
    let duplicates = 0;
    const sourceIds: string[] = [];
    this.host.clearNotices();
    this.host.setAvatarState("receivingContext");
    try {
      for (const [index, file] of files.entries()) {
        this.queue.check(generation);
        const full = sourcesFull(this.record);
        this.host.setAvatarState("reading");
        this.queue.setCurrent({ name: file.name, index: index + 1, total: files.length });
        const kind = file.size <= MAX_FILE_BYTES ? pictureKind(new Uint8Array(await file.slice(0, 16).arrayBuffer())) : null;
        // Without room only a file that is already a source can be taken. A picture is known by the hash of its
        // shrunk bytes, so it is read first and refused when adding it; any other file by the importer's hash,
        // the SHA-256 of the file's bytes, so a file no source has that hash of is refused before the import.
        if (full && !kind && !(await this.mayBeImportedSource(file))) throw full;
        this.queue.check(generation);
        let id: string;
        let isNew: boolean;
        if (kind) {
          const bytes = await shrinkPicture(new Uint8Array(await file.arrayBuffer()), this.codec);
          const hash = await sha256HexOf(bytes);
          this.queue.check(generation);
          [id, isNew] = this.addPicture(file, bytes, hash, tokens.get(file));
        } else {
          let result: ImportResult;
          try {
            result = await this.importFile(file, signal);
          } catch (error) {
            throw signal.aborted ? signal.reason : error;
          }
          this.queue.check(generation);
          [id, isNew] = this.addImported(result, tokens.get(file));
        }
        sourceIds.push(id);
        if (isNew) added += 1;
        else duplicates += 1;
      }
      this.queue.check(generation);
      if (stay) await keeper.saveNow(this.record);
      else if (this.inBar && this.host.isDesktop && sourceIds.length > 0) await this.host.openWorkspace(sourceIds[0]!);
      this.queue.check(generation);
      if (!this.host.requestRunning()) this.host.setAvatarState("idle");
      if (!this.inBar) this.host.workspaceHome();
      const name = files.length === 1 ? files[0]!.name : countText(files.length, INTAKE_TEXTS.file, INTAKE_TEXTS.files);
      return stay ? { name, kind: "files", added, duplicates, sourceIds } : undefined;
    } catch (error) {
      const failure = isQuietCancel(error) || added === 0 ? error : withPrefix(readCount(added), error);
      if (stay) throw failure;
      this.report(failure, generation);
      return undefined;
    } finally {
      this.queue.setCurrent(null);
    }
  }

  private async mayBeImportedSource(file: File): Promise<boolean> {
    if (file.size > MAX_FILE_BYTES) return false;
    const hash = await sha256HexOf(new Uint8Array(await file.arrayBuffer()));
    return this.record.sources.some((source) => source.context.kind !== "snapshot" && source.context.hash === hash);
  }

  // Returns the id of the new or re-selected source, and whether it is new.
  private addPicture(file: File, bytes: Uint8Array, hash: string, token: string | undefined): [string, boolean] {
    const { keeper } = this.host;
    const existing = this.record.sources.find((source) => source.context.kind === "snapshot" && source.context.hash === hash);
    if (existing) {
      keeper.update((record) => selectSource(record, existing.context.id));
      return [existing.context.id, false];
    }
    const capturedAt = this.now().toISOString();
    const context = checkedItem({
      id: crypto.randomUUID(),
      kind: "snapshot",
      name: cutName(file.name, MAX_NAME) || pickText(INTAKE_TEXTS.picture),
      capturedAt,
      hash,
      scope: pickText(INTAKE_TEXTS.pictureScope),
      text: "",
      selected: true,
      operations: ["preview"],
    });
    const source: WorkspaceSource = { context, storedAt: capturedAt, warnings: [pickText(INTAKE_TEXTS.pictureWarning)], snapshot: bytes };
    if (token !== undefined) source.originToken = token;
    checkSourceLimits(this.record, source);
    keeper.update((record) => ({ ...record, sources: [...record.sources, source], activeSource: context.id }));
    return [context.id, true];
  }

  private addImported(result: ImportResult, token: string | undefined): [string, boolean] {
    const { keeper } = this.host;
    const existing = this.record.sources.find(
      (source) => source.context.kind === result.context.kind && source.context.hash === result.context.hash,
    );
    if (existing) {
      keeper.update((record) => selectSource(record, existing.context.id));
      return [existing.context.id, false];
    }
    const context = checkedItem({ ...result.context, selected: true });
    const source: WorkspaceSource = { context, storedAt: this.now().toISOString(), warnings: [...result.warnings] };
    if (result.pdfBytes) source.pdf = result.pdfBytes;
    if (result.table) source.table = result.table;
    if (result.scanPages) source.scanPages = [...result.scanPages];
    if (token !== undefined) source.originToken = token;
    checkSourceLimits(this.record, source);
    const document = result.document;
    keeper.update((record) => {
      const next: WorkspaceRecord = { ...record, sources: [...record.sources, source], activeSource: context.id };
      if (document) {
        next.documents = [...record.documents, document];
        next.sourceDocuments = { ...record.sourceDocuments, [context.id]: document.id };
        if (token !== undefined) next.documentOrigins = { ...record.documentOrigins, [document.id]: token };
      }
      return next;
    });
    return [context.id, true];
  }

  // Adds a text, link or browser page as a source. Resolves with the summary, or with nothing after a failure
  // that was shown (without stayInWidget).
  addTextSource(
    text: string,
    name: string,
    kind: "text" | "url" | "browser" | "document" = "text",
    address?: string,
    scope: string = pickText(INTAKE_TEXTS.pastedText),
    capturedAt?: string,
    options: IntakeOptions = {},
  ): Promise<IntakeSummary | undefined> {
    const stay = options.stayInWidget === true;
    return this.queue.run(async () => {
      const generation = this.queue.generation;
      const { keeper } = this.host;
      try {
        this.queue.check(generation);
        // Without room the text can still select the source it already is; a text that could never be one is
        // refused for the room first.
        const full = sourcesFull(this.record);
        const usable = text.trim() !== "" && text.length <= MAX_TEXT_CHARACTERS;
        if (full && !usable) throw full;
        if (text.trim() === "") throw new IntakeError(INTAKE_TEXTS.noText);
        if (text.length > MAX_TEXT_CHARACTERS) throw new IntakeError(INTAKE_TEXTS.textTooLong);
        const hash = await sha256OfText(text);
        this.queue.check(generation);
        const summaryKind: SummaryKind = kind === "document" ? "text" : kind;
        const existing = this.record.sources.find(
          (source) => source.context.hash === hash && source.context.kind === kind && source.context.source === address,
        );
        if (existing) {
          keeper.update((record) => selectSource(record, existing.context.id));
          if (stay) await keeper.saveNow(this.record);
          return { name: existing.context.name, kind: summaryKind, added: 0, duplicates: 1, sourceIds: [existing.context.id] };
        }
        const now = this.now().toISOString();
        const item: ContextItem = {
          id: crypto.randomUUID(),
          kind,
          name: cutName(name, MAX_NAME),
          capturedAt: capturedAt ?? now,
          hash,
          scope,
          text,
          selected: true,
          operations: kind === "url" ? ["preview", "ask"] : ["preview", "extract", "ask", "export"],
        };
        if (address !== undefined) item.source = address;
        const source: WorkspaceSource = { context: checkedItem(item), storedAt: now, warnings: [] };
        checkSourceLimits(this.record, source);
        keeper.update((record) => ({ ...record, sources: [...record.sources, source], activeSource: item.id }));
        if (stay) await keeper.saveNow(this.record);
        else if (this.inBar && this.host.isDesktop) await this.host.openWorkspace(item.id);
        else if (!this.inBar) this.host.workspaceHome();
        return { name: source.context.name, kind: summaryKind, added: 1, duplicates: 0, sourceIds: [item.id] };
      } catch (error) {
        if (stay) throw error;
        this.report(error, generation);
        return undefined;
      }
    }, options.stop);
  }

  removeSource(id: string): void {
    this.host.keeper.update((record) => {
      if (!record.sources.some((source) => source.context.id === id)) return record;
      const next: WorkspaceRecord = { ...record, sources: record.sources.filter((source) => source.context.id !== id) };
      if (next.activeSource === id) delete next.activeSource;
      if (record.sourceDocuments && id in record.sourceDocuments) {
        const links = { ...record.sourceDocuments };
        delete links[id];
        next.sourceDocuments = links;
      }
      return next;
    });
  }
}

function withPrefix(prefix: string, error: unknown): Error {
  const wrapped = new Error(`${prefix}${errorText(error)}`);
  (wrapped as { cause?: unknown }).cause = error;
  return wrapped;
}
