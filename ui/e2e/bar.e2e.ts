import { mkdir } from "node:fs/promises";
import { join } from "node:path";

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import { TEXT_SCALES } from "../src/settings/appearance";
import { emptyWorkspace, parseWorkspace, serializeWorkspace, type WorkspaceSource } from "../src/workspace/record";
import { expectDropIdle, nextDropOutcome, watchDrops } from "./support/bar_drops";
import { expectCollapses, expectRequestEnded } from "./support/bar_settle";
import { ARTIFACTS_DIR, openDesktopPage, useBrowserSession, type Session } from "./support/browser";

// The bar window with the fake native side: the island and the regions it reports, its panels, drops and their
// refusals, and a request typed in the bar that streams its answer.

const STORE_KEY = "tavik-fake-native-workspace";
const COLLAPSED = { x: 52, y: 0, width: 216, height: 28 };
const EXPANDED = { x: 2, y: 0, width: 316, height: 216 };
const AI_STATUS = {
  configured: true,
  provider: "openai",
  model: "gpt-5.1",
  providers: [{ id: "openai", label: "OpenAI", configured: true, local: false }],
};

let session: Session;
useBrowserSession({ locale: "en-US" }, (started) => (session = started));

interface FakeNative {
  calls: Array<{ command: string; args: unknown }>;
  emit(event: string, payload: unknown): void;
  setReply(command: string, reply: unknown): void;
}


async function openBar(
  settings: Record<string, unknown> = {},
  sources: WorkspaceSource[] = [],
  graphics?: "software" | "hardware",
): Promise<Page> {
  const language: "de" | "en" = settings.language === "en" ? "en" : "de";
  const record = {
    ...emptyWorkspace(),
    sources,
    settings: { ...emptyWorkspace().settings, onboarded: true, aiProvider: "openai", aiModel: "gpt-5.1", language, ...settings },
  };
  const page = await openDesktopPage(session, language, {
    label: "bar",
    sharedStore: true,
    ...(graphics ? { graphics } : {}),
    replies: {
      ai_status: { result: AI_STATUS },
      widget_notch: { result: null },
      set_widget_hit_regions: { result: null },
      open_workspace: { result: null },
      save_export: { result: "/home/student/Zusammenfassung.pdf" },
    },
  });
  await page.evaluate(([key, value]) => localStorage.setItem(key!, value!), [STORE_KEY, serializeWorkspace(record)] as const);
  await page.reload();
  await page.locator('html[data-save-status="saved"]').waitFor();
  return page;
}

const regionCalls = (page: Page) =>
  page.evaluate(() =>
    (window as unknown as { __TAVIK_FAKE__: FakeNative }).__TAVIK_FAKE__.calls
      .filter((call) => call.command === "set_widget_hit_regions")
      .map((call) => (call.args as { regions: unknown[] }).regions),
  );
const commandCount = (page: Page, command: string) =>
  page.evaluate((name) => (window as unknown as { __TAVIK_FAKE__: FakeNative }).__TAVIK_FAKE__.calls.filter((call) => call.command === name).length, command);
const emit = (page: Page, event: string, payload: unknown) =>
  page.evaluate(([name, value]) => (window as unknown as { __TAVIK_FAKE__: FakeNative }).__TAVIK_FAKE__.emit(name as string, value), [event, payload] as const);
const islandBox = (page: Page) => page.getByTestId("bar-island").boundingBox();
const stored = async (page: Page) => parseWorkspace((await page.evaluate((key) => localStorage.getItem(key), STORE_KEY))!);
const bar = (page: Page) => page.locator("main.tavik-bar-page");

async function shot(page: Page, name: string): Promise<void> {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  await page.evaluate(() => {
    document.body.style.background = "#8a9bb0";
  });
  await page.screenshot({ path: join(ARTIFACTS_DIR, name), clip: { x: 0, y: 0, width: 320, height: 220 } });
}

// Drops on the island as the browser does: data of the given types and files.
async function drop(page: Page, data: Record<string, string>, files: Array<{ name: string; size: number }> = []): Promise<void> {
  await page.evaluate(
    ({ entries, list }) => {
      const transfer = new DataTransfer();
      for (const [type, value] of Object.entries(entries)) transfer.setData(type, value);
      for (const file of list) transfer.items.add(new File([new Uint8Array(file.size).fill(65)], file.name, { type: "text/plain" }));
      const island = document.querySelector('[data-testid="bar-island"]')!;
      island.dispatchEvent(new DragEvent("dragenter", { dataTransfer: transfer, bubbles: true, cancelable: true, clientX: 160, clientY: 60 }));
      island.dispatchEvent(new DragEvent("dragover", { dataTransfer: transfer, bubbles: true, cancelable: true, clientX: 160, clientY: 60 }));
      island.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true, clientX: 160, clientY: 60 }));
    },
    { entries: data, list: files },
  );
}

