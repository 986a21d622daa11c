import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import { parseWorkspace } from "../src/workspace/record";
import { openDesktopPage, useBrowserSession, type Session } from "./support/browser";

// The desktop program's two windows, played by two pages whose fake native sides share one store
// (support/shared_store.js): edits in both windows end up in the store, and a window that holds an unsaved
// edit when the other one saves keeps it, lets the user back it up and reloads only on request.

interface FakeNative {
  calls: Array<{ command: string; args: unknown }>;
}
interface FakeStore {
  holdEvents(): void;
  releaseEvents(): void;
}

let session: Session;
useBrowserSession({ locale: "en-US" }, (started) => (session = started));

describe("two windows over one store (fake native side)", () => {
  const storedText = (page: Page) => page.evaluate(() => localStorage.getItem("tavik-fake-native-workspace"));
  const composer = (page: Page) => page.getByTestId("composer");

  async function openWindows(): Promise<{ bar: Page; workspace: Page }> {
    const replies = { save_export: { result: "/home/student/tavik-data.json" } };
    const bar = await openDesktopPage(session, "en", { label: "bar", sharedStore: true, replies });
    await bar.evaluate(() => localStorage.removeItem("tavik-fake-native-workspace"));
    await bar.reload();
    const workspace = await openDesktopPage(session, "en", { label: "workspace", sharedStore: true, replies });
    // Both have stored (or found) the empty record; a change typed before that would already be a conflict.
    for (const page of [bar, workspace]) await page.locator('html[data-save-status="saved"]').waitFor();
    return { bar, workspace };
  }

  it("keeps both windows' edits: each adopts the other's save before it edits", async () => {
    const { bar, workspace } = await openWindows();

    await composer(bar).fill("Notes from the bar");
    await expect.poll(() => composer(workspace).inputValue(), { timeout: 120_000 }).toBe("Notes from the bar");

    await composer(workspace).fill("Notes from the bar, and more from the workspace");
    await expect.poll(() => composer(bar).inputValue(), { timeout: 120_000 }).toBe("Notes from the bar, and more from the workspace");
    await expect
      .poll(async () => parseWorkspace((await storedText(workspace)) ?? "{}").draftPrompt, { timeout: 120_000 })
      .toBe("Notes from the bar, and more from the workspace");
    expect(await bar.getByTestId("save-banner").count()).toBe(0);
    expect(await workspace.getByTestId("save-banner").count()).toBe(0);
    await session.screenshot(workspace, "two-windows-workspace.png");
    await bar.close();
    await workspace.close();
  });

  it("keeps an unsaved edit through a conflict, backs it up and reloads on request", async () => {
    const { bar, workspace } = await openWindows();

    // The bar's save reaches the store, and the workspace hears of it only once it holds a change of its own
    // (whether its own save went out meanwhile and was refused, or is still pending, it is a conflict).
    await bar.evaluate(() => (window as unknown as { __TAVIK_FAKE_STORE__: FakeStore }).__TAVIK_FAKE_STORE__.holdEvents());
    await composer(bar).fill("typed in the bar");
    for (const page of [bar, workspace]) {
      await expect
        .poll(async () => parseWorkspace((await storedText(page)) ?? "{}").draftPrompt, { timeout: 120_000 })
        .toBe("typed in the bar");
    }
    await composer(workspace).fill("typed in the workspace");
    await bar.evaluate(() => (window as unknown as { __TAVIK_FAKE_STORE__: FakeStore }).__TAVIK_FAKE_STORE__.releaseEvents());
    await workspace.getByTestId("save-banner").waitFor();
    expect(await workspace.getByTestId("save-banner").textContent()).toContain("Another Tavik window saved. Your version is safe.");
    expect(await composer(workspace).inputValue()).toBe("typed in the workspace");
    await expect
      .poll(async () => parseWorkspace((await storedText(bar)) ?? "{}").draftPrompt, { timeout: 120_000 })
      .toBe("typed in the bar");

    await composer(workspace).fill("typed in the workspace, still mine");
    await workspace.getByRole("button", { name: "Back up" }).click();
    const exports = () =>
      workspace.evaluate(() =>
        (window as unknown as { __TAVIK_FAKE__: FakeNative }).__TAVIK_FAKE__.calls.filter((call) => call.command === "save_export"),
      );
    await expect.poll(async () => (await exports()).length, { timeout: 120_000 }).toBe(1);
    const exported = await exports();
    const args = exported[0]!.args as { name: string; bytes: string };
    expect(args.name).toBe("tavik-data.json");
    expect(parseWorkspace(Buffer.from(args.bytes, "base64").toString("utf8")).draftPrompt).toBe("typed in the workspace, still mine");
    expect(await storedText(workspace)).not.toContain("still mine");

    workspace.once("dialog", (dialog) => void dialog.accept());
    await workspace.getByRole("button", { name: "Reload" }).click();
    await workspace.getByText("Current state loaded.").waitFor();
    expect(await composer(workspace).inputValue()).toBe("typed in the bar");
    expect(await workspace.getByTestId("save-banner").count()).toBe(0);
    await session.screenshot(workspace, "two-windows-conflict-reloaded.png");
    await bar.close();
    await workspace.close();
  });
});
