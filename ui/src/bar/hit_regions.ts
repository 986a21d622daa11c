// Keeps the bar window's native click-through region in step with the island: every changed list of
// rectangles goes to `set_widget_hit_regions`, one call at a time, at most once per 80 ms unless it is sent at
// once, never twice the same list, and a list that failed is not sent again until the list changes.

import type { HitRegion } from "./island";

export const REGION_DEBOUNCE_MS = 80;
const CLIP_WIDTH = 400;
const CLIP_HEIGHT = 260;

export interface HitRegionSenderOptions {
  send(regions: HitRegion[]): Promise<unknown>;
  onError(error: unknown): void;
  setTimer?(callback: () => void, ms: number): unknown;
  clearTimer?(timer: unknown): void;
}

export interface HitRegionSender {
  update(regions: readonly HitRegion[], immediate: boolean): void;
  // The native side changed the region by itself (the bar's activation widens it): the next list goes out
  // even when it equals the one last applied.
  forgetApplied(): void;
  dispose(): void;
}

// Drops rectangles that are not finite or have no area, and clips the others to 400 x 260.
export function clipRegions(regions: readonly HitRegion[]): HitRegion[] {
  const clipped: HitRegion[] = [];
  for (const region of regions) {
    const { x, y, width, height } = region;
    if (![x, y, width, height].every(Number.isFinite) || width <= 0 || height <= 0) continue;
    const left = Math.max(0, x);
    const top = Math.max(0, y);
    const right = Math.min(CLIP_WIDTH, x + width);
    const bottom = Math.min(CLIP_HEIGHT, y + height);
    if (right <= left || bottom <= top) continue;
    clipped.push({ x: left, y: top, width: right - left, height: bottom - top });
  }
  return clipped;
}

export function createHitRegionSender(options: HitRegionSenderOptions): HitRegionSender {
  const setTimer = options.setTimer ?? ((callback: () => void, ms: number) => setTimeout(callback, ms));
  const clearTimer = options.clearTimer ?? ((timer: unknown) => clearTimeout(timer as ReturnType<typeof setTimeout>));
  let current: HitRegion[] = [];
  let currentText = "";
  let appliedText: string | null = null;
  let failedText: string | null = null;
  let inFlight = false;
  let disposed = false;
  let atOnce = false;
  let timer: unknown = null;

  function cancelTimer(): void {
    if (timer !== null) clearTimer(timer);
    timer = null;
  }

  function ready(): boolean {
    return !disposed && !inFlight && current.length > 0 && currentText !== appliedText && currentText !== failedText;
  }

  function schedule(): void {
    if (!ready()) return;
    if (atOnce) {
      cancelTimer();
      send();
      return;
    }
    if (timer !== null) return;
    timer = setTimer(() => {
      timer = null;
      if (ready()) send();
    }, REGION_DEBOUNCE_MS);
  }

  function send(): void {
    atOnce = false;
    inFlight = true;
    const text = currentText;
    const regions = current.map((region) => ({ ...region }));
    options.send(regions).then(
      () => {
        if (!disposed) appliedText = text;
        inFlight = false;
        schedule();
      },
      (error: unknown) => {
        appliedText = null;
        failedText = text;
        inFlight = false;
        if (!disposed) options.onError(error);
        schedule();
      },
    );
  }

  return {
    update(regions, immediate) {
      if (disposed) return;
      const clipped = clipRegions(regions);
      if (clipped.length === 0) return;
      const text = JSON.stringify(clipped);
      if (text !== currentText) failedText = null;
      current = clipped;
      currentText = text;
      atOnce = immediate && text !== appliedText;
      schedule();
    },
    forgetApplied() {
      if (disposed) return;
      appliedText = null;
      failedText = null;
    },
    dispose() {
      disposed = true;
      cancelTimer();
    },
  };
}