// What of the panel can be seen only by scrolling it: everything but the texts' own scroll boxes must stand in the
// slot as it shows.
const unreached = (page: Page) =>
  page.evaluate(() => {
    const slot = document.querySelector('[data-testid="bar-panel"]')!.getBoundingClientRect();
    const panel = document.querySelector(".tavik-bar-panel:not(.tavik-bar-leaving)")!;
    const problems: string[] = [];
    if (panel.scrollHeight > panel.clientHeight + 1) problems.push(`the panel scrolls ${panel.scrollHeight - panel.clientHeight} px`);
    for (const element of Array.from(panel.querySelectorAll("button, p, .tavik-bar-reply"))) {
      const rect = element.getBoundingClientRect();
      if (rect.top < slot.top - 0.5 || rect.bottom > slot.bottom + 0.5) {
        problems.push(`${element.tagName.toLowerCase()} "${(element.textContent ?? "").slice(0, 20)}" at ${Math.round(rect.top)}..${Math.round(rect.bottom)} outside ${Math.round(slot.top)}..${Math.round(slot.bottom)}`);
      }
    }
    return problems;
  });

// Answers every request the bar sends to the model with the fake native side's events: each [ms, text] of TEXTS
// streamed that many milliseconds after the request, then its end at DONE ms; without DONE the request runs on.
async function answerRequests(page: Page, texts: Array<[number, string]>, done?: number): Promise<void> {
  await page.evaluate(
    ({ texts, done }) => {
      const native = (window as unknown as { __TAVIK_FAKE__: FakeNative }).__TAVIK_FAKE__;
      const handlers = window as unknown as { __TAVIK_FAKE_HANDLERS__?: Record<string, (args: Record<string, unknown>) => Promise<unknown>> };
      handlers.__TAVIK_FAKE_HANDLERS__ = {
        ...handlers.__TAVIK_FAKE_HANDLERS__,
        start_local_ai: async (args) => {
          const requestId = args.requestId;
          for (const [at, text] of texts) setTimeout(() => native.emit("tavik:local-ai", { requestId, kind: "text", text }), at);
          if (done !== null) setTimeout(() => native.emit("tavik:local-ai", { requestId, kind: "done", turn: { toolCalls: [], finishReason: "stop" } }), done);
          return null;
        },
      };
    },
    { texts, done: done ?? null },
  );
}

