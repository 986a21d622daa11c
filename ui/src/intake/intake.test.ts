import { beforeEach, describe, expect, it, vi } from "vitest";

import { setLanguage } from "../shell/language";
import { emptyWorkspace, parseWorkspace, serializeWorkspace } from "../workspace/record";
import { source } from "../workspace/testing/fixtures";
import { encodeBase64 } from "../shell/base64";
import { importSourceFile, sha256HexOf, type ImportResult } from "./import_source";
import { addNativeDroppedFiles, dropOnBar, nativeFileDrop } from "./drop";
import type { IntakeHost, IntakeSummary, SourceIntake } from "./intake";
import { intakeFixture } from "./testing/fixtures";
import type { PictureCodec } from "./pictures";

beforeEach(() => setLanguage("de"));

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

function pngFile(name: string, size: number, seed = 1): File {
  const bytes = new Uint8Array(size).fill(seed);
  bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52, 0, 0, 0x17, 0x70, 0, 0, 0x0f, 0xa0]);
  return new File([bytes], name);
}

function importer(kind: "text" | "document" = "document") {
  return vi.fn(async (file: File): Promise<ImportResult> => {
    const text = await file.text();
    const id = crypto.randomUUID();
    return {
      context: { id, kind, name: file.name, capturedAt: new Date().toISOString(), hash: `hash-${text}`, scope: "ganz", text, selected: false, operations: ["preview"] },
      warnings: ["eine Warnung"],
      document: { id: crypto.randomUUID(), title: file.name, blocks: [{ type: "paragraph", text }], sourceRefs: [], createdAt: "2026-03-20T10:00:00.000Z", updatedAt: "2026-03-20T10:00:00.000Z" },
    };
  });
}

function setUp(options: { label?: "bar" | "workspace"; initial?: string; host?: Partial<IntakeHost> } = {}) {
  const codec: PictureCodec = { reencode: async () => new Uint8Array([0xff, 0xd8, 0xff, 1, 2, 3]) };
  return intakeFixture({
    label: options.label ?? "workspace",
    initial: options.initial,
    host: { pictureCodec: codec, importSourceFile: importer(), ...options.host },
  });
}

