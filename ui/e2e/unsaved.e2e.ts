// Another program holds Tavik's files while the student types in the workspace: both windows say that the work is
// not saved and why, beside the composer and in the bar's status, without a notice over what is typed, until a
// save lands.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import { emptyWorkspace, parseWorkspace, serializeWorkspace } from "../src/workspace/record";
import { openDesktopPage, useBrowserSession, type Session } from "./support/browser";

const STORE_KEY = "tavik-fake-native-workspace";

let session: Session;
useBrowserSession({ locale: "en-US" }, (started) => (session = started));

const TEXTS = {
  de: {
    reason: "Noch nicht gespeichert: Ein anderes Programm verwendet gerade die Dateien von Tavik. Tavik versucht es weiter.",
    status: "Nicht gespeichert",
    ready: "Bereit",
  },
  en: {
    reason: "Not saved yet: another program is using Tavik's files. Tavik keeps trying.",
    status: "Not saved",
    ready: "Ready",
  },
} as const;

async function open(language: "de" | "en", label: "workspace" | "bar"): Promise<Page> {
  const page = await openDesktopPage(
    session,
    language,
    { label, sharedStore: true, replies: { ai_status: { result: { providers: [] } } } },
    { keepOnboarding: true },
  );
  await page.reload();
  await page.locator('html[data-save-status="saved"]').waitFor();
  return page;
}

// The store's lock held by another program: every save of the page is turned away, as the desktop program does.
const holdStore = (page: Page) =>
  page.evaluate(() => {
    const handlers = window as unknown as { __TAVIK_FAKE_HANDLERS__: Record<string, unknown>; __heldSave__?: unknown };
    handlers.__heldSave__ = handlers.__TAVIK_FAKE_HANDLERS__.save_workspace;
    handlers.__TAVIK_FAKE_HANDLERS__.save_workspace = () =>
      new Promise((_, reject) => setTimeout(() => reject({ code: "STORE_BUSY", message: "Another program holds the store's lock." }), 0));
  });
const releaseStore = (page: Page) =>
  page.evaluate(() => {
    const handlers = window as unknown as { __TAVIK_FAKE_HANDLERS__: Record<string, unknown>; __heldSave__?: unknown };
    handlers.__TAVIK_FAKE_HANDLERS__.save_workspace = handlers.__heldSave__;
  });

describe("work not saved while another program holds Tavik's files", () => {
  it.each(["de", "en"] as const)("is told beside the composer and in the bar's status until the save lands (%s)", async (language) => {
    const texts = TEXTS[language];
    const workspace = await open(language, "workspace");
    await workspace.evaluate(
      ([key, value]) => localStorage.setItem(key!, value!),
      [STORE_KEY, serializeWorkspace({ ...emptyWorkspace(), settings: { ...emptyWorkspace().settings, onboarded: true, language } })] as const,
    );
    await workspace.reload();
    await workspace.locator('html[data-save-status="saved"]').waitFor();
    const bar = await open(language, "bar");
    await expect.poll(() => bar.getByTestId("bar-status").textContent()).toBe(texts.ready);

    await holdStore(workspace);
    const composer = workspace.getByTestId("composer");
    await composer.click();
    await composer.pressSequentially("Fasse Kapitel 3 zusammen");
    const note = workspace.getByTestId("composer-note");
    await note.waitFor();
    expect(await note.textContent()).toBe(texts.reason);
    // The student keeps typing: no notice lies over the field, and what they type goes on arriving.
    await composer.pressSequentially(" und erkläre die Begriffe");
    expect(await workspace.getByTestId("notice").count()).toBe(0);
    expect(await composer.inputValue()).toBe("Fasse Kapitel 3 zusammen und erkläre die Begriffe");
    const field = (await composer.boundingBox())!;
    const line = (await note.boundingBox())!;
    expect(line.y + line.height).toBeLessThanOrEqual(field.y);
    await session.screenshot(workspace, `unsaved-composer-${language}.png`);

    // The bar, where the student may look instead, says so in its status, with the reason for the pointer.
    const status = bar.getByTestId("bar-status");
    await expect.poll(() => status.textContent()).toBe(texts.status);
    expect(await status.getAttribute("title")).toBe(texts.reason);
    await session.screenshot(bar, `unsaved-bar-${language}.png`);

    // Once the other program lets go, the next try lands, and both windows say nothing more of it.
    await releaseStore(workspace);
    await note.waitFor({ state: "detached", timeout: 120_000 });
    await expect.poll(() => status.textContent(), { timeout: 120_000 }).toBe(texts.ready);
    const stored = parseWorkspace((await workspace.evaluate((key) => localStorage.getItem(key), STORE_KEY))!);
    expect(stored.draftPrompt).toBe("Fasse Kapitel 3 zusammen und erkläre die Begriffe");
    await bar.close();
    await workspace.close();
  }, 600_000);
});
