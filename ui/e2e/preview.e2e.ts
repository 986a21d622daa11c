import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import { emptyWorkspace, parseWorkspace, serializeWorkspace } from "../src/workspace/record";
import { useBrowserSession, type Session } from "./support/browser";
import { readPreviewText, writePreviewText } from "./support/preview_store";

let session: Session;
useBrowserSession({ locale: "en-US" }, (started) => (session = started));

// Once loaded, the record's language setting decides the page's language (and is stored as the choice), so
// the choice goes into both.
async function chooseLanguage(page: Page, choice: "de" | "en" | "system") {
  const stored = await readPreviewText(page);
  const record = stored === null ? emptyWorkspace() : parseWorkspace(stored);
  await writePreviewText(page, serializeWorkspace({ ...record, settings: { ...record.settings, language: choice } }));
  await page.evaluate((value) => localStorage.setItem("tavik.language", value), choice);
  await page.reload();
}

// Once the page has stored its workspace (a fresh profile stores the empty record first).
async function pageTexts(page: Page) {
  await page.locator('html[data-save-status="saved"]').waitFor();
  return {
    lang: await page.evaluate(() => document.documentElement.lang),
    title: await page.title(),
    preview: await page.evaluate(() => document.documentElement.dataset.preview),
    window: await page.evaluate(() => document.documentElement.dataset.window),
    badge: await page.getByTestId("preview-badge").textContent(),
  };
}

describe("browser preview", () => {
  it("shows its texts in the chosen language and switches between German and English", async () => {
    const page = await session.openPage();
    expect(await page.evaluate(() => "__TAVIK_IPC__" in window)).toBe(false);

    await chooseLanguage(page, "de");
    expect(await pageTexts(page)).toEqual({
      lang: "de",
      title: "Tavik — Dein Raum zum Verstehen",
      preview: "true",
      window: "workspace",
      badge: "Browser-Vorschau – ohne Desktop-App",
    });
    await session.screenshot(page, "preview-de.png");

    await chooseLanguage(page, "en");
    expect(await pageTexts(page)).toEqual({
      lang: "en",
      title: "Tavik — your space to understand",
      preview: "true",
      window: "workspace",
      badge: "Browser preview – without the desktop app",
    });
    await session.screenshot(page, "preview-en.png");

    // "system" follows the browser, which speaks English here; an invalid stored value counts as no choice.
    await chooseLanguage(page, "system");
    expect((await pageTexts(page)).lang).toBe("en");
    await page.evaluate(() => localStorage.setItem("tavik.language", "DE"));
    await page.reload();
    expect((await pageTexts(page)).lang).toBe("en");
    await page.close();
  });

  it("reads the workspace from the browser database in either language", async () => {
    const page = await session.openPage();
    const settings = { ...emptyWorkspace().settings, language: "de" as const };
    const draft = "x".repeat(12_000);
    await writePreviewText(page, serializeWorkspace({ ...emptyWorkspace(settings), draftPrompt: draft }));

    await chooseLanguage(page, "de");
    expect((await pageTexts(page)).lang).toBe("de");
    expect(await page.getByTestId("composer").inputValue()).toBe(draft);
    await chooseLanguage(page, "en");
    expect((await pageTexts(page)).lang).toBe("en");
    expect(await page.getByTestId("composer").inputValue()).toBe(draft);
    await page.close();
  });

  it("tells the bar page from the workspace by the window parameter", async () => {
    const page = await session.openPage({ path: "/index.html?window=bar" });
    await chooseLanguage(page, "de");
    const texts = await pageTexts(page);
    expect([texts.window, await page.locator("main").getAttribute("data-window")]).toEqual(["bar", "bar"]);
    await session.screenshot(page, "preview-bar-de.png");

    // Any other value runs the workspace, while the document keeps the value as given.
    await page.goto(`${session.origin}/?window=settings`);
    expect((await pageTexts(page)).window).toBe("settings");
    expect([await page.locator(".app").count(), await page.locator("main[data-window]").count()]).toEqual([1, 0]);
    await page.close();
  });
});
