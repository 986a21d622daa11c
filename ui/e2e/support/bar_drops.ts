import type { Page } from "playwright-core";
import { expect } from "vitest";

import { ACCEPTED_HOLD_MS, ERROR_HOLD_MS } from "../../src/bar/receive";

// Notes every drop state the page passes through with the bubble's text at that moment, so that short states
// (the accepted one lasts 650 ms) are seen on a busy machine too. Each outcome (taken or refused) is noted a second
// time for `nextDropOutcome`.
export async function watchDrops(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate(() => {
    const main = document.querySelector("main.tavik-bar-page")!;
    const seen: string[] = [];
    const outcomes: string[] = [];
    const scope = window as unknown as { __drops: string[]; __dropOutcomes: string[] };
    scope.__drops = seen;
    scope.__dropOutcomes = outcomes;
    let lastState = main.getAttribute("data-widget-drop");
    const note = () => {
      const state = main.getAttribute("data-widget-drop");
      const entry = `${state}: ${document.querySelector('[data-testid="bar-bubble"]')?.textContent ?? ""}`;
      if (seen.at(-1) !== entry) seen.push(entry);
      if (state !== lastState && (state === "accepted" || state === "error")) outcomes.push(entry);
      lastState = state;
    };
    new MutationObserver(note).observe(main, { attributes: true, subtree: true, childList: true, characterData: true });
  });
  return () => page.evaluate(() => (window as unknown as { __drops: string[] }).__drops.splice(0));
}

const dropState = (page: Page) => page.locator("main.tavik-bar-page").getAttribute("data-widget-drop");

// The outcome of the next drop as the bar showed it, "accepted: " or "error: " with the bubble's text, whichever it
// came to: the test then says which it expected, instead of waiting for the one it expected until the hang guard.
// Needs `watchDrops`.
export async function nextDropOutcome(page: Page): Promise<string> {
  const take = () => page.evaluate(() => (window as unknown as { __dropOutcomes: string[] }).__dropOutcomes.shift() ?? null);
  let outcome: string | null = null;
  await expect
    .poll(async () => (outcome = await take()) ?? `no outcome yet, the drop state is "${await dropState(page)}"`, {
      message: "the bar showed no outcome of the drop",
    })
    .toMatch(/^(accepted|error): /);
  return outcome!;
}

// The drop state the bar comes to rest in after a drop's outcome: "idle" as soon as it is back there, or the
// outcome it still shows one second (on the page's own timers) after that outcome's hold should have ended. The
// hold's timer is set before the page shows the outcome, so a timer the page sets later for longer runs after it;
// a busy page is slower, not wrong. A drop still being taken is waited for (it ends at the latest with its own
// time limit).
export async function dropAtRest(page: Page): Promise<string> {
  await page.evaluate(
    ({ accepted, error }) => {
      const scope = window as unknown as { __dropRest?: () => string | null };
      if (scope.__dropRest) return;
      const main = document.querySelector("main.tavik-bar-page")!;
      let change = 0;
      let overdue = -1;
      const watch = () => {
        const mine = ++change;
        const state = main.getAttribute("data-widget-drop");
        const hold = state === "accepted" ? accepted : state === "error" ? error : null;
        if (hold !== null)
          setTimeout(() => {
            if (change === mine) overdue = mine;
          }, hold + 1_000);
      };
      let last = main.getAttribute("data-widget-drop");
      new MutationObserver(() => {
        const now = main.getAttribute("data-widget-drop");
        if (now === last) return;
        last = now;
        watch();
      }).observe(main, { attributes: true, attributeFilter: ["data-widget-drop"] });
      watch();
      scope.__dropRest = () => {
        const state = main.getAttribute("data-widget-drop");
        return state === "idle" || overdue === change ? state : null;
      };
    },
    { accepted: ACCEPTED_HOLD_MS, error: ERROR_HOLD_MS },
  );
  let rest: string | null = null;
  await expect
    .poll(
      async () =>
        (rest = await page.evaluate(() => (window as unknown as { __dropRest: () => string | null }).__dropRest())) ??
        `still taking the drop, the drop state is "${await dropState(page)}"`,
      { message: "the bar did not come to rest after the drop" },
    )
    .not.toMatch(/^still taking/);
  return rest!;
}

// Waits until the bar is back at rest after a drop, and fails at once, naming the state, when it stays in the
// drop's outcome instead.
export async function expectDropIdle(page: Page): Promise<void> {
  const rest = await dropAtRest(page);
  if (rest === "idle") return;
  const bubble = await page.evaluate(() => document.querySelector('[data-testid="bar-bubble"]')?.textContent ?? null);
  expect(rest, `the bar stayed in the drop state "${rest}" (bubble: ${JSON.stringify(bubble)}) past its hold`).toBe("idle");
}
