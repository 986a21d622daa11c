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

  // Each tip as "hidden" or "shown", so that a failure says which it was.
  const tipOf = (element: Element) => (element.hasAttribute("data-tip-hidden") ? "hidden" : "shown");
  const tip = () => tipOf(button);
  const key = (target: Element, name: string) =>
    target.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true }));

  it.each([
    ["a press on it", () => button.dispatchEvent(new Event("pointerdown", { bubbles: true })), "hidden"],
    ["a press on its icon", () => icon.dispatchEvent(new Event("pointerdown", { bubbles: true })), "hidden"],
    ["a click (also from the keyboard)", () => button.click(), "hidden"],
    ["Enter", () => key(button, "Enter"), "hidden"],
    ["Space", () => key(button, " "), "hidden"],
    ["another key", () => key(button, "a"), "shown"],
    ["a press elsewhere", () => plain.dispatchEvent(new Event("pointerdown", { bubbles: true })), "shown"],
  ])("%s", (name, act, expected) => {
    act();
    expect(tip(), `the tip after ${name}`).toBe(expected);
  });

  // Whether the button counts as focused from the keyboard (jsdom knows no :focus-visible).
  const focusFrom = (keyboard: boolean) => {
    button.matches = (selector: string) => selector === ":focus-visible" && keyboard;
    button.dispatchEvent(new FocusEvent("focusin", { bubbles: true }));
  };

  it.each([
    ["the pointer leaves", () => button.dispatchEvent(new Event("pointerleave")), "shown"],
    ["the pointer enters", () => button.dispatchEvent(new Event("pointerenter")), "shown"],
    ["the keyboard focus comes to it", () => focusFrom(true), "shown"],
    // A press focuses the button as well: its tip stays hidden, also once the focus moves on.
    ["a press focuses it", () => focusFrom(false), "hidden"],
    ["the focus moves on", () => button.dispatchEvent(new FocusEvent("focusout", { bubbles: true })), "hidden"],
    ["the pointer leaves its icon", () => icon.dispatchEvent(new Event("pointerleave")), "hidden"],
  ])("after its action, %s", (name, act, expected) => {
    button.click();
    expect(tip(), "the tip after its action").toBe("hidden");
    act();
    expect(tip(), `the tip after its action, once ${name}`).toBe(expected);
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
  ])("every tip hides when %s, until the pointer or the keyboard focus comes", (name, change) => {
    const other = plain;
    other.setAttribute("data-tip", "Close");
    change();
    expect({ button: tip(), other: tipOf(other) }, `the tips once ${name}`).toEqual({ button: "hidden", other: "hidden" });
    focusFrom(false);
    expect(tip(), "the tip once a press focused its button").toBe("hidden");
    button.dispatchEvent(new Event("pointerleave"));
    expect(tip(), "the tip once the pointer left its button").toBe("shown");
    focusFrom(true);
    other.dispatchEvent(new Event("pointerenter"));
    expect(tipOf(other), "the other tip once the pointer entered its button").toBe("shown");
  });

  it("a shown window leaves the tips alone", () => {
    document.dispatchEvent(new Event("visibilitychange"));
    expect(tip()).toBe("shown");
  });

  it("stops when removed", () => {
    remove();
    button.click();
    window.dispatchEvent(new Event("resize"));
    expect(tip()).toBe("shown");
    remove = () => {};
  });
});