describe("adding files", () => {
  it("keeps a small picture byte for byte, shrinks a large one, and selects a repeated one", async () => {
    const { intake, sources, avatar } = await setUp();
    const small = pngFile("klein.png", 1_000);
    const large = pngFile("gross.png", 2_000_000);
    await intake.addFileSources([small, large], new Map([[small, "token-1"]]));
    const [first, second] = sources();
    expect(first!.snapshot).toEqual(new Uint8Array(await small.arrayBuffer()));
    expect(first!.originToken).toBe("token-1");
    expect(first!.context).toMatchObject({ kind: "snapshot", name: "klein.png", scope: "Bild · lokal gespeichert", operations: ["preview"], selected: true });
    expect(first!.warnings).toEqual(["Bild eines Fotos oder Screenshots. Tavik erkennt den Text lokal, sobald du eine Aufgabe startest."]);
    expect(second!.snapshot).toEqual(new Uint8Array([0xff, 0xd8, 0xff, 1, 2, 3]));
    expect(avatar).toEqual(["receivingContext", "reading", "reading", "idle"]);

    const summary = await intake.addFileSources([pngFile("nochmal.png", 1_000)], new Map(), { stayInWidget: true });
    expect(summary).toEqual({ name: "nochmal.png", kind: "files", added: 0, duplicates: 1, sourceIds: [first!.context.id] });
    expect(sources()).toHaveLength(2);
  });

  it("records the document, its source link and the origin token of an imported file", async () => {
    const { intake, keeper, sources } = await setUp();
    const notes = new File(["Notizen"], "Notizen.docx");
    await intake.addFileSources([notes], new Map([[notes, "tok"]]));
    const record = keeper.getState().record;
    const [added] = sources();
    expect(added!.context.selected).toBe(true);
    expect(added!.warnings).toEqual(["eine Warnung"]);
    expect(record.documents).toHaveLength(1);
    expect(record.sourceDocuments).toEqual({ [added!.context.id]: record.documents[0]!.id });
    expect(record.documentOrigins).toEqual({ [record.documents[0]!.id]: "tok" });
    expect(record.activeSource).toBe(added!.context.id);
    const again = await intake.addFileSources([new File(["Notizen"], "Kopie.docx")], new Map(), { stayInWidget: true });
    expect(again).toMatchObject({ added: 0, duplicates: 1 });
  });

  it("refuses the thirteenth source after the earlier files of the same drop and says how many were read", async () => {
    const initial = serializeWorkspace({ ...emptyWorkspace(), sources: Array.from({ length: 10 }, (_, i) => source({}, `Text ${i}`)) });
    const { intake, sources, shown } = await setUp({ initial });
    const files = ["a", "b", "c", "d"].map((text) => new File([text], `${text}.md`));
    await intake.addFileSources(files);
    expect(sources()).toHaveLength(12);
    expect(shown).toEqual(["2 Dateien wurden eingelesen. Maximal 12 Kontextquellen sind möglich. Entferne zuerst eine Quelle."]);
    const raised = intake.addFileSources([new File(["e"], "e.md")], new Map(), { stayInWidget: true });
    await expect(raised).rejects.toThrow(/^Maximal 12 Kontextquellen/);
  });

  it("hands PDF files (any letter case) to the page's importer and every other file to the worker", async () => {
    const seen: string[] = [];
    const importers = {
      pdf: async (file: File) => (seen.push(`pdf ${file.name}`), importer()(file)),
      other: async (file: File) => (seen.push(`other ${file.name}`), importer()(file)),
    };
    const signal = new AbortController().signal;
    for (const name of ["Skript.PDF", "a.pdf", "Tabelle.xlsx", "pdf.docx", "notiz.txt"]) {
      await importSourceFile(new File([name], name), signal, importers);
    }
    expect(seen).toEqual(["pdf Skript.PDF", "pdf a.pdf", "other Tabelle.xlsx", "other pdf.docx", "other notiz.txt"]);
  });

  it("reads the files the desktop program returns, with their tokens", async () => {
    const bytes = encodeBase64(new TextEncoder().encode("Vom Dialog"));
    const invokeCommand = vi.fn(async () => [{ name: "dialog.md", bytes, originToken: "sealed" }]);
    const { intake, sources } = await setUp({ host: { invokeCommand } });
    await intake.importNativeFiles("pick_files");
    expect(invokeCommand).toHaveBeenCalledWith("pick_files", {});
    expect(sources()[0]).toMatchObject({ context: { name: "dialog.md", text: "Vom Dialog" }, originToken: "sealed" });
  });
});

