import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import { emptyWorkspace, serializeWorkspace, type AppSettings } from "../src/workspace/record";
import { useBrowserSession, type Session } from "./support/browser";

// These pages get WebGL through Chromium's software renderer, which is slow: frames are counted, not timed. On a
// busy machine a frame of the large mascot can take seconds, and the page answers only between frames, so every
// wait on these pages is long; no assertion depends on how long anything took.
let session: Session;
useBrowserSession({ locale: "en-US", webgl: true }, (started) => (session = started));

interface FakeNative {
  calls: Array<{ command: string; args: unknown }>;
  emit(event: string, payload: unknown): void;
}
interface Hook {
  frames: number;
}

// Before the page runs: the engine's clock steps 1/30 s per drawn frame, the local hour is noon, frames are counted,
// and the frame budget is lifted (software WebGL is far over it, and these tests are about what is drawn).
const HOOK = "window.__TAVIK_MASCOT_TEST__ = { step: 1 / 30, hour: 12, frames: 0, budgetMs: Infinity, quietMs: 0, software: false };";
const SLOW = { timeout: 600_000, interval: 500 };
const PAGE_WAIT_MS = 600_000;

const frames = (page: Page) => page.evaluate(() => (window as unknown as { __TAVIK_MASCOT_TEST__: Hook }).__TAVIK_MASCOT_TEST__.frames);
// Every state the home's mascot takes from now on, with the label a screen reader hears in it, noted by the page
// itself as each change lands: a state can pass before a poll of the test reads it (the error state falls back to
// idle when its notice ends, after 9 s of the page's time).
interface Shown {
  state: string | null;
  label: string | null;
}
const watchHomeMascot = (page: Page) =>
  page.evaluate(() => {
    const seen: Shown[] = [];
    const note = () => {
      const element = document.querySelector(".tavik-home [data-avatar-state]");
      const shown = { state: element?.getAttribute("data-avatar-state") ?? null, label: element?.getAttribute("aria-label") ?? null };
      const last = seen[seen.length - 1];
      if (!last || last.state !== shown.state || last.label !== shown.label) seen.push(shown);
    };
    note();
    new MutationObserver(note).observe(document.body, { subtree: true, attributes: true, attributeFilter: ["data-avatar-state", "aria-label"] });
    (window as unknown as { __homeMascot: Shown[] }).__homeMascot = seen;
  });
const homeMascotShown = (page: Page) => page.evaluate(() => (window as unknown as { __homeMascot: Shown[] }).__homeMascot);
const reported = (page: Page) =>
  page.evaluate(() =>
    (window as unknown as { __TAVIK_FAKE__: FakeNative }).__TAVIK_FAKE__.calls
      .filter((call) => call.command === "report_avatar_state")
      .map((call) => (call.args as { state: string }).state),
  );

// One load per page: the language is stored before the page runs (no reload), and the page counts as open when its
// mascot is there.
// Pixels of the mascot's saturated blue in a screenshot of an element (the page behind it is pale).
async function blueFurPixels(page: Page, element: Locator): Promise<number> {
  const shot = (await element.screenshot()).toString("base64");
  return page.evaluate(async (data) => {
    const bitmap = new Image();
    bitmap.src = `data:image/png;base64,${data}`;
    await bitmap.decode();
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext("2d");
    if (!context) return 0;
    context.drawImage(bitmap, 0, 0);
    const pixels = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let blue = 0;
    for (let index = 0; index < pixels.length; index += 4) {
      const [red, , bluePart] = [pixels[index] ?? 0, pixels[index + 1] ?? 0, pixels[index + 2] ?? 0];
      if (bluePart > 150 && bluePart - red > 90) blue += 1;
    }
    return blue;
  }, shot);
}

