// The viewer's rules without the view: page clamping, zoom steps and which selection counts.

export const ZOOM = Object.freeze({ min: 0.5, max: 2, step: 0.25, start: 1 });
export const BASE_SCALE = 1.25;
export const MAX_SELECTION = 10_000;

// A page that is not an integer counts as 1; the result lies in 1 … count.
export function clampPage(page: unknown, count: number): number {
  const wanted = Number.isInteger(page) ? (page as number) : 1;
  return Math.min(Math.max(1, wanted), Math.max(1, count));
}

export function zoomedOut(zoom: number): number {
  return Math.max(ZOOM.min, zoom - ZOOM.step);
}

export function zoomedIn(zoom: number): number {
  return Math.min(ZOOM.max, zoom + ZOOM.step);
}

// Device pixels per CSS pixel of the canvas: the screen's ratio, at most 2.
export function canvasPixelRatio(devicePixelRatio: number): number {
  return Math.min(Number.isFinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1, 2);
}

// The selected text that may be used for a request, or null: trimmed, not empty, at most 10,000 characters and
// found in the page text. `inside` tells whether both ends of the selection lie in the page text.
export function usableSelection(selected: string, inside: boolean, pageText: string): string | null {
  if (!inside) return null;
  const text = selected.trim();
  if (text === "" || text.length > MAX_SELECTION || !pageText.includes(text)) return null;
  return text;
}

// The page text split around the first occurrence of the quote, for highlighting it. Line breaks and runs of
// white space in the page text match any white space of the quote (a cited passage often spans a line end).
export function splitAtQuote(text: string, quote: string | undefined): [string, string, string] | null {
  const words = quote?.trim().split(/\s+/u).filter((word) => word !== "") ?? [];
  if (words.length === 0) return null;
  const pattern = new RegExp(words.map((word) => word.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).join("\\s+"), "u");
  const found = pattern.exec(text);
  if (!found) return null;
  return [text.slice(0, found.index), found[0], text.slice(found.index + found[0].length)];
}
