import { crc32, deflateSync } from "node:zlib";

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import { encodeBase64 } from "../src/shell/base64";
import { emptyWorkspace, parseWorkspace, serializeWorkspace } from "../src/workspace/record";
import { source } from "../src/workspace/testing/fixtures";
import { openDesktopPage, useBrowserSession, type Session } from "./support/browser";

// Windows captured in the bar (dragged onto it, or chosen with its window tool) and in the workspace, with the
// fake native side answering the two capture commands.

const STORE_KEY = "tavik-fake-native-workspace";
const TOKEN = "3f2b8c1e-0a4d-4e5f-9b6a-7c8d9e0f1a2b";
const OTHER_TOKEN = "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D";

let session: Session;
useBrowserSession({ locale: "de-DE" }, (started) => (session = started));

interface FakeNative {
  calls: Array<{ command: string; args: unknown }>;
  emit(event: string, payload: unknown): void;
  setReply(command: string, reply: unknown): void;
}

// A one-pixel PNG of the given colour, as the capture commands return it.
function png(red: number, green: number, blue: number): Uint8Array {
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(1, 0);
  header.writeUInt32BE(1, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const pixels = deflateSync(Buffer.from([0, red, green, blue, 255]));
  return new Uint8Array(
    Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", header), chunk("IDAT", pixels), chunk("IEND", Buffer.alloc(0))]),
  );
}

const captured = (name: string, picture: Uint8Array) => ({
  result: { name, bytes: encodeBase64(picture), capturedAt: "2026-03-20T10:15:00Z", scope: "window", width: 1, height: 1, mime: "image/png" },
});

async function openPage(label: "bar" | "workspace", sources = emptyWorkspace().sources): Promise<Page> {
  const record = { ...emptyWorkspace(), sources, settings: { ...emptyWorkspace().settings, onboarded: true, language: "de" as const } };
  const page = await openDesktopPage(session, "de", {
    label,
    sharedStore: true,
    replies: {
      widget_notch: { result: null },
      set_widget_hit_regions: { result: null },
      open_workspace: { result: null },
      capture_dropped_window: captured("Muster — Fenster", png(200, 30, 30)),
      capture_window: captured("Rechner", png(30, 200, 30)),
    },
  });
  await page.evaluate(([key, value]) => localStorage.setItem(key!, value!), [STORE_KEY, serializeWorkspace(record)] as const);
  await page.reload();
  await page.locator('html[data-save-status="saved"]').waitFor();
  return page;
}

const emit = (page: Page, event: string, payload: unknown) =>
  page.evaluate(([name, value]) => (window as unknown as { __TAVIK_FAKE__: FakeNative }).__TAVIK_FAKE__.emit(name as string, value), [event, payload] as const);
const captureCalls = (page: Page) =>
  page.evaluate(() =>
    (window as unknown as { __TAVIK_FAKE__: FakeNative }).__TAVIK_FAKE__.calls.filter((call) => call.command.startsWith("capture_")).map((call) => [call.command, call.args]),
  );
const setReply = (page: Page, command: string, reply: unknown) =>
  page.evaluate(([name, value]) => (window as unknown as { __TAVIK_FAKE__: FakeNative }).__TAVIK_FAKE__.setReply(name as string, value), [command, reply] as const);
const stored = async (page: Page) => parseWorkspace((await page.evaluate((key) => localStorage.getItem(key), STORE_KEY))!);
const bar = (page: Page) => page.locator("main.tavik-bar-page");
const dropState = (page: Page, state: string) => bar(page).and(page.locator(`[data-widget-drop="${state}"]`)).waitFor({ timeout: 120_000 });

// Notes each drop state the bar passes through with its bubble and the number of stored sources at that moment,
// so that the 650 ms accepted state is seen on a busy machine too, and what was stored by then.
async function watchDrops(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate((key) => {
    const main = document.querySelector("main.tavik-bar-page")!;
    const seen: string[] = [];
    (window as unknown as { __drops: string[] }).__drops = seen;
    const note = () => {
      const storedText = localStorage.getItem(key);
      const count = storedText ? (JSON.parse(storedText) as { sources: unknown[] }).sources.length : 0;
      const entry = `${main.getAttribute("data-widget-drop")}: ${document.querySelector('[data-testid="bar-bubble"]')?.textContent ?? ""} [${count}]`;
      if (seen.at(-1) !== entry) seen.push(entry);
    };
    new MutationObserver(note).observe(main, { attributes: true, subtree: true, childList: true, characterData: true });
  }, STORE_KEY);
  return () => page.evaluate(() => (window as unknown as { __drops: string[] }).__drops.splice(0));
}

describe("windows dragged onto the bar", () => {
  it("previews the drag, takes each offered window once, and counts the same picture again as taken but not added", async () => {
    const page = await openPage("bar");
    const drops = await watchDrops(page);

    await emit(page, "tavik:window-drag", true);
    await dropState(page, "preview");
    expect(await bar(page).getAttribute("data-expanded")).toBe("true");
    await emit(page, "tavik:window-drag-point", { x: 512, y: -3 });
    await emit(page, "tavik:window-drag", "ja");
    await page.waitForTimeout(200);
    expect(await bar(page).getAttribute("data-widget-drop")).toBe("preview");
    await emit(page, "tavik:window-drag", false);
    await dropState(page, "idle");

    await emit(page, "tavik:window-drag", true);
    await dropState(page, "preview");
    await emit(page, "tavik:window-offer", { token: TOKEN });
    await page.getByTestId("bar-bubble").getByText("Hab’s! Was soll ich tun?").waitFor();
    await emit(page, "tavik:window-drag", false);
    await dropState(page, "idle");
    const [added] = (await stored(page)).sources;
    expect(added!.context).toMatchObject({ kind: "snapshot", name: "Muster — Fenster", selected: true, text: "", operations: ["preview"] });
    expect(added!.context.scope).toMatch(/^Sichtbarer Fensterausschnitt — aufgenommen um \d\d:15$/);
    expect(added!.snapshot).toEqual(png(200, 30, 30));
    // Stored before the bar showed it as taken.
    expect(await drops()).toEqual(expect.arrayContaining(["receiving: Hab’s! [0]", "accepted: Hab’s! Was soll ich tun? [1]", "idle:  [1]"]));
    expect(await bar(page).getAttribute("data-widget-view")).toBe("attached");

    // The same token again does nothing; a new one for the same picture is taken again but adds nothing.
    await emit(page, "tavik:window-offer", { token: TOKEN });
    await emit(page, "tavik:window-offer", { token: "3f2b8c1e-0a4d-4e5f-9b6a" });
    await page.waitForTimeout(300);
    expect(await bar(page).getAttribute("data-widget-drop")).toBe("idle");
    await emit(page, "tavik:window-offer", { token: OTHER_TOKEN });
    await page.getByTestId("bar-bubble").getByText("Hab’s! Was soll ich tun?").waitFor();
    await dropState(page, "idle");
    expect(await captureCalls(page)).toEqual([
      ["capture_dropped_window", { token: TOKEN }],
      ["capture_dropped_window", { token: OTHER_TOKEN }],
    ]);
    expect((await stored(page)).sources).toHaveLength(1);
    expect(await drops()).not.toContain(expect.stringContaining("Hab ich schon!"));

    // A window that cannot be taken any more: the command's own message, held as an error.
    await setReply(page, "capture_dropped_window", { error: { code: "WINDOW_DROP_EXPIRED", message: "Das abgelegte Fenster ist nicht mehr verfügbar." } });
    await emit(page, "tavik:window-offer", { token: "0b9c3a7e-1111-4222-8333-944455556666" });
    await page.getByTestId("bar-bubble").getByText("Das abgelegte Fenster ist nicht mehr verfügbar.").waitFor();
    expect(await page.getByTestId("bar-status").textContent()).toBe("Bitte ansehen");
    await dropState(page, "idle");
    expect((await stored(page)).sources).toHaveLength(1);
    await page.close();
  }, 600_000);
});

describe("the bar's window tool and the workspace's capture button", () => {
  it("runs the picker from the bar: a closed picker changes nothing, a chosen window becomes a source, the source limit stops it first", async () => {
    const page = await openPage("bar");
    const drops = await watchDrops(page);
    await page.getByTestId("bar-wake").hover();
    const tool = page.getByRole("button", { name: "Fenster geben" });
    await setReply(page, "capture_window", { result: null });
    await tool.click();
    await expect.poll(() => captureCalls(page), { timeout: 120_000 }).toHaveLength(1);
    await dropState(page, "idle");
    // Taken in and back to idle without a word.
    const seen = await drops();
    expect(seen.some((entry) => entry.startsWith("receiving:")), seen.join(" | ")).toBe(true);
    expect(seen.filter((entry) => !entry.startsWith("idle") && !entry.startsWith("receiving"))).toEqual([]);
    expect(seen.at(-1)).toBe("idle:  [0]");

    await setReply(page, "capture_window", captured("Rechner", png(30, 200, 30)));
    await tool.click();
    await page.getByTestId("bar-bubble").getByText("Hab’s! Was soll ich tun?").waitFor();
    await dropState(page, "idle");
    expect((await stored(page)).sources.map((entry) => [entry.context.kind, entry.context.name])).toEqual([["snapshot", "Rechner"]]);
    expect(await captureCalls(page)).toEqual([
      ["capture_window", {}],
      ["capture_window", {}],
    ]);
    await page.close();

    const full = await openPage("bar", Array.from({ length: 12 }, (_, index) => source({}, `Notiz ${index + 1}`)));
    await full.getByTestId("bar-wake").hover();
    await full.getByRole("button", { name: "Fenster geben" }).click();
    await full.getByTestId("bar-bubble").getByText("Maximal 12 Kontextquellen sind möglich.", { exact: false }).waitFor();
    expect(await captureCalls(full)).toEqual([]);
    await full.close();
  }, 600_000);

  it("adds the chosen window from the workspace's button and shows a failure in its notice", async () => {
    const page = await openPage("workspace");
    const button = page.getByRole("button", { name: "Fenster aufnehmen" });
    await button.click();
    const list = page.getByTestId("source-list");
    await list.getByTestId("source").filter({ hasText: "Rechner" }).waitFor();
    await expect.poll(async () => (await stored(page)).sources.map((entry) => entry.context.kind)).toEqual(["snapshot"]);
    expect(await page.getByTestId("notice").count()).toBe(0);

    await setReply(page, "capture_window", { error: { code: "CAPTURE_SIZE", message: "Der Fensterausschnitt ist leer oder größer als 16 Megapixel." } });
    await button.click();
    await page.getByTestId("notice").getByText("Der Fensterausschnitt ist leer oder größer als 16 Megapixel.").waitFor();
    expect(await list.getByTestId("source").count()).toBe(1);
    expect(await captureCalls(page)).toEqual([
      ["capture_window", {}],
      ["capture_window", {}],
    ]);
    await page.close();

    // A plain browser has no window capture.
    const preview = await session.openPage({ path: "/index.html?window=workspace" });
    await preview.getByTestId("composer").waitFor();
    expect(await preview.getByRole("button", { name: "Capture a window" }).count()).toBe(0);
    expect(await preview.getByRole("button", { name: "Fenster aufnehmen" }).count()).toBe(0);
    await preview.close();
  }, 600_000);
});
