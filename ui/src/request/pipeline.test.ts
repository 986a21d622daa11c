import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { AiStatusView } from "../ai_connection";
import { citationOf } from "../agent";
import { AgentFailure, type AgentAnswer, type AnswerWithAgentOptions } from "../agent_loop";
import { setInterfaceLanguageSource } from "../documents/language";
import type { TavikDocument } from "../documents/model";
import type { OcrPageResult } from "../pdf";
import { setLanguage } from "../shell/language";
import { emptyWorkspace, parseWorkspace, serializeWorkspace, type WorkspaceRecord, type WorkspaceSource } from "../workspace/record";
import type { TargetFormat } from "../local_tasks";
import type { TaskEvent } from "../cloud";
import { RequestPipeline, type CloudUse, type PipelineServices } from "./pipeline";
import type { Recognizer } from "./ocr";
import { fakeHost } from "./testing";
import { REQUEST_TEXTS } from "./texts";

setLanguage("de");
setInterfaceLanguageSource(() => "de");

const OPENAI: AiStatusView = { providers: [{ id: "openai", label: "OpenAI", configured: true, local: false }] };

let counter = 0;
function id(): string {
  counter += 1;
  return `00000000-0000-4000-8000-${counter.toString(16).padStart(12, "0")}`;
}

function textSource(name: string, text: string, changes: Partial<WorkspaceSource["context"]> = {}, extra: Partial<WorkspaceSource> = {}): WorkspaceSource {
  return {
    context: {
      id: id(),
      kind: "text",
      name,
      capturedAt: "2026-03-01T10:00:00.000Z",
      hash: `hash-${name}`,
      scope: "Ganze Datei",
      text,
      selected: true,
      operations: ["preview", "ask"],
      ...changes,
    },
    storedAt: "2026-03-01T10:00:00.000Z",
    warnings: [],
    ...extra,
  };
}

function pdfSource(name: string, changes: Partial<WorkspaceSource> = {}, pages = [{ number: 1, text: "Seite eins" }]): WorkspaceSource {
  const source = textSource(name, pages.map((page) => `[Seite ${page.number}]\n${page.text}`).join("\n\n"), { kind: "pdf", pages, scope: "2 Seite(n) lokal erfasst" });
  return { ...source, pdf: new TextEncoder().encode(`%PDF-${name}`), ...changes };
}

function workspace(sources: WorkspaceSource[], changes: Partial<WorkspaceRecord> = {}): WorkspaceRecord {
  return { ...emptyWorkspace(), sources, ...changes, settings: { ...emptyWorkspace().settings, aiProvider: "openai", ...changes.settings } };
}

type Script = (options: AnswerWithAgentOptions) => Promise<AgentAnswer> | AgentAnswer;

const chatAnswer = (reply: string, changes: Partial<AgentAnswer> = {}): AgentAnswer => ({
  mode: "chat",
  reply,
  format: "docx",
  turns: 1,
  toolCalls: 0,
  tools: [],
  ...changes,
});

function setUp(
  record: WorkspaceRecord,
  script: Script,
  services: Partial<PipelineServices> = {},
  hostChanges: { online?: boolean; desktop?: boolean; cloud?: CloudUse } = {},
) {
  const asked: AnswerWithAgentOptions[] = [];
  const views: string[] = [];
  let focused = 0;
  let busy = false;
  const fake = fakeHost(record, {
    readAiStatus: async () => OPENAI,
    answer: async (options) => {
      asked.push(options);
      return script(options);
    },
    preparePictures: async () => [],
    now: () => new Date("2026-03-02T09:05:00.000Z"),
    sleep: async () => {},
    ...services,
  });
  const conversation = "99999999-9999-4999-8999-999999999999";
  const pipeline = new RequestPipeline({
    ...fake.host,
    isDesktop: hostChanges.desktop ?? true,
    online: () => hostChanges.online ?? true,
    ...(hostChanges.cloud ? { cloud: () => hostChanges.cloud } : {}),
    importsRunning: () => busy,
    conversationId: () => conversation,
    showView: (view) => views.push(view),
    focusInput: () => {
      focused += 1;
    },
  });
  return {
    ...fake,
    pipeline,
    asked,
    views,
    conversation,
    focused: () => focused,
    setBusy: (value: boolean) => {
      busy = value;
    },
    record: () => fake.keeper.getState().record,
  };
}

