// A fresh React root per test for the components' unit tests: a container in the page's body and a root on it,
// made before each test and unmounted and taken out after it.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach } from "vitest";

// React checks that updates in these tests are wrapped in act().
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface TestRoot {
  readonly container: HTMLDivElement;
  readonly root: Root;
}

/**
 * Registers the hooks that give each test of the current suite a root of its own and returns the current one.
 *
 * Call it after the file's own beforeEach and afterEach: before-each hooks run in the order they were registered
 * and after-each hooks in the reverse order (vitest's "stack" sequence), so the root is made after the file's set-up
 * and unmounted before the file's own clean-up restores mocks or real timers.
 */
export function rootPerTest(): TestRoot {
  let current: { container: HTMLDivElement; root: Root } | undefined;
  beforeEach(() => {
    const container = document.createElement("div");
    document.body.append(container);
    current = { container, root: createRoot(container) };
  });
  afterEach(() => {
    if (!current) return;
    const { container, root } = current;
    current = undefined;
    act(() => root.unmount());
    container.remove();
  });
  const made = () => {
    if (!current) throw new Error("the test root exists only while a test runs");
    return current;
  };
  return {
    get container() {
      return made().container;
    },
    get root() {
      return made().root;
    },
  };
}