// Material that is already a source only selects it again, so it is taken when the twelve places are used; a new
// source is still refused, a file before its import.
describe("at the limit of 12 sources", () => {
  // The document importer's hash is the SHA-256 of the file's bytes.
  const hashingImporter = () =>
    vi.fn(async (file: File): Promise<ImportResult> => {
      const bytes = new Uint8Array(await file.arrayBuffer());
      return {
        context: { id: crypto.randomUUID(), kind: "document", name: file.name, capturedAt: new Date().toISOString(), hash: await sha256HexOf(bytes), scope: "ganz", text: new TextDecoder().decode(bytes), selected: false, operations: ["preview"] },
        warnings: [],
      };
    });

  async function full() {
    const importSourceFile = hashingImporter();
    const fixture = await setUp({ host: { importSourceFile } });
    const { intake, keeper } = fixture;
    await intake.addFileSources([new File(["Notizen"], "Notizen.docx"), pngFile("Foto.png", 1_000)]);
    await intake.addTextSource("Ein Text", "Text");
    await intake.addTextSource("https://example.org/a", "example.org", "url", "https://example.org/a", "Nur der Link");
    for (let i = 0; i < 8; i += 1) await intake.addTextSource(`Text ${i}`, `Text ${i}`);
    keeper.update((record) => ({ ...record, sources: record.sources.map((s) => ({ ...s, context: { ...s.context, selected: false } })) }));
    expect(fixture.sources()).toHaveLength(12);
    importSourceFile.mockClear();
    return { ...fixture, importSourceFile };
  }

  const stay = { stayInWidget: true };
  type Addition = (intake: SourceIntake) => Promise<IntakeSummary | undefined>;

  it.each<[string, Addition, string, number]>([
    ["a file, under another name", (intake) => intake.addFileSources([new File(["Notizen"], "Kopie.docx")], new Map(), stay), "Notizen.docx", 1],
    ["a picture", (intake) => intake.addFileSources([pngFile("Nochmal.png", 1_000)], new Map(), stay), "Foto.png", 0],
    ["a text", (intake) => intake.addTextSource("Ein Text", "Nochmal", "text", undefined, undefined, undefined, stay), "Text", 0],
    ["a link", (intake) => intake.addTextSource("https://example.org/a", "example.org", "url", "https://example.org/a", "Link", undefined, stay), "example.org", 0],
  ])("selects %s that is already a source again", async (_name, add, selected, imports) => {
    const { intake, sources, importSourceFile } = await full();
    expect(await add(intake)).toMatchObject({ added: 0, duplicates: 1 });
    expect(sources()).toHaveLength(12);
    expect(sources().filter((s) => s.context.selected).map((s) => s.context.name)).toEqual([selected]);
    expect(importSourceFile).toHaveBeenCalledTimes(imports);
  });

  it.each<[string, Addition]>([
    ["a new file, before importing it", (intake) => intake.addFileSources([new File(["Neu"], "Neu.docx")], new Map(), stay)],
    ["a new picture", (intake) => intake.addFileSources([pngFile("Neu.png", 1_000, 2)], new Map(), stay)],
    ["a new text", (intake) => intake.addTextSource("Neuer Text", "Neu", "text", undefined, undefined, undefined, stay)],
    ["the same text as a page of another address", (intake) => intake.addTextSource("Ein Text", "Seite", "browser", "https://example.org/b", "Seite", undefined, stay)],
    ["a blank text", (intake) => intake.addTextSource(" ", "Leer", "text", undefined, undefined, undefined, stay)],
  ])("refuses %s", async (_name, add) => {
    const { intake, sources, importSourceFile } = await full();
    await expect(add(intake)).rejects.toThrow("Maximal 12 Kontextquellen sind möglich. Entferne zuerst eine Quelle.");
    expect(sources()).toHaveLength(12);
    expect(sources().some((s) => s.context.selected)).toBe(false);
    expect(importSourceFile).not.toHaveBeenCalled();
  });
});

describe("the queue and its generation", () => {
  it("runs jobs strictly in order and goes on after a failing one", async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const slow = vi.fn(async () => {
      await gate;
      throw new Error("kaputt");
    });
    const { intake, sources, shown } = await setUp({ host: { importSourceFile: slow } });
    const first = intake.addFileSources([new File(["1"], "eins.docx")]);
    const second = intake.addTextSource("zweiter Text", "zwei");
    expect(intake.queue.getStatus().pending).toBe(2);
    await tick();
    expect(intake.queue.getStatus().current).toEqual({ name: "eins.docx", index: 1, total: 1 });
    expect(sources()).toHaveLength(0);
    release();
    await first;
    await second;
    expect(intake.queue.getStatus()).toEqual({ pending: 0, current: null });
    expect(shown).toEqual(["kaputt"]);
    expect(sources().map((s) => s.context.name)).toEqual(["zwei"]);
  });

  it.each<["adopted" | "user", string[]]>([
    ["adopted", ["Die Aufnahme wurde abgebrochen."]],
    ["user", []],
  ])("stops a running job when the state is replaced (%s)", async (reason, expected) => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const slow = vi.fn(async (file: File, signal: AbortSignal) => {
      await gate;
      signal.throwIfAborted();
      return importer()(file);
    });
    const { intake, sources, shown } = await setUp({ host: { importSourceFile: slow } });
    const job = intake.addFileSources([new File(["1"], "eins.docx")]);
    await tick();
    intake.queue.renew(reason);
    release();
    await job;
    expect(sources()).toHaveLength(0);
    expect(shown).toEqual(expected);
  });

  it("a job of the bar stopped by the other window's save fails with the cancel text", async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const { intake } = await setUp({ label: "bar", host: { importSourceFile: async (file) => (await gate, importer()(file)) } });
    const job = intake.addFileSources([new File(["1"], "eins.docx")], new Map(), { stayInWidget: true });
    await tick();
    intake.queue.renew("adopted");
    release();
    await expect(job).rejects.toThrow("Die Aufnahme wurde abgebrochen.");
  });
});

