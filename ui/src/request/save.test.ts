import { describe, expect, it } from "vitest";

import { setInterfaceLanguageSource } from "../documents/language";
import type { TavikDocument } from "../documents/model";
import { setLanguage } from "../shell/language";
import { emptyWorkspace } from "../workspace/record";
import { RequestPipeline } from "./pipeline";
import { produceResultFile, type ResultFile } from "./produce";
import { copyName } from "./save";
import type { Task } from "./task";
import { fakeHost, fakeProducers } from "./testing";

setLanguage("de");
setInterfaceLanguageSource(() => "de");

const DOC_ID = "11111111-1111-4111-8111-111111111111";
const VERSION = "2026-03-02T10:00:00.000Z";

function reportDocument(changes: Partial<TavikDocument> = {}): TavikDocument {
  return {
    id: DOC_ID,
    title: "Bericht: Q1/Q2",
    blocks: [{ type: "heading", level: 2, text: "Zahlen" }, { type: "paragraph", text: "Umsatz stieg." }],
    sourceRefs: [],
    createdAt: VERSION,
    updatedAt: VERSION,
    ...changes,
  };
}

const TABLE = { type: "table" as const, headers: ["Posten", "Betrag"], rows: [["Miete", "300"]] };

function file(name: string, format: ResultFile["format"]): ResultFile {
  return { name, bytes: new TextEncoder().encode(`task:${name}`), mime: `mime/${format}`, warnings: [], format };
}

function doneTask(changes: Partial<Task> = {}, drop: (keyof Task)[] = []): Task {
  const task: Task = {
    id: "t1",
    prompt: "Mach daraus ein Word-Dokument",
    plan: { kind: "convert", format: "docx" },
    mode: "document",
    format: "docx",
    steps: [],
    status: "done",
    stream: "",
    citations: [],
    warnings: [],
    sourceIds: [],
    messageIds: [],
    activity: "",
    activityTool: "",
    talkPulses: 0,
    agentPlan: [],
    documentId: DOC_ID,
    file: file("Bericht Q1Q2.docx", "docx"),
    fileVersion: VERSION,
    ...changes,
  };
  for (const key of drop) delete task[key];
  return task;
}

// A pipeline whose finished task is set directly, as a run would leave it.
class ShownTask extends RequestPipeline {
  show(task: Task): this {
    this.set({ task });
    return this;
  }
}

function setUp(document: TavikDocument | undefined, task: Task | null, origin?: string) {
  const record = { ...emptyWorkspace(), documents: document ? [document] : [] };
  if (origin !== undefined) record.documentOrigins = { [DOC_ID]: origin };
  const fake = fakeHost(record);
  const pipeline = new ShownTask(fake.host);
  if (task) pipeline.show(task);
  return { ...fake, pipeline };
}

