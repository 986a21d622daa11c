import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import { parseWorkspace } from "../src/workspace/record";
import { expectDropIdle, nextDropOutcome, watchDrops } from "./support/bar_drops";
import { openDesktopPage, useBrowserSession, type Session } from "./support/browser";
import { readPreviewText } from "./support/preview_store";

let session: Session;
useBrowserSession({ locale: "de-DE" }, (started) => (session = started));

const BROWSER_TYPE = "application/x-tavik-browser-context";

// The stored text of the fake desktop store the pages share.
const desktopStored = (page: Page) => page.evaluate(() => localStorage.getItem("tavik-fake-native-workspace"));

async function openPreview(): Promise<Page> {
  const page = await session.openPage();
  await page.evaluate(() => localStorage.setItem("tavik.language", "de"));
  await page.reload();
  await page.getByTestId("view-home").waitFor();
  return page;
}

const capture = (changes: Record<string, unknown> = {}) => ({
  version: 1,
  title: "Zellbiologie – Mitose",
  url: "https://nutzer:geheim@lernen.example/mitose?kapitel=3&access_token=abc#phasen",
  text: "Die Mitose teilt den Zellkern in zwei gleiche Kerne.",
  capturedAt: "2026-03-20T10:15:00Z",
  scope: "selection",
  ...changes,
});

// Drops on the bar's island as the browser does: the capture type, and also a file and plain text.
async function dropOnBar(page: Page, data: string): Promise<void> {
  await page.evaluate(
    ({ type, value }) => {
      const transfer = new DataTransfer();
      transfer.setData(type, value);
      transfer.setData("text/plain", "nicht dieser Text");
      transfer.items.add(new File(["nicht diese Datei"], "anders.txt", { type: "text/plain" }));
      const island = document.querySelector('[data-testid="bar-island"]')!;
      island.dispatchEvent(new DragEvent("dragover", { dataTransfer: transfer, bubbles: true, cancelable: true }));
      island.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    },
    { type: BROWSER_TYPE, value: data },
  );
}

describe("adding material (browser preview)", () => {
  it("turns a pasted PNG and a chosen file into sources and lists them", async () => {
    const page = await openPreview();
    await page.evaluate(async () => {
      const canvas = document.createElement("canvas");
      canvas.width = 64;
      canvas.height = 48;
      const context = canvas.getContext("2d")!;
      context.fillStyle = "#3a7";
      context.fillRect(0, 0, 64, 48);
      const blob = await new Promise<Blob>((resolve) => canvas.toBlob((made) => resolve(made!), "image/png"));
      const transfer = new DataTransfer();
      transfer.items.add(new File([blob], "Tafelbild.png", { type: "image/png" }));
      document.body.dispatchEvent(new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true }));
    });
    const list = page.getByTestId("source-list");
    await list.getByText("Tafelbild.png").waitFor();
    expect(await list.getByText("Bild · lokal gespeichert").count()).toBe(1);

    await page.getByTestId("file-input").setInputFiles({ name: "Notizen.md", mimeType: "text/markdown", buffer: Buffer.from("# Mitose\n\nProphase, Metaphase") });
    await list.getByText("Notizen.md").waitFor();
    await expect.poll(async () => parseWorkspace((await readPreviewText(page)) ?? '{"version":1,"sources":[],"documents":[],"messages":[]}').sources.length).toBe(2);
    const stored = parseWorkspace((await readPreviewText(page))!);
    const [picture, notes] = stored.sources;
    expect(picture!.context).toMatchObject({ kind: "snapshot", name: "Tafelbild.png", operations: ["preview"] });
    expect(Array.from(picture!.snapshot!.subarray(0, 4))).toEqual([0x89, 0x50, 0x4e, 0x47]);
    expect(notes!.context).toMatchObject({ kind: "text", text: "# Mitose\n\nProphase, Metaphase" });
    await session.screenshot(page, "intake-sources-de.png");

    await page.getByRole("button", { name: "Quelle entfernen: Tafelbild.png" }).click();
    await expect.poll(async () => parseWorkspace((await readPreviewText(page))!).sources.map((s) => s.context.name)).toEqual(["Notizen.md"]);
    await page.close();
  });
});