describe("the bar's island", () => {
  // On a busy machine the bar's save and the workspace's drawing take seconds after the click on "Open": the tool
  // shows at once that the click was taken and stays pressed until "open" is answered, which the native side does
  // once the workspace is on the screen (or the opening failed); a second click meanwhile asks for nothing more.
  for (const ending of ["answered", "refused"] as const) {
    it(`holds its open tool pressed from the click until the workspace is on the screen (${ending})`, async () => {
      const page = await openBar();
      await page.evaluate(() => {
        const scope = window as unknown as {
          __TAVIK_FAKE_HANDLERS__?: Record<string, unknown>;
          __openDone?: (ok: boolean) => void;
        };
        scope.__TAVIK_FAKE_HANDLERS__ = {
          ...scope.__TAVIK_FAKE_HANDLERS__,
          open_workspace: () =>
            new Promise((resolve, reject) => {
              scope.__openDone = (ok) => (ok ? resolve(null) : reject({ code: "WINDOW_ACTION", message: "no window" }));
            }),
        };
      });
      await page.getByTestId("bar-wake").hover();
      const tool = page.getByRole("button", { name: "Tavik öffnen" });
      expect(await tool.getAttribute("aria-busy")).toBe("false");
      await tool.click();
      await page.locator('[aria-label="Tavik öffnen"][aria-busy="true"]').waitFor();
      if (ending === "answered") await shot(page, "bar-opening.png");
      await tool.click();
      expect(await commandCount(page, "open_workspace")).toBe(1);
      expect(await tool.getAttribute("aria-busy")).toBe("true");
      await page.evaluate((ok) => (window as unknown as { __openDone: (ok: boolean) => void }).__openDone(ok), ending === "answered");
      await page.locator('[aria-label="Tavik öffnen"][aria-busy="false"]').waitFor();
      await tool.click();
      await expect.poll(() => commandCount(page, "open_workspace")).toBe(2);
    });
  }

  it("reports the collapsed region at start, the expanded one before growing, and the collapsed one after shrinking", async () => {
    const page = await openBar();
    expect(await commandCount(page, "widget_notch")).toBe(1);
    await expect.poll(() => regionCalls(page)).toEqual([[COLLAPSED]]);
    expect(await islandBox(page)).toMatchObject({ width: 200, height: 28 });
    expect(await page.getByTestId("bar-status").textContent()).toBe("Bereit");
    await shot(page, "bar-collapsed.png");

    await page.getByTestId("bar-wake").hover();
    await bar(page).and(page.locator('[data-expanded="true"]')).waitFor();
    // The expanded region goes out at once, while the island has only begun to grow.
    await expect.poll(() => regionCalls(page)).toEqual([[COLLAPSED], [EXPANDED]]);
    await expect.poll(async () => (await islandBox(page))?.height).toBe(210);
    expect(await islandBox(page)).toMatchObject({ width: 300, height: 210 });
    await shot(page, "bar-expanded.png");

    // Leaving: collapsed 180 ms later, and the collapsed region only once the island has shrunk.
    await page.mouse.move(700, 500);
    await expectCollapses(page, "after the pointer left");
    await expect.poll(() => regionCalls(page)).toEqual([[COLLAPSED], [EXPANDED], [COLLAPSED]]);
    expect(await islandBox(page)).toMatchObject({ width: 200, height: 28 });

    // The native hover alone expands it too; a payload that is not a boolean changes nothing.
    await emit(page, "tavik:widget-hover", "ja");
    await page.waitForTimeout(300);
    expect(await bar(page).getAttribute("data-expanded")).toBe("false");
    await emit(page, "tavik:widget-hover", true);
    await bar(page).and(page.locator('[data-expanded="true"]')).waitFor();
    await emit(page, "tavik:widget-hover", false);
    await expectCollapses(page, "after the native hover ended");
    await page.close();
  });

  // Every animation the page runs now, named with its element's class (a running animation keeps the page drawing
  // every frame, even under an element nobody sees).
  const running = (page: Page) =>
    page.evaluate(() =>
      document
        .getAnimations()
        .filter((animation) => animation.playState === "running")
        .map((animation) => `${(animation as CSSAnimation).animationName} on ${(animation.effect as KeyframeEffect | null)?.target?.className ?? "?"}`),
    );
  // The turn the edge light is in (0 for the first) while it turns; -1 once it rests.
  const edgeTurn = (page: Page) =>
    page.evaluate(() => {
      const light = document.getAnimations().find((animation) => (animation as CSSAnimation).animationName === "tavik-edge-turn" && animation.playState === "running");
      return light?.effect?.getComputedTiming().currentIteration ?? -1;
    });

  it.each([
    ["software", "comes to rest after its two turns"],
    ["hardware", "keeps turning past two turns"],
  ] as const)("runs no animation while collapsed and idle; where WebGL is drawn in %s, the open island's edge light %s", async (graphics, _rule) => {
    const page = await openBar({}, [], graphics);
    expect(await bar(page).getAttribute("data-drawing")).toBe(graphics);
    await expect.poll(() => regionCalls(page)).toEqual([[COLLAPSED]]);
    await page.waitForTimeout(500);
    expect(await running(page)).toEqual([]);
    await page.getByTestId("bar-wake").hover();
    await bar(page).and(page.locator('[data-expanded="true"]')).waitFor();
    await expect.poll(() => running(page)).toContain("tavik-edge-turn on tavik-island-edge");
    if (graphics === "software") {
      // Opened and only waiting, the island settles: the light comes to rest after its turns, with the pointer
      // still over it.
      await expect.poll(() => running(page)).toEqual([]);
    } else {
      // Where a GPU draws, the light runs as long as the island is open: into its third turn and on.
      await expect.poll(() => edgeTurn(page)).toBeGreaterThanOrEqual(2);
    }
    expect(await bar(page).getAttribute("data-expanded")).toBe("true");
    await page.mouse.move(700, 500);
    await expectCollapses(page, "after the pointer left");
    await expect.poll(() => running(page)).toEqual([]);
    await page.close();
  });

  it("stands the edge light still with the energy saver", async () => {
    const saving = await openBar({ energySaver: true }, [], "hardware");
    await saving.getByTestId("bar-wake").hover();
    await bar(saving).and(saving.locator('[data-expanded="true"]')).waitFor();
    await saving.waitForTimeout(500);
    expect((await running(saving)).filter((name) => name.startsWith("tavik-edge-turn"))).toEqual([]);
    await saving.close();
  });

  it("changes shape in one step under reduced motion; activation focuses the field and Escape empties it", async () => {
    const page = await openBar({ reducedMotion: true });
    await expect.poll(() => regionCalls(page)).toEqual([[COLLAPSED]]);
    await emit(page, "tavik:bar-activated", null);
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("data-testid"))).toBe("composer");
    expect(await islandBox(page)).toMatchObject({ width: 300, height: 210 });
    await page.keyboard.type("Notiz");
    await page.keyboard.press("Escape");
    expect(await page.getByTestId("composer").inputValue()).toBe("");
    await expectCollapses(page, "after Escape");
    expect(await islandBox(page)).toMatchObject({ width: 200, height: 28 });
    // The activation sent the expanded region although it was applied natively, and the collapse its own.
    await expect.poll(() => regionCalls(page)).toEqual([[COLLAPSED], [EXPANDED], [COLLAPSED]]);
    await page.close();
  });

  // The native side holds the open shape the activation made until the page gives the open island's region (a
  // collapsed one sent before the page heard of the activation is stale): an island already open gives it again.
  it("gives the open island's region again when the shortcut comes while the island is open", async () => {
    const page = await openBar({ reducedMotion: true });
    await expect.poll(() => regionCalls(page)).toEqual([[COLLAPSED]]);
    await emit(page, "tavik:bar-activated", null);
    await expect.poll(() => regionCalls(page)).toEqual([[COLLAPSED], [EXPANDED]]);
    await emit(page, "tavik:bar-activated", null);
    await expect.poll(() => regionCalls(page)).toEqual([[COLLAPSED], [EXPANDED], [EXPANDED]]);
    expect(await bar(page).getAttribute("data-expanded")).toBe("true");
    await page.close();
  });

  // On a busy machine the page may get the first letter after the shortcut before it has rendered the activation.
  it("takes a letter typed right after the activation, before the island has rendered it, into the field", async () => {
    const page = await openBar();
    const focused = await page.evaluate(() => {
      (document.activeElement as HTMLElement | null)?.blur();
      (window as unknown as { __TAVIK_FAKE__: FakeNative }).__TAVIK_FAKE__.emit("tavik:bar-activated", null);
      document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "z", bubbles: true, cancelable: true }));
      return document.activeElement?.getAttribute("data-testid") ?? "nothing";
    });
    expect(focused).toBe("composer");
    await page.close();
  });

  it("shows a failure the desktop program sends as the note in its status line, with the attention mark", async () => {
    // The real-program test of the workspace window looks for the shortcut failure at start in this same element.
    const page = await openBar();
    const status = page.locator('[data-testid="bar-status"]');
    expect(await status.textContent()).toBe("Bereit");
    await emit(page, "tavik:native-error", {
      code: "SHORTCUT_STARTUP_UNAVAILABLE",
      message: "Der Shortcut wird bereits verwendet. Wähle in den Einstellungen einen anderen.",
    });
    await expect.poll(() => status.textContent()).toBe("Hinweis ansehen");
    expect(await page.locator(".tavik-wake-mark").getAttribute("data-mark")).toBe("attention");
    await page.close();
  });
});