describe("adding text", () => {
  it("adds text, links and pages once each, and selects repeats", async () => {
    const { intake, sources } = await setUp();
    await intake.addTextSource("Ein Text", "Text");
    await intake.addTextSource("Ein Text", "Noch einmal");
    await intake.addTextSource("https://example.org/a", "example.org", "url", "https://example.org/a", "Nur der Link");
    await intake.addTextSource("https://example.org/a", "example.org", "url", "https://example.org/a", "Nur der Link");
    await intake.addTextSource("Ein Text", "Seite", "browser", "https://example.org/a", "Seite", "2026-03-20T10:00:00.000Z");
    expect(sources().map((s) => [s.context.kind, s.context.name, s.context.scope, s.context.operations.join()])).toEqual([
      ["text", "Text", "Eingefügter Text", "preview,extract,ask,export"],
      ["url", "example.org", "Nur der Link", "preview,ask"],
      ["browser", "Seite", "Seite", "preview,extract,ask,export"],
    ]);
    expect(sources()[2]!.context).toMatchObject({ source: "https://example.org/a", capturedAt: "2026-03-20T10:00:00.000Z" });
  });

  it.each<[string, string, string]>([
    ["blank text", "  \n ", "Da war kein Text drin."],
    ["text over 100,000 characters", "a".repeat(100_001), "Der Text ist zu lang (maximal 100.000 Zeichen)."],
    ["a name the record refuses", "Text", "Die Quelle ist ungültig und wurde nicht hinzugefügt."],
  ])("refuses %s and stores nothing", async (_name, text, message) => {
    const { intake, shown, store, sources } = await setUp({ label: "bar" });
    const name = message.startsWith("Die Quelle") ? "" : "Name";
    await intake.addTextSource(text, name);
    await expect(intake.addTextSource(text, name, "text", undefined, undefined, undefined, { stayInWidget: true })).rejects.toThrow(message);
    expect(shown).toEqual([message]);
    expect(sources()).toEqual([]);
    expect(store.stored).toBeNull();
  });

  it("in the bar, stores at once when staying and otherwise opens the workspace on the new source", async () => {
    const { intake, store, opened } = await setUp({ label: "bar" });
    const summary = await intake.addTextSource("Bleibt in der Leiste", "Leiste", "text", undefined, undefined, undefined, { stayInWidget: true });
    expect(parseWorkspace(store.stored!).sources.map((s) => s.context.id)).toEqual(summary!.sourceIds);
    expect(opened).toEqual([]);
    const next = await intake.addTextSource("Öffnet den Arbeitsbereich", "Arbeitsbereich");
    expect(next).toBeDefined();
    expect(opened).toEqual(next!.sourceIds);
  });

  it("removes a source and its document link", async () => {
    const { intake, keeper, sources } = await setUp();
    await intake.addFileSources([new File(["x"], "a.docx")]);
    await intake.addTextSource("bleibt", "bleibt");
    const [doc, text] = sources();
    intake.removeSource(doc!.context.id);
    expect(sources()).toEqual([text]);
    expect(keeper.getState().record.sourceDocuments).toEqual({});
    intake.removeSource("unbekannt");
    expect(sources()).toEqual([text]);
  });
});

