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

  it.each([
    ["the pointer leaves", () => button.dispatchEvent(new Event("pointerleave"))],
    ["the focus moves on", () => button.dispatchEvent(new FocusEvent("focusout", { bubbles: true }))],
  ])("shows again once %s", (_name, leave) => {
    button.click();
    expect(hidden()).toBe(true);
    leave();
    expect(hidden()).toBe(false);
  });

  it("stops when removed", () => {
    remove();
    button.click();
    expect(hidden()).toBe(false);
    remove = () => {};
  });
});