describe("drops on the bar", () => {
  it("takes text, links and captures, refuses what it cannot use, and ignores window offers it did not ask for", async () => {
    const page = await openBar();
    const drops = await watchDrops(page);
    await drop(page, { "text/plain": "Die Mitose teilt den Zellkern in zwei gleiche Kerne." });
    expect(await nextDropOutcome(page)).toBe("accepted: Hab’s! Was soll ich tun?");
    await shot(page, "bar-drop-accepted.png");
    await expectDropIdle(page);
    const seen = await drops();
    expect(seen).toContain("receiving: Hab’s!");
    expect(seen).toContain("accepted: Hab’s! Was soll ich tun?");
    expect(seen.at(-1)).toBe("idle: ");
    // The attachment shows in its panel with the suggestions, and the status counts it.
    expect(await bar(page).getAttribute("data-widget-view")).toBe("attached");
    expect(await page.getByTestId("bar-status").textContent()).toBe("1 Datei bereit");
    await page.getByRole("button", { name: "Die Mitose teilt den Zellkern entfernen" }).waitFor({ state: "attached" });
    expect((await stored(page)).sources.map((source) => [source.context.kind, source.context.name])).toEqual([["text", "Die Mitose teilt den Zellkern"]]);

    await drop(page, { "text/uri-list": "# Kommentar\r\nhttps://nutzer:pw@lernen.example/a?session=1&page=2#teil\r\n" });
    expect(await nextDropOutcome(page)).toBe("accepted: Hab’s! Was soll ich tun?");
    await expectDropIdle(page);
    expect((await stored(page)).sources.at(-1)!.context).toMatchObject({ kind: "url", name: "lernen.example", source: "https://lernen.example/a?page=2" });

    const refusals: Array<[Record<string, string>, Array<{ name: string; size: number }>, string]> = [
      [{}, Array.from({ length: 13 }, (_, index) => ({ name: `Blatt ${index + 1}.txt`, size: 4 })), "Lege 1 bis 12 Dateien auf Tavik ab."],
      [{}, [{ name: "leer.txt", size: 0 }], "Jede abgelegte Datei muss zwischen 1 Byte und 25 MB groß sein."],
      [{ "text/plain": "http://lernen.example/" }, [], "Lege einen HTTPS-Link auf Tavik ab."],
      [{ "text/plain": "javascript:alert(1)" }, [], "Lege einen HTTPS-Link auf Tavik ab."],
      [{ "text/plain": "a\u0000b" }, [], "Der abgelegte Text darf höchstens 100.000 Zeichen enthalten und keine Binärdaten."],
      [{ "application/x-tavik-browser-context": "x".repeat(2 * 1024 * 1024) }, [], "Die abgelegten Browserdaten sind zu groß."],
    ];
    const before = (await stored(page)).sources.length;
    for (const [data, files, message] of refusals) {
      await drop(page, data, files);
      expect(await nextDropOutcome(page)).toBe(`error: ${message}`);
      expect(await page.getByTestId("bar-status").textContent()).toBe("Bitte ansehen");
      await expectDropIdle(page);
    }
    await drop(page, { "text/plain": "http://lernen.example/" });
    expect(await nextDropOutcome(page)).toBe("error: Lege einen HTTPS-Link auf Tavik ab.");
    await shot(page, "bar-drop-refused.png");
    await expectDropIdle(page);
    expect((await stored(page)).sources).toHaveLength(before);

    // Offers that are not UUIDs are ignored.
    await emit(page, "tavik:window-offer", { token: "nicht-uuid" });
    await emit(page, "tavik:window-drag-point", { x: Number.NaN, y: 4 });
    await page.waitForTimeout(200);
    expect(await bar(page).getAttribute("data-widget-drop")).toBe("idle");
    await page.close();
  }, 600_000);
});

