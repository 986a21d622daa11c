import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import { openDesktopPage, useBrowserSession, type Session } from "./support/browser";

// Keyboard focus and tooltips in the workspace window as the desktop program shows it (window controls
// included), played with a fake native side.

let session: Session;
useBrowserSession({ locale: "en-US" }, (started) => (session = started));

interface Ring {
  name: string;
  style: string;
  width: number;
  colour: string;
  token: string;
}

// The focused element's outline, with the theme's focus colour resolved the same way for comparison.
function focusedRing(page: Page): Promise<Ring | null> {
  return page.evaluate(() => {
    const element = document.activeElement;
    if (!(element instanceof HTMLElement) || element === document.body) return null;
    const style = getComputedStyle(element);
    const probe = document.createElement("span");
    probe.style.color = "var(--focus-ring)";
    document.body.append(probe);
    const token = getComputedStyle(probe).color;
    probe.remove();
    const name = element.getAttribute("aria-label") ?? element.getAttribute("data-testid") ?? element.textContent?.trim() ?? element.tagName;
    return { name, style: style.outlineStyle, width: parseFloat(style.outlineWidth), colour: style.outlineColor, token };
  });
}

async function openWorkspace(): Promise<Page> {
  const page = await openDesktopPage(session, "en", { label: "workspace", sharedStore: true });
  await page.getByRole("group", { name: "Window" }).waitFor();
  return page;
}

describe("keyboard focus in the workspace", () => {
  const themes = [
    { name: "light", media: { colorScheme: "light", contrast: "no-preference" } },
    { name: "dark", media: { colorScheme: "dark", contrast: "no-preference" } },
    { name: "high-contrast-light", media: { colorScheme: "light", contrast: "more" } },
    { name: "high-contrast-dark", media: { colorScheme: "dark", contrast: "more" } },
  ] as const;

  it.each(themes)("every control Tab reaches shows a ring in the theme's focus colour ($name)", async ({ name, media }) => {
    const page = await openWorkspace();
    await page.emulateMedia(media);
    const seen: Ring[] = [];
    for (let i = 0; i < 30; i += 1) {
      await page.keyboard.press("Tab");
      const ring = await focusedRing(page);
      if (ring === null) continue;
      if (seen.some((earlier) => earlier.name === ring.name)) break;  // round once
      seen.push(ring);
    }
    const names = seen.map((ring) => ring.name);
    for (const control of ["Settings", "Minimize", "Maximize", "Close", "Your question"]) {
      expect(names.some((n) => n.startsWith(control)), `${control} not reached: ${names.join(", ")}`).toBe(true);
    }
    for (const ring of seen) {
      expect(ring.style, ring.name).not.toBe("none");
      expect(ring.width, ring.name).toBeGreaterThanOrEqual(2);
      expect(ring.colour, ring.name).toBe(ring.token);
    }
    // The settings button focused, for a person to look at.
    await page.getByRole("button", { name: "Settings" }).focus();
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Tab");
    await session.screenshot(page, `focus-${name}.png`);
    await page.close();
  });
});

describe("tooltips of the window buttons", () => {
  const tipVisible = (page: Page, label: string) =>
    page.getByRole("button", { name: label, exact: true }).evaluate((button) => getComputedStyle(button, "::after").visibility === "visible");
  // Whether the tip is held hidden after its action ran: then it shows on no rest of the pointer.
  const tipHeld = (page: Page, label: string) =>
    page.getByRole("button", { name: label, exact: true }).evaluate((button) => button.closest("[data-tip]")?.hasAttribute("data-tip-hidden") ?? false);

  it("shows on rest and hides when the action runs, until the pointer leaves", async () => {
    const page = await openWorkspace();
    for (const label of ["Settings", "Maximize"]) {
      const button = page.getByRole("button", { name: label, exact: true });
      await button.hover();
      expect(await tipHeld(page, label), `${label}: the tip is held hidden under the pointer that came to it`).toBe(false);
      await expect.poll(() => tipVisible(page, label), { timeout: 120_000 }).toBe(true);
      await page.mouse.down();
      expect(await tipVisible(page, label)).toBe(false);
      await page.mouse.up();
      // The pointer stays on the button: the tip stays away.
      await page.waitForTimeout(800);
      expect(await tipVisible(page, label)).toBe(false);
      if (label === "Settings") await page.keyboard.press("Escape");
      await page.mouse.move(5, 400);
      await button.hover();
      expect(await tipHeld(page, label), `${label}: the tip stayed hidden after the pointer left and came back`).toBe(false);
      await expect.poll(() => tipVisible(page, label), { timeout: 120_000 }).toBe(true);
      await page.mouse.move(5, 400);
    }
    await page.close();
  });
});
