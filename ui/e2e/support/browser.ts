// Starts Debian's Chromium headless on a fresh profile against the built preview and watches every page for
// content-security violations, console errors and uncaught exceptions.

import { existsSync } from "node:fs";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

import { chromium, type BrowserContext, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, expect } from "vitest";

import { browserLaunch, drawingBrowserLaunch } from "./drawing_browser";
import { previewPolicy, productionPolicy } from "./policy";
import { serveDist, type StaticServer } from "./static_server";

const UI_DIR = fileURLToPath(new URL("../../", import.meta.url));
const DIST_DIR = join(UI_DIR, "..", "dist");
export const ARTIFACTS_DIR = join(UI_DIR, "test-artifacts");
const FAKE_NATIVE_SCRIPT = fileURLToPath(new URL("./fake_native.js", import.meta.url));
const SHARED_STORE_SCRIPT = fileURLToPath(new URL("./shared_store.js", import.meta.url));
const CHROMIUM = process.env.TAVIK_CHROMIUM ?? "/usr/bin/chromium";
// Marks the page requests of a desktop page for the test server.
const DESKTOP_PAGE_HEADER = "x-tavik-desktop-page";

const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  // Headless Chromium draws WebGL with its software renderer; the pages then show the mascot's still picture
  // except in the drawing tests, which ask for WebGL.
  "--disable-3d-apis",
];

// Reports violations of the policy into the console, where the page watch collects them.
const VIOLATION_REPORTER = `document.addEventListener("securitypolicyviolation", (e) => {
  console.error("securitypolicyviolation: " + e.violatedDirective + " blocked " + (e.blockedURI || "inline"));
});`;

export interface Session {
  origin: string;
  context: BrowserContext;
  // Problems seen on any page so far: policy violations, console errors, uncaught exceptions.
  problems: string[];
  // `prepare` runs on the new page before it loads (to install stand-ins or routes).
  openPage(options?: { path?: string; native?: FakeNativeConfig; prepare?: (page: Page) => Promise<void> }): Promise<Page>;
  screenshot(page: Page, name: string): Promise<string>;
  close(): Promise<void>;
}

export interface FakeNativeConfig {
  label?: "bar" | "workspace";
  // Per command: the reply, or the value the call rejects with.
  replies?: Record<string, { result: unknown } | { error: unknown }>;
  // The workspace commands answered from one store that all pages with this flag share.
  sharedStore?: boolean;
  // How the desktop program says this machine draws WebGL (it says nothing when absent).
  graphics?: "software" | "hardware";
}

// Drawing tests ask for WebGL through Chromium's software renderer (SwiftShader).
const WEBGL_ARGS = [...CHROMIUM_ARGS.filter((arg) => arg !== "--disable-3d-apis"), "--use-angle=swiftshader", "--enable-unsafe-swiftshader"];

