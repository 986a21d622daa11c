// The mascot views on their own, drawn with Chromium's software WebGL on a small test page (served by Vite): every
// state and activity at 210 pixels in its still pose, the bar's 300×178 stage, a lost context on the stage, and every
// GPU object and context given back on unmounting (a hundred mounts are counted without a GPU in
// src/mascot/unmount.test.tsx; here a few show that the real context agrees).
// Frames are counted, not timed: on a busy machine a frame of the large mascot can take seconds, so the waits are
// long.
import { createHash } from "node:crypto";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

import { chromium, type Browser, type Locator, type Page } from "playwright-core";
import { createServer, type ViteDevServer } from "vite";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";

import { AVATAR_ACTIVITIES, AVATAR_STATES } from "../src/mascot/states";
import { ARTIFACTS_DIR } from "./support/browser";
import { drawingBrowserLaunch } from "./support/drawing_browser";

const GALLERY = fileURLToPath(new URL("./mascot_gallery/", import.meta.url));
const SHOTS = join(ARTIFACTS_DIR, "mascot-views");
const WAIT_MS = 600_000;
const SLOW = { timeout: WAIT_MS, interval: 500 };

interface Gallery {
  avatar(props: object): void;
  stage(props: object): void;
  clear(): void;
  contexts(): { made: number; alive: number };
  gpu(from: number): { lost: boolean; live: Record<string, number> }[];
  bareRendererLeaves(): Record<string, number>;
  availability: [boolean, string][];
}
interface Hook {
  frames: number;
}

let server: ViteDevServer;
let browser: Browser;
let page: Page;
const problems: string[] = [];

beforeAll(async () => {
  // Dependencies are bundled once at the start and nothing is watched, so that the page is never reloaded under a test.
  server = await createServer({
    root: GALLERY,
    configFile: false,
    logLevel: "error",
    optimizeDeps: { noDiscovery: true, include: ["react", "react-dom/client", "react/jsx-runtime", "react/jsx-dev-runtime", "three", "@react-three/fiber"] },
    server: { port: 0, host: "127.0.0.1", hmr: false, watch: null },
  });
  await server.listen();
  browser = await chromium.launch({
    ...drawingBrowserLaunch(process.env.TAVIK_CHROMIUM ?? "/usr/bin/chromium"),
    args: ["--headless", "--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"],
  });
  page = await browser.newPage({ viewport: { width: 640, height: 480 }, deviceScaleFactor: 1 });
  page.setDefaultTimeout(WAIT_MS);
  page.on("console", (message) => {
    if (message.type() === "error" || /too many active webgl contexts/i.test(message.text())) problems.push(message.text());
  });
  page.on("pageerror", (error) => problems.push(error.message));
  // The engine's clock steps a whole second per drawn frame (its springs are exact over any step, so a still pose
  // settles in a few frames); the local hour is noon; drawn frames are counted; the frame budget is lifted (software
  // WebGL is far over it, and these tests are about what is drawn).
  await page.addInitScript({ content: "window.__TAVIK_MASCOT_TEST__ = { step: 1, hour: 12, frames: 0, budgetMs: Infinity, quietMs: 0, software: false };" });
  await page.goto(`${server.resolvedUrls?.local[0] ?? ""}index.html`, { timeout: WAIT_MS });
  await page.waitForFunction(() => "gallery" in window, undefined, { timeout: WAIT_MS }).catch((error: unknown) => {
    throw new Error(`the test page did not start: ${problems.join("; ")}`, { cause: error });
  });
}, WAIT_MS + 60_000);

// What the page queued runs before its problems are checked: a late one is blamed on the test that left it.
const settlePage = () => page?.evaluate(() => new Promise<void>((resolve) => setTimeout(() => setTimeout(resolve, 0), 0))).catch(() => undefined);

// After the last test too: what arrives then fails the file.
afterAll(async () => {
  try {
    await settlePage();
    expect(problems.splice(0), "console errors or uncaught exceptions").toEqual([]);
  } finally {
    await browser?.close();
    await server?.close();
  }
});

afterEach(async () => {
  await settlePage();
  expect(problems.splice(0), "console errors or uncaught exceptions").toEqual([]);
});

const call = (name: keyof Gallery, props?: object) =>
  page.evaluate(([method, value]) => (window as unknown as { gallery: Record<string, (props?: object) => void> }).gallery[method]?.(value), [name, props] as const);
const frames = () => page.evaluate(() => (window as unknown as { __TAVIK_MASCOT_TEST__: Hook }).__TAVIK_MASCOT_TEST__.frames);

