// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { announceFieldFocus, keepEarlyKeys, PRESS_COMING, type PressComing } from "./early_keys";

// A key or press event with the time the user made it.
function at<E extends Event>(event: E, timeStamp: number): E {
  Object.defineProperty(event, "timeStamp", { value: timeStamp });
  return event;
}
const key = (init: KeyboardEventInit, time = 200): KeyboardEvent => at(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }), time);
const press = (time: number, type = "mousedown"): MouseEvent => at(new MouseEvent(type, { bubbles: true, cancelable: true }), time);
// The desktop program's notice of a press at (x, y), made at `time`, that has not reached the page yet.
const pressComing = (time: number, x: number, y: number): void =>
  void window.dispatchEvent(new CustomEvent<PressComing>(PRESS_COMING, { detail: { timeStamp: time, x, y } }));

// The page: a view with the page's field (the composer, 10..210 by 10..50) and a button, a dialog above the view
// with a text field of its own and a backdrop over the composer's place. jsdom lays nothing out: each element's
// box is set here, and what lies on top at a point is what `topAt` says.
let view: HTMLElement;
let field: HTMLTextAreaElement;
let button: HTMLButtonElement;
let backdrop: HTMLElement;
let dialogField: HTMLInputElement;
let topAt: (x: number, y: number) => Element | null;
// The part of the page a press on which is one for the field (none unless a test says).
let around: Element | null;
let remove: () => void;

const names = new Map<Element | null, string>();
const nameOf = (element: Element | null): string => names.get(element) ?? String(element?.tagName);
// Where the focus and the caret are, in words.
const focusNow = (): string => nameOf(document.activeElement);
const caretNow = (): string => `${field.selectionStart}-${field.selectionEnd} of ${field.value.length}`;

beforeEach(() => {
  document.body.innerHTML =
    '<div id="view"><textarea></textarea><button type="button">x</button></div>' +
    '<div id="backdrop"><section role="dialog"><input type="text" /></section></div>';
  view = document.getElementById("view")!;
  field = view.querySelector("textarea")!;
  button = view.querySelector("button")!;
  backdrop = document.getElementById("backdrop")!;
  dialogField = backdrop.querySelector("input")!;
  names.clear();
  for (const [element, name] of [
    [field, "the field"],
    [button, "the button"],
    [document.body, "nothing (the body)"],
    [dialogField, "the dialog's field"],
  ] as const) names.set(element, name);
  field.value = "Hallo";
  // The caret at the start: the field must put it behind the text by itself.
  field.setSelectionRange(0, 0);
  for (const element of [field, dialogField]) element.getClientRects = () => [{}] as unknown as DOMRectList;
  field.getBoundingClientRect = () => DOMRect.fromRect({ x: 10, y: 10, width: 200, height: 40 });
  // By default the field lies on top at its place, and the view around it elsewhere.
  topAt = (x, y) => (x >= 10 && x <= 210 && y >= 10 && y <= 50 ? field : view);
  document.elementFromPoint = (x: number, y: number) => topAt(x, y);
  around = null;
  remove = keepEarlyKeys(window, () => field, () => around);
});
afterEach(() => remove());

