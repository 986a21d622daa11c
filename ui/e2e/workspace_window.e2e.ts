import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import { emptyWorkspace, parseWorkspace, serializeWorkspace } from "../src/workspace/record";
import { documentAt } from "../src/workspace/testing/fixtures";
import { openDesktopPage, useBrowserSession, type Session } from "./support/browser";

// The workspace window of the desktop program, played with the fake native side: it reports its home drawn, moves
// by its top bar and maximises on a double click there, and a result edited in the editor reaches the stored workspace.

interface FakeNative {
  windowCalls: string[];
}

const STORE_KEY = "tavik-fake-native-workspace";
const RESULT = "22222222-2222-4222-8222-222222222222";

let session: Session;
useBrowserSession({ locale: "en-US" }, (started) => (session = started));

const allWindowCalls = (page: Page) => page.evaluate(() => (window as unknown as { __TAVIK_FAKE__: FakeNative }).__TAVIK_FAKE__.windowCalls);
// The calls that move or change the window (not the questions, nor the page's report that it is drawn).
const windowCalls = async (page: Page) =>
  (await allWindowCalls(page)).filter((call) => call !== "isVisible" && call !== "isMaximized" && call !== "drawn");
const storedText = (page: Page) => page.evaluate((key) => localStorage.getItem(key), STORE_KEY);

async function openWorkspaceOver(text: string): Promise<Page> {
  const page = await openDesktopPage(session, "en", { label: "workspace", sharedStore: true });
  await page.evaluate(([key, value]) => localStorage.setItem(key!, value!), [STORE_KEY, text] as const);
  await page.reload();
  await page.locator('html[data-save-status="saved"]').waitFor();
  return page;
}

describe("workspace window (fake native side)", () => {
  it("moves by its top bar on the first move with the button held, and maximises on a double click", async () => {
    const page = await openWorkspaceOver(serializeWorkspace(emptyWorkspace({ ...emptyWorkspace().settings, onboarded: true })));
    // The page shown reports once that its home is drawn, which the window waits for to be seen.
    await expect.poll(async () => (await allWindowCalls(page)).filter((call) => call === "drawn").length).toBe(1);
    const bar = await page.locator(".tavik-topbar").boundingBox();
    const spacer = { x: bar!.x + bar!.width / 2, y: bar!.y + bar!.height / 2 };

    // A bare click moves nothing.
    await page.mouse.click(spacer.x, spacer.y);
    expect(await windowCalls(page)).toEqual([]);
    // A press and a move hands the move to the window manager, once.
    await page.mouse.move(spacer.x, spacer.y);
    await page.mouse.down();
    await page.mouse.move(spacer.x + 40, spacer.y + 10, { steps: 4 });
    await page.mouse.up();
    expect(await windowCalls(page)).toEqual(["startDragging"]);

    // The settings button in the bar stays a button.
    const settings = await page.getByRole("button", { name: "Settings" }).boundingBox();
    await page.mouse.move(settings!.x + 5, settings!.y + 5);
    await page.mouse.down();
    await page.mouse.move(settings!.x + 30, settings!.y + 20, { steps: 4 });
    await page.mouse.up();
    await page.keyboard.press("Escape");
    expect(await windowCalls(page)).toEqual(["startDragging"]);

    await page.mouse.dblclick(spacer.x, spacer.y);
    expect(await windowCalls(page)).toEqual(["startDragging", "toggleMaximize"]);
    await page.close();
  });

  it("shows the drop overlay while the window says files from another program are over it", async () => {
    const page = await openWorkspaceOver(serializeWorkspace(emptyWorkspace({ ...emptyWorkspace().settings, onboarded: true })));
    const fileDrag = (over: boolean) =>
      page.evaluate((value) => (window as unknown as { __TAVIK_FAKE__: { fileDrag(over: boolean): void } }).__TAVIK_FAKE__.fileDrag(value), over);
    await fileDrag(true);
    await page.getByTestId("drop-overlay").waitFor();
    expect(await page.getByText("Let go – I'll grab it!").count()).toBe(1);
    await session.screenshot(page, "workspace-file-drag.png");
    await fileDrag(false);
    await page.getByTestId("drop-overlay").waitFor({ state: "detached" });
    await page.close();
  });

  it("opens a result in the editor, stores an edit and shows it back in the result", async () => {
    const result = { ...documentAt("2026-03-02T10:00:00.000Z", RESULT), title: "Zellbiologie" };
    const record = { ...emptyWorkspace(), documents: [result], resultIds: [RESULT], settings: { ...emptyWorkspace().settings, onboarded: true } };
    const page = await openWorkspaceOver(serializeWorkspace(record));

    await page.getByRole("button", { name: "Zellbiologie" }).click();
    await page.getByRole("button", { name: "Edit" }).click();
    const area = page.getByRole("textbox", { name: "Edit document" });
    await area.waitFor();
    expect(await page.getByRole("toolbar", { name: "Format document" }).count()).toBe(1);
    await area.click();
    await page.keyboard.press("End");
    await page.keyboard.type(" und Membran");
    await expect
      .poll(async () => JSON.stringify(parseWorkspace((await storedText(page))!).documents[0]!.blocks), { timeout: 120_000 })
      .toContain("Text und Membran");
    await session.screenshot(page, "workspace-editor.png");

    await page.getByRole("button", { name: "Done" }).click();
    expect(await page.locator(".app").getAttribute("data-view")).toBe("result");
    expect(await page.locator(".tavik-result-text").textContent()).toContain("Text und Membran");
    await page.close();
  });
});
