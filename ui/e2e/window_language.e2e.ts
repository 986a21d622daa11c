// A German window on an English system (the browser's languages English): what the user sees keeps the window's
// language and stays readable.
import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import type { TavikDocument } from "../src/documents/model";
import { IMPORT_TEXTS } from "../src/importers/texts";
import { docxFiles, wordParagraph, xlsxFiles, zip } from "../src/importers/testing/office_fixtures";
import { emptyWorkspace, parseWorkspace, serializeWorkspace, type WorkspaceRecord } from "../src/workspace/record";
import { openDesktopPage, useBrowserSession, type FakeNativeConfig, type Session } from "./support/browser";

const STORE_KEY = "tavik-fake-native-workspace";

let session: Session;
useBrowserSession({ locale: "en-US" }, (started) => (session = started));

const REPLIES: NonNullable<FakeNativeConfig["replies"]> = {
  native_capabilities: { result: { autostart: false } },
  updater_status: { result: { state: "ready", currentVersion: "1.1.1" } },
  app_info: { result: { version: "1.1.1", os: "linux", arch: "x86_64" } },
};

// The workspace window of the desktop program over a stored record whose language setting is German.
async function openGerman(record: Partial<WorkspaceRecord> = {}): Promise<Page> {
  const page = await openDesktopPage(session, "de", { sharedStore: true, replies: REPLIES }, { keepOnboarding: true });
  const text = serializeWorkspace({ ...emptyWorkspace(), ...record, settings: { ...emptyWorkspace().settings, onboarded: true, language: "de" } });
  await page.evaluate(([key, value]) => localStorage.setItem(key!, value!), [STORE_KEY, text] as const);
  await page.reload();
  await page.getByTestId("composer").waitFor();
  await page.locator('html[data-save-status="saved"]').waitFor();
  expect(await page.evaluate(() => [document.documentElement.lang, navigator.languages[0]])).toEqual(["de", "en-US"]);
  return page;
}

// Every visible, enabled button with a background of its own, hovered in turn: the contrast of its text on its
// background (WCAG's ratio) once the hover's transition has run.
async function hoveredContrasts(within: Locator): Promise<Array<{ name: string; contrast: number }>> {
  const buttons = within.locator("button:visible:not(:disabled)");
  const out: Array<{ name: string; contrast: number }> = [];
  for (let index = 0; index < (await buttons.count()); index += 1) {
    const button = buttons.nth(index);
    const name = ((await button.getAttribute("aria-label")) ?? (await button.innerText())).trim().slice(0, 40);
    if (name === "") continue;
    await button.hover();
    // The page's own colour transition runs to its end.
    await button.evaluate((element) => Promise.all(element.getAnimations().map((animation) => animation.finished)));
    const contrast = await button.evaluate((element) => {
      const rgb = (value: string) => (value.match(/[\d.]+/g) ?? []).map(Number);
      const style = getComputedStyle(element);
      const background = rgb(style.backgroundColor);
      if (background.length === 4 && background[3] === 0) return Number.POSITIVE_INFINITY; // no background of its own
      const luminance = ([r, g, b]: number[]) =>
        [r!, g!, b!]
          .map((c) => c / 255)
          .map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4))
          .reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i]!, 0);
      const [a, b] = [luminance(background), luminance(rgb(style.color))].sort((x, y) => y - x);
      return (a! + 0.05) / (b! + 0.05);
    });
    out.push({ name, contrast });
  }
  return out;
}

describe("a German window on an English system", () => {
  it("imports Word and Excel files with German notes in the desktop program's page", async () => {
    const page = await openGerman();
    const sources = async () => parseWorkspace((await page.evaluate((key) => localStorage.getItem(key), STORE_KEY)) ?? "{}").sources;
    const workbook = zip(xlsxFiles([{ name: "A", data: `<row r="1"><c r="A1"><f>1+1</f><v>2</v></c><c r="B1"><v>9.9</v></c></row>` }]));
    const word = zip(docxFiles(wordParagraph("Hallo Welt")));
    // The desktop program's page picks files through the system's dialog; pasted files take the same import.
    const files = [
      ["Noten.xlsx", Buffer.from(workbook).toString("base64")],
      ["Brief.docx", Buffer.from(word).toString("base64")],
    ];
    await page.evaluate((list) => {
      const transfer = new DataTransfer();
      for (const [name, base64] of list) transfer.items.add(new File([Uint8Array.from(atob(base64!), (c) => c.charCodeAt(0))], name!));
      document.body.dispatchEvent(new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true }));
    }, files);
    await expect.poll(async () => (await sources()).length).toBe(2);
    const byName = Object.fromEntries((await sources()).map((source) => [source.context.name, source]));
    expect(byName["Noten.xlsx"]!.warnings).toEqual(["1 Formelzellen enthalten nur gespeicherte Ergebnisse. Sie können veraltet sein; Tavik berechnet sie nicht neu."]);
    expect(byName["Noten.xlsx"]!.context.scope).toBe("1 Tabellenblatt/Tabellenblätter; typisierte Zellwerte; keine Formelneuberechnung");
    expect(byName["Brief.docx"]!.warnings).toEqual([IMPORT_TEXTS.wordImported.de]);
  });

  it("keeps every hovered button readable, accent buttons included", async () => {
    const page = await openGerman();
    await page.getByTestId("composer").fill("Fasse das zusammen");
    const home = await hoveredContrasts(page.locator("body"));
    await page.getByRole("button", { name: "Einstellungen", exact: true }).click();
    await page.getByRole("main", { name: "Einstellungen" }).waitFor();
    const settings = await hoveredContrasts(page.getByTestId("settings-layer"));
    await session.screenshot(page, "window-language-settings-de.png");
    const washedOut = [...home, ...settings].filter((entry) => entry.contrast < 3);
    expect(washedOut).toEqual([]);
    expect(home.length + settings.length).toBeGreaterThan(10);
  });
});