describe("a request answered in the chat", () => {
  it("streams the answer into the conversation and keeps the checked citations", async () => {
    const notes = textSource("notizen.txt", "Die Photosynthese wandelt Licht in chemische Energie um. Sie findet in den Chloroplasten statt.");
    const run = setUp(workspace([notes]), (options) => {
      const entry = { id: "S1", contextId: notes.context.id, name: notes.context.name, hash: notes.context.hash, quote: "Sie findet in den Chloroplasten statt." };
      options.onEvent({ type: "progress", message: "Tavik denkt nach." });
      options.onProgress({ type: "activity", label: "Durchsucht die Quellen", tool: "search_sources" });
      options.onEvent({ type: "text", text: "Sie findet in den " });
      options.onEvent({ type: "text", text: "Chloroplasten statt [S1]." });
      options.onEvent({ type: "citation", citation: citationOf(entry) });
      options.onEvent({ type: "citation", citation: citationOf({ ...entry, quote: "Das steht nirgends." }) });
      return chatAnswer("Sie findet in den Chloroplasten statt [S1].", { turns: 2, tools: ["search_sources", "search_sources"] });
    });
    await run.pipeline.runRequest("  Wo findet die Photosynthese statt?  ");

    const task = run.pipeline.getState().task!;
    expect(task).toMatchObject({ status: "done", mode: "chat", reply: "Sie findet in den Chloroplasten statt [S1].", stream: "Sie findet in den Chloroplasten statt [S1]." });
    // Each streamed piece made the mascot talk once.
    expect(task.talkPulses).toBe(2);
    expect(task.steps.map((step) => [step.id, step.label, step.state])).toEqual([
      ["read", "notizen.txt gelesen", "done"],
      ["think", "Aufgabe verstanden", "done"],
      ["work", "Schreiben", "done"],
      ["file", "Word-Datei fertigstellen", "done"],
    ]);
    expect(run.views).toEqual(["chat"]);
    expect(run.mascot).toEqual(["reading", "thinking", "reading", "writing", "success"]);

    const [user, assistant] = run.record().messages;
    expect(user).toMatchObject({ id: task.id, role: "user", text: "Wo findet die Photosynthese statt?", conversationId: run.conversation });
    expect(assistant).toMatchObject({
      role: "assistant",
      text: "Sie findet in den Chloroplasten statt [S1].",
      status: "Agent · OpenAI · 2 Runden · search_sources",
      conversationId: run.conversation,
    });
    expect(assistant!.sourceRefs).toEqual([
      { contextId: notes.context.id, hash: notes.context.hash, label: "S1 · notizen.txt", quote: "Sie findet in den Chloroplasten statt." },
    ]);
    expect(task.citations).toHaveLength(1);

    const options = run.asked[0]!;
    expect(options.request).toMatchObject({ requestId: task.id, prompt: "Wo findet die Photosynthese statt?", research: false });
    expect(options.selection).toMatchObject({ provider: "openai", label: "OpenAI" });
    expect(options.sources.map((source) => source.name)).toEqual(["notizen.txt"]);
    expect(options.persona).toEqual({ aboutMe: "", memories: [], learn: true });
  });

  it("tells under the reply when the answer was cut and continued", async () => {
    for (const continued of [true, false]) {
      const run = setUp(workspace([]), (options) => {
        options.onEvent({ type: "text", text: "Antwort" });
        return chatAnswer("Antwort", continued ? { continued: true } : {});
      });
      await run.pipeline.runRequest("Erkläre Zinseszins");
      const status = run.record().messages.at(-1)!.status ?? "";
      expect(status.endsWith(` · ${REQUEST_TEXTS.continued.de}`)).toBe(continued);
    }
  });

  it("hands the conversation so far to the agent and the newest results first", async () => {
    const older: TavikDocument = { id: id(), title: "Alt", blocks: [], sourceRefs: [], createdAt: "2026-01-01T00:00:00.000Z", updatedAt: "2026-01-01T00:00:00.000Z" };
    const newer: TavikDocument = { ...older, id: id(), title: "Neu", updatedAt: "2026-02-01T00:00:00.000Z" };
    const conversation = "99999999-9999-4999-8999-999999999999";
    const record = workspace([], {
      documents: [older, newer],
      resultIds: [older.id, newer.id],
      messages: [
        { id: id(), createdAt: "2026-02-01T00:00:00.000Z", conversationId: conversation, role: "user", text: "Schreib einen Bericht", citations: [] },
        { id: id(), createdAt: "2026-02-01T00:00:01.000Z", conversationId: conversation, role: "assistant", text: "", citations: [], documentId: newer.id },
        { id: id(), createdAt: "2026-02-01T00:00:02.000Z", conversationId: "other", role: "user", text: "Anderes Gespräch", citations: [] },
      ],
    });
    const run = setUp(record, () => chatAnswer("Gern."));
    await run.pipeline.runRequest("Und kürzer?");
    const options = run.asked[0]!;
    expect(options.history.map((entry) => entry.role)).toEqual(["user", "assistant"]);
    expect(options.history[1]!.text).toContain("„Neu“");
    expect(options.results.map((result) => result.title)).toEqual(["Neu", "Alt"]);
  });

  it("keeps a citation of a passage outside the request's excerpt, checked against the source as it was", async () => {
    const filler = "Füllsatz über etwas ganz anderes. ".repeat(3_000);
    const long = textSource("skript.txt", `${filler}Der Schlusssatz nennt das Ergebnis genau.`);
    const other = textSource("andere.txt", "Nicht ausgewählt.", { selected: false });
    const run = setUp(workspace([long, other]), (options) => {
      expect(options.request.context[0]!.text).not.toContain("Schlusssatz");
      const base = { id: "S7", contextId: long.context.id, name: long.context.name, hash: long.context.hash };
      for (const entry of [
        { ...base, quote: "Der Schlusssatz nennt das Ergebnis genau." },
        { ...base, quote: "Der Schlusssatz nennt das Ergebnis genau.", hash: "older-version" },
        { ...base, id: "S8", contextId: other.context.id, name: other.context.name, hash: other.context.hash, quote: "Nicht ausgewählt." },
        { ...base, id: "S9", contextId: id(), quote: "Frei erfunden und ohne Adresse." },
      ]) {
        options.onEvent({ type: "citation", citation: citationOf(entry) });
      }
      return chatAnswer("Das Ergebnis [S7].");
    });
    await run.pipeline.runRequest("Was steht im Füllsatz?");
    expect(run.pipeline.getState().task!.status).toBe("done");
    expect(run.record().messages[1]!.sourceRefs!.map((ref) => ref.quote)).toEqual(["Der Schlusssatz nennt das Ergebnis genau."]);
  });
});