describe("browser captures the desktop program took from a drop on the bar", () => {
  // The bar's web view hands the page neither the type nor the data of a capture dragged from the browser: the
  // desktop program tells the page while such a drag is over the bar and hands it the dropped text.
  it("shows the preview while one is dragged over the bar, takes a capture and refuses what is not one", async () => {
    const page = await openBar();
    const drops = await watchDrops(page);
    await emit(page, "tavik:browser-drag", true);
    await bar(page).and(page.locator('[data-widget-drop="preview"][data-expanded="true"]')).waitFor();
    await emit(page, "tavik:browser-drag", false);
    await expectDropIdle(page);

    const capture = {
      version: 1,
      title: "Zellatmung – Lernportal",
      url: "https://lernen.example/zelle/atmung?page=2&access_token=abc#teil",
      text: "Die Zellatmung findet in den Mitochondrien statt.",
      capturedAt: "2026-03-20T10:15:00Z",
      scope: "selection",
    };
    await emit(page, "tavik:browser-drop", { text: JSON.stringify(capture) });
    expect(await nextDropOutcome(page)).toBe("accepted: Hab’s! Was soll ich tun?");
    await expectDropIdle(page);
    expect(await drops()).toContain("accepted: Hab’s! Was soll ich tun?");
    expect((await stored(page)).sources.map((source) => source.context)).toMatchObject([
      { kind: "browser", name: "Zellatmung – Lernportal", source: "https://lernen.example/zelle/atmung?page=2", text: capture.text },
    ]);

    const refusals: Array<[unknown, string]> = [
      [{ text: "x".repeat(1_048_577) }, "Die abgelegten Browserdaten sind zu groß."],
      [{ text: "{kein JSON" }, "Die abgelegten Browserdaten sind ungültig."],
      [{ text: JSON.stringify({ ...capture, tabId: 4 }) }, "Die abgelegten Browserdaten entsprechen nicht dem Tavik-Kontextformat."],
    ];
    for (const [payload, message] of refusals) {
      await emit(page, "tavik:browser-drop", payload);
      expect(await nextDropOutcome(page)).toBe(`error: ${message}`);
      await expectDropIdle(page);
    }
    expect((await stored(page)).sources).toHaveLength(1);
    await page.close();
  }, 600_000);
});

