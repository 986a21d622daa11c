import { beforeEach, describe, expect, it, vi } from "vitest";

import { setLanguage } from "../shell/language";
import { captureTimeUtc, cutName, bridgeSourceValues } from "./browser_capture";
import { cleanDroppedUrl } from "./clean";
import { BROWSER_CONTEXT_TYPE, applyDrop, dropKind, dropOnBar, nativeBrowserDrop, readDrop, type DropData, type DropHandlers } from "./drop";
import { SourceIntake, type IntakeSummary } from "./intake";
import { ContextItemSchema } from "../documents";
import { WorkspaceKeeper } from "../workspace/keeper";
import { emptyWorkspace, serializeWorkspace } from "../workspace/record";
import { fakeNativeStore, source, syncHash } from "../workspace/testing/fixtures";

beforeEach(() => setLanguage("de"));

function drop(data: Record<string, string>, files: File[] = []): DropData {
  const types = [...Object.keys(data), ...(files.length > 0 ? ["Files"] : [])];
  return { types, files, getData: (type) => data[type] ?? "" };
}

const capture = (changes: Record<string, unknown> = {}) => ({
  version: 1,
  title: "Zellbiologie",
  url: "https://example.org/zelle?page=2&access_token=abc#teil",
  text: "Die Zelle ist die kleinste Einheit.",
  capturedAt: "2026-03-20T10:15:00Z",
  scope: "selection",
  ...changes,
});
const browserDrop = (value: unknown) => drop({ [BROWSER_CONTEXT_TYPE]: typeof value === "string" ? value : JSON.stringify(value) });
const file = (name: string, size: number) => new File([new Uint8Array(size)], name);

describe("what a drag offers", () => {
  it.each<[string[], ReturnType<typeof dropKind>]>([
    [["text/plain", "Files", "Application/X-Tavik-Browser-Context"], "browser"],
    [["text/uri-list", "Files"], "files"],
    [["text/plain", "text/uri-list"], "urls"],
    [["text/plain"], "text"],
    [["text/html"], "none"],
  ])("%j is %s", (types, kind) => expect(dropKind(types)).toBe(kind));
});

describe("refused drops on the bar", () => {
  it.each<[string, DropData, string]>([
    ["13 files", drop({}, Array.from({ length: 13 }, (_, i) => file(`f${i}.txt`, 1))), "Lege 1 bis 12 Dateien auf Tavik ab."],
    ["an empty file", drop({}, [file("leer.txt", 0)]), "Jede abgelegte Datei muss zwischen 1 Byte und 25 MB groß sein."],
    ["24,601 characters of links", drop({ "text/uri-list": `https://a.example/${"x".repeat(24_601 - 18)}` }), "Die abgelegte Linkliste ist zu groß."],
    ["13 links", drop({ "text/uri-list": Array.from({ length: 13 }, (_, i) => `https://a.example/${i}`).join("\n") }), "Lege 1 bis 12 HTTPS-Links auf Tavik ab."],
    ["a javascript: link", drop({ "text/plain": "javascript:alert(1)" }), "Lege einen HTTPS-Link auf Tavik ab."],
    ["an http: link", drop({ "text/uri-list": "http://example.org/" }), "Lege einen HTTPS-Link auf Tavik ab."],
    ["U+0000 in text", drop({ "text/plain": "Notiz\u0000mit Nullzeichen" }), "Der abgelegte Text darf höchstens 100.000 Zeichen enthalten und keine Binärdaten."],
    ["text over 100,000 characters", drop({ "text/plain": "a ".repeat(50_001) }), "Der abgelegte Text darf höchstens 100.000 Zeichen enthalten und keine Binärdaten."],
    ["blank text", drop({ "text/plain": " \n\t " }), "Der abgelegte Text ist leer."],
    ["1 MiB + 1 of capture JSON", browserDrop(capture({ text: "x".repeat(1_048_577 - JSON.stringify(capture({ text: "" })).length) })), "Die abgelegten Browserdaten sind zu groß."],
    ["capture data that is not JSON", browserDrop("{version: 1"), "Die abgelegten Browserdaten sind ungültig."],
    ["a capture with an extra key", browserDrop(capture({ tabId: 4 })), "Die abgelegten Browserdaten entsprechen nicht dem Tavik-Kontextformat."],
    ["a capture time with +02:00", browserDrop(capture({ capturedAt: "2026-03-20T12:15:00+02:00" })), "Die abgelegten Browserdaten entsprechen nicht dem Tavik-Kontextformat."],
    ["a capture address starting HTTPS://", browserDrop(capture({ url: "HTTPS://example.org/" })), "Die abgelegten Browserdaten entsprechen nicht dem Tavik-Kontextformat."],
    ["a capture of blank text", browserDrop(capture({ text: "    " })), "Die abgelegten Browserdaten sind leer oder zu groß."],
    ["nothing usable", drop({ "text/html": "<b>x</b>" }), "Keine unterstützten Dateien, Links oder Texte abgelegt."],
  ])("%s", async (_name, data, message) => {
    expect(() => readDrop(data)).toThrow(message);
    // Dropped on the bar: refused with that message, nothing added, the stored text untouched byte for byte.
    const stored = serializeWorkspace({ ...emptyWorkspace(), sources: [source()] });
    const store = fakeNativeStore(stored);
    const keeper = new WorkspaceKeeper({ ...store.windowSide("bar"), hash: syncHash, saveExportFile: async () => null });
    await keeper.start();
    const before = keeper.getState().record;
    const intake = new SourceIntake({
      keeper,
      windowLabel: "bar",
      isDesktop: true,
      invokeCommand: async () => [],
      setAvatarState: () => {},
      showError: () => {},
      clearNotices: () => {},
      requestRunning: () => false,
      openWorkspace: async () => {},
      workspaceHome: () => {},
    });
    await expect(dropOnBar(data, intake, "bar", () => {})).rejects.toThrow(message);
    expect(keeper.getState().record).toBe(before);
    expect(store.stored).toBe(stored);
    expect(store.saves).toEqual([]);
    keeper.stop();
  });
});

