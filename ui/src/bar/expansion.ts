// When the island is expanded: at once whenever a reason to be expanded appears, and 180 ms after the last
// reason ended unless one came back meanwhile.

import { COLLAPSE_DELAY_MS } from "./island";

export interface ExpansionFlags {
  pointerInside: boolean;
  // The native hover test, or null until its first report.
  nativeHover: boolean | null;
  keyboardFocus: boolean;
  fieldFocus: boolean;
  mascotCarried: boolean;
  windowDrag: boolean;
  dropActive: boolean;
}

export function wantsExpanded(flags: ExpansionFlags): boolean {
  const pointer = flags.nativeHover === null ? flags.pointerInside : flags.nativeHover || flags.pointerInside;
  return pointer || flags.keyboardFocus || flags.fieldFocus || flags.mascotCarried || flags.windowDrag || flags.dropActive;
}

export interface Expansion {
  // The reasons to be expanded changed.
  want(wanted: boolean): void;
  // Expands at once (the wake button, the mascot's activation, the bar's activation); collapses after the
  // delay when nothing wants it expanded.
  expandNow(): void;
  expanded(): boolean;
  dispose(): void;
}

export interface ExpansionOptions {
  onChange(expanded: boolean): void;
  setTimer?(callback: () => void, ms: number): unknown;
  clearTimer?(timer: unknown): void;
}

export function createExpansion(options: ExpansionOptions): Expansion {
  const setTimer = options.setTimer ?? ((callback: () => void, ms: number) => setTimeout(callback, ms));
  const clearTimer = options.clearTimer ?? ((timer: unknown) => clearTimeout(timer as ReturnType<typeof setTimeout>));
  let expanded = false;
  let wanted = false;
  let timer: unknown = null;
  let disposed = false;

  const cancel = () => {
    if (timer !== null) clearTimer(timer);
    timer = null;
  };
  const change = (next: boolean) => {
    if (expanded === next) return;
    expanded = next;
    options.onChange(next);
  };
  const collapseLater = () => {
    if (timer !== null || !expanded) return;
    timer = setTimer(() => {
      timer = null;
      if (!disposed && !wanted) change(false);
    }, COLLAPSE_DELAY_MS);
  };

  return {
    want(next) {
      if (disposed) return;
      wanted = next;
      if (next) {
        cancel();
        change(true);
      } else {
        collapseLater();
      }
    },
    expandNow() {
      if (disposed) return;
      cancel();
      change(true);
      if (!wanted) collapseLater();
    },
    expanded: () => expanded,
    dispose() {
      disposed = true;
      cancel();
    },
  };
}