describe("keys typed while nothing has the focus", () => {
  it.each([
    ["a letter", { key: "a" }],
    ["a space (to page down)", { key: " " }],
    ["an arrow", { key: "ArrowDown" }],
  ] as const)("%s with no press on its way keeps its meaning on the page", (_name, init) => {
    const typed = key(init);
    document.body.dispatchEvent(typed);
    expect({ focus: focusNow(), prevented: typed.defaultPrevented }).toEqual({ focus: "nothing (the body)", prevented: false });
  });

  // A press at (x, y) made at 150 that has not reached the page, then the key at 200.
  const onField = (): void => pressComing(150, 50, 30);
  it.each<[string, string, KeyboardEventInit, () => void]>([
    ["a letter after a press on the field", "the field", { key: "a" }, onField],
    ["a space after a press on the field", "the field", { key: " " }, onField],
    ["an umlaut after a press on the field", "the field", { key: "ä" }, onField],
    ["a shortcut (Ctrl+A) after a press on the field", "nothing (the body)", { key: "a", ctrlKey: true }, onField],
    ["Enter after a press on the field", "nothing (the body)", { key: "Enter" }, onField],
    ["a letter typed before the press on the field", "nothing (the body)", { key: "a" }, () => pressComing(250, 50, 30)],
    [
      "a letter after a press on the field that has already arrived",
      "nothing (the body)",
      { key: "a" },
      () => {
        onField();
        field.dispatchEvent(press(150, "pointerdown"));
      },
    ],
    ["a letter after a press beside the field (a long result)", "nothing (the body)", { key: "a" }, () => pressComing(150, 300, 300)],
    [
      "a letter after a press on a dialog's backdrop over the field",
      "nothing (the body)",
      { key: "a" },
      () => {
        topAt = () => backdrop;
        onField();
      },
    ],
    [
      "a letter after a press on a field in a dialog",
      "the dialog's field",
      { key: "a" },
      () => {
        topAt = () => dialogField;
        pressComing(150, 400, 400);
      },
    ],
    [
      "a letter after a press on the field's place where its view lies over it, with no part of the page for the field",
      "nothing (the body)",
      { key: "a" },
      () => {
        topAt = () => view;
        onField();
      },
    ],
    [
      "a letter after a press in the part of the page that stands for the field (an island not yet grown)",
      "the field",
      { key: "a" },
      () => {
        around = view;
        topAt = () => view;
        pressComing(150, 300, 300);
      },
    ],
    [
      "a letter after a press on a button in the part of the page that stands for the field",
      "nothing (the body)",
      { key: "a" },
      () => {
        around = view;
        topAt = () => button;
        pressComing(150, 300, 300);
      },
    ],
    [
      "a letter after a press on the field while it is disabled",
      "nothing (the body)",
      { key: "a" },
      () => {
        field.disabled = true;
        onField();
      },
    ],
    [
      "a letter after a press on the field while it lies under an inert layer",
      "nothing (the body)",
      { key: "a" },
      () => {
        view.setAttribute("inert", "");
        onField();
      },
    ],
  ])("%s: the focus goes to %s", (_name, expected, init, before) => {
    before();
    document.body.dispatchEvent(key(init));
    expect(focusNow()).toBe(expected);
    if (expected === "the field") expect(caretNow(), "the caret behind the field's text").toBe("5-5 of 5");
  });

  // The web view may time its events from another origin than the announced presses' times: an earlier press
  // that arrived 500 ms after its announced time shows the clocks that far apart.
  it.each([
    ["typed 100 ms before the next press on the field", "nothing (the body)", 2_400],
    ["typed 100 ms after it", "the field", 2_600],
  ] as const)("a letter %s, once a press showed the clocks apart, goes to %s", (_name, expected, time) => {
    pressComing(1_000, 300, 300);
    document.body.dispatchEvent(press(1_500, "pointerdown"));
    document.body.dispatchEvent(press(1_500, "mousedown"));
    pressComing(2_000, 50, 30);
    document.body.dispatchEvent(key({ key: "a" }, time));
    expect(focusNow()).toBe(expected);
  });

  it("leaves a letter typed while a button has the focus alone, even after a press on the field", () => {
    button.focus();
    pressComing(150, 50, 30);
    button.dispatchEvent(key({ key: "a" }));
    expect(focusNow()).toBe("the button");
  });

  it("goes nowhere while the page shows no field", () => {
    remove();
    remove = keepEarlyKeys(window, () => null);
    topAt = () => view;
    pressComing(150, 50, 30);
    document.body.dispatchEvent(key({ key: "a" }));
    expect(focusNow()).toBe("nothing (the body)");
  });
});

describe("keys typed while the page is about to give its field the focus", () => {
  it.each<[string, string, () => void]>([
    ["right after the announcement", "the field", () => {}],
    [
      "once the focus went elsewhere and left again",
      "nothing (the body)",
      () => {
        button.focus();
        button.blur();
      },
    ],
    // The window manager may take the window's focus and give it back as it brings the window up.
    ["after the window lost and got back the focus", "the field", () => window.dispatchEvent(new FocusEvent("blur"))],
    ["once a press reached the page", "nothing (the body)", () => document.body.dispatchEvent(press(150, "pointerdown"))],
  ])("a letter %s goes to %s", (_name, expected, between) => {
    announceFieldFocus(window);
    between();
    document.body.dispatchEvent(key({ key: "a" }));
    expect(focusNow()).toBe(expected);
    if (expected === "the field") expect(caretNow(), "the caret behind the field's text").toBe("5-5 of 5");
  });
});

describe("a press that reaches the page after keys a field took", () => {
  // Where a press lands: the field, or beside it (a busy page finds a press only once the layout changed under it).
  const onField = (event: MouseEvent): boolean => field.dispatchEvent(event);
  const beside = (event: MouseEvent): boolean => document.body.dispatchEvent(event);
  it.each([
    ["on the field, made before the typed letter", onField, 150, "kept"],
    ["on the field, made after it", onField, 250, "left to the press"],
    ["beside the field, made before the typed letter", beside, 150, "kept"],
    ["beside the field, made after it", beside, 250, "left to the press"],
  ] as const)("a press %s: the focus and the caret where the typing put them are %s", (_name, land, time, expected) => {
    pressComing(140, 50, 30);
    document.body.dispatchEvent(key({ key: "a" }, 200));
    const made = press(time);
    land(made);
    expect(made.defaultPrevented ? "kept" : "left to the press").toBe(expected);
  });

  it("keeps the focus away from the field when the press comes after a key that let the focus go", () => {
    // The letters and Escape, which the field takes and which leaves nothing focused; the press made before them.
    pressComing(140, 50, 30);
    document.body.dispatchEvent(key({ key: "a" }, 200));
    field.dispatchEvent(key({ key: "Escape" }, 300));
    field.blur();
    const older = press(150);
    field.dispatchEvent(older);
    expect(older.defaultPrevented ? "kept away" : "left to the press").toBe("kept away");
    const newer = press(350);
    field.dispatchEvent(newer);
    expect(newer.defaultPrevented ? "kept away" : "left to the press", "a press after the Escape").toBe("left to the press");
  });

  it("leaves an older press alone once another element has the focus", () => {
    pressComing(140, 50, 30);
    document.body.dispatchEvent(key({ key: "a" }, 200));
    button.focus();
    const older = press(150);
    button.dispatchEvent(older);
    expect(older.defaultPrevented ? "kept in the field" : "left to the press").toBe("left to the press");
  });

  it("leaves a press alone when the field took no key", () => {
    const early = press(50);
    field.dispatchEvent(early);
    expect(early.defaultPrevented ? "kept in the field" : "left to the press").toBe("left to the press");
  });
});