describe("drops on the bar", () => {
  const data = (values: Record<string, string>) => ({ types: Object.keys(values), files: [], getData: (type: string) => values[type] ?? "" });

  it("adds a dropped text in the bar and stores it at once; refuses elsewhere and unreadable drops without adding", async () => {
    const { intake, store, opened } = await setUp({ label: "bar" });
    const cleared = vi.fn();
    const summary = await dropOnBar(data({ "text/plain": "  Notiz aus dem Browser  " }), intake, "bar", cleared);
    expect(summary).toMatchObject({ name: "Notiz aus dem Browser", kind: "text", added: 1 });
    expect(parseWorkspace(store.stored!).sources[0]!.context).toMatchObject({ scope: "Bewusst abgelegter Text", text: "Notiz aus dem Browser" });
    expect(opened).toEqual([]);
    expect(cleared).toHaveBeenCalledTimes(1);
    const before = store.stored;
    await expect(dropOnBar(data({ "text/plain": "x" }), intake, "workspace", cleared)).rejects.toThrow("Hier kann nichts abgelegt werden.");
    await expect(dropOnBar(data({ "text/uri-list": "http://example.org/" }), intake, "bar", cleared)).rejects.toThrow("Lege einen HTTPS-Link auf Tavik ab.");
    expect(cleared).toHaveBeenCalledTimes(1);
    expect(store.stored).toBe(before);
  });

  // The web view of the desktop program hands the page no local files dropped from another program: the desktop
  // program takes that drop, grants the files and names them to the bar.
  it("reads the local files the desktop program took from a drop on the bar, staying in the bar", async () => {
    const bytes = encodeBase64(new TextEncoder().encode("Mitochondrien liefern ATP."));
    const invokeCommand = vi.fn(async () => [{ name: "Zellbiologie.md", bytes, originToken: "sealed" }]);
    const { intake, opened, sources } = await setUp({ label: "bar", host: { invokeCommand } });
    const cleared = vi.fn();
    const summary = await addNativeDroppedFiles({ paths: ["/home/lea/Zellbiologie.md"], dropped: 1 }, intake, "bar", cleared);
    expect(invokeCommand).toHaveBeenCalledWith("read_dropped_files", { paths: ["/home/lea/Zellbiologie.md"] });
    expect(summary).toMatchObject({ added: 1, duplicates: 0 });
    expect(sources()).toHaveLength(1);
    expect(sources()[0]).toMatchObject({ context: { name: "Zellbiologie.md", text: "Mitochondrien liefern ATP." }, originToken: "sealed" });
    expect(opened).toEqual([]);
    expect(cleared).toHaveBeenCalledTimes(1);
  });

  it("refuses such a drop as a drop of the page's own, before reading anything", async () => {
    const invokeCommand = vi.fn(async () => []);
    const { intake } = await setUp({ label: "bar", host: { invokeCommand } });
    const cases: [{ paths: string[]; dropped: number }, "bar" | "workspace", string][] = [
      [{ paths: [], dropped: 13 }, "bar", "Lege 1 bis 12 Dateien auf Tavik ab."],
      [{ paths: [], dropped: 0 }, "bar", "Lege 1 bis 12 Dateien auf Tavik ab."],
      // One of two entries was not granted: a folder, not a file.
      [{ paths: ["/home/lea/a.md"], dropped: 2 }, "bar", "Jede abgelegte Datei muss zwischen 1 Byte und 25 MB groß sein."],
      [{ paths: ["/home/lea/a.md"], dropped: 1 }, "workspace", "Hier kann nichts abgelegt werden."],
    ];
    for (const [drop, label, message] of cases) {
      await expect(addNativeDroppedFiles(drop, intake, label, () => {})).rejects.toThrow(message);
    }
    expect(invokeCommand).not.toHaveBeenCalled();
  });

  it.each([
    [{ paths: ["/a", "/b"], dropped: 2 }, { paths: ["/a", "/b"], dropped: 2 }],
    [{ paths: [], dropped: 13 }, { paths: [], dropped: 13 }],
    [{ paths: ["/a"] }, null],
    [{ paths: [1], dropped: 1 }, null],
    [{ paths: ["/a"], dropped: 1.5 }, null],
    [{ paths: ["/a"], dropped: -1 }, null],
    [["/a"], null],
    [null, null],
  ])("reads the bar's file-drop payload %j as %j", (payload, expected) => {
    expect(nativeFileDrop(payload)).toEqual(expected);
  });
});