// `scrollbars` shows the pages' scrollbars, which headless Chromium otherwise leaves out, for tests about where
// one stands.
export async function startSession(options: { locale?: string; webgl?: boolean; scrollbars?: boolean } = {}): Promise<Session> {
  if (!existsSync(join(DIST_DIR, "index.html"))) {
    throw new Error(`No built pages in ${DIST_DIR}: run "npm run build" in ui/ first.`);
  }
  if (!existsSync(CHROMIUM)) throw new Error(`Chromium not found at ${CHROMIUM} (Debian package chromium).`);

  // Pages of the desktop program (played with the fake native side) get the program's policy; preview pages
  // the preview's.
  const desktopPolicy = productionPolicy();
  const preview = previewPolicy();
  const server: StaticServer = await serveDist(DIST_DIR, (request) => (request.headers[DESKTOP_PAGE_HEADER] === "1" ? desktopPolicy : preview));
  const profile = await mkdtemp(join(tmpdir(), "tavik-e2e-"));
  let context: BrowserContext;
  try {
    context = await chromium.launchPersistentContext(profile, {
      ...(options.webgl ? drawingBrowserLaunch(CHROMIUM) : browserLaunch(CHROMIUM)),
      headless: true,
      ...(options.scrollbars ? { ignoreDefaultArgs: ["--hide-scrollbars"] } : {}),
      args: options.webgl ? WEBGL_ARGS : CHROMIUM_ARGS,
      locale: options.locale ?? "en-US",
      viewport: { width: 1080, height: 760 },
      deviceScaleFactor: 1,
    });
  } catch (error) {
    await server.close();
    await rm(profile, { recursive: true, force: true });
    throw error;
  }

  const problems: string[] = [];
  const watch = (page: Page) => {
    page.on("console", (message) => {
      if (message.type() === "error") problems.push(`console: ${message.text()}`);
    });
    page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
    page.on("response", (response) => {
      if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
    });
  };
  // Waits on a page only guard against a hang (see vitest.config.ts).
  context.setDefaultTimeout(120_000);
  context.setDefaultNavigationTimeout(120_000);
  context.on("page", watch);
  context.pages().forEach(watch);
  await context.addInitScript({ content: VIOLATION_REPORTER });

  return {
    origin: server.origin,
    context,
    problems,
    async openPage({ path = "/?window=workspace", native, prepare } = {}) {
      const page = await context.newPage();
      await prepare?.(page);
      if (native) {
        await page.setExtraHTTPHeaders({ [DESKTOP_PAGE_HEADER]: "1" });
        await page.addInitScript({ content: `window.__TAVIK_FAKE_CONFIG__ = ${JSON.stringify(native)};` });
        await page.addInitScript({ path: FAKE_NATIVE_SCRIPT });
        if (native.sharedStore) await page.addInitScript({ path: SHARED_STORE_SCRIPT });
      }
      await page.goto(server.origin + path);
      return page;
    },
    async screenshot(page, name) {
      await mkdir(ARTIFACTS_DIR, { recursive: true });
      const file = join(ARTIFACTS_DIR, name);
      await page.screenshot({ path: file, fullPage: true });
      return file;
    },
    async close() {
      await context.close();
      await server.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// A page of the desktop program played by the browser with a fake native side, in the given language, once its
// composer is there. The introduction that a first start shows is skipped unless `keepOnboarding` is set.
export async function openDesktopPage(
  session: Session,
  language: "de" | "en",
  native: FakeNativeConfig,
  options: { keepOnboarding?: boolean; prepare?: (page: Page) => Promise<void> } = {},
): Promise<Page> {
  const page = await session.openPage({
    path: `/index.html?window=${native.label ?? "workspace"}`,
    native,
    ...(options.prepare ? { prepare: options.prepare } : {}),
  });
  await page.evaluate((value) => localStorage.setItem("tavik.language", value), language);
  await page.reload();
  await page.getByTestId("composer").waitFor();
  if (!options.keepOnboarding && (await page.getByTestId("onboarding").count()) > 0) {
    await page.getByRole("button", { name: language === "de" ? "Überspringen" : "Skip" }).click();
    await page.getByTestId("onboarding").waitFor({ state: "detached" });
    // Closing the introduction hands the focus to the composer a moment later; wait for it, so that a test's own
    // focus or key presses are not overtaken by it.
    await page.waitForFunction(() => document.activeElement instanceof HTMLTextAreaElement);
  }
  return page;
}

// Lets a page run what it queued: a timer or a rejected promise a test left behind still reports on that test.
// Two turns of the page's task queue, so that what a turn queued runs too. A page that closes meanwhile has
// nothing left to report.
async function settle(page: Page): Promise<void> {
  if (page.isClosed()) return;
  await page
    .evaluate(() => new Promise<void>((resolve) => setTimeout(() => setTimeout(resolve, 0), 0)))
    .catch(() => undefined);
}

// One browser session for the tests of a file: started before them and closed after them, handed to `use`.
// Any policy violation, console error or uncaught exception fails the test that caused it, without the test
// asking: at each test's end, its pages settle and close, the pages opened before it settle, and then the
// problems are checked. What the file's own hooks cause after its last test fails the file.
export function useBrowserSession(options: { locale?: string; webgl?: boolean; scrollbars?: boolean }, use: (session: Session) => void): void {
  let session: Session | undefined;
  let before = new Set<Page>();
  beforeAll(async () => {
    session = await startSession(options);
    use(session);
  });
  // Registered first, so that they run after the file's own hooks: vitest runs after-hooks last-in first-out.
  afterAll(async () => {
    if (!session) return;
    try {
      for (const page of session.context.pages()) await settle(page);
      expectNoProblems(session);
    } finally {
      await session.close();
    }
  });
  beforeEach(() => {
    before = new Set(session?.context.pages());
  });
  afterEach(async () => {
    if (!session) return;
    for (const page of session.context.pages()) {
      await settle(page);
      if (!before.has(page)) await page.close();
    }
    expectNoProblems(session);
  });
}

// Fails when the session saw a problem since the last check. The list is emptied first, so that a problem
// fails only the test that caused it.
export function expectNoProblems(session: Session): void {
  const seen = session.problems.splice(0);
  expect(seen, ["policy violations, console errors or uncaught exceptions", ...seen].join("\n")).toEqual([]);
}

// Removes the problems a test expects (each must match once, in order) and fails on any other.
export function takeExpectedProblems(session: Session, expected: RegExp[]): string[] {
  const taken: string[] = [];
  for (const pattern of expected) {
    const index = session.problems.findIndex((line) => pattern.test(line));
    expect(index, `expected a problem matching ${pattern}`).toBeGreaterThanOrEqual(0);
    taken.push(...session.problems.splice(index, 1));
  }
  return taken;
}