describe("a request that delivers a document", () => {
  const markdown = "## Zahlen\n\n| Posten | Betrag |\n| --- | --- |\n| Miete | 300 |";

  function deliver(format: "docx" | "xlsx", body = markdown): Script {
    return (options) => {
      options.onEvent({ type: "text", text: "# Kosten" });
      options.onProgress({ type: "delivery", format, title: "Kosten" });
      options.onEvent({ type: "result", title: "Kosten", markdown: body });
      return { mode: "document", format, title: "Kosten", turns: 1, toolCalls: 1, tools: ["create_document"] };
    };
  }

  it("switches to the result, makes the file and stores the result in the workspace", async () => {
    const notes = textSource("kosten.txt", "Miete 300");
    const run = setUp(workspace([notes]), deliver("xlsx"));
    await run.pipeline.runRequest("Erstelle eine Tabelle der Kosten");

    const task = run.pipeline.getState().task!;
    expect(run.views).toEqual(["chat", "result"]);
    expect(task).toMatchObject({ status: "done", mode: "document", format: "xlsx", title: "Kosten" });
    expect(task.steps.find((step) => step.id === "file")!.label).toBe("Excel-Datei fertigstellen");
    expect(task.file).toMatchObject({ name: "table.xlsx", format: "xlsx" });
    expect(run.produced.map((call) => `${call.operation}:${call.format}`)).toEqual(["table:xlsx"]);

    const record = run.record();
    const document = record.documents.find((entry) => entry.id === task.documentId)!;
    expect(document.title).toBe("Kosten");
    expect(task.fileVersion).toBe(document.updatedAt);
    expect(record.resultIds).toEqual([document.id]);
    expect(record.activeDoc).toBe(document.id);
    expect(record.messages[1]!.documentId).toBe(document.id);
    expect(record.sources[0]!.context.selected).toBe(false);
    expect(run.mascot.at(-1)).toBe("success");
  });

  it("says when a follow-up goes out without material because the delivery deselected it", async () => {
    const notes = textSource("kosten.txt", "Miete 300");
    const run = setUp(workspace([notes]), deliver("xlsx"));
    await run.pipeline.runRequest("Erstelle eine Tabelle der Kosten");
    expect(run.pipeline.getState().task!.warnings).toEqual([]);
    expect(run.record().sources[0]!.context.selected).toBe(false);

    await run.pipeline.runRequest("Erstelle eine Tabelle der Kosten als PDF");
    expect(run.pipeline.getState().task!.warnings[0]).toBe(REQUEST_TEXTS.withoutMaterial.de);
    // The answer keeps the note in the record, where the next request leaves it.
    await run.pipeline.runRequest("Und nochmal als Word");
    expect(run.record().messages.filter((message) => message.role === "assistant").map((message) => message.withoutMaterial)).toEqual([
      undefined,
      true,
      true,
    ]);

    // Without any material in the workspace nothing is missing.
    const empty = setUp(workspace([]), deliver("xlsx"));
    await empty.pipeline.runRequest("Erstelle eine Tabelle der Kosten");
    expect(empty.pipeline.getState().task!.warnings).toEqual([]);
  });

  it("makes a table request whose answer has no table a Word file with the warning", async () => {
    const run = setUp(workspace([]), deliver("xlsx", "Nur Text, keine Tabelle."));
    await run.pipeline.runRequest("Erstelle eine Excel-Tabelle mit meinen Ausgaben");
    const task = run.pipeline.getState().task!;
    expect(task.file).toMatchObject({ format: "docx", name: "Kosten.docx" });
    expect(task.warnings).toEqual(["Im Ergebnis war keine Tabelle – Tavik hat es als Word-Dokument vorbereitet."]);
    expect(await run.pipeline.saveResult()).toBe(true);
    expect(run.saves.map((save) => save.name)).toEqual(["Kosten.docx"]);
  });

  it("starts the stream anew on a reset and fails a document answer without a document", async () => {
    const run = setUp(workspace([]), (options) => {
      options.onEvent({ type: "text", text: "Ich schaue kurz nach." });
      options.onProgress({ type: "reset" });
      options.onEvent({ type: "text", text: "# Plan" });
      return { mode: "document", format: "pdf", turns: 2, toolCalls: 1, tools: ["list_results"] };
    });
    await run.pipeline.runRequest("Lernplan als PDF");
    const task = run.pipeline.getState().task!;
    expect(task.stream).toBe("# Plan");
    expect(task).toMatchObject({ status: "failed", error: "Tavik hat keine fertige Fassung erhalten. Versuch es bitte noch einmal." });
    expect(run.record().messages[1]!.text).toBe("# Plan");
    expect(run.mascot.at(-1)).toBe("error");
  });
});

