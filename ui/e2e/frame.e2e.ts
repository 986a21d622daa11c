import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import { emptyWorkspace, serializeWorkspace, type WorkspaceRecord } from "../src/workspace/record";
import { documentAt, message } from "../src/workspace/testing/fixtures";
import { openDesktopPage, takeExpectedProblems, useBrowserSession, type Session } from "./support/browser";
import { readPreviewText, writePreviewText } from "./support/preview_store";

let session: Session;
useBrowserSession({ locale: "en-US" }, (started) => (session = started));

const CONVERSATION = "11111111-1111-4111-8111-111111111111";

// A record with one earlier conversation and one result, so that "Recent" lists both.
function seededRecord(language: "de" | "en"): WorkspaceRecord {
  const result = { ...documentAt("2026-03-02T10:00:00.000Z"), title: "Zellbiologie – Zusammenfassung" };
  const question = { ...message("2026-03-02T09:00:00.000Z", CONVERSATION), text: "What is a cell membrane made of?" };
  const answer = { ...message("2026-03-02T09:00:05.000Z", CONVERSATION, "assistant"), text: "Mostly of a lipid bilayer." };
  return { ...emptyWorkspace(), messages: [question, answer], documents: [result], resultIds: [result.id], settings: { ...emptyWorkspace().settings, language, onboarded: true } };
}

async function openSeeded(language: "de" | "en" = "en"): Promise<Page> {
  const page = await session.openPage();
  await writePreviewText(page, serializeWorkspace(seededRecord(language)));
  await page.evaluate((value) => localStorage.setItem("tavik.language", value), language);
  await page.reload();
  await page.getByTestId("view-home").waitFor();
  return page;
}

const viewOf = (page: Page) => page.locator(".app").getAttribute("data-view");

