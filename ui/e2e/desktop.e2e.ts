import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import { emptyWorkspace, serializeWorkspace } from "../src/workspace/record";
import { openDesktopPage, useBrowserSession, type Session } from "./support/browser";

interface FakeNative {
  calls: Array<{ command: string; args: unknown }>;
  setReply(command: string, reply: { result: unknown } | { error: unknown }): void;
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
}

let session: Session;
useBrowserSession({ locale: "en-US" }, (started) => (session = started));

const fake = (page: Page) => page.evaluate(() => (window as unknown as { __TAVIK_FAKE__: FakeNative }).__TAVIK_FAKE__.calls);
// The calls of the workspace store's commands.
const storeCalls = async (page: Page) =>
  (await fake(page)).filter((call) => call.command === "load_workspace" || call.command === "save_workspace");

describe("desktop program (fake native side)", () => {
  it("loads the workspace through a command and adopts what the other window saved", async () => {
    const german = { ...emptyWorkspace().settings, language: "de" as const, onboarded: true };
    const first = serializeWorkspace({ ...emptyWorkspace(german), draftPrompt: "Hallo" });
    const page = await openDesktopPage(session, "de", { replies: { load_workspace: { result: first } } });

    await page.locator('html[data-save-status="saved"]').waitFor();
    expect(await page.getByTestId("composer").inputValue()).toBe("Hallo");
    // No line about the stored size: that was a developer's aid.
    expect(await page.getByText(/Zeichen$/).count()).toBe(0);
    expect(await page.getByTestId("preview-badge").count()).toBe(0);
    expect(await page.evaluate(() => document.documentElement.dataset.preview)).toBeUndefined();
    expect(await storeCalls(page)).toEqual([{ command: "load_workspace", args: {} }]);

    const second = serializeWorkspace({ ...emptyWorkspace(german), draftPrompt: "Von der Leiste" });
    await page.evaluate((text) => {
      const native = (window as unknown as { __TAVIK_FAKE__: FakeNative }).__TAVIK_FAKE__;
      native.setReply("load_workspace", { result: text });
      native.emit("tavik:workspace-updated", { windowLabel: "workspace" });
      native.emit("tavik:workspace-updated", { windowLabel: "bar" });
    }, second);
    await expect.poll(() => page.getByTestId("composer").inputValue(), { timeout: 120_000 }).toBe("Von der Leiste");
    // Its own label is ignored; the other window's save is loaded once and adopted without a save of its own.
    expect(await storeCalls(page)).toEqual([
      { command: "load_workspace", args: {} },
      { command: "load_workspace", args: {} },
    ]);
    await session.screenshot(page, "desktop-de.png");
    await page.close();
  });

  it.each([
    [
      "a known code in the page's language",
      { code: "KEYCHAIN_UNAVAILABLE", message: "Der geschützte Schlüsselspeicher ist nicht verfügbar." },
      "The system's protected keychain is unavailable. Content is never stored unencrypted.",
    ],
    [
      "any other code with its German message",
      { code: "STORE_INVALID", message: "Der gespeicherte Arbeitsbereich ist beschädigt." },
      "Der gespeicherte Arbeitsbereich ist beschädigt.",
    ],
    ["a refusal of the channel as its text", undefined, "Command load_workspace not allowed by ACL"],
  ])("shows a failed command as %s", async (_case, error, shown) => {
    const page = await openDesktopPage(session, "en", error ? { replies: { load_workspace: { error } } } : {});
    expect(await page.getByRole("alert").textContent()).toBe(shown);
    await page.close();
  });
});
