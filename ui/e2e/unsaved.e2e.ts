// Another program holds Tavik's files while the student types in the workspace: both windows say that the work is
// not saved and why, beside the composer and in the bar's status, without a notice over what is typed, until a
// save lands.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import { emptyWorkspace, parseWorkspace, serializeWorkspace } from "../src/workspace/record";
import { message } from "../src/workspace/testing/fixtures";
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

  // A long chat, scrolled so that the field the student types in lies at the window's foot: the banner above and
  // the note over the field push it down, and it has to come back into view without another key.
  it.each(["de", "en"] as const)("keeps the focused composer and its note in view in a long chat (%s)", async (language) => {
    const conversation = "a2b8c7f0-0000-4000-8000-000000000087";
    const messages = Array.from({ length: 6 }, (_, index) => [
      { ...message(`2026-03-02T09:0${index}:00.000Z`, conversation), text: index === 0 ? "Was machen Mitochondrien?" : `Und weiter, Teil ${index}?` },
      {
        ...message(`2026-03-02T09:0${index}:30.000Z`, conversation, "assistant"),
        text: "Mitochondrien sind die Kraftwerke der Zelle.\n\nSie bilden ATP aus den Stoffen der Nahrung, in vielen Schritten.",
      },
    ]).flat();
    const workspace = await open(language, "workspace");
    await workspace.evaluate(
      ([key, value]) => localStorage.setItem(key!, value!),
      [STORE_KEY, serializeWorkspace({ ...emptyWorkspace(), messages, settings: { ...emptyWorkspace().settings, onboarded: true, language } })] as const,
    );
    await workspace.reload();
    await workspace.locator('html[data-save-status="saved"]').waitFor();
    await workspace.getByRole("button", { name: "Was machen Mitochondrien?" }).click();
    const composer = workspace.getByTestId("composer");
    await composer.click();
    await workspace.evaluate(() => {
      const form = document.querySelector(".tavik-request-form")!;
      window.scrollBy(0, form.getBoundingClientRect().bottom - (window.innerHeight - 4));
    });
    const before = (await composer.boundingBox())!;
    expect(before.y + before.height).toBeLessThanOrEqual(760);
    expect(before.y + before.height).toBeGreaterThan(700);

    await holdStore(workspace);
    await composer.pressSequentially("trotz Sperre");
    const note = workspace.getByTestId("composer-note");
    await note.waitFor();
    await workspace.getByTestId("save-banner").waitFor();
    await workspace.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    const field = (await composer.boundingBox())!;
    const line = (await note.boundingBox())!;
    const send = (await workspace.locator(".tavik-send").boundingBox())!;
    const topbar = (await workspace.locator(".tavik-topbar").boundingBox())!;
    expect(await workspace.evaluate(() => document.activeElement?.getAttribute("data-testid"))).toBe("composer");
    expect(line.y).toBeGreaterThanOrEqual(topbar.y + topbar.height);
    expect(field.y + field.height).toBeLessThanOrEqual(760);
    // The note spans the composer's row, the field and its button, and no more.
    expect(Math.abs(line.x - field.x)).toBeLessThanOrEqual(1);
    expect(Math.abs(line.x + line.width - (send.x + send.width))).toBeLessThanOrEqual(1);
    expect(await composer.inputValue()).toBe("trotz Sperre");
    await session.screenshot(workspace, `unsaved-long-chat-${language}.png`);
    await releaseStore(workspace);
    await note.waitFor({ state: "detached", timeout: 120_000 });
    await workspace.close();
  }, 600_000);
});
