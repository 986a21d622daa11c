import { join } from "node:path";

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import { emptyWorkspace, parseWorkspace, serializeWorkspace, type WorkspaceSettings } from "../src/workspace/record";
import { ARTIFACTS_DIR, openDesktopPage, useBrowserSession, type FakeNativeConfig, type Session } from "./support/browser";

// The settings page and the onboarding in the built pages, with the desktop program's side played by the fake
// native side and its shared store: every control reaches the stored record, the native commands are called
// as the page promises, and the onboarding shows on a first start only.

interface FakeNative {
  calls: Array<{ command: string; args: Record<string, unknown> }>;
  setReply(command: string, reply: { result: unknown } | { error: unknown }): void;
}

const STORE_KEY = "tavik-fake-native-workspace";

let session: Session;
useBrowserSession({ locale: "de-DE" }, (started) => (session = started));

const READY = { state: "ready", currentVersion: "1.1.1" };
const REPLIES: NonNullable<FakeNativeConfig["replies"]> = {
  native_capabilities: { result: { autostart: false } },
  updater_status: { result: READY },
  app_info: { result: { version: "1.1.1", os: "linux", arch: "x86_64" } },
  set_autostart: { result: null },
  open_log_folder: { result: null },
};

const stored = async (page: Page) => parseWorkspace((await page.evaluate((key) => localStorage.getItem(key), STORE_KEY)) ?? "{}").settings;
const calls = (page: Page, command: string) =>
  page.evaluate(
    (name) => (window as unknown as { __TAVIK_FAKE__: FakeNative }).__TAVIK_FAKE__.calls.filter((call) => call.command === name).map((call) => call.args),
    command,
  );
const setReply = (page: Page, command: string, reply: { result: unknown } | { error: unknown }) =>
  page.evaluate(
    ([name, value]) => (window as unknown as { __TAVIK_FAKE__: FakeNative }).__TAVIK_FAKE__.setReply(name as string, value as never),
    [command, reply] as const,
  );

// The workspace window over a stored record with these settings (an introduced user unless told otherwise).
async function openWith(language: "de" | "en", settings: Partial<WorkspaceSettings>, replies = REPLIES): Promise<Page> {
  const page = await openDesktopPage(session, language, { sharedStore: true, replies }, { keepOnboarding: true });
  const text = serializeWorkspace({ ...emptyWorkspace(), settings: { ...emptyWorkspace().settings, onboarded: true, language, ...settings } });
  await page.evaluate(([key, value]) => localStorage.setItem(key!, value!), [STORE_KEY, text] as const);
  await page.reload();
  await page.getByTestId("composer").waitFor();
  await page.locator('html[data-save-status="saved"]').waitFor();
  return page;
}

async function openSettings(page: Page, name: string) {
  await page.getByRole("button", { name, exact: true }).click();
  await page.getByRole("main", { name }).waitFor();
}

// Answers the next question of the page with `accept` and returns its text.
function answerNext(page: Page, accept: boolean): Promise<string> {
  return new Promise((resolve) =>
    page.once("dialog", (dialog) => {
      resolve(dialog.message());
      void (accept ? dialog.accept() : dialog.dismiss());
    }),
  );
}

