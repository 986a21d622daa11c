// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { setLanguage } from "../shell/language";
import { rootPerTest } from "../testing/react_root";

const native = vi.hoisted(() => ({ invokeCommand: vi.fn((_command: string, _args?: object) => Promise.resolve(true)) }));
vi.mock("../shell/command_client", () => ({ isDesktop: true, invokeCommand: native.invokeCommand }));

const { CrashBoundary } = await import("./CrashBoundary");

function Failing({ fail }: { fail: boolean }) {
  if (fail) throw new Error("x".repeat(400));
  return <p data-testid="page">page</p>;
}

beforeEach(() => {
  setLanguage("de");
  native.invokeCommand.mockClear();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  // The bar's page fills its 320 x 220 window; jsdom lays nothing out.
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(
    () => ({ left: 0, top: 0, right: 320, bottom: 220, x: 0, y: 0, width: 320, height: 220, toJSON: () => ({}) }) as DOMRect,
  );
});

afterEach(() => {
  vi.restoreAllMocks();
});

const dom = rootPerTest();

describe("the crash screen", () => {
  it.each([
    { kind: "bar", when: "after the page showed", atMount: false, lists: [[{ x: 0, y: 0, width: 320, height: 220 }]] },
    { kind: "bar", when: "on the first render", atMount: true, lists: [[{ x: 0, y: 0, width: 320, height: 220 }]] },
    { kind: "workspace", when: "after the page showed", atMount: false, lists: [] },
    { kind: "workspace", when: "on the first render", atMount: true, lists: [] },
  ] as const)("in the $kind window, failing $when, sends the click regions $lists", ({ kind, atMount, lists }) => {
    const { root, container } = dom;
    act(() => root.render(<CrashBoundary kind={kind}><Failing fail={atMount} /></CrashBoundary>));
    if (!atMount) {
      expect(container.querySelector('[data-testid="page"]')).not.toBeNull();
      expect(native.invokeCommand).not.toHaveBeenCalled();
      act(() => root.render(<CrashBoundary kind={kind}><Failing fail /></CrashBoundary>));
    }
    const screen = container.querySelector<HTMLElement>('[data-testid="crash-screen"]');
    expect(screen?.dataset.window).toBe(kind);
    expect(screen?.querySelector("pre")?.textContent).toHaveLength(300);
    expect(screen?.querySelector("button")?.textContent).toBe("Neu laden");
    expect(native.invokeCommand.mock.calls).toEqual(lists.map((regions) => ["set_widget_hit_regions", { regions }]));
  });

  it("in the bar, keeps the region inside the window when the box reaches past it", () => {
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(
      () => ({ left: -0.5, top: 0, right: 320.4, bottom: 220.6, x: -0.5, y: 0, width: 320.9, height: 220.6, toJSON: () => ({}) }) as DOMRect,
    );
    vi.spyOn(window, "innerWidth", "get").mockReturnValue(320);
    vi.spyOn(window, "innerHeight", "get").mockReturnValue(220);
    const { root } = dom;
    act(() => root.render(<CrashBoundary kind="bar"><Failing fail /></CrashBoundary>));
    expect(native.invokeCommand.mock.calls).toEqual([["set_widget_hit_regions", { regions: [{ x: 0, y: 0, width: 320, height: 220 }] }]]);
  });
});