describe("accepted drops on the bar", () => {
  it("reads a capture offered with files and text as the capture, its address cleaned", () => {
    const data = { ...drop({ "text/plain": "anderer Text" }, [file("a.txt", 3)]) };
    const browser = browserDrop(capture({ url: "https://nutzer:geheim@example.org/zelle?page=2&api_key=1&access_token=abc#teil" }));
    const both: DropData = { types: [...data.types, ...browser.types], files: data.files, getData: (type) => browser.getData(type) || data.getData(type) };
    const payload = readDrop(both);
    expect(payload).toMatchObject({ kind: "browser", capture: { url: "https://example.org/zelle?page=2" } });
  });

  // The web view of the desktop program hands the page neither the type nor the data of a capture dragged from the
  // browser: the desktop program reads it from the drop (cut one byte past the limit) and hands over the text.
  it("reads a capture the desktop program took from a drop as the page's own drop is read", () => {
    const taken = nativeBrowserDrop({ text: JSON.stringify(capture()) });
    expect(taken?.types).toEqual([BROWSER_CONTEXT_TYPE]);
    expect(readDrop(taken!)).toMatchObject({ kind: "browser", capture: { title: "Zellbiologie", url: "https://example.org/zelle?page=2" } });
    const refused: Array<[string, string]> = [
      ["ä".repeat(524_288) + "x", "Die abgelegten Browserdaten sind zu groß."],
      ["", "Die abgelegten Browserdaten sind ungültig."],
      ['{"version": 1', "Die abgelegten Browserdaten sind ungültig."],
      [JSON.stringify(capture({ tabId: 4 })), "Die abgelegten Browserdaten entsprechen nicht dem Tavik-Kontextformat."],
    ];
    for (const [text, message] of refused) expect(() => readDrop(nativeBrowserDrop({ text })!)).toThrow(message);
    for (const payload of [{ text: 5 }, { data: "{}" }, "{}", null]) expect(nativeBrowserDrop(payload)).toBeNull();
  });

  it.each<[string, string, string]>([
    ["secret parameters, user and fragment", "https://u:p@example.org/a?AccessToken=1&sessionid=2&page=3&q=x#f", "https://example.org/a?page=3&q=x"],
    ["an address without anything to remove", "https://example.org/a?q=1", "https://example.org/a?q=1"],
  ])("cleans a dropped link: %s", (_name, input, output) => {
    expect(readDrop(drop({ "text/uri-list": `# comment\n${input}\n\n` }))).toEqual({ kind: "urls", urls: [output] });
    expect(cleanDroppedUrl(input, true)).toBe(output);
  });

  it("takes plain text that is one address as a link", () => {
    expect(readDrop(drop({ "text/plain": "  https://example.org/x  " }))).toEqual({ kind: "urls", urls: ["https://example.org/x"] });
  });

  function handlers(fail?: { at: number; error: Error }) {
    const calls: unknown[][] = [];
    const result: DropHandlers = {
      files: vi.fn(async (files: File[]) => ({ name: files[0]!.name, kind: "files" as const, added: files.length, duplicates: 0, sourceIds: ["f"] })),
      text: vi.fn(async (...args: unknown[]): Promise<IntakeSummary> => {
        calls.push(args);
        if (fail && calls.length === fail.at) throw fail.error;
        return { name: String(args[1]), kind: "text", added: 1, duplicates: 0, sourceIds: [`id${calls.length}`] };
      }),
    };
    return { result, calls };
  }

  it("adds a capture with the drop scope and its own time", async () => {
    const { result, calls } = handlers();
    await applyDrop(readDrop(browserDrop(capture())), result);
    expect(calls[0]).toEqual([
      "Die Zelle ist die kleinste Einheit.",
      "Zellbiologie",
      "browser",
      "https://example.org/zelle?page=2",
      "Abgelegter Browsertext · Ausgewählter Text",
      "2026-03-20T10:15:00Z",
    ]);
  });

  it("adds links one by one and names how many came in before a failure", async () => {
    const links = drop({ "text/uri-list": "https://a.example/1\nhttps://b.example/2\nhttps://c.example/3" });
    const ok = handlers();
    expect(await applyDrop(readDrop(links), ok.result)).toEqual({ name: "3 Links", kind: "url", added: 3, duplicates: 0, sourceIds: ["id1", "id2", "id3"] });
    expect(ok.calls[1]).toEqual(["https://b.example/2", "b.example", "url", "https://b.example/2", "Nur abgelegte HTTPS-URL · kein Seiten- oder Fensterinhalt", undefined]);
    const late = handlers({ at: 3, error: new Error("Maximal 12 Kontextquellen sind möglich. Entferne zuerst eine Quelle.") });
    await expect(applyDrop(readDrop(links), late.result)).rejects.toThrow(
      "2 Links wurden hinzugefügt. Maximal 12 Kontextquellen sind möglich. Entferne zuerst eine Quelle.",
    );
    const first = handlers({ at: 1, error: new Error("zuerst") });
    await expect(applyDrop(readDrop(links), first.result)).rejects.toThrow(/^zuerst$/);
  });

  it("names a text drop after its first words, and a handler without result as canceled", async () => {
    const { result, calls } = handlers();
    await applyDrop(readDrop(drop({ "text/plain": "  Eins zwei drei vier fünf sechs sieben  " })), result);
    expect(calls[0]!.slice(1, 5)).toEqual(["Eins zwei drei vier fünf", "text", undefined, "Bewusst abgelegter Text"]);
    const none: DropHandlers = { files: async () => undefined, text: async () => undefined };
    await expect(applyDrop({ kind: "text", text: "x" }, none)).rejects.toThrow("Die Aufnahme wurde abgebrochen.");
  });
});