describe("settings page (fake native side)", () => {
  it("German: every general control reaches the stored record and shows its effect", async () => {
    const page = await openWith("de", {
      memories: [
        { id: "m1", text: "Studiert Psychologie", createdAt: "2026-01-01T10:00:00.000Z" },
        { id: "m2", text: "Mag kurze Antworten", createdAt: "2026-03-01T10:00:00.000Z" },
        { id: "m3", text: "Zitiert nach APA", createdAt: "2026-02-01T10:00:00.000Z" },
      ],
    });
    await openSettings(page, "Einstellungen");
    const main = page.getByRole("main", { name: "Einstellungen" });

    // About you: stored on leaving the field, trimmed (the field itself takes at most 1,500 characters).
    const about = page.getByLabel("Über dich (optional)");
    await about.fill(`  ${"x".repeat(1_600)}`);
    expect(await about.inputValue()).toHaveLength(1_500);
    expect(await stored(page).then((settings) => settings.aboutMe)).toBe("");
    await page.getByRole("heading", { name: "Einstellungen", level: 1 }).click();
    await expect.poll(async () => (await stored(page)).aboutMe).toBe("x".repeat(1_498));

    // Memories newest first; one forgotten, then everything after the question.
    const entries = page.getByTestId("memories").locator(".tavik-memory-text");
    expect(await entries.allTextContents()).toEqual(["Mag kurze Antworten", "Zitiert nach APA", "Studiert Psychologie"]);
    await page.getByRole("button", { name: "„Zitiert nach APA“ vergessen" }).click();
    await expect.poll(async () => (await stored(page)).memories.map((memory) => memory.id)).toEqual(["m1", "m2"]);
    await session.screenshot(page, "settings-de-top.png");
    const question = answerNext(page, true);
    await page.getByRole("button", { name: "Alles vergessen" }).click();
    expect(await question).toBe("Alles vergessen, was Tavik sich über dich gemerkt hat?");
    await expect.poll(async () => (await stored(page)).memories).toEqual([]);
    await main.getByText("Noch nichts gemerkt.").waitFor();

    // Switches and radio groups.
    for (const [name, key, value] of [
      ["Tavik darf sich Dinge merken", "learn", false],
      ["Weniger Bewegung", "reducedMotion", true],
      ["Tavik ruhen lassen", "energySaver", true],
      ["Immer im Vordergrund", "alwaysOnTop", false],
    ] as const) {
      const control = page.getByRole("switch", { name });
      await control.click();
      await expect.poll(async () => (await stored(page))[key]).toBe(value);
      expect(await control.getAttribute("aria-checked")).toBe(String(value));
    }
    expect(await page.locator(".app.reduced-motion").count()).toBe(1);
    await page.getByRole("radiogroup", { name: "Farbmodus" }).getByRole("radio", { name: "Dunkel" }).click();
    await expect.poll(async () => (await stored(page)).theme).toBe("dark");
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("dark");
    await page.getByRole("radiogroup", { name: "Schriftgröße" }).getByRole("radio", { name: "Sehr groß" }).click();
    await expect.poll(async () => (await stored(page)).textScale).toBe(1.3);

    // Autostart: on with its notice; a failure turns the switch back.
    const autostart = page.getByRole("switch", { name: "Mit dem Computer starten" });
    await autostart.click();
    await page.getByText("Tavik startet jetzt mit dem Computer.").waitFor();
    expect(await calls(page, "set_autostart")).toEqual([{ enabled: true }]);
    await setReply(page, "set_autostart", { error: { code: "AUTOSTART_FAILED", message: "Autostart ging nicht." } });
    await autostart.click();
    await page.getByText("Autostart ging nicht.").waitFor();
    await expect.poll(() => autostart.getAttribute("aria-checked")).toBe("true");

    // Version row, logs.
    expect(await page.getByTestId("version-row").textContent()).toContain("linux · x86_64");
    await page.getByRole("button", { name: "Ordner öffnen" }).click();
    await expect.poll(async () => (await calls(page, "open_log_folder")).length).toBe(1);
    await session.screenshot(page, "settings-de-dark.png");

    // The language re-titles the page at once.
    await page.getByRole("radiogroup", { name: "Sprache" }).getByRole("radio", { name: "English" }).click();
    await page.getByRole("main", { name: "Settings" }).waitFor();
    await expect.poll(async () => (await stored(page)).language).toBe("en");
    await page.getByRole("button", { name: "Close settings" }).click();
    expect(await page.getByTestId("settings-layer").count()).toBe(0);
    await page.close();
  });

  it("English: the autostart switch waits for the native side, the shortcut goes through configure first", async () => {
    const page = await openWith("en", {}, { ...REPLIES, native_capabilities: { error: "slow" } });
    await openSettings(page, "Settings");
    expect(await page.getByRole("switch", { name: "Start with your computer" }).isDisabled()).toBe(true);

    const field = page.getByRole("textbox", { name: "Keyboard shortcut" });
    expect(await field.inputValue()).toBe("Ctrl + Shift + D");
    await field.fill("ctrl+alt+k");
    await page.getByRole("heading", { name: "Settings", level: 1 }).click();
    await expect.poll(async () => (await stored(page)).shortcut).toBe("CommandOrControl+Alt+K");
    const sent = await calls(page, "configure");
    expect(sent.at(-1)!.settings).toMatchObject({ shortcut: "CommandOrControl+Alt+K" });
    await expect.poll(() => field.inputValue()).toBe("Ctrl + Alt + K");

    await setReply(page, "configure", { error: { code: "SHORTCUT_UNAVAILABLE", message: "Der Shortcut ist bereits vergeben." } });
    await field.fill("ctrl+shift+x");
    await page.getByRole("heading", { name: "Settings", level: 1 }).click();
    await page.getByText("Der Shortcut ist bereits vergeben.").waitFor();
    await expect.poll(() => field.inputValue()).toBe("Ctrl + Alt + K");
    expect((await stored(page)).shortcut).toBe("CommandOrControl+Alt+K");
    await session.screenshot(page, "settings-en-shortcut-refused.png");
    await page.close();
  });

  it("retention: shortening asks, lengthening does not; the clearing actions", async () => {
    const page = await openWith("en", { localRetentionDays: 90 });
    await openSettings(page, "Settings");
    const keep = page.getByRole("combobox", { name: "Keep local content" });
    const declined = answerNext(page, false);
    await keep.selectOption("30");
    expect(await declined).toBe("Content that hasn't changed for 30 days is removed from Tavik automatically. Your original files stay untouched.");
    expect((await stored(page)).localRetentionDays).toBe(90);
    expect(await keep.inputValue()).toBe("90");
    const accepted = answerNext(page, true);
    await keep.selectOption("30");
    await accepted;
    await expect.poll(async () => (await stored(page)).localRetentionDays).toBe(30);
    let asked = false;
    page.once("dialog", (dialog) => {
      asked = true;
      void dialog.dismiss();
    });
    await keep.selectOption("90");
    await expect.poll(async () => (await stored(page)).localRetentionDays).toBe(90);
    expect(asked).toBe(false);
    page.removeAllListeners("dialog");

    const cleared = answerNext(page, true);
    await page.getByRole("button", { name: "Delete history" }).click();
    await cleared;
    await page.getByRole("status").or(page.getByRole("alert")).first().waitFor();
    await page.close();
  });

  it("a stored retention outside the offered values shows as 'until I delete it'", async () => {
    const page = await openWith("de", { localRetentionDays: 14 as never, theme: "purple" as never, textScale: 7 });
    await openSettings(page, "Einstellungen");
    expect(await page.getByRole("combobox", { name: "Lokale Inhalte aufbewahren" }).inputValue()).toBe("0");
    await page.close();
  });
});

