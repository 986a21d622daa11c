// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { keepEarlyKeys } from "./early_keys";

// A key or press event with the time the user made it.
function at<E extends Event>(event: E, timeStamp: number): E {
  Object.defineProperty(event, "timeStamp", { value: timeStamp });
  return event;
}
const key = (init: KeyboardEventInit, time = 100): KeyboardEvent => at(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }), time);
const press = (time: number): MouseEvent => at(new MouseEvent("mousedown", { bubbles: true, cancelable: true }), time);

let field: HTMLTextAreaElement;
let other: HTMLButtonElement;
let remove: () => void;
beforeEach(() => {
  document.body.innerHTML = '<div id="view"><textarea></textarea><button type="button">x</button></div>';
  field = document.querySelector("textarea")!;
  other = document.querySelector("button")!;
  field.value = "Hallo";
  // jsdom lays nothing out: the field counts as shown.
  field.getClientRects = () => [{}] as unknown as DOMRectList;
  remove = keepEarlyKeys(window, () => field);
});
afterEach(() => remove());

describe("keys that overtake the click into the field", () => {
  it.each([
    ["a letter with nothing focused", { key: "a" }, (): void => {}, true],
    ["a space with nothing focused", { key: " " }, (): void => {}, true],
    ["an umlaut with nothing focused", { key: "ä" }, (): void => {}, true],
    ["a shortcut (Ctrl+A)", { key: "a", ctrlKey: true }, (): void => {}, false],
    ["Enter", { key: "Enter" }, (): void => {}, false],
    ["a letter while a button has the focus", { key: "a" }, (): void => other.focus(), false],
    ["a letter while the field is disabled", { key: "a" }, (): void => void (field.disabled = true), false],
    ["a letter while the field lies under an inert layer", { key: "a" }, (): void => document.getElementById("view")!.setAttribute("inert", ""), false],
  ] as const)("%s: focused into the field %s", (_name, init, before, focused) => {
    before();
    document.activeElement === other ? other.dispatchEvent(key(init)) : document.body.dispatchEvent(key(init));
    expect(document.activeElement === field).toBe(focused);
    if (focused) expect([field.selectionStart, field.selectionEnd]).toEqual([5, 5]);
  });

  it("goes nowhere while the page shows no field", () => {
    remove();
    remove = keepEarlyKeys(window, () => null);
    document.body.dispatchEvent(key({ key: "a" }));
    expect(document.activeElement).toBe(document.body);
  });

  // Where a press lands: the field, or beside it (a busy page finds a press only once the layout changed under it).
  const onField = (event: MouseEvent): boolean => field.dispatchEvent(event);
  const beside = (event: MouseEvent): boolean => document.body.dispatchEvent(event);
  it.each([
    ["on the field, made before the typed letter", onField, 150, true],
    ["on the field, made after it", onField, 250, false],
    ["beside the field, made before the typed letter", beside, 150, true],
    ["beside the field, made after it", beside, 250, false],
  ] as const)("a press %s keeps the focus and the caret where the typing put them: %s", (_name, land, time, kept) => {
    document.body.dispatchEvent(key({ key: "a" }, 200));
    const made = press(time);
    land(made);
    expect(made.defaultPrevented).toBe(kept);
  });

  it("leaves an older press alone once the field has lost the focus", () => {
    document.body.dispatchEvent(key({ key: "a" }, 200));
    other.focus();
    const older = press(150);
    other.dispatchEvent(older);
    expect(older.defaultPrevented).toBe(false);
  });

  it("leaves a press alone when the field took no key", () => {
    const early = press(50);
    field.dispatchEvent(early);
    expect(early.defaultPrevented).toBe(false);
  });
});
