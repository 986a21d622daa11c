// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { hideTipsWhenActionRuns } from "./tooltips";

describe("tooltips hide when their action runs", () => {
  let remove: () => void;
  let button: HTMLButtonElement;
  let icon: HTMLSpanElement;
  let plain: HTMLButtonElement;

  beforeEach(() => {
    document.body.innerHTML = `<button data-tip="Maximize"><span>□</span></button><button>plain</button>`;
    button = document.querySelector("[data-tip]")!;
    icon = button.querySelector("span")!;
    plain = document.querySelectorAll("button")[1] as HTMLButtonElement;
    remove = hideTipsWhenActionRuns(document);
  });
  afterEach(() => remove());

  const hidden = () => button.hasAttribute("data-tip-hidden");
  const key = (target: Element, name: string) =>
    target.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true }));

  it.each([
    ["a press on it", () => button.dispatchEvent(new Event("pointerdown", { bubbles: true })), true],
    ["a press on its icon", () => icon.dispatchEvent(new Event("pointerdown", { bubbles: true })), true],
    ["a click (also from the keyboard)", () => button.click(), true],
    ["Enter", () => key(button, "Enter"), true],
    ["Space", () => key(button, " "), true],
    ["another key", () => key(button, "a"), false],
    ["a press elsewhere", () => plain.dispatchEvent(new Event("pointerdown", { bubbles: true })), false],
  ])("%s", (_name, act, expected) => {
    act();
    expect(hidden()).toBe(expected);
  });

  // Whether the button counts as focused from the keyboard (jsdom knows no :focus-visible).
  const focusFrom = (keyboard: boolean) => {
    button.matches = (selector: string) => selector === ":focus-visible" && keyboard;
    button.dispatchEvent(new FocusEvent("focusin", { bubbles: true }));
  };

  it.each([
    ["the pointer leaves", () => button.dispatchEvent(new Event("pointerleave")), false],
    ["the pointer enters", () => button.dispatchEvent(new Event("pointerenter")), false],
    ["the keyboard focus comes to it", () => focusFrom(true), false],
    // A press focuses the button as well: its tip stays hidden, also once the focus moves on.
    ["a press focuses it", () => focusFrom(false), true],
    ["the focus moves on", () => button.dispatchEvent(new FocusEvent("focusout", { bubbles: true })), true],
    ["the pointer leaves its icon", () => icon.dispatchEvent(new Event("pointerleave")), true],
  ])("after its action, %s", (_name, act, stillHidden) => {
    button.click();
    expect(hidden()).toBe(true);
    act();
    expect(hidden()).toBe(stillHidden);
  });

  // WebKitGTK keeps the element that was under a resting pointer hovered after the window changed, until the
  // pointer moves: its tip would show wherever the pointer is.
  it.each([
    ["the window is resized (maximised, restored)", () => window.dispatchEvent(new Event("resize"))],
    ["the window loses the focus", () => window.dispatchEvent(new Event("blur"))],
    [
      "the window is hidden",
      () => {
        Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
        document.dispatchEvent(new Event("visibilitychange"));
        delete (document as { visibilityState?: string }).visibilityState;
      },
    ],
  ])("every tip hides when %s, until the pointer or the keyboard focus comes", (_name, change) => {
    const other = plain;
    other.setAttribute("data-tip", "Close");
    change();
    expect(hidden()).toBe(true);
    expect(other.hasAttribute("data-tip-hidden")).toBe(true);
    focusFrom(false);
    expect(hidden()).toBe(true);
    button.dispatchEvent(new Event("pointerleave"));
    expect(hidden()).toBe(false);
    focusFrom(true);
    other.dispatchEvent(new Event("pointerenter"));
    expect(other.hasAttribute("data-tip-hidden")).toBe(false);
  });

  it("a shown window leaves the tips alone", () => {
    document.dispatchEvent(new Event("visibilitychange"));
    expect(hidden()).toBe(false);
  });

  it("stops when removed", () => {
    remove();
    button.click();
    window.dispatchEvent(new Event("resize"));
    expect(hidden()).toBe(false);
    remove = () => {};
  });
});