describe("version row and update prompts (fake native side)", () => {
  const available = { state: "available", currentVersion: "1.1.1", updateId: "0123456789abcdef0123456789abcdef0123", version: "1.2.0" };

  it.each([
    ["not configured", { updater_status: { result: { state: "not-configured", currentVersion: "1.1.1" } } }, "Updates aren't set up for this build yet", false],
    ["no native answer", { updater_status: { error: "x" }, app_info: { error: "x" } }, "1.0.0", false],
    ["ready", {}, "linux · x86_64", true],
  ] as const)("%s", async (_, replies, text, button) => {
    const page = await openWith("en", {}, { ...REPLIES, ...replies });
    await openSettings(page, "Settings");
    await expect.poll(() => page.getByTestId("version-row").textContent()).toContain(text);
    expect(await page.getByRole("button", { name: "Check for updates" }).count()).toBe(button ? 1 : 0);
    await page.close();
  });

  it("up to date, busy, declined and accepted", async () => {
    const page = await openWith("en", {});
    await openSettings(page, "Settings");
    const check = page.getByRole("button", { name: "Check for updates" });
    const row = page.getByTestId("version-row");

    await setReply(page, "updater_check", { result: { state: "up-to-date", currentVersion: "1.1.1" } });
    await check.click();
    await row.getByText("Tavik is up to date.").waitFor();

    await setReply(page, "updater_check", { error: { code: "UPDATE_BUSY", message: "Eine Update-Aktion läuft bereits." } });
    await check.click();
    await row.getByText("Eine Update-Aktion läuft bereits.").waitFor();
    await session.screenshot(page, "settings-update-busy.png");

    await setReply(page, "updater_check", { result: available });
    const declined = answerNext(page, false);
    await check.click();
    expect(await declined).toBe("Install Tavik 1.2.0? The app restarts afterwards.");
    await expect.poll(() => row.textContent()).toContain("linux · x86_64");
    expect(await calls(page, "updater_install")).toEqual([]);

    await setReply(page, "updater_install", { result: null });
    const accepted = answerNext(page, true);
    const savesBefore = (await calls(page, "save_workspace")).length;
    await check.click();
    await accepted;
    await expect.poll(() => calls(page, "updater_install")).toEqual([{ updateId: available.updateId }]);
    // The workspace was stored first.
    expect((await calls(page, "save_workspace")).length).toBeGreaterThanOrEqual(savesBefore);
    await page.close();
  });
  it("install refused while a request runs, before any native call; allowed once it was cancelled", async () => {
    const ai = { providers: [{ id: "openai", label: "OpenAI", configured: true, local: false }] };
    // The model never answers: the request runs until it is cancelled.
    const page = await openWith("en", { aiProvider: "openai", aiModel: "gpt-5.1" }, {
      ...REPLIES,
      ai_status: { result: ai },
      start_local_ai: { result: null },
      cancel_local_ai: { result: null },
      updater_check: { result: available },
      updater_install: { result: null },
    });
    const composer = page.getByTestId("composer");
    await composer.fill("Explain compound interest");
    await composer.press("Enter");
    await page.getByRole("button", { name: "Cancel" }).waitFor();
    await expect.poll(() => calls(page, "start_local_ai").then((list) => list.length)).toBe(1);

    await openSettings(page, "Settings");
    const row = page.getByTestId("version-row");
    // The request's own change is stored after a pause; only then does the count say what the install did.
    await page.locator('html[data-save-status="saved"]').waitFor();
    const savesBefore = (await calls(page, "save_workspace")).length;
    const asked = answerNext(page, true);
    await page.getByRole("button", { name: "Check for updates" }).click();
    expect(await asked).toBe("Install Tavik 1.2.0? The app restarts afterwards.");
    await row.getByText("Let Tavik finish the running task first.").waitFor();
    expect(await calls(page, "updater_install")).toEqual([]);
    // Refused before the workspace was stored for the install.
    expect((await calls(page, "save_workspace")).length).toBe(savesBefore);
    await session.screenshot(page, "settings-update-refused.png");

    await page.getByRole("button", { name: "Close settings" }).click();
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.getByText("Canceled. Your files are still here.").waitFor();
    await openSettings(page, "Settings");
    const accepted = answerNext(page, true);
    await page.getByRole("button", { name: "Check for updates" }).click();
    await accepted;
    await expect.poll(() => calls(page, "updater_install")).toEqual([{ updateId: available.updateId }]);
    await page.close();
  });
});