describe("captures from the browser bridge", () => {
  const received = new Date("2026-03-20T09:00:00.000Z");
  it.each<[string, unknown, string]>([
    ["an offset", "2026-03-20T12:15:30+02:00", "2026-03-20T10:15:30.000Z"],
    ["a negative offset across midnight", "2026-03-20T23:30:00.25-01:00", "2026-03-21T00:30:00.250Z"],
    ["lower-case letters", "2026-03-20t10:15:00z", "2026-03-20T10:15:00.000Z"],
    ["a leap second", "2016-12-31T23:59:60Z", "2016-12-31T23:59:59.000Z"],
    ["an impossible date", "2026-02-30T10:00:00Z", "2026-03-20T09:00:00.000Z"],
    ["no time at all", "gestern", "2026-03-20T09:00:00.000Z"],
    ["not a text", 17, "2026-03-20T09:00:00.000Z"],
  ])("stores the instant in UTC: %s", (_name, input, output) => expect(captureTimeUtc(input, received)).toBe(output));

  it("cuts a title of astral letters without splitting a pair", () => {
    const title = "𝔄".repeat(240); // 480 UTF-16 units
    expect(cutName(title)).toBe("𝔄".repeat(120));
    expect(cutName(`a${title}`)).toBe(`a${"𝔄".repeat(119)}`);
    expect(cutName("kurz")).toBe("kurz");
  });

  it("gives values that the stored record accepts, with hour and minute in the label", () => {
    setLanguage("en");
    const values = bridgeSourceValues(capture({ capturedAt: "2026-03-20T12:15:00+02:00", title: "𝔄".repeat(240) }), received);
    expect(values.capturedAt).toBe("2026-03-20T10:15:00.000Z");
    expect(values.scope).toMatch(/^Selected text · \d\d:15( [AP]M)?$/);
    const item = { id: crypto.randomUUID(), kind: "browser", name: values.name, capturedAt: values.capturedAt, hash: "h", scope: values.scope, text: values.text, operations: [] };
    expect(ContextItemSchema.safeParse(item).success).toBe(true);
  });
});