describe("a request sent to the cloud", () => {
  const cloud: CloudUse = { settings: { apiUrl: "https://api.example.com", supabaseUrl: "https://proj.example.com" }, token: "token" };

  function cloudRun(events: TaskEvent[], end: Error | undefined = undefined) {
    const requests: { token: string; prompt: string; research: boolean | undefined }[] = [];
    const runCloudTask: PipelineServices["runCloudTask"] = async (_settings, token, request, onEvent) => {
      requests.push({ token, prompt: request.prompt, research: request.research });
      events.forEach(onEvent);
      if (end) throw end;
    };
    return { runCloudTask, requests };
  }

  it("runs the cloud task instead of the agent and always delivers a document", async () => {
    const fake = cloudRun([
      { type: "start", taskId: "5f0c6b2e-1d1a-4c3e-9b7a-2a7c1e0d9f10" },
      { type: "progress", message: "Verbindung wird zur selben Aufgabe wiederhergestellt …" },
      { type: "text", text: "Erster Teil. " },
      { type: "text", text: "Zweiter Teil." },
      { type: "result", title: "Zusammenfassung", markdown: "# Zusammenfassung\n\nErster Teil. Zweiter Teil." },
      { type: "done", taskId: "5f0c6b2e-1d1a-4c3e-9b7a-2a7c1e0d9f10" },
    ]);
    const run = setUp(workspace([textSource("notizen.txt", "Inhalt")]), () => {
      throw new Error("the local agent must not run");
    }, { runCloudTask: fake.runCloudTask }, { cloud });
    await run.pipeline.runRequest("Fasse meine Notizen zusammen");

    const task = run.pipeline.getState().task!;
    expect(run.asked).toEqual([]);
    expect(run.views).toEqual(["result"]);
    expect(task).toMatchObject({ status: "done", mode: "document", stream: "Erster Teil. Zweiter Teil." });
    expect(fake.requests).toHaveLength(1);
    expect(fake.requests[0]!.token).toBe("token");
    expect(fake.requests[0]!.prompt).toMatch(/^Fasse meine Notizen zusammen\n\n\[Tavik-Auftrag: .*notizen\.txt/);
    const document = run.record().documents.find((entry) => entry.id === task.documentId)!;
    expect(document.title).toBe("Zusammenfassung");
    expect(run.record().messages[1]!.text).toBe("Erster Teil. Zweiter Teil.");
  });

  it.each([
    ["an error event of the task", [{ type: "error", code: "quota", message: "Dein Kontingent ist erschöpft." }] as TaskEvent[], undefined, "Dein Kontingent ist erschöpft."],
    ["a failed run", [], new Error("Im Aufgaben-Stream fehlen Ereignisse."), "Im Aufgaben-Stream fehlen Ereignisse."],
  ])("fails on %s with its message", async (_name, events, end, message) => {
    const fake = cloudRun(events, end);
    const run = setUp(workspace([]), () => {
      throw new Error("the local agent must not run");
    }, { runCloudTask: fake.runCloudTask }, { cloud });
    await run.pipeline.runRequest("Schreib einen Aufsatz über Bienen");
    expect(run.pipeline.getState().task).toMatchObject({ status: "failed", error: message });
  });
});

describe("local requests", () => {
  it("merges the PDFs of the request without the AI and saves the merged file under its own name", async () => {
    const first = pdfSource("a.pdf");
    const second = pdfSource("b.pdf");
    const merged: { name: string; bytes: number }[] = [];
    const run = setUp(workspace([first, second]), () => chatAnswer("nie"), {
      mergePdfs: async (inputs) => {
        merged.push(...inputs.map((input) => ({ name: input.name, bytes: input.bytes.length })));
        return { name: "Zusammengefügt.pdf", bytes: new TextEncoder().encode("%PDF-merged"), mime: "application/pdf" };
      },
    });
    await run.pipeline.runRequest("Füge die PDFs zusammen");
    const task = run.pipeline.getState().task!;
    expect(run.asked).toEqual([]);
    expect(merged.map((input) => input.name)).toEqual(["a.pdf", "b.pdf"]);
    expect(task).toMatchObject({ status: "done", mode: "document", file: { name: "Zusammengefügt.pdf" } });
    expect(task.steps.map((step) => step.label)).toEqual(["2 Dateien gelesen", "PDFs zusammenfügen", "PDF-Datei fertigstellen"]);
    expect(run.record().sources.map((source) => source.context.selected)).toEqual([false, false]);
    expect(run.views).toEqual(["result"]);
    expect(await run.pipeline.saveResult()).toBe(true);
    expect(run.saves.map((save) => save.name)).toEqual(["Zusammengefügt.pdf"]);
  });

  it("keeps the origin token of a converted file, so that saving it checks the original", async () => {
    const word = textSource("Bericht.docx", "Inhalt", { kind: "document" }, { originToken: "token-of-bericht" });
    const run = setUp(workspace([word]), () => chatAnswer("nie"), {
      convert: async (_record, sources) => ({
        document: { id: id(), title: "Bericht", blocks: [{ type: "paragraph", text: "Inhalt" }], sourceRefs: [], createdAt: "2026-01-01T00:00:00.000Z", updatedAt: "2026-01-01T00:00:00.000Z" },
        originToken: sources[0]!.originToken!,
      }),
    });
    run.replies.push({ error: { code: "SOURCE_CONFLICT", message: "geändert" } });
    await run.pipeline.runRequest("Mach daraus ein PDF");
    const task = run.pipeline.getState().task!;
    expect(run.record().documentOrigins).toEqual({ [task.documentId!]: "token-of-bericht" });
    expect(await run.pipeline.saveResult()).toBe(false);
    expect(await run.pipeline.saveAsCopy()).toBe(true);
    expect(run.saves.map((save) => [save.name, save.origin])).toEqual([
      ["Bericht.pdf", "token-of-bericht"],
      ["Bericht-Tavik.pdf", "token-of-bericht"],
    ]);
  });
});

describe("starting a request", () => {
  it.each([
    { sources: [], hint: "Schreib mir kurz, was du brauchst – oder zieh eine Datei rein." },
    { sources: [textSource("a.txt", "Text")], hint: "Was soll ich damit machen? Tipp auf einen Vorschlag oder schreib es kurz." },
  ])("asks for a prompt when the text is empty ($hint)", async ({ sources, hint }) => {
    const run = setUp(workspace(sources), () => chatAnswer("nie"));
    await run.pipeline.runRequest("   ");
    expect(run.pipeline.getState()).toMatchObject({ task: null, hint });
    expect(run.focused()).toBe(1);
  });

  it("waits for a file still being imported and then runs with it", async () => {
    const arriving = textSource("neu.txt", "Neuer Inhalt");
    let polls = 0;
    const run = setUp(workspace([]), () => chatAnswer("Fertig."), {
      sleep: async () => {
        polls += 1;
        if (polls === 3) {
          run.keeper.update((record) => ({ ...record, sources: [arriving] }));
          run.setBusy(false);
        }
      },
    });
    run.setBusy(true);
    const started = run.pipeline.runRequest("Fasse zusammen");
    expect(run.pipeline.getState().hint).toBe("Einen Moment – ich lese die Datei noch fertig ein …");
    await started;
    expect(run.pipeline.getState().hint).toBe("");
    expect(run.asked[0]!.sources.map((source) => source.name)).toEqual(["neu.txt"]);
  });

  it("gives up when the import does not end within two minutes", async () => {
    let clock = Date.parse("2026-03-02T09:00:00.000Z");
    const run = setUp(workspace([]), () => chatAnswer("nie"), {
      now: () => new Date(clock),
      sleep: async (ms) => {
        clock += ms;
      },
    });
    run.setBusy(true);
    await run.pipeline.runRequest("Fasse zusammen");
    expect(run.pipeline.getState()).toMatchObject({ task: null, waiting: false, hint: "Das Einlesen dauert ungewöhnlich lange. Versuch es gleich noch einmal." });
    expect(run.asked).toEqual([]);
  });
});

describe("failures and cancelling", () => {
  it.each([
    {
      what: "no AI provider in the desktop program",
      status: { providers: [] },
      host: {},
      error: "Taviks KI ist noch nicht verbunden. Verbinde sie in den Einstellungen.",
      needsSetup: true,
    },
    {
      what: "the browser preview",
      status: OPENAI,
      host: { desktop: false },
      error: "Schreiben & Zusammenfassen funktioniert in der Desktop-App mit Taviks KI.",
      needsSetup: true,
    },
    {
      what: "offline with a provider on the internet",
      status: OPENAI,
      host: { online: false },
      error: "Du bist offline. Für Schreiben & Zusammenfassen braucht Tavik Internet – Umwandeln klappt auch offline, und mit Ollama oder LM Studio arbeitet Tavik ganz ohne Internet.",
      needsSetup: false,
    },
  ])("fails with a visible text: $what", async ({ status, host, error, needsSetup }) => {
    const run = setUp(workspace([]), () => chatAnswer("nie"), { readAiStatus: async () => status }, host);
    await run.pipeline.runRequest("Erkläre mir Zinsen");
    expect(run.pipeline.getState().task).toMatchObject({ status: "failed", error, needsSetup });
    expect(run.mascot.at(-1)).toBe(needsSetup ? "needsAttention" : "error");
    expect(run.views).toEqual(needsSetup ? ["chat", "result"] : ["chat"]);
    expect(run.keeper.getState().composerText).toBe("Erkläre mir Zinsen");
  });

  it("shows an agent failure's text and marks the failed step", async () => {
    const run = setUp(workspace([]), () => {
      throw new AgentFailure("OpenAI ist gerade überlastet. Versuch es gleich noch einmal.", "AI_OVERLOADED");
    });
    await run.pipeline.runRequest("Erkläre mir Zinsen");
    const task = run.pipeline.getState().task!;
    expect(task.error).toBe("OpenAI ist gerade überlastet. Versuch es gleich noch einmal.");
    expect(task.steps.find((step) => step.id === "think")!.state).toBe("failed");
    expect(run.record().messages[1]!.status).toBe(task.error);
  });

  it("cancels during text recognition, keeps the sources recognised so far and ignores the late result", async () => {
    const first = pdfSource("scan1.pdf", { scanPages: [1] });
    const second = pdfSource("scan2.pdf", { scanPages: [1] });
    let release: (() => void) | undefined;
    const recognizer: Recognizer = {
      recognizeImage: async () => {
        throw new Error("keine Bilder");
      },
      async recognizePdfPages(_bytes, pages, sourceId, progress) {
        progress?.(0, pages.length);
        if (sourceId === second.context.id) await new Promise<void>((resolve) => (release = resolve));
        return pages.map((pageNumber): OcrPageResult => ({
          sourceId,
          pageNumber,
          text: `Erkannt ${sourceId.slice(-2)}`,
          confidence: 91,
          method: "local-ocr",
          languages: ["deu", "eng"],
          uncertain: true,
          warnings: [],
        }));
      },
    };
    const run = setUp(workspace([first, second]), () => chatAnswer("nie"), { recognizer });
    const started = run.pipeline.runRequest("Fasse die Scans zusammen");
    await vi.waitFor(() => expect(release).toBeDefined(), { timeout: 600_000 });
    expect(run.pipeline.getState().task!.activity).toBe("Erkenne Text · Seite 1 von 1");
    run.pipeline.cancelRequest();
    release!();
    await started;

    const task = run.pipeline.getState().task!;
    expect(task).toMatchObject({ status: "cancelled", error: "Abgebrochen. Deine Dateien sind noch da." });
    expect(task.steps.find((step) => step.id === "ocr")!.state).toBe("failed");
    expect(run.mascot.at(-1)).toBe("idle");
    const [stored1, stored2] = run.record().sources;
    expect(stored1!.context.pages![0]!.text).toMatch(/^Erkannt/);
    expect(stored1!.ocr!["1"]).toMatchObject({ method: "local-ocr", confidence: 91 });
    expect(stored1!.warnings).toContain("Gescannte Seiten wurden lokal per Texterkennung gelesen; Zahlen und Namen bitte prüfen.");
    expect(stored2).toBe(second);
    expect(run.asked).toEqual([]);
  });

  it("cancels a running answer: later events of that run change nothing", async () => {
    let late: ((text: string) => void) | undefined;
    let finish: (() => void) | undefined;
    const run = setUp(workspace([]), async (options) => {
      late = (text) => options.onEvent({ type: "text", text });
      await new Promise<void>((resolve) => (finish = resolve));
      return chatAnswer("zu spät");
    });
    const started = run.pipeline.runRequest("Erkläre mir Zinsen");
    await vi.waitFor(() => expect(late).toBeDefined(), { timeout: 600_000 });
    late!("Zinsen sind ");
    run.pipeline.cancelRequest();
    late!("der Preis für Geld.");
    finish!();
    await started;
    expect(run.pipeline.getState().task).toMatchObject({ status: "cancelled", stream: "Zinsen sind " });
    expect(run.record().messages[1]!.text).toBe("Zinsen sind ");
    // The stored answer stays marked as cancelled, for the chat after the next request and after a reload.
    expect(run.record().messages[1]!.status).toBe("Abgebrochen. Deine Dateien sind noch da.");
    expect(run.keeper.getState().composerText).toBe("Erkläre mir Zinsen");
  });
});

describe("memories, retries and follow-ups", () => {
  it("remembers and forgets facts in the settings and says so", async () => {
    const kept = Array.from({ length: 60 }, (_, index) => ({ id: `m${index}`, text: `Fakt ${index}`, createdAt: "2026-01-01T00:00:00.000Z" }));
    const run = setUp(workspace([], { settings: { ...emptyWorkspace().settings, aiProvider: "openai", memories: kept } }), (options) => {
      options.onProgress({ type: "memory", action: "saved", memory: { id: "m5", text: "Studiert Chemie", createdAt: "2026-03-02T09:05:00.000Z" } });
      options.onProgress({ type: "memory", action: "saved", memory: { id: "new", text: "Mag kurze Antworten", createdAt: "2026-03-02T09:05:00.000Z" } });
      options.onProgress({ type: "memory", action: "forgotten", memory: kept[10]! });
      return chatAnswer("Gemerkt.");
    });
    await run.pipeline.runRequest("Merk dir: ich studiere Chemie");
    const memories = run.record().settings.memories;
    expect(memories).toHaveLength(59);
    expect(memories.slice(-2).map((memory) => memory.text)).toEqual(["Studiert Chemie", "Mag kurze Antworten"]);
    expect(memories.some((memory) => memory.id === "m10" || memory.id === "m0")).toBe(false);
    expect(run.successes).toEqual(["Gemerkt: Studiert Chemie", "Gemerkt: Mag kurze Antworten", "Vergessen: Fakt 10"]);
  });

  it("retries with the same sources after removing the failed request's messages", async () => {
    const notes = textSource("a.txt", "Text");
    let attempt = 0;
    const run = setUp(workspace([notes]), () => {
      attempt += 1;
      if (attempt === 1) throw new Error("Kurz weg.");
      return chatAnswer("Jetzt klappt es.");
    });
    await run.pipeline.runRequest("Erkläre den Text");
    run.keeper.update((record) => ({ ...record, sources: record.sources.map((source) => ({ ...source, context: { ...source.context, selected: false } })) }));
    await run.pipeline.retryRequest();
    expect(run.asked.map((options) => options.sources.map((source) => source.name))).toEqual([["a.txt"], ["a.txt"]]);
    expect(run.record().messages.map((message) => message.text)).toEqual(["Erkläre den Text", "Jetzt klappt es."]);
    expect(run.pipeline.getState().task).toMatchObject({ status: "done", reply: "Jetzt klappt es." });
  });

  it("adds the shown result as a source for a follow-up and keeps its format", async () => {
    let round = 0;
    const run = setUp(workspace([]), (options) => {
      round += 1;
      if (round === 1) {
        options.onProgress({ type: "delivery", format: "pdf", title: "Lernplan" });
        options.onEvent({ type: "result", title: "Lernplan", markdown: "- Montag: Kapitel 1" });
        return { mode: "document", format: "pdf", title: "Lernplan", turns: 1, toolCalls: 0, tools: [] };
      }
      return chatAnswer("Geändert.", { format: options.format });
    });
    await run.pipeline.runRequest("Lernplan als PDF");
    const result = run.pipeline.getState().task!.documentId!;
    await run.pipeline.followUpOnResult("Füge den Dienstag hinzu", result);

    const added = run.record().sources.at(-1)!;
    expect(added.context).toMatchObject({ kind: "document", name: "Lernplan", text: "# Lernplan\n\n- Montag: Kapitel 1\n" });
    expect(added.context.scope).toMatch(/^Tavik-Ergebnis · Stand \d\d:\d\d$/);
    const second = run.asked[1]!;
    expect(second.format).toBe("pdf");
    expect(second.request.context.map((item) => item.id)).toEqual([added.context.id]);
  });

  // A result opened from the list has no task of this window behind it: going home clears the task, and a
  // result made in the other window or before a restart never had one here. Its format comes from the record.
  const documentWithTable = (title: string): TavikDocument => ({
    id: id(),
    title,
    blocks: [{ type: "table", headers: ["Fach", "Note"], rows: [["Chemie", "2"]] }],
    sourceRefs: [],
    createdAt: "2026-01-01T00:00:00.000Z",
    updatedAt: "2026-01-01T00:00:00.000Z",
  });
  const made: [string, WorkspaceSource[], string, Script, Partial<PipelineServices>, TargetFormat][] = [
    [
      "an answer the agent delivered as a PDF without the request naming it",
      [],
      "Lernplan für die Woche",
      (options) => {
        options.onProgress({ type: "delivery", format: "pdf", title: "Lernplan" });
        options.onEvent({ type: "result", title: "Lernplan", markdown: "- Montag: Kapitel 1" });
        return { mode: "document", format: "pdf", title: "Lernplan", turns: 1, toolCalls: 0, tools: ["create_document"] };
      },
      {},
      "pdf",
    ],
    [
      "a Word file converted to Excel",
      [textSource("Noten.docx", "Chemie 2", { kind: "document" })],
      "In Excel umwandeln",
      () => chatAnswer("nie"),
      { convert: async () => ({ document: documentWithTable("Noten") }) },
      "xlsx",
    ],
  ];
  const reopened: [string, (record: WorkspaceRecord, first: ReturnType<typeof setUp>, follow: Script) => ReturnType<typeof setUp>][] = [
    [
      "in the same window after going home",
      (_record, first) => {
        first.pipeline.clear();
        return first;
      },
    ],
    ["in another window that read the stored record", (record, _first, follow) => setUp(parseWorkspace(serializeWorkspace(record)), follow)],
  ];
  describe.each(made)("a follow-up on %s, opened again from the list", (_made, sources, prompt, script, services, format) => {
    it.each(reopened)("keeps the result's format %s", async (_where, reopen) => {
      const follow: Script = (options) =>
        options.request.prompt.includes("Dienstag") ? chatAnswer("Geändert.", { format: options.format }) : script(options);
      const first = setUp(workspace(sources), follow, services);
      await first.pipeline.runRequest(prompt);
      const result = first.pipeline.getState().task!.documentId!;
      expect(result).toBeDefined();

      const run = reopen(first.record(), first, follow);
      await run.pipeline.followUpOnResult("Füge den Dienstag hinzu", result);
      expect(run.asked.at(-1)!.format).toBe(format);
      expect(run.pipeline.getState().task).toMatchObject({ status: "done", reply: "Geändert." });
    });
  });
});

describe("the wait for imports can be cancelled", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("stops waiting without starting the request", async () => {
    const run = setUp(workspace([]), () => chatAnswer("nie"), {
      now: () => new Date(),
      sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    });
    run.setBusy(true);
    const started = run.pipeline.runRequest("Fasse zusammen");
    await vi.advanceTimersByTimeAsync(400);
    run.pipeline.cancelRequest();
    run.setBusy(false);
    await vi.advanceTimersByTimeAsync(400);
    await started;
    expect(run.pipeline.getState()).toMatchObject({ task: null, waiting: false, hint: "" });
    expect(run.asked).toEqual([]);
  });
});