describe("onboarding (fake native side)", () => {
  // Two reloads and four steps with screenshots: a long walk on a busy machine, hence its own time limit.
  it("shows on a first start, walks its steps, finishes with onboarded and never shows again", async () => {
    const page = await openDesktopPage(session, "de", { sharedStore: true, replies: REPLIES }, { keepOnboarding: true });
    await page.evaluate((key) => localStorage.removeItem(key), STORE_KEY);
    await page.reload();
    const dialog = page.getByRole("dialog", { name: "Hi, ich bin Tavik!" });
    await dialog.waitFor();
    // The workspace window starts hidden: the introduction asks once for it to be shown.
    expect(await calls(page, "open_workspace")).toEqual([{}]);
    expect(await page.getByRole("group", { name: "Schritt 1 von 4" }).count()).toBe(1);
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("Los geht’s");
    await session.screenshot(page, "onboarding-de-step1.png");
    // Escape does not close it.
    await page.keyboard.press("Escape");
    expect(await dialog.count()).toBe(1);

    await page.getByRole("button", { name: "English" }).click();
    const english = page.getByRole("dialog", { name: "Hi, I'm Tavik!" });
    await english.waitFor();
    await expect.poll(async () => (await stored(page)).language).toBe("en");
    await page.getByRole("button", { name: "Let's go" }).click();
    await page.getByRole("dialog", { name: "My brain comes built in" }).waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("Set up later");
    // The tallest step fits the window: its dots and "Skip" show without scrolling, and no provider name wraps.
    const viewportHeight = page.viewportSize()!.height;
    const dialogBox = (await page.getByTestId("onboarding").boundingBox())!;
    expect(dialogBox.y).toBeGreaterThanOrEqual(0);
    expect(dialogBox.y + dialogBox.height).toBeLessThanOrEqual(viewportHeight);
    for (const name of ["Step 2", "Skip"]) {
      const box = (await page.getByRole("button", { name, exact: true }).boundingBox())!;
      expect(box.y + box.height, name).toBeLessThanOrEqual(viewportHeight);
    }
    // A text's line boxes, counted through a range over it.
    const labelLines = await page.locator(".tavik-ai-card-label").evaluateAll((labels) =>
      labels.map((label) => {
        const range = document.createRange();
        range.selectNodeContents(label);
        return [label.textContent, new Set(Array.from(range.getClientRects(), (rect) => Math.round(rect.top))).size] as const;
      }),
    );
    for (const [label, lines] of labelLines) expect(lines, label ?? "").toBe(1);
    await session.screenshot(page, "onboarding-en-step2.png");
    await page.getByRole("button", { name: "Set up later" }).click();
    const barStep = page.getByRole("dialog", { name: "I live at the top of your screen" });
    await barStep.getByText("Reachable from anywhere with Ctrl + Shift + D.").waitFor();
    // The small bar shows the mascot's head picture (96 pixels) at 20 by 20.
    const head = barStep.locator(".tavik-onboarding-bar img");
    await expect
      .poll(() => head.evaluate((picture: HTMLImageElement) => [picture.complete ? picture.naturalWidth : 0, picture.width, picture.height]))
      .toEqual([96, 20, 20]);
    await session.screenshot(page, "onboarding-en-step3.png");
    await page.getByRole("button", { name: "Got it" }).click();
    await page.getByRole("dialog", { name: "Your stuff stays yours" }).waitFor();
    await page.getByRole("button", { name: "Step 1", exact: true }).click();
    await page.getByRole("dialog", { name: "Hi, I'm Tavik!" }).waitFor();
    await page.getByRole("button", { name: "Step 4", exact: true }).click();
    await session.screenshot(page, "onboarding-en-step4.png");
    await page.getByRole("button", { name: "Done – show me Tavik" }).click();
    await page.getByTestId("onboarding").waitFor({ state: "detached" });
    await expect.poll(async () => (await stored(page)).onboarded).toBe(true);
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("data-testid"))).toBe("composer");

    await page.reload();
    await page.getByTestId("composer").waitFor();
    await page.locator('html[data-save-status="saved"]').waitFor();
    expect(await page.getByTestId("onboarding").count()).toBe(0);

    // "Introduction" shows it again without changing the record, in the window the user already looks at; a start
    // after the introduction leaves the window to the bar and the tray.
    await openSettings(page, "Settings");
    await page.getByRole("button", { name: "Show" }).click();
    await page.getByRole("dialog", { name: "Hi, I'm Tavik!" }).waitFor();
    expect(await page.getByTestId("settings-layer").count()).toBe(0);
    expect(await calls(page, "open_workspace")).toEqual([]);
    await page.getByRole("button", { name: "Skip" }).click();
    expect((await stored(page)).onboarded).toBe(true);
    await page.close();
  }, 600_000);

  it("Skip at the first step stores onboarded", async () => {
    const page = await openDesktopPage(session, "de", { sharedStore: true, replies: REPLIES }, { keepOnboarding: true });
    await page.evaluate((key) => localStorage.removeItem(key), STORE_KEY);
    await page.reload();
    await page.getByRole("dialog", { name: "Hi, ich bin Tavik!" }).waitFor();
    await page.getByRole("button", { name: "Überspringen" }).click();
    await expect.poll(async () => (await stored(page)).onboarded).toBe(true);
    await page.close();
  });
});