describe("a request in the bar", () => {
  it("streams the answer into the working panel and the ticker, then shows the reply", async () => {
    const page = await openBar();
    const pieces = "Die **Photosynthese** wandelt Licht in chemische Energie um. Sie findet in den Chloroplasten statt.".match(/.{1,12}/g)!;
    await answerRequests(page, pieces.map((piece, index) => [300 + index * 250, piece]), 300 + pieces.length * 250 + 400);
    const field = page.getByTestId("composer");
    await field.fill("Was ist Photosynthese?");
    await field.press("Enter");
    await bar(page).and(page.locator('[data-widget-view="working"]')).waitFor();
    await page.getByTestId("bar-live").getByText("Photosynthese", { exact: false }).waitFor();
    await page.getByTestId("bar-ticker").waitFor();
    expect(await page.getByTestId("bar-ticker").textContent()).not.toContain("**");
    await shot(page, "bar-working.png");
    await expectRequestEnded(page, "reply");
    // With the answer shown the field does not take the focus back: the pointer keeps the island open.
    await page.getByTestId("bar-island").hover();
    await bar(page).and(page.locator('[data-expanded="true"]')).waitFor();
    await expect.poll(async () => (await islandBox(page))?.height).toBe(210);
    expect(await page.getByTestId("bar-reply").textContent()).toBe(
      "Die Photosynthese wandelt Licht in chemische Energie um. Sie findet in den Chloroplasten statt.",
    );
    expect(await page.getByTestId("bar-status").textContent()).toBe("Hat geantwortet");
    await shot(page, "bar-reply.png");
    // The workspace writes an answer of its own now: the pill says so instead of how the bar's request ended.
    await emit(page, "tavik:avatar-state", { state: "writing" });
    await expect.poll(() => page.getByTestId("bar-status").textContent()).toBe("Schreibt …");
    await emit(page, "tavik:avatar-state", { state: "idle" });
    await expect.poll(() => page.getByTestId("bar-status").textContent()).toBe("Hat geantwortet");
    await page.getByRole("button", { name: "Neuer Chat" }).click();
    await bar(page).and(page.locator('[data-widget-view="center"]')).waitFor();
    await page.close();
  }, 600_000);

  it("says beside the reply that it went out without the materials none of which was selected, and selects them with one click", async () => {
    // A source that a delivered result left deselected.
    const notes: WorkspaceSource = {
      context: {
        id: "0b6f6c1e-5f0a-4c1e-9a57-3d1f8f3f2a10",
        kind: "text",
        name: "Klimawandel Notizen.md",
        capturedAt: "2026-12-14T10:00:00.000Z",
        hash: "c".repeat(64),
        scope: "Ganze Datei",
        text: "Die Eis-Albedo-Rückkopplung verstärkt die Erwärmung.",
        selected: false,
        operations: ["preview", "extract", "ask", "export"],
      },
      storedAt: "2026-12-14T10:00:00.000Z",
      warnings: [],
    };
    const page = await openBar({}, [notes]);
    await answerRequests(page, [[100, "Laut deinen Unterlagen wird es wärmer."]], 200);
    const field = page.getByTestId("composer");
    await field.fill("Was sagen meine Notizen zur Albedo?");
    await field.press("Enter");
    await expectRequestEnded(page, "reply");
    // The answered bar collapses with the pointer away: the pointer on the island keeps its reply panel open.
    await page.getByTestId("bar-island").hover();
    await bar(page).and(page.locator('[data-expanded="true"]')).waitFor();
    expect(await page.getByTestId("bar-note").textContent()).toBe(
      "Ohne deine Unterlagen gesendet – keine ist ausgewählt. Wähle sie aus, wenn Tavik sie nutzen soll. Alle Quellen auswählen",
    );
    await shot(page, "bar-reply-without-material.png");
    expect(await unreached(page)).toEqual([]);
    await page.getByRole("button", { name: "Alle Quellen auswählen" }).click();
    await page.getByRole("button", { name: "Alle Quellen auswählen" }).waitFor({ state: "detached" });
    await page.locator('html[data-save-status="saved"]').waitFor();
    const stored = parseWorkspace(await page.evaluate((key) => localStorage.getItem(key)!, STORE_KEY));
    expect(stored.sources.map((source) => source.context.selected)).toEqual([true]);
    await page.close();
  }, 600_000);

  // Sent from the keyboard with the pointer away, the request keeps the island open while it runs; the answer
  // does not take the focus back into the field, so the island collapses to its pill, where the answered bar at
  // rest asks for no frames and runs no animation.
  it("collapses once the answer has come with the pointer away, and rests in its answered state", async () => {
    const page = await openBar();
    await answerRequests(page, [[300, "Licht wird zu Zucker."]], 1500);
    await page.evaluate(() => {
      // Every animation frame the page asks for from here on.
      const counted = window as unknown as { __frameRequests: number };
      counted.__frameRequests = 0;
      const request = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (callback) => {
        counted.__frameRequests += 1;
        return request(callback);
      };
    });
    await page.mouse.move(700, 500);
    await emit(page, "tavik:bar-activated", null);
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("data-testid"))).toBe("composer");
    await page.keyboard.type("Was ist Photosynthese?");
    await page.keyboard.press("Enter");
    await expectRequestEnded(page, "reply");
    await expectCollapses(page, "after the answer with the pointer away");
    expect(await page.getByTestId("bar-status").textContent()).toBe("Hat geantwortet");
    await expect.poll(async () => (await islandBox(page))?.height).toBe(28);
    const frameRequests = () => page.evaluate(() => (window as unknown as { __frameRequests: number }).__frameRequests);
    const running = () =>
      page.evaluate(() =>
        document
          .getAnimations()
          .filter((animation) => animation.playState === "running")
          .map((animation) => `${(animation as CSSAnimation).animationName} on ${(animation.effect as KeyframeEffect | null)?.target?.className ?? "?"}`),
      );
    // Once the island's last spring has settled, nothing asks for a frame over a second.
    await expect.poll(async () => {
      const before = await frameRequests();
      await page.waitForTimeout(1000);
      return (await frameRequests()) - before;
    }).toBe(0);
    expect(await running()).toEqual([]);
    await page.close();
  }, 600_000);

  // The field gives way to the running line as the request starts: the keyboard focus it held moves to the stop
  // button (a removed element fires no blur), so the island stays open for the keyboard and Escape lets it go.
  it("keeps the focus of a request sent from the keyboard in the island, where Escape lets it go", async () => {
    const page = await openBar();
    await answerRequests(page, [[200, "Die Photosynthese "]]);
    await emit(page, "tavik:bar-activated", null);
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("data-testid"))).toBe("composer");
    await page.keyboard.type("Was ist Photosynthese?");
    await page.keyboard.press("Enter");
    await bar(page).and(page.locator('[data-widget-working="true"]')).waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Abbrechen");
    await page.waitForTimeout(400);
    expect(await bar(page).getAttribute("data-expanded")).toBe("true");
    await page.keyboard.press("Escape");
    await expectCollapses(page, "after Escape");
    expect(await page.getByTestId("bar-ticker").textContent()).toContain("Photosynthese");
    await page.close();
  }, 600_000);
});