// Waits until a new frame was drawn and then none for two seconds: the pose is still and the drawing stopped.
async function settle(since: number): Promise<void> {
  await expect.poll(frames, SLOW).toBeGreaterThan(since);
  let last = -1;
  for (;;) {
    const now = await frames();
    if (now === last) return;
    last = now;
    await page.waitForTimeout(2000);
  }
}

async function shot(element: Locator, name: string): Promise<Buffer> {
  await mkdir(SHOTS, { recursive: true });
  const picture = await element.screenshot();
  await writeFile(join(SHOTS, name), picture);
  return picture;
}

describe("mascot views (software WebGL)", () => {
  it("shows every state and every activity at 210 pixels in its own still pose, then draws nothing", async () => {
    const avatar = page.locator("[data-avatar-state]");
    const seen = new Map<string, string>();
    const cases = [
      ...AVATAR_STATES.map((state) => ({ state, activity: null, name: state })),
      ...AVATAR_ACTIVITIES.map((activity) => ({ state: "thinking", activity, name: `thinking-${activity}` })),
    ];
    for (const { state, activity, name } of cases) {
      const before = await frames();
      await call("avatar", { state, activity, size: 210, reducedMotion: true, interactive: false });
      await expect.poll(() => avatar.getAttribute("data-avatar-state"), SLOW).toBe(state);
      await expect.poll(() => avatar.getAttribute("data-avatar-renderer"), SLOW).toBe("3d");
      await settle(before);
      const picture = await shot(avatar, `${name}.png`);
      // Each state looks different from every other state, each activity from the others and from plain thinking.
      const group = activity === null ? "state" : "activity";
      const digest = createHash("sha256").update(picture).digest("hex");
      for (const key of [`${group}:${digest}`, ...(state === "thinking" && activity === null ? [`activity:${digest}`] : [])]) {
        expect(seen.get(key), `${name} looks like ${seen.get(key)}`).toBeUndefined();
        seen.set(key, name);
      }
    }
    await call("clear");
  }, 1_800_000);

  it("draws the bar's 300×178 stage and turns it still when its context is lost, reporting each mode", async () => {
    const before = await frames();
    await call("stage", { state: "idle", botHeight: 112, reducedMotion: true });
    const stage = page.locator("[data-avatar-stage-state]");
    await expect.poll(() => stage.getAttribute("data-avatar-stage-renderer"), SLOW).toBe("3d");
    await settle(before);
    const box = await stage.boundingBox();
    expect([box?.width, box?.height]).toEqual([300, 178]);
    await shot(stage, "stage-idle.png");

    await page.evaluate(() => document.querySelector("canvas")?.getContext("webgl2")?.getExtension("WEBGL_lose_context")?.loseContext());
    await expect.poll(() => stage.getAttribute("data-avatar-stage-renderer"), SLOW).toBe("static");
    const reports = await page.evaluate(() => (window as unknown as { gallery: Gallery }).gallery.availability);
    expect(reports.at(-1)).toEqual([false, "static"]);
    expect(reports.some(([available, mode]) => available && mode === "3d")).toBe(true);
    const still = await frames();
    await page.waitForTimeout(2000);
    expect(await frames()).toBe(still);
    await call("clear");
  }, 600_000);

  it("gives back every GPU object and the context of each view it unmounts", async () => {
    const leftByRenderer = await page.evaluate(() => (window as unknown as { gallery: Gallery }).gallery.bareRendererLeaves());
    const views: [string, keyof Gallery, object][] = [
      ["the large avatar", "avatar", { state: "thinking", activity: "writing", size: 210, reducedMotion: true }],
      ["the bar's stage", "stage", { state: "reading", reducedMotion: true }],
    ];
    for (const [name, method, props] of views) {
      const from = await page.evaluate(() => (window as unknown as { gallery: Gallery }).gallery.contexts().made);
      const before = await frames();
      await call(method, props);
      await expect.poll(frames, SLOW).toBeGreaterThan(before);
      const [drawn] = await page.evaluate((first) => (window as unknown as { gallery: Gallery }).gallery.gpu(first), from);
      expect(drawn?.live.Program, `${name} drew with its own programs`).toBeGreaterThan(0);
      await call("clear");
      await expect.poll(() => page.locator("#root > *").count(), SLOW).toBe(0);
      const after = await page.evaluate((first) => (window as unknown as { gallery: Gallery }).gallery.gpu(first), from);
      expect({ name, contexts: after }).toEqual({ name, contexts: [{ lost: true, live: leftByRenderer }] });
    }
  }, 600_000);
});
