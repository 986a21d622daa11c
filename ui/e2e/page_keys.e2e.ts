import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import type { TavikDocument } from "../src/documents/model";
import { emptyWorkspace, serializeWorkspace } from "../src/workspace/record";
import { openDesktopPage, useBrowserSession, type Session } from "./support/browser";

// Keys in the workspace window as the desktop program shows it (with the fake native side), where nothing or a
// field other than the composer has the focus: Space reads on in a long result, letters after a click on a dialog's
// backdrop stay out of the composer behind it, and Escape leaves the document editor before it leaves the view.

const STORE_KEY = "tavik-fake-native-workspace";
const RESULT = "55555555-5555-4555-8555-555555555555";

let session: Session;
useBrowserSession({ locale: "en-US" }, (started) => (session = started));

const LONG_RESULT: TavikDocument = {
  id: RESULT,
  title: "Zellbiologie – Zusammenfassung",
  blocks: Array.from({ length: 60 }, (_, index) => ({
    type: "paragraph" as const,
    text: `Absatz ${index + 1}: Die Zellmembran besteht vor allem aus einer Lipiddoppelschicht mit eingelagerten Proteinen.`,
  })),
  sourceRefs: [],
  createdAt: "2026-03-02T10:00:00.000Z",
  updatedAt: "2026-03-02T10:00:00.000Z",
};

type FakeNative = { setReply(command: string, reply: { result: unknown } | { error: unknown }): void };

// The workspace showing the long result, with the origin of its imported file (so that saving it can conflict).
async function openLongResult(): Promise<Page> {
  const record = {
    ...emptyWorkspace(),
    documents: [LONG_RESULT],
    resultIds: [RESULT],
    documentOrigins: { [RESULT]: "origin-token-of-the-summary" },
    settings: { ...emptyWorkspace().settings, onboarded: true },
  };
  const page = await openDesktopPage(session, "en", { label: "workspace", sharedStore: true });
  await page.evaluate(([key, value]) => localStorage.setItem(key!, value!), [STORE_KEY, serializeWorkspace(record)] as const);
  await page.reload();
  await page.locator('html[data-save-status="saved"]').waitFor();
  await page.getByRole("button", { name: LONG_RESULT.title }).click();
  await page.getByTestId("result-document").waitFor();
  return page;
}

// How far every scrolled element of the page is scrolled, added up.
const scrolled = (page: Page): Promise<number> =>
  page.evaluate(() => [document.scrollingElement, ...Array.from(document.querySelectorAll("*"))].reduce((sum, element) => sum + (element?.scrollTop ?? 0), 0));

const composerText = (page: Page): Promise<string> => page.getByTestId("composer").inputValue();
const focusedElement = (page: Page): Promise<string> =>
  page.evaluate(() => {
    const element = document.activeElement;
    return element === null || element === document.body ? "nothing" : element.getAttribute("data-testid") ?? element.className;
  });

describe("keys where nothing or another field has the focus", () => {
  it("pages down a long result with Space after a click into its text, and leaves the composer empty", async () => {
    const page = await openLongResult();
    await page.getByText("Absatz 3:").click();
    expect(await focusedElement(page)).toBe("nothing");
    const before = await scrolled(page);
    await page.keyboard.press("Space");
    await page.keyboard.press("Space");
    await expect.poll(() => scrolled(page)).toBeGreaterThan(before);
    expect({ composer: await composerText(page), focus: await focusedElement(page) }).toEqual({ composer: "", focus: "nothing" });
    await page.close();
  });

  it("keeps letters typed after a click on a dialog's backdrop out of the composer behind it", async () => {
    const page = await openLongResult();
    await page.evaluate(() =>
      (window as unknown as { __TAVIK_FAKE__: FakeNative }).__TAVIK_FAKE__.setReply("save_export", {
        error: { code: "SOURCE_CONFLICT", message: "Die Originaldatei stimmt nicht mehr mit der importierten Version überein." },
      }),
    );
    await page.getByRole("button", { name: "Save as Markdown" }).click();
    const dialog = page.getByRole("dialog", { name: "The original file was changed" });
    await dialog.waitFor();
    // The backdrop beside the dialog, over the composer's row.
    const composerBox = (await page.getByTestId("composer").boundingBox())!;
    await page.mouse.click(composerBox.x + 8, composerBox.y + composerBox.height / 2);
    expect(await focusedElement(page)).toBe("nothing");
    await page.keyboard.type("abc");
    expect({ composer: await composerText(page), dialogs: await dialog.count() }).toEqual({ composer: "", dialogs: 1 });
    await page.close();
  });

  it("leaves the document editor with the first Escape, so that the next letter changes nothing, and the editor view with the second", async () => {
    const page = await openLongResult();
    await page.getByRole("button", { name: "Edit" }).click();
    const editor = page.locator(".document-editor-content");
    await editor.getByText("Absatz 1:").click();
    await page.keyboard.type(" Neu.");
    await expect.poll(() => editor.textContent()).toContain(" Neu.");
    const typed = await editor.textContent();
    await page.keyboard.press("Escape");
    await page.keyboard.type("q");
    expect({ text: await editor.textContent(), focus: await focusedElement(page), view: await page.locator(".app").getAttribute("data-view") }).toEqual({
      text: typed,
      focus: "nothing",
      view: "editor",
    });
    await page.keyboard.press("Escape");
    expect(await page.locator(".app").getAttribute("data-view")).toBe("result");
    await page.close();
  });
});