describe("the bar's panels at their size", () => {
  // What the panel cuts: an element inside it that reaches past the panel's box, or one that hides part of its
  // own text (its content taller or wider than its box while it does not scroll).
  const cut = (page: Page) =>
    page.evaluate(() => {
      const slot = document.querySelector('[data-testid="bar-panel"]')!;
      const box = slot.getBoundingClientRect();
      const problems: string[] = [];
      for (const element of Array.from(slot.querySelectorAll("*"))) {
        if (element.closest("svg") && element.tagName.toLowerCase() !== "svg") continue;
        const name = `${element.tagName.toLowerCase()}.${element.className}`;
        let inScroller = false;
        for (let parent = element.parentElement; parent && parent !== slot; parent = parent.parentElement)
          inScroller ||= /auto|scroll/.test(getComputedStyle(parent).overflowY);
        const rect = element.getBoundingClientRect();
        if (!inScroller && (rect.top < box.top - 0.5 || rect.bottom > box.bottom + 0.5 || rect.left < box.left - 0.5 || rect.right > box.right + 0.5))
          problems.push(`${name} at ${Math.round(rect.top)}..${Math.round(rect.bottom)} outside ${Math.round(box.top)}..${Math.round(box.bottom)}`);
        const style = getComputedStyle(element);
        const scrolls = /auto|scroll/.test(style.overflowY);
        if (!scrolls && (element.scrollHeight > element.clientHeight + 1 || element.scrollWidth > element.clientWidth + 1) && element.clientHeight > 0)
          problems.push(`${name} hides ${element.scrollHeight - element.clientHeight} px of its text`);
      }
      return problems;
    });

  // The German texts are the longer ones: the note takes four lines there, and the two buttons with their icons
  // just fit side by side.
  // Over every text size the settings offer.
  const LANGUAGES = [
    ["de", "Alle Quellen auswählen", ["Antwort kopieren", "Neuer Chat"], "Hat geantwortet"],
    ["en", "Select all sources", ["Copy answer", "New chat"], "Answered"],
  ] as const;
  it.each(LANGUAGES.flatMap(([language, ...rest]) => TEXT_SCALES.map((scale) => [language, scale, ...rest] as const)))(
    "shows a long answer with its note and buttons whole in %s at the text size %s, the answer scrolling inside its box",
    async (language, textScale, selectAll, buttons, answered) => {
    const notes: WorkspaceSource = {
      context: {
        id: "0b6f6c1e-5f0a-4c1e-9a57-3d1f8f3f2a11",
        kind: "text",
        name: "Zellbiologie.md",
        capturedAt: "2026-12-14T10:00:00.000Z",
        hash: "d".repeat(64),
        scope: "Ganze Datei",
        text: "Mitochondrien sind die Kraftwerke der Zelle.",
        selected: false,
        operations: ["preview", "extract", "ask", "export"],
      },
      storedAt: "2026-12-14T10:00:00.000Z",
      warnings: [],
    };
    const page = await openBar({ language, textScale }, [notes]);
    const answer =
      "Die Zellatmung gewinnt in drei Schritten Energie aus Glukose. Die Glykolyse spaltet sie im Zellplasma in zwei Moleküle Pyruvat. " +
      "Der Citratzyklus baut das Pyruvat in den Mitochondrien weiter ab. Die Atmungskette bildet schließlich den größten Teil des ATP. " +
      "Sauerstoff nimmt am Ende die Elektronen auf, dabei entsteht Wasser.";
    await answerRequests(page, [[100, answer]], 300);
    const field = page.getByTestId("composer");
    await field.fill("Wie funktioniert die Zellatmung?");
    await field.press("Enter");
    await expectRequestEnded(page, "reply");
    await page.getByTestId("bar-island").hover();
    await bar(page).and(page.locator('[data-expanded="true"]')).waitFor();
    await expect.poll(async () => (await islandBox(page))?.height).toBe(210);
    await page.getByTestId("bar-note").waitFor();
    await page.locator(".tavik-bar-leaving").waitFor({ state: "detached" });
    expect(await cut(page)).toEqual([]);
    await shot(page, `bar-reply-long-${language}${textScale === 1 ? "" : `-${textScale}`}.png`);
    // The note with its link and the buttons stand whole in the panel, which does not scroll; beside them the
    // answer keeps three lines, longer than its box, where it scrolls and its end can be reached.
    expect(await unreached(page)).toEqual([]);
    // Both buttons carry their icons, in one row.
    const row = await page
      .locator('[data-testid="bar-panel"] [data-panel="reply"] .tavik-bar-actions button')
      .evaluateAll((list) => list.map((button) => ({ text: button.textContent, icon: button.querySelector("svg") !== null, top: Math.round(button.getBoundingClientRect().top) })));
    expect(row.map(({ text, icon }) => ({ text, icon }))).toEqual(buttons.map((text) => ({ text, icon: true })));
    expect(row.map(({ top }) => top), "the buttons' tops").toEqual(row.map(() => row[0]!.top));
    const reply = page.getByTestId("bar-reply");
    expect(await reply.evaluate((element) => element.scrollHeight > element.clientHeight && getComputedStyle(element).overflowY)).toBe("auto");
    // Three lines of it at the normal text size, two at a larger one.
    const lines = await reply.evaluate((element) => element.clientHeight / parseFloat(getComputedStyle(element).lineHeight));
    expect(lines).toBeGreaterThanOrEqual(textScale === 1 ? 2.99 : 1.99);
    // Its lower edge fades while more of it lies below, and no longer once its end is in view.
    expect(await reply.getAttribute("data-more")).toBe("true");
    await reply.evaluate((element) => element.scrollTo({ top: element.scrollHeight }));
    await expect.poll(() => reply.getAttribute("data-more")).toBeNull();
    await page.getByTestId("bar-note").getByRole("button", { name: selectAll }).waitFor();
    // The status is the final one once the request has ended.
    expect(await page.getByTestId("bar-header-status").textContent()).toBe(answered);
    await page.close();
  }, 600_000);

  it("shows a document result with its title and buttons whole, and names the file its save wrote", async () => {
    const page = await openBar();
    const title = "Lernzettel: Albedo, Eis-Albedo-Rückkopplung und ihre Folgen für die Gletscher der Alpen";
    await answerRequests(page, [[100, `# ${title}\n\n## Was ist Albedo?\n\nDer Anteil des Lichts, den eine Fläche zurückwirft.`]], 300);
    const field = page.getByTestId("composer");
    await field.fill("Schreib mir einen Lernzettel zur Albedo als PDF");
    await field.press("Enter");
    await expectRequestEnded(page, "result");
    await page.getByTestId("bar-island").hover();
    await expect.poll(async () => (await islandBox(page))?.height).toBe(210);
    await page.locator(".tavik-bar-leaving").waitFor({ state: "detached" });
    expect(await cut(page)).toEqual([]);
    expect(await unreached(page)).toEqual([]);
    // The title's three lines show.
    const heading = page.locator(".tavik-bar-title");
    expect(await heading.evaluate((element) => element.scrollHeight <= element.clientHeight + 1)).toBe(true);
    await shot(page, "bar-result.png");

    await page.getByRole("button", { name: "Speichern" }).click();
    // The dialog gave the file another name; the panel names the one written.
    await page.getByTestId("bar-saved").getByText("Gespeichert: Zusammenfassung.pdf").waitFor();
    expect(await cut(page)).toEqual([]);
    expect(await unreached(page)).toEqual([]);
    await shot(page, "bar-result-saved.png");
    await page.close();
  }, 600_000);

  // A result the producer made with a warning: the line under its title says it came with a note, and the note
  // is there to read, at every text size the settings offer, with all of the result's buttons.
  const NOTED = [
    ["de", "Mit Hinweis", "PDF-Datei ist fertig · mit Hinweis", /^Einige Zeichen kann die PDF-Schrift nicht darstellen/, ["Speichern", "Text kopieren", "In Tavik öffnen", "Neue Aufgabe"]],
    ["en", "With a note", "PDF file is ready · with a note", /^The PDF font cannot display some characters/, ["Save", "Copy text", "Open in Tavik", "New task"]],
  ] as const;
  it.each(NOTED.flatMap(([language, ...rest]) => TEXT_SCALES.map((scale) => [language, scale, ...rest] as const)))(
    "shows the note a result's status speaks of (%s, text size %s)", async (language, textScale, title, line, note, buttons) => {
    const page = await openBar({ language, textScale });
    const body = language === "de" ? "ein Gruß, den die Schrift nicht kennt." : "a greeting the font does not know.";
    await answerRequests(page, [[100, `# ${title}\n\nשלום – ${body}`]], 300);
    const field = page.getByTestId("composer");
    await field.fill(language === "de" ? "Schreib mir das als PDF" : "Write this as a PDF");
    await field.press("Enter");
    await expectRequestEnded(page, "result");
    await page.getByTestId("bar-island").hover();
    await expect.poll(async () => (await islandBox(page))?.height).toBe(210);
    await page.locator(".tavik-bar-leaving").waitFor({ state: "detached" });
    expect(await page.locator(".tavik-bar-format").textContent()).toBe(line);
    const noteBox = page.getByTestId("bar-note");
    expect(await noteBox.textContent()).toMatch(note);
    expect(await cut(page)).toEqual([]);
    expect(await unreached(page)).toEqual([]);
    // The note shows whole, or at least two of its lines in a box that scrolls to its end.
    const shown = await noteBox.evaluate((element) => ({
      whole: element.scrollHeight <= element.clientHeight + 1,
      scrolls: getComputedStyle(element).overflowY === "auto",
      lines: element.clientHeight / parseFloat(getComputedStyle(element).lineHeight),
    }));
    if (!shown.whole) expect({ scrolls: shown.scrolls, twoLines: shown.lines >= 1.99 }, `${shown.lines} lines`).toEqual({ scrolls: true, twoLines: true });
    // Each button is named by its label, also where it shows its icon only.
    const named = page.locator('[data-testid="bar-panel"] [data-panel="result"] .tavik-bar-actions button');
    expect(await named.evaluateAll((list) => list.map((button) => button.getAttribute("title") ?? button.textContent))).toEqual(buttons);
    for (const name of buttons) expect(await page.getByRole("button", { name, exact: true }).count()).toBe(1);
    await shot(page, `bar-result-note-${language}${textScale === 1 ? "" : `-${textScale}`}.png`);
    await page.close();
  }, 600_000);

  it("shows a long request whole while it runs, and a cancelled one with its buttons", async () => {
    const page = await openBar();
    const prompt =
      "Erstelle mir bitte einen ausführlichen Lernplan für die Prüfung in Zellbiologie mit allen Kapiteln, Wiederholungen, " +
      "Übungsaufgaben und einem Zeitplan für die letzten drei Wochen vor dem Termin, jeweils mit Pausen und Zielen.";
    await answerRequests(page, []);
    const field = page.getByTestId("composer");
    await field.fill(prompt);
    await field.press("Enter");
    await bar(page).and(page.locator('[data-widget-view="working"]')).waitFor();
    await page.getByTestId("bar-island").hover();
    await expect.poll(async () => (await islandBox(page))?.height).toBe(210);
    await page.locator(".tavik-bar-leaving").waitFor({ state: "detached" });
    expect(await cut(page)).toEqual([]);
    await shot(page, "bar-working-long.png");
    await page.getByRole("button", { name: "Abbrechen" }).click();
    await expectRequestEnded(page, "failed");
    await page.locator(".tavik-bar-leaving").waitFor({ state: "detached" });
    expect(await cut(page)).toEqual([]);
    // The request has ended: the status says so, no longer what the request was doing.
    await expect.poll(() => page.getByTestId("bar-header-status").textContent()).toBe("Bereit");
    await page.close();
  }, 600_000);
});
