import type { Page } from "playwright-core";

// Notes every drop state the page passes through with the bubble's text at that moment, so that short states
// (the accepted one lasts 650 ms) are seen on a busy machine too.
export async function watchDrops(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate(() => {
    const main = document.querySelector("main.tavik-bar-page")!;
    const seen: string[] = [];
    (window as unknown as { __drops: string[] }).__drops = seen;
    const note = () => {
      const entry = `${main.getAttribute("data-widget-drop")}: ${document.querySelector('[data-testid="bar-bubble"]')?.textContent ?? ""}`;
      if (seen.at(-1) !== entry) seen.push(entry);
    };
    new MutationObserver(note).observe(main, { attributes: true, subtree: true, childList: true, characterData: true });
  });
  return () => page.evaluate(() => (window as unknown as { __drops: string[] }).__drops.splice(0));
}