let prepared = false;
async function openWindow(label: "workspace" | "bar", settings: Partial<AppSettings> = {}, prepare?: (page: Page) => Promise<void>): Promise<Page> {
  if (!prepared) {
    prepared = true;
    session.context.setDefaultTimeout(PAGE_WAIT_MS);
    session.context.setDefaultNavigationTimeout(PAGE_WAIT_MS);
    await session.context.addInitScript({ content: `${HOOK} if (location.protocol === "http:") localStorage.setItem("tavik.language", "en");` });
  }
  const record = serializeWorkspace(emptyWorkspace({ ...emptyWorkspace().settings, onboarded: true, language: "en", ...settings }));
  const page = await session.openPage({
    path: `/index.html?window=${label}`,
    native: { label, replies: { load_workspace: { result: record } } },
    ...(prepare ? { prepare } : {}),
  });
  await page.locator(label === "bar" ? "[data-avatar-stage-state]" : ".tavik-home [data-avatar-state]").waitFor();
  return page;
}

describe("mascot (software WebGL)", () => {
  it("draws on the workspace home, follows the state, reports it, and turns still for good when the context is lost", async () => {
    const page = await openWindow("workspace");
    const renderer = await page.evaluate(() => {
      const gl = document.createElement("canvas").getContext("webgl2");
      const info = gl?.getExtension("WEBGL_debug_renderer_info");
      return gl && info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : "none";
    });
    expect(renderer).toMatch(/SwiftShader/i);

    const home = page.locator(".tavik-home [data-avatar-state]");
    // The drawing takes the still picture's place once its first frames were measured.
    await expect.poll(() => home.getAttribute("data-avatar-renderer"), SLOW).toBe("3d");
    await watchHomeMascot(page);
    expect((await homeMascotShown(page))[0]).toEqual({ state: "idle", label: "Tavik: Ready" });
    await expect.poll(() => frames(page), SLOW).toBeGreaterThan(2);
    // Something was drawn: the element shows the mascot's blue fur (the still picture is not shown while drawing).
    expect(await blueFurPixels(page, home)).toBeGreaterThan(500);
    await session.screenshot(page, "mascot-home.png");

    // The state is reported once at start; a pasted link the app refuses turns it to error, and that is reported.
    await expect.poll(() => reported(page), SLOW).toEqual(["idle"]);
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData("text/plain", "http://example.org/artikel");
      document.body.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await expect.poll(async () => (await homeMascotShown(page)).map((shown) => shown.state), SLOW).toContain("error");
    await expect.poll(() => reported(page), SLOW).toEqual(["idle", "error"]);
    // The label changes with the state, in the same render: every state the page noted came with its own label.
    const captions: Record<string, string> = { idle: "Tavik: Ready", hover: "Tavik: Hello", receivingContext: "Tavik: Adding context", error: "Tavik: A task needs help" };
    const shown = await homeMascotShown(page);
    expect(shown).toContainEqual({ state: "error", label: "Tavik: A task needs help" });
    expect(shown).toEqual(shown.map(({ state }) => ({ state, label: captions[state ?? ""] ?? "(a state of this test's table)" })));

    // A lost WebGL context shows the still picture for the rest of the component's life.
    await page.evaluate(() => document.querySelector<HTMLCanvasElement>(".tavik-home canvas")?.getContext("webgl2")?.getExtension("WEBGL_lose_context")?.loseContext());
    await expect.poll(() => home.getAttribute("data-avatar-renderer"), SLOW).toBe("static");
    expect(await page.locator(".tavik-home canvas").count()).toBe(0);
    expect(await page.locator(".tavik-home img.tavik-avatar-still").count()).toBe(1);
    await page.close();
  }, 1_800_000);

  it("makes no scene where the page finds WebGL drawn in software: the still picture stands and nothing is drawn", async () => {
    // The page finds out itself (SwiftShader names itself as the renderer).
    const page = await openWindow("workspace", {}, async (opened) => {
      await opened.addInitScript({ content: "delete window.__TAVIK_MASCOT_TEST__.software;" });
    });
    const home = page.locator(".tavik-home [data-avatar-state]");
    expect(await home.getAttribute("data-avatar-renderer")).toBe("static");
    await page.getByTestId("composer").pressSequentially("Hallo");
    await page.waitForTimeout(2000);
    expect(await page.locator(".tavik-home canvas").count()).toBe(0);
    expect(await frames(page)).toBe(0);
    expect(await page.locator(".tavik-home img.tavik-avatar-still").isVisible()).toBe(true);
    await page.close();
  }, 1_800_000);

  it("turns to the still picture for good when its frames are far over the frame budget, as software WebGL's are", async () => {
    // The page keeps the real budget.
    const page = await openWindow("workspace", {}, async (opened) => {
      await opened.addInitScript({ content: "delete window.__TAVIK_MASCOT_TEST__.budgetMs;" });
    });
    const home = page.locator(".tavik-home [data-avatar-state]");
    // The home's mascot may never draw at all: once a mascot of the page (the loading screen's, say) has found its
    // frames over the budget, the page's later mascots start with their still pictures.
    // The still picture also stands while the first frames are measured, with the canvas hidden under it: the
    // verdict is the canvas gone.
    await expect.poll(() => home.getAttribute("data-avatar-renderer"), SLOW).toBe("static");
    await expect.poll(() => page.locator(".tavik-home canvas").count(), SLOW).toBe(0);
    expect(await page.locator(".tavik-home img.tavik-avatar-still").isVisible()).toBe(true);
    const still = await frames(page);
    await page.waitForTimeout(2000);
    expect(await frames(page)).toBe(still);
    // Typing goes on as usual.
    await page.getByTestId("composer").pressSequentially("Hallo");
    expect(await page.getByTestId("composer").inputValue()).toBe("Hallo");
    await page.close();
  }, 1_800_000);

  it("shows the still picture and draws nothing with the energy saver", async () => {
    const page = await openWindow("workspace", { energySaver: true });
    const home = page.locator(".tavik-home [data-avatar-state]");
    expect(await home.getAttribute("data-avatar-renderer")).toBe("static");
    const before = await frames(page);
    await page.waitForTimeout(2000);
    expect(await frames(page)).toBe(before);
    expect(await page.locator(".tavik-home img.tavik-avatar-still").isVisible()).toBe(true);
    await page.close();
  }, 1_800_000);

  it("lets the bar follow the workspace's state and reports nothing from the bar", async () => {
    const page = await openWindow("bar");
    const stage = page.locator("[data-avatar-stage-state]");
    // The island's size when the page first asks for a WebGL context: the first frames hold the page's thread, and
    // they wait until the island has opened whole.
    await page.evaluate(() => {
      const getContext = HTMLCanvasElement.prototype.getContext;
      const seen = window as unknown as { __islandAtFirstContext?: string };
      HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, ...args: unknown[]) {
        if (seen.__islandAtFirstContext === undefined && String(args[0]).startsWith("webgl")) {
          const box = document.querySelector('[data-testid="bar-island"]')?.getBoundingClientRect();
          seen.__islandAtFirstContext = box ? `${Math.round(box.width)}x${Math.round(box.height)}` : "no island";
        }
        return (getContext as (...all: unknown[]) => RenderingContext | null).apply(this, args);
      } as typeof getContext;
    });
    // The stage draws while the island is expanded: the pointer rests on it.
    await page.getByTestId("bar-wake").hover();
    await expect.poll(() => stage.getAttribute("data-avatar-stage-renderer"), SLOW).toBe("3d");
    expect(await page.evaluate(() => (window as unknown as { __islandAtFirstContext?: string }).__islandAtFirstContext)).toBe("300x210");
    const emit = (payload: unknown) =>
      page.evaluate((value) => (window as unknown as { __TAVIK_FAKE__: FakeNative }).__TAVIK_FAKE__.emit("tavik:avatar-state", value), payload);
    await emit({ state: "thinking" });
    await expect.poll(() => stage.getAttribute("data-avatar-stage-state"), SLOW).toBe("thinking");
    expect(await stage.getAttribute("aria-label")).toBe("Tavik. Click him to tell him something. You can drag files and windows onto him.");
    // A state outside the ten is ignored.
    await emit({ state: "dancing" });
    await emit({ nothing: true });
    await page.waitForTimeout(300);
    expect(await stage.getAttribute("data-avatar-stage-state")).toBe("thinking");
    await emit({ state: "sleeping" });
    await expect.poll(() => stage.getAttribute("data-avatar-stage-state"), SLOW).toBe("sleeping");
    await session.screenshot(page, "mascot-bar-sleeping.png");
    expect(await reported(page)).toEqual([]);
    await page.close();
  }, 1_800_000);
});