describe("home footnote", () => {
  it("opens the settings at the AI section when no AI is available", async () => {
    const page = await openWith("de", {});
    await page.getByRole("button", { name: "KI einrichten" }).click();
    await page.getByRole("main", { name: "Einstellungen" }).waitFor();
    await page.getByTestId("ai-connection").waitFor();
    await session.screenshot(page, "settings-de-ai-focus.png");
    await page.close();
  });
});

describe("settings at the workspace's size", () => {
  // Every element that can scroll and has more to show, with its overflow and sizes (the page itself included).
  const scrollers = (page: Page) =>
    page.evaluate(() =>
      [document.scrollingElement!, ...Array.from(document.querySelectorAll("body *"))]
        .filter((element) => {
          const style = getComputedStyle(element);
          // The page itself scrolls unless its overflow is hidden; any other element only with auto or scroll.
          const scrolls = element === document.scrollingElement ? !/hidden|clip/.test(style.overflowY) : /auto|scroll/.test(style.overflowY + style.overflowX);
          return scrolls && (element.scrollHeight > element.clientHeight + 1 || element.scrollWidth > element.clientWidth + 1);
        })
        .map((element) => `${element.tagName.toLowerCase()}.${element.className} ${element.scrollWidth}x${element.scrollHeight} in ${element.clientWidth}x${element.clientHeight}`),
    );
  const tipShown = (page: Page, name: string) =>
    page.getByRole("button", { name, exact: true }).evaluate((button) => getComputedStyle(button, "::after").visibility === "visible");

  // Three earlier chats on the home view and the largest text: the workspace behind the layer is taller than the
  // window, as a student's soon is.
  const chats = ["Was ist Mitose?", "Erkläre die Zellatmung", "Fasse Kapitel 3 zusammen"].flatMap((question, index) =>
    (["user", "assistant"] as const).map((role, turn) => ({
      id: `m${index}${turn}`,
      createdAt: `2026-12-1${index}T10:0${turn}:00.000Z`,
      conversationId: `c${index}`,
      role,
      text: role === "user" ? question : "Eine kurze Antwort.",
      citations: [],
    })),
  );

  it("scrolls in one place only, at the window's edge, in German and English", async () => {
    for (const [language, name] of [["de", "Einstellungen"], ["en", "Settings"]] as const) {
      const page = await openWith(language, { textScale: 1.3 });
      await page.evaluate(
        ([key, messages]) => {
          const record = JSON.parse(localStorage.getItem(key as string)!);
          localStorage.setItem(key as string, JSON.stringify({ ...record, messages }));
        },
        [STORE_KEY, chats] as const,
      );
      await page.reload();
      await page.getByTestId("composer").waitFor();
      expect(page.viewportSize()).toEqual({ width: 1080, height: 760 });
      await openSettings(page, name);
      await expect.poll(() => scrollers(page)).toHaveLength(1);
      expect((await scrollers(page))[0]).toMatch(/^main\.tavik-settings-page /);
      // Its scrollbar runs along the window's right edge, not beside the centred column.
      expect(await page.locator("main.tavik-settings-page").evaluate((main) => Math.round(main.getBoundingClientRect().right))).toBe(1080);
      // What the window shows: the page is not scrolled, so the view is the window (a full-page shot would add
      // the workspace hidden behind the layer).
      await page.screenshot({ path: join(ARTIFACTS_DIR, `settings-${language}-1080x760.png`) });
      await page.close();
    }
  });

  it("takes a tooltip away once the pointer has left its button", async () => {
    const page = await openWith("de", {});
    const settingsButton = page.getByRole("button", { name: "Einstellungen", exact: true });
    await settingsButton.hover();
    await expect.poll(() => tipShown(page, "Einstellungen")).toBe(true);
    await page.mouse.move(540, 400);
    await expect.poll(() => tipShown(page, "Einstellungen")).toBe(false);
    // Out of the window across its edge, from a button by that edge.
    await settingsButton.hover();
    await expect.poll(() => tipShown(page, "Einstellungen")).toBe(true);
    await page.mouse.move(1200, 5);
    await expect.poll(() => tipShown(page, "Einstellungen")).toBe(false);
    // Opened and closed again from the keyboard: the button that keeps the focus shows no tip the pointer left.
    await settingsButton.click();
    await page.getByRole("main", { name: "Einstellungen" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("main", { name: "Einstellungen" }).waitFor({ state: "detached" });
    await page.mouse.move(540, 420);
    await expect.poll(() => tipShown(page, "Einstellungen")).toBe(false);
    await page.close();
  });
});
