import type { Page } from "playwright-core";
import { expect } from "vitest";

import { COLLAPSE_DELAY_MS } from "../../src/bar/island";

// Waits for the bar to settle and then says which state it settled in, so that a broken bar fails at once with what
// it shows instead of after the hang guard of a wait for the one expected state.

const main = (page: Page) => page.locator("main.tavik-bar-page");

// What the bar shows: its view, whether it is open, and its status line (or its ticker while an answer streams).
const described = (page: Page) =>
  page.evaluate(() => {
    const bar = document.querySelector("main.tavik-bar-page")!;
    const status = document.querySelector('[data-testid="bar-status"], [data-testid="bar-ticker"]')?.textContent ?? "";
    const error = document.querySelector(".tavik-bar-error")?.textContent;
    return `view "${bar.getAttribute("data-widget-view")}", expanded ${bar.getAttribute("data-expanded")}, status "${status}"${error ? `, failure "${error}"` : ""}`;
  });

const ENDED = ["reply", "result", "failed"];

// Waits until the bar's request has ended, in whichever of its panels (the reply, a result or the failure), and
// expects the given one.
export async function expectRequestEnded(page: Page, view: "reply" | "result" | "failed"): Promise<void> {
  let shown = "";
  await expect
    .poll(async () => ((shown = (await main(page).getAttribute("data-widget-view")) ?? ""), ENDED.includes(shown) ? "ended" : await described(page)), {
      message: "the bar's request did not end",
    })
    .toBe("ended");
  expect(shown, `the request ended in the wrong panel: ${await described(page)}`).toBe(view);
}

// Where the keyboard focus is, for a message: the focused element's test id or label, and whether it is in the
// island.
const focusNow = (page: Page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    if (!element || element === document.body) return "nowhere";
    const name = element.getAttribute("data-testid") ?? element.getAttribute("aria-label") ?? element.tagName.toLowerCase();
    return `${name}${element.closest('[data-testid="bar-island"]') ? " in the island" : ""}`;
  });

// Once nothing holds the island open any more (the pointer away, the focus let go: the caller has just ended the
// last of those), it collapses after its delay. Waits until it has, or until a second past that delay on the
// page's own timers (a timer the page sets now runs after the island's own, set before), and expects it
// collapsed, naming what the bar shows and where the focus is when it stayed open.
export async function expectCollapses(page: Page, after: string): Promise<void> {
  await page.evaluate((delay) => {
    // The timer of an earlier wait must not end this one early: it is cleared before this one's is set.
    const scope = window as unknown as { __openPast?: boolean; __openPastTimer?: ReturnType<typeof setTimeout> };
    clearTimeout(scope.__openPastTimer);
    scope.__openPast = false;
    scope.__openPastTimer = setTimeout(() => (scope.__openPast = true), delay + 1_000);
  }, COLLAPSE_DELAY_MS);
  const settled = () =>
    page.evaluate(() => {
      const expanded = document.querySelector("main.tavik-bar-page")!.getAttribute("data-expanded");
      return expanded === "false" || (window as unknown as { __openPast: boolean }).__openPast ? expanded : null;
    });
  let expanded: string | null = null;
  await expect.poll(async () => (expanded = await settled()) ?? "closing", { message: `the island did not settle ${after}` }).not.toBe("closing");
  expect(expanded, `the island stayed open ${after}: ${await described(page)}, focus ${await focusNow(page)}`).toBe("false");
}