// Pastes as the user would, on the element that has the focus (or the body).
async function paste(page: Page, text: string): Promise<void> {
  await page.evaluate((value) => {
    const data = new DataTransfer();
    data.setData("text/plain", value);
    const target = document.activeElement ?? document.body;
    target.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}

describe("workspace frame (browser preview)", () => {
  it("moves between the views through Recent, the back button and Escape", async () => {
    const page = await openSeeded("en");
    expect(await viewOf(page)).toBe("home");
    expect(await page.locator(".tavik-wordmark").textContent()).toBe("tavik");
    expect(await page.getByText("Ask me anything, tell me what you're working on – or give me a file. I'll do the rest.").count()).toBe(1);
    await session.screenshot(page, "frame-home-en.png");

    await page.getByRole("button", { name: "Zellbiologie – Zusammenfassung" }).click();
    expect(await viewOf(page)).toBe("result");
    expect(await page.getByRole("heading", { name: "Zellbiologie – Zusammenfassung" }).count()).toBe(1);
    // No messages in the new conversation: the back button starts a new chat.
    expect(await page.locator(".tavik-back").textContent()).toBe("New chat");
    await page.getByRole("button", { name: "Edit" }).click();
    expect(await viewOf(page)).toBe("editor");
    expect(await page.locator(".tavik-back").textContent()).toBe("Done");
    await session.screenshot(page, "frame-editor-en.png");
    await page.keyboard.press("Escape");
    expect(await viewOf(page)).toBe("result");
    await page.keyboard.press("Escape");
    expect(await viewOf(page)).toBe("home");

    await page.getByRole("button", { name: "What is a cell membrane made of?" }).click();
    expect(await viewOf(page)).toBe("chat");
    expect(await page.locator(".tavik-chat-log li").allTextContents()).toEqual([
      "What is a cell membrane made of?",
      "Mostly of a lipid bilayer.",
    ]);
    await session.screenshot(page, "frame-chat-en.png");
    await page.locator(".tavik-back").click();
    expect(await viewOf(page)).toBe("home");

    // The settings layer makes the view inert and closes with Escape; Escape in the composer only blurs it.
    await page.getByRole("button", { name: "Settings" }).click();
    expect(await page.locator(".tavik-view").getAttribute("inert")).not.toBeNull();
    await page.keyboard.press("Escape");
    expect(await page.getByRole("dialog").count()).toBe(0);
    await page.getByTestId("composer").focus();
    await page.keyboard.press("Escape");
    expect(await page.evaluate(() => document.activeElement === document.body)).toBe(true);
    await page.close();
  });

  it("shows notices for a refused link and takes long pasted text as a source", async () => {
    const page = await openSeeded("de");
    await paste(page, "http://example.org/artikel");
    const alert = page.getByRole("alert");
    expect(await alert.textContent()).toBe("Bitte einen HTTPS-Link verwenden.");
    expect(await page.locator(".tavik-home [data-avatar-state]").getAttribute("data-avatar-state")).toBe("error");
    await session.screenshot(page, "frame-notice-de.png");
    await page.getByRole("button", { name: "Hinweis schließen" }).click();
    expect(await alert.count()).toBe(0);
    // Closed by hand, the notice takes the error colour with it, as its time-out would.
    expect(await page.locator(".tavik-home [data-avatar-state]").getAttribute("data-avatar-state")).toBe("idle");

    // A short text outside every field goes into the composer; a long one becomes a text source.
    await paste(page, "  Mitose  ");
    expect(await page.getByTestId("composer").inputValue()).toBe("Mitose");
    await page.locator("h1").first().click();
    await paste(page, "Die Zelle ist die kleinste Einheit des Lebens. ".repeat(5));
    await expect.poll(() => readPreviewText(page)).toContain('"name":"Die Zelle ist die kleinste"');
    await page.close();
  });

  it("shows the drop overlay while text is dragged over the window", async () => {
    const page = await openSeeded("en");
    const drag = await page.evaluateHandle(() => {
      const data = new DataTransfer();
      data.setData("text/plain", "dragged words");
      return data;
    });
    await page.dispatchEvent(".app", "dragenter", { dataTransfer: drag });
    await page.getByText("Let go – I'll grab it!").waitFor();
    await session.screenshot(page, "frame-drop-overlay-en.png");
    await page.dispatchEvent(".app", "dragleave", { dataTransfer: drag });
    await page.dispatchEvent(".app", "dragleave", { dataTransfer: drag });
    expect(await page.getByTestId("drop-overlay").count()).toBe(0);
    await page.close();
  });

  it("follows the dark scheme and reduced motion of the system", async () => {
    const page = await openSeeded("en");
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
    await page.emulateMedia({ colorScheme: "dark", reducedMotion: "reduce" });
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe("dark");
    const look = await page.evaluate(() => ({
      background: getComputedStyle(document.querySelector(".tavik-topbar")!).backgroundColor,
      animation: getComputedStyle(document.querySelector(".tavik-home")!).animationName,
    }));
    expect(look).toEqual({ background: "rgb(18, 20, 24)", animation: "none" });
    await session.screenshot(page, "frame-dark-reduced-motion-en.png");
    await page.emulateMedia({ colorScheme: "light", reducedMotion: "no-preference" });
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
    await page.close();
  });

  it("replaces the page with the crash screen when rendering fails", async () => {
    const page = await session.context.newPage();
    // Test-only hook: once the test asks for it, reading the online flag throws during rendering.
    await page.addInitScript(() => {
      const real = Object.getOwnPropertyDescriptor(Navigator.prototype, "onLine")!;
      Object.defineProperty(Navigator.prototype, "onLine", {
        configurable: true,
        get() {
          if ((window as unknown as { __breakRender?: boolean }).__breakRender) throw new Error("forced render failure");
          return real.get!.call(this);
        },
      });
    });
    await page.goto(`${session.origin}/?window=workspace`);
    await page.getByTestId("view-home").waitFor();
    await page.evaluate(() => {
      (window as unknown as { __breakRender?: boolean }).__breakRender = true;
      window.dispatchEvent(new Event("offline"));
    });
    await page.getByTestId("crash-screen").waitFor();
    expect(await page.getByRole("heading").textContent()).toBe("Oops – something went wrong.");
    expect(await page.locator("pre").textContent()).toBe("forced render failure");
    expect(await page.locator(".app").count()).toBe(0);
    await session.screenshot(page, "frame-crash-en.png");
    // The one console line names the error's kind, never its message. Only that line is expected: anything
    // else seen on the way still fails the test.
    const logged = takeExpectedProblems(session, [/^console: Tavik view error\n/]);
    expect(logged.join("\n")).not.toContain("forced render failure");

    await page.evaluate(() => ((window as unknown as { __breakRender?: boolean }).__breakRender = false));
    await page.getByRole("button", { name: "Reload" }).click();
    await page.getByTestId("view-home").waitFor();
    await page.close();
  });

  // The bar's window is 320 x 220 and transparent, and lets clicks through outside the regions the page sends.
  for (const { language, heading, reload } of [
    { language: "de", heading: "Hoppla – da ist etwas schiefgelaufen.", reload: "Neu laden" },
    { language: "en", heading: "Oops – something went wrong.", reload: "Reload" },
  ] as const) {
    it(`shows the crash screen in the bar's window whole, readable and taking the pointer (${language})`, async () => {
      const page = await openDesktopPage(
        session,
        language,
        { label: "bar", sharedStore: true, replies: { widget_notch: { result: null }, set_widget_hit_regions: { result: null } } },
        {
          prepare: async (opened) => {
            await opened.addInitScript(() => {
              const real = Object.getOwnPropertyDescriptor(Navigator.prototype, "onLine")!;
              Object.defineProperty(Navigator.prototype, "onLine", {
                configurable: true,
                get() {
                  if ((window as unknown as { __breakRender?: boolean }).__breakRender) throw new Error(`forced render failure ${"x".repeat(400)}`);
                  return real.get!.call(this);
                },
              });
            });
          },
        },
      );
      const record = { ...emptyWorkspace(), settings: { ...emptyWorkspace().settings, onboarded: true, language } };
      await page.evaluate((text) => localStorage.setItem("tavik-fake-native-workspace", text), serializeWorkspace(record));
      await page.setViewportSize({ width: 320, height: 220 });
      await page.reload();
      await page.locator(`main.tavik-bar-page`).waitFor();
      await page.locator(`html[lang="${language}"]`).waitFor();
      const regionCalls = () =>
        page.evaluate(() =>
          (window as unknown as { __TAVIK_FAKE__: { calls: { command: string; args: { regions: unknown } }[] } }).__TAVIK_FAKE__.calls
            .filter((call) => call.command === "set_widget_hit_regions")
            .map((call) => call.args.regions),
        );
      await expect.poll(async () => (await regionCalls()).length).toBeGreaterThan(0);
      const before = (await regionCalls()).length;
      await page.evaluate(() => {
        (window as unknown as { __breakRender?: boolean }).__breakRender = true;
        window.dispatchEvent(new Event("offline"));
      });
      await page.getByTestId("crash-screen").waitFor();
      takeExpectedProblems(session, [/^console: Tavik view error\n/]);
      expect(await page.getByRole("heading").textContent()).toBe(heading);

      // Everything shows without scrolling; the detail scrolls in a box of its own.
      const layout = await page.evaluate(() => {
        const screen = document.querySelector<HTMLElement>('[data-testid="crash-screen"]')!;
        const box = (element: Element) => {
          const { left, top, right, bottom } = element.getBoundingClientRect();
          return { left, top, right, bottom };
        };
        const detail = screen.querySelector("pre")!;
        return {
          screen: box(screen),
          parts: Array.from(screen.children, box),
          detailScrolls: detail.scrollHeight > detail.clientHeight,
          pageScrolls: document.scrollingElement!.scrollHeight > innerHeight,
          background: getComputedStyle(screen).backgroundColor,
        };
      });
      expect(layout.screen).toEqual({ left: 0, top: 0, right: 320, bottom: 220 });
      for (const part of layout.parts) {
        expect(part.top).toBeGreaterThanOrEqual(0);
        expect(part.bottom).toBeLessThanOrEqual(220);
        expect(part.right).toBeLessThanOrEqual(320);
      }
      expect(layout.detailScrolls).toBe(true);
      expect(layout.pageScrolls).toBe(false);
      // An opaque surface: the desktop behind the window does not show through the text.
      expect(layout.background).toMatch(/^rgb\(/);
      await session.screenshot(page, `frame-crash-bar-${language}.png`);

      // It takes the pointer over the whole window, once.
      await expect.poll(async () => (await regionCalls()).slice(before)).toEqual([[{ x: 0, y: 0, width: 320, height: 220 }]]);

      await page.evaluate(() => ((window as unknown as { __breakRender?: boolean }).__breakRender = false));
      const button = page.getByRole("button", { name: reload });
      const place = (await button.boundingBox())!;
      await page.mouse.click(place.x + place.width / 2, place.y + place.height / 2);
      await page.locator("main.tavik-bar-page").waitFor();
      expect(await page.getByTestId("crash-screen").count()).toBe(0);
      await page.close();
    });
  }
});

describe("settings reach the native side (fake native side)", () => {
  it("sends configure with the settings and the locale once loaded and after a language change", async () => {
    const stored = serializeWorkspace({ ...emptyWorkspace(), settings: { ...emptyWorkspace().settings, language: "de", theme: "dark", onboarded: true } });
    const page = await session.openPage({
      path: "/index.html?window=workspace",
      native: { replies: { load_workspace: { result: stored }, configure: { result: null }, save_workspace: { result: "rev" } } },
    });
    await page.getByTestId("view-home").waitFor();
    const configures = () =>
      page.evaluate(() =>
        (window as unknown as { __TAVIK_FAKE__: { calls: { command: string; args: { settings: Record<string, unknown> } }[] } }).__TAVIK_FAKE__.calls
          .filter((call) => call.command === "configure")
          .map((call) => call.args.settings),
      );
    await expect.poll(async () => (await configures()).length).toBe(1);
    const [first] = await configures();
    expect(first).toMatchObject({ language: "de", theme: "dark", locale: "de", alwaysOnTop: true, shortcut: "CommandOrControl+Shift+D" });
    expect(await page.evaluate(() => [document.documentElement.lang, document.documentElement.dataset.theme])).toEqual(["de", "dark"]);
    expect(await page.getByRole("group", { name: "Fenster" }).count()).toBe(1);
    await session.screenshot(page, "frame-desktop-dark-de.png");

    // The other window saved English: this window adopts it, switches its language and tells the native side.
    const english = serializeWorkspace({ ...emptyWorkspace(), settings: { ...emptyWorkspace().settings, language: "en", theme: "dark" } });
    await page.evaluate((text) => {
      const native = (window as unknown as { __TAVIK_FAKE__: { setReply(c: string, r: unknown): void; emit(e: string, p: unknown): void } }).__TAVIK_FAKE__;
      native.setReply("load_workspace", { result: text });
      native.emit("tavik:workspace-updated", { windowLabel: "bar" });
    }, english);
    await expect.poll(async () => (await configures()).map((settings) => settings.locale)).toEqual(["de", "en"]);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("en");
    await page.close();
  });
});