const RESULT = "33333333-3333-4333-8333-333333333333";

// Four columns, two of them with an address and a compound word that have no place to break.
const COMPARISON: TavikDocument = {
  id: RESULT,
  title: "Vergleich der Lernmethoden",
  blocks: [
    { type: "paragraph", text: "Ein Überblick über drei Methoden." },
    {
      type: "table",
      headers: ["Methode", "Beschreibung", "Stärken und Schwächen im Alltag", "Empfohlene Dauer pro Sitzung"],
      rows: [
        ["Karteikarten", "https://de.wikipedia.org/wiki/Lernkartei_nach_Sebastian_Leitner_und_seinem_Buch", "Gut für Vokabeln, schwach bei Zusammenhängen", "20 Minuten"],
        ["Mindmap", "Wissensrepräsentationsstrukturierungsverfahrensbeschreibung", "Zeigt Zusammenhänge, wird schnell unübersichtlich", "30 Minuten"],
        ["Pomodoro", "25 Minuten Arbeit, dann 5 Minuten Pause", "Hält die Konzentration, unterbricht lange Gedankengänge", "25 Minuten"],
      ],
    },
  ],
  sourceRefs: [],
  createdAt: "2026-03-02T10:00:00.000Z",
  updatedAt: "2026-03-02T10:00:00.000Z",
};

describe("a result with a wide table", () => {
  it("shows all four columns inside the result's sheet", async () => {
    const page = await openGerman({ documents: [COMPARISON], resultIds: [RESULT] });
    await page.getByRole("button", { name: COMPARISON.title }).click();
    await page.getByTestId("result-document").waitFor();
    const table = page.locator(".tavik-doc-table").first();
    const shown = (await table.boundingBox())!;
    const headers = await table.locator("th").evaluateAll((cells) => cells.map((cell) => [cell.textContent, cell.getBoundingClientRect().right] as const));
    expect(headers.map(([name]) => name)).toEqual(["Methode", "Beschreibung", "Stärken und Schwächen im Alltag", "Empfohlene Dauer pro Sitzung"]);
    for (const [name, right] of headers) expect(right, name ?? "").toBeLessThanOrEqual(shown.x + shown.width + 0.5);
    await table.scrollIntoViewIfNeeded();
    await session.screenshot(page, "window-language-result-table-de.png");
  });
});

describe("the introduction's second step", () => {
  it.each([
    ["de", "Deutsch", "Los geht’s", "Mein Kopf ist schon eingebaut"],
    ["en", "English", "Let's go", "My brain comes built in"],
  ] as const)("opens at its heading in %s at the workspace's size, and fits when Tavik's own AI is ready", async (language, choice, start, heading) => {
    const replies = { ...REPLIES, ai_status: { result: { providers: [{ id: "tavik", configured: true }] } } };
    const page = await openDesktopPage(session, language, { sharedStore: true, replies }, { keepOnboarding: true });
    await page.evaluate((key) => localStorage.removeItem(key), STORE_KEY);
    await page.reload();
    await page.getByTestId("onboarding").waitFor();
    await page.getByRole("button", { name: choice }).click();
    await page.getByRole("button", { name: start }).click();
    const title = page.getByRole("dialog", { name: heading }).getByRole("heading", { name: heading });
    await title.waitFor();
    // The focus is on the step's marked control, and the heading is in view all the same.
    await expect.poll(() => page.evaluate(() => document.activeElement?.tagName)).toBe("BUTTON");
    const panel = (await page.locator(".tavik-onboarding-panel").boundingBox())!;
    const box = (await title.boundingBox())!;
    expect(box.y).toBeGreaterThanOrEqual(panel.y);
    expect(box.y + box.height).toBeLessThanOrEqual(panel.y + panel.height);
    expect(await page.locator(".tavik-onboarding-panel").evaluate((element) => element.scrollHeight - element.clientHeight)).toBeLessThanOrEqual(0);
    await page.screenshot({ path: `test-artifacts/window-language-onboarding-step2-${language}.png` });
  });
});
