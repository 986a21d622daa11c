import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import { emptyWorkspace, parseWorkspace, serializeWorkspace, type WorkspaceRecord } from "../src/workspace/record";
import { source } from "../src/workspace/testing/fixtures";
import { openDesktopPage, useBrowserSession, type Session } from "./support/browser";

// The stored workspace stays readable and the window never locks: a paste too long for a source is refused
// and the record still loads after a restart; a stored record that fails the checks of reading can be backed
// up exactly as stored and cleared, after which saving works again. The desktop program's side is played by
// the fake native side with its shared store (support/shared_store.js).

interface FakeNative {
  calls: Array<{ command: string; args: unknown }>;
}

const STORE_KEY = "tavik-fake-native-workspace";

let session: Session;
useBrowserSession({ locale: "en-US" }, (started) => (session = started));

const storedText = (page: Page) => page.evaluate((key) => localStorage.getItem(key), STORE_KEY);
const composer = (page: Page) => page.getByTestId("composer");
const replies = { save_export: { result: "/home/student/tavik-data.json" } };

// Opens the workspace window over the given stored text (null: nothing stored).
async function openOver(text: string | null): Promise<Page> {
  const page = await openDesktopPage(session, "en", { label: "workspace", sharedStore: true, replies });
  await page.evaluate(
    ([key, value]) => (value === null ? localStorage.removeItem(key!) : localStorage.setItem(key!, value)),
    [STORE_KEY, text] as const,
  );
  await page.reload();
  await composer(page).waitFor();
  return page;
}

async function paste(page: Page, text: string): Promise<void> {
  await page.evaluate((value) => {
    const data = new DataTransfer();
    data.setData("text/plain", value);
    const target = document.activeElement ?? document.body;
    target.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}

function recordWith(changes: Partial<WorkspaceRecord>): string {
  return serializeWorkspace({ ...emptyWorkspace(), settings: { ...emptyWorkspace().settings, onboarded: true }, ...changes });
}

describe("the stored workspace stays readable (fake native side)", () => {
  it("refuses pastes over 100,000 characters and still loads the record after a restart", async () => {
    const start = recordWith({ draftPrompt: "Kapitel 3" });
    const page = await openOver(start);
    for (const length of [100_001, 250_000]) {
      await page.locator("h1").first().click();
      await paste(page, "Zellbiologie ".repeat(Math.ceil(length / 13)).slice(0, length));
      expect(await page.getByRole("alert").textContent()).toBe("The text is too long (100,000 characters at most).");
      await page.getByRole("button", { name: "Dismiss" }).click();
    }
    await session.screenshot(page, "stored-record-long-paste.png");
    // A paste of 100,000 characters is still taken.
    await paste(page, "a".repeat(100_000));
    await expect.poll(async () => parseWorkspace((await storedText(page)) ?? "{}").sources.length, { timeout: 120_000 }).toBe(1);

    await page.reload();
    await composer(page).waitFor();
    expect(await page.getByTestId("save-banner").count()).toBe(0);
    expect(await composer(page).inputValue()).toBe("Kapitel 3");
    expect(parseWorkspace((await storedText(page))!).sources[0]!.context.text).toHaveLength(100_000);
    await page.close();
  });

  it("backs up a stored record it cannot read exactly as stored, clears it after asking, and saves again", async () => {
    const unreadable = recordWith({ sources: [source({}, "ü".repeat(200_001))] });
    const page = await openOver(unreadable);
    const banner = page.getByTestId("save-banner");
    await banner.waitFor();
    expect(await banner.getAttribute("data-status")).toBe("error");
    await session.screenshot(page, "stored-record-unreadable.png");

    await page.getByRole("button", { name: "Back up" }).click();
    const exports = () =>
      page.evaluate(() =>
        (window as unknown as { __TAVIK_FAKE__: FakeNative }).__TAVIK_FAKE__.calls.filter((call) => call.command === "save_export"),
      );
    await expect.poll(async () => (await exports()).length, { timeout: 120_000 }).toBe(1);
    const args = (await exports())[0]!.args as { name: string; bytes: string };
    expect(args.name).toBe("tavik-data.json");
    expect(Buffer.from(args.bytes, "base64").equals(Buffer.from(unreadable, "utf8"))).toBe(true);

    // Declining the question changes nothing.
    page.once("dialog", (dialog) => void dialog.dismiss());
    await page.getByRole("button", { name: "Delete everything" }).click();
    expect(await storedText(page)).toBe(unreadable);

    page.once("dialog", (dialog) => void dialog.accept());
    await page.getByRole("button", { name: "Delete everything" }).click();
    await page.getByText("Everything deleted.").waitFor();
    expect(await banner.count()).toBe(0);
    const cleared = parseWorkspace((await storedText(page))!);
    expect(cleared.sources).toEqual([]);

    await composer(page).fill("wieder speicherbar");
    await expect.poll(async () => parseWorkspace((await storedText(page))!).draftPrompt, { timeout: 120_000 }).toBe("wieder speicherbar");
    await session.screenshot(page, "stored-record-cleared.png");
    await page.close();
  });

  it("offers no clearing when the native side could not load the record", async () => {
    const page = await openDesktopPage(session, "en", {
      label: "workspace",
      replies: { load_workspace: { error: { code: "KEYRING_LOCKED", message: "Der Schlüsselbund ist gesperrt." } } },
    });
    await page.getByTestId("save-banner").waitFor();
    expect(await page.getByRole("button", { name: "Delete everything" }).count()).toBe(0);
    expect(await page.getByRole("button", { name: "Back up" }).count()).toBe(1);
    await page.close();
  });
});