describe("browser captures (fake native side)", () => {
  it("adds a capture dropped on the bar with its cleaned address and refuses malformed ones", { timeout: 600_000 }, async () => {
    const bar = await openDesktopPage(session, "de", { label: "bar", sharedStore: true });
    await watchDrops(bar);
    await dropOnBar(bar, JSON.stringify(capture()));
    // The bar says so for 650 ms, which a poll on a busy machine can miss: every state it passes through is noted.
    expect(await nextDropOutcome(bar)).toBe("accepted: Hab’s! Was soll ich tun?");
    const stored = (await desktopStored(bar))!;
    const [added] = parseWorkspace(stored).sources;
    expect(added!.context).toMatchObject({
      kind: "browser",
      name: "Zellbiologie – Mitose",
      source: "https://lernen.example/mitose?kapitel=3",
      scope: "Abgelegter Browsertext · Ausgewählter Text",
      capturedAt: "2026-03-20T10:15:00Z",
      text: "Die Mitose teilt den Zellkern in zwei gleiche Kerne.",
    });

    const refused: Array<[string, string]> = [
      ["{kein json", "Die abgelegten Browserdaten sind ungültig."],
      [JSON.stringify(capture({ tabId: 3 })), "Die abgelegten Browserdaten entsprechen nicht dem Tavik-Kontextformat."],
      [JSON.stringify(capture({ capturedAt: "2026-03-20T12:15:00+02:00" })), "Die abgelegten Browserdaten entsprechen nicht dem Tavik-Kontextformat."],
      [JSON.stringify(capture({ url: "HTTPS://lernen.example/" })), "Die abgelegten Browserdaten entsprechen nicht dem Tavik-Kontextformat."],
      [JSON.stringify(capture({ text: "   " })), "Die abgelegten Browserdaten sind leer oder zu groß."],
      [JSON.stringify(capture({ url: "javascript:alert(1)" })), "Die abgelegten Browserdaten entsprechen nicht dem Tavik-Kontextformat."],
    ];
    // The bar takes one drop at a time: each refusal is shown in the bubble for 4.5 s before the next drop.
    await expectDropIdle(bar);
    for (const [data, message] of refused) {
      await dropOnBar(bar, data);
      expect(await nextDropOutcome(bar)).toBe(`error: ${message}`);
      expect(await desktopStored(bar)).toBe(stored);
      await expectDropIdle(bar);
    }
    await session.screenshot(bar, "intake-bar-refused-de.png");
    await bar.close();
  });

  it("adds one source for the same capture sent twice, and a capture with an offset still loads after a reload", async () => {
    const page = await openDesktopPage(session, "de", { sharedStore: true });
    await page.evaluate(() => localStorage.removeItem("tavik-fake-native-workspace"));
    await page.reload();
    await page.getByTestId("composer").waitFor();
    const send = (payload: unknown) =>
      page.evaluate((value) => (window as unknown as { __TAVIK_FAKE__: { emit(e: string, p: unknown): void } }).__TAVIK_FAKE__.emit("tavik:browser-context", value), payload);
    expect(await page.evaluate(() => (window as unknown as { __TAVIK_FAKE__: { listenerCount(e: string): number } }).__TAVIK_FAKE__.listenerCount("tavik:browser-context"))).toBe(1);

    const first = capture({ url: "https://lernen.example/mitose" });
    await send(first);
    await send(first);
    const offset = capture({ title: "𝔐".repeat(240), text: "Anderer Inhalt der Seite", capturedAt: "2026-03-20T12:15:00+02:00", scope: "accessible-page" });
    await send(offset);
    const list = page.getByTestId("source-list");
    await expect.poll(() => list.getByTestId("source").count()).toBe(2);
    await expect.poll(async () => parseWorkspace((await desktopStored(page)) ?? '{"version":1,"sources":[],"documents":[],"messages":[]}').sources.length).toBe(2);
    const [once, shifted] = parseWorkspace((await desktopStored(page))!).sources;
    expect(once!.context).toMatchObject({ kind: "browser", source: "https://lernen.example/mitose", scope: expect.stringMatching(/^Ausgewählter Text · \d\d:15$/) });
    expect(shifted!.context.capturedAt).toBe("2026-03-20T10:15:00.000Z");
    expect(shifted!.context.name).toBe("𝔐".repeat(120));

    await page.reload();
    await page.getByTestId("composer").waitFor();
    await expect.poll(() => list.getByTestId("source").count()).toBe(2);
    expect(await page.getByTestId("notice").count()).toBe(0);
    await session.screenshot(page, "intake-browser-sources-de.png");
    await page.close();
  });
});
