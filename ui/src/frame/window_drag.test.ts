// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installWindowDragging } from "./window_drag";

// A top bar as the workspace renders it: a drag region with a word mark, a spacer and buttons.
function topBar(): void {
  document.body.innerHTML = `
    <header data-drag-region="" id="bar">
      <span data-drag-region="" id="mark">tavik</span>
      <button type="button" id="back"><span id="back-label">Fertig</span></button>
      <span data-drag-region="" id="spacer"></span>
      <button type="button" id="settings">⚙</button>
    </header>
    <main id="view"><textarea id="composer"></textarea></main>`;
}

const element = (id: string) => document.getElementById(id)!;
// jsdom's MouseEvent carries `button` and `buttons`, which is all the dragging reads of a pointer event.
const pointer = (type: string, id: string, init: MouseEventInit = {}) =>
  element(id).dispatchEvent(new MouseEvent(type, { bubbles: true, ...init }));

let controls: { startDragging: ReturnType<typeof vi.fn>; toggleMaximize: ReturnType<typeof vi.fn> };
let stop: () => void;

beforeEach(() => {
  topBar();
  controls = { startDragging: vi.fn(() => Promise.resolve()), toggleMaximize: vi.fn(() => Promise.resolve()) };
  stop = installWindowDragging(document, controls);
});
afterEach(() => stop());

describe("moving the window by its drag regions", () => {
  it.each([
    ["a press and a move on the bar", "bar", 0, 1, 1],
    ["a press and a move on the word mark", "mark", 0, 1, 1],
    ["a press and a move on the spacer", "spacer", 0, 1, 1],
    ["a press and a move on a button in the bar", "back", 0, 1, 0],
    ["a press and a move on a button's label", "back-label", 0, 1, 0],
    ["a press and a move outside the bar", "view", 0, 1, 0],
    ["a press with the secondary button", "bar", 2, 2, 0],
    ["a move after the button was let go", "bar", 0, 0, 0],
  ])("%s", (_name, id, button, buttons, drags) => {
    pointer("pointerdown", id, { button, buttons: button === 0 ? 1 : 2 });
    pointer("pointermove", id, { buttons });
    pointer("pointermove", id, { buttons });
    expect(controls.startDragging).toHaveBeenCalledTimes(drags);
  });

  it("does not move on a bare press or a click", () => {
    pointer("pointerdown", "bar", { button: 0, buttons: 1 });
    pointer("pointerup", "bar", { button: 0 });
    pointer("pointermove", "bar", { buttons: 1 });
    expect(controls.startDragging).not.toHaveBeenCalled();
  });

  it.each([
    ["the bar", "bar", 1],
    ["the spacer", "spacer", 1],
    ["a button", "settings", 0],
    ["the composer", "composer", 0],
  ])("toggles maximise on a double click on %s", (_name, id, toggles) => {
    pointer("dblclick", id, { button: 0 });
    expect(controls.toggleMaximize).toHaveBeenCalledTimes(toggles);
  });

  it("ignores a refused window call and stops listening when removed", async () => {
    controls.startDragging.mockReturnValueOnce(Promise.reject({ code: "WINDOW_ACTION", message: "nein" }));
    pointer("pointerdown", "bar", { button: 0, buttons: 1 });
    pointer("pointermove", "bar", { buttons: 1 });
    await Promise.resolve();
    stop();
    pointer("pointerdown", "bar", { button: 0, buttons: 1 });
    pointer("pointermove", "bar", { buttons: 1 });
    pointer("dblclick", "bar", { button: 0 });
    expect(controls.startDragging).toHaveBeenCalledTimes(1);
    expect(controls.toggleMaximize).not.toHaveBeenCalled();
  });
});