describe("saving a result", () => {
  it.each([
    {
      what: "the task's current file is saved as it is under the result name",
      document: reportDocument(),
      task: doneTask(),
      format: undefined,
      saved: { name: "Bericht Q1 Q2.docx", bytes: "task:Bericht Q1Q2.docx" },
      produced: [],
    },
    {
      what: "a document edited after the file was made is produced again",
      document: reportDocument({ updatedAt: "2026-03-02T11:00:00.000Z" }),
      task: doneTask(),
      format: undefined,
      saved: { name: "Bericht Q1 Q2.docx", bytes: "docx:Bericht: Q1/Q2" },
      produced: ["document:docx"],
    },
    {
      what: "another format is produced from the document",
      document: reportDocument(),
      task: doneTask(),
      format: "pdf" as const,
      saved: { name: "Bericht Q1 Q2.pdf", bytes: "pdf:Bericht: Q1/Q2" },
      produced: ["document:pdf"],
    },
    {
      what: "a merged file without a document keeps its own name",
      document: undefined,
      task: doneTask({ plan: { kind: "merge-pdf", format: "pdf" }, format: "pdf", file: file("Zusammengefügt.pdf", "pdf") }, ["fileVersion", "documentId"]),
      format: undefined,
      saved: { name: "Zusammengefügt.pdf", bytes: "task:Zusammengefügt.pdf" },
      produced: [],
    },
    {
      what: "a result opened from the list is produced in the chosen format",
      document: reportDocument({ blocks: [TABLE] }),
      task: null,
      format: "xlsx" as const,
      saved: { name: "Bericht Q1 Q2.xlsx", bytes: "xlsx:table" },
      produced: ["table:xlsx"],
    },
  ])("$what", async ({ document, task, format, saved, produced }) => {
    const { pipeline, saves, produced: made, successes, errors } = setUp(document, task);
    const done = format === undefined ? await pipeline.saveResult() : await pipeline.exportResultAs(format, document?.id);
    expect(errors).toEqual([]);
    expect(done).toBe(true);
    expect(saves.map(({ name, bytes }) => ({ name, bytes }))).toEqual([saved]);
    expect(made.map((call) => `${call.operation}:${call.format}`)).toEqual(produced);
    expect(successes).toEqual([`Gespeichert: ${saved.name}`]);
  });

  it("refuses to produce a file while the last edit is invalid, but still saves a current file", async () => {
    const edited = setUp(reportDocument({ updatedAt: "2026-03-02T11:00:00.000Z" }), doneTask());
    edited.keeper.setEditValid(false);
    expect(await edited.pipeline.saveResult()).toBe(false);
    expect(edited.saves).toEqual([]);
    expect(edited.errors.map((error) => (error as Error).message)).toEqual([
      "Die letzte Bearbeitung ist noch nicht gültig. Mach sie rückgängig oder passe sie an.",
    ]);

    const current = setUp(reportDocument(), doneTask());
    current.keeper.setEditValid(false);
    expect(await current.pipeline.saveResult()).toBe(true);
  });

  it("makes a table result without a table a Word file with the warning, and saves it as Word", async () => {
    const { pipeline, saves, produced } = setUp(reportDocument(), doneTask({ format: "xlsx" }, ["file"]));
    expect(await pipeline.exportResultAs("xlsx")).toBe(true);
    expect(produced.map((call) => `${call.operation}:${call.format}`)).toEqual(["document:docx"]);
    expect(saves[0]!.name).toBe("Bericht Q1 Q2.docx");
    expect(pipeline.getState().saveNote).toBe("Im Ergebnis war keine Tabelle – Tavik hat es als Word-Dokument vorbereitet.");
  });

  it("offers a copy when the original changed, and saves it under the copy name with the same bytes and token", async () => {
    const { pipeline, saves, replies, mascot, successes, errors } = setUp(
      reportDocument({ title: "Bericht" }),
      doneTask({ file: file("Bericht.docx", "docx") }),
      "origin-token",
    );
    replies.push({ error: { code: "SOURCE_CONFLICT", message: "Die Originaldatei stimmt nicht mehr …" } });
    expect(await pipeline.saveResult()).toBe(false);
    expect(errors).toEqual([]);
    expect(mascot.at(-1)).toBe("needsAttention");
    expect(pipeline.getState().conflict?.name).toBe("Bericht.docx");

    expect(await pipeline.saveAsCopy()).toBe(true);
    expect(saves.map(({ name, bytes, origin }) => ({ name, bytes, origin }))).toEqual([
      { name: "Bericht.docx", bytes: "task:Bericht.docx", origin: "origin-token" },
      { name: "Bericht-Tavik.docx", bytes: "task:Bericht.docx", origin: "origin-token" },
    ]);
    expect(pipeline.getState().conflict).toBeNull();
    expect(successes).toEqual(["Gespeichert: Bericht-Tavik.docx"]);
  });

  it("calms the mascot when the dialog is closed and reports other failures", async () => {
    const { pipeline, replies, mascot, successes, errors } = setUp(reportDocument(), doneTask());
    replies.push(null, { error: { code: "FILE_IO", message: "kaputt" } });
    expect(await pipeline.saveResult()).toBe(false);
    expect(mascot).toEqual(["idle"]);
    expect(await pipeline.saveResult()).toBe(false);
    expect(errors).toEqual([{ code: "FILE_IO", message: "kaputt" }]);
    expect(successes).toEqual([]);
    expect(pipeline.getState().saving).toBe(false);
  });

  it.each([
    ["a path chosen in the dialog", "/home/student/Uni/Lernzettel.docx", "Lernzettel.docx"],
    ["a Windows path", "C:\\Users\\Student\\Lernzettel final.docx", "Lernzettel final.docx"],
    ["a bare name (the browser's download)", "Bericht Q1 Q2.docx", "Bericht Q1 Q2.docx"],
    ["a path without a name", "/home/student/", "Bericht Q1 Q2.docx"],
  ])("names the file that was written after %s", async (_what, written, named) => {
    const { pipeline, replies, saves, successes } = setUp(reportDocument(), doneTask());
    replies.push(written);
    expect(await pipeline.saveResult()).toBe(true);
    expect(saves.map((save) => save.name)).toEqual(["Bericht Q1 Q2.docx"]);
    expect(successes).toEqual([`Gespeichert: ${named}`]);
  });

  it.each([
    ["Bericht.docx", "Bericht-Tavik.docx"],
    ["Zahlen.2026.xlsx", "Zahlen.2026-Tavik.xlsx"],
    ["Notizen", "Notizen-Tavik"],
    [".profile", ".profile-Tavik"],
  ])("names the copy of %s %s", (name, copy) => {
    expect(copyName(name)).toBe(copy);
  });
});

describe("producing a result file", () => {
  it("turns a table result into a workbook and exports its first sheet", async () => {
    const { producers, calls } = fakeProducers();
    const made = await produceResultFile(reportDocument({ blocks: [{ type: "heading", level: 2, text: "Kosten" }, TABLE] }), "csv", producers);
    expect(made.format).toBe("csv");
    expect(calls).toHaveLength(1);
    const workbook = calls[0]!.input as { sheets: { name: string; rows: unknown[][] }[] };
    expect(workbook.sheets[0]!.name).toBe("Kosten");
    expect(workbook.sheets[0]!.rows).toHaveLength(2);
  });

  it("refuses a worker reply that is no file", async () => {
    const producers = { ...fakeProducers().producers, exportDocument: async () => ({ name: "x.pdf" }) };
    await expect(produceResultFile(reportDocument(), "pdf", producers)).rejects.toThrow(/keine gültige Antwort/);
  });
});
