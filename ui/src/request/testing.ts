// Stand-ins for the pipeline tests: a keeper over a plain record, recording file producers and a save dialog.
import type { TavikDocument } from "../documents/model";
import type { KeeperState } from "../workspace/keeper";
import { emptyWorkspace, type WorkspaceRecord } from "../workspace/record";
import type { PipelineHost, PipelineServices } from "./pipeline";
import type { FileProducers } from "./produce";
import type { PipelineMascot } from "./task";

export function fakeKeeper(record: WorkspaceRecord = emptyWorkspace()) {
  let state = { record, editValid: true, composerText: "" } as unknown as KeeperState;
  return {
    getState: () => state,
    update(change: (record: WorkspaceRecord) => WorkspaceRecord) {
      state = { ...state, record: change(state.record) };
    },
    setComposerText(text: string) {
      state = { ...state, composerText: text };
    },
    setEditValid(valid: boolean) {
      state = { ...state, editValid: valid };
    },
  };
}

export function fakeProducers() {
  const calls: { operation: "document" | "table"; format: string; input: unknown }[] = [];
  const producers: FileProducers = {
    async exportDocument(document: TavikDocument, format) {
      calls.push({ operation: "document", format, input: document });
      return { name: `${document.title}.${format}`, bytes: new TextEncoder().encode(`${format}:${document.title}`), mime: `mime/${format}` };
    },
    async exportTable(workbook, format) {
      calls.push({ operation: "table", format, input: workbook });
      return { name: `table.${format}`, bytes: new TextEncoder().encode(`${format}:table`), mime: `mime/${format}`, warnings: [] };
    },
  };
  return { producers, calls };
}

export type SaveReply = string | null | { error: unknown };

/** A host whose save dialog answers with the queued replies (a path by default). */
export function fakeHost(record?: WorkspaceRecord, services: Partial<PipelineServices> = {}) {
  const keeper = fakeKeeper(record);
  const { producers, calls: produced } = fakeProducers();
  const saves: { name: string; bytes: string; mime: string; origin: string | null }[] = [];
  const replies: SaveReply[] = [];
  const mascot: PipelineMascot[] = [];
  const errors: unknown[] = [];
  const successes: string[] = [];
  const host: PipelineHost = {
    keeper,
    setMascot: (state) => mascot.push(state),
    reportError: (error) => errors.push(error),
    reportSuccess: (text) => successes.push(text),
    services: {
      producers,
      async saveExport(name, bytes, mime, origin) {
        saves.push({ name, bytes: new TextDecoder().decode(bytes), mime, origin });
        const reply = replies.shift();
        if (reply === undefined) return `/home/student/${name}`;
        if (reply !== null && typeof reply === "object") throw reply.error;
        return reply;
      },
      ...services,
    },
  };
  return { host, keeper, produced, saves, replies, mascot, errors, successes };
}
