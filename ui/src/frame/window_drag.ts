// Moving the undecorated workspace window by its drag regions: elements marked `data-drag-region` (the top
// bar, its word mark and spacer, the loading screen), but not the buttons and fields inside them. The first
// pointer move with the primary button held hands the move over to the window manager; a bare press does not,
// so a click never leaves the window manager in a move. A double click toggles maximise.

import type { NativeWindowControls } from "../shell/native_bridge";

const CONTROLS = "button, a[href], input, textarea, select, [contenteditable]:not([contenteditable='false']), [role='button']";
const PRIMARY_BUTTON = 0;
const PRIMARY_HELD = 1;

// Whether a press on this element may move the window.
export function isDragRegion(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return target.closest("[data-drag-region]") !== null && target.closest(CONTROLS) === null;
}

const ignore = () => {};

// Listens on the document; returns the function that stops listening.
export function installWindowDragging(
  root: Document,
  controls: Pick<NativeWindowControls, "startDragging" | "toggleMaximize">,
): () => void {
  let armed = false;
  const down = (event: MouseEvent) => {
    armed = event.button === PRIMARY_BUTTON && isDragRegion(event.target);
  };
  const move = (event: MouseEvent) => {
    if (!armed) return;
    armed = false;
    if ((event.buttons & PRIMARY_HELD) === 0) return;
    controls.startDragging().catch(ignore);
  };
  const up = () => {
    armed = false;
  };
  const doubleClick = (event: MouseEvent) => {
    if (event.button !== PRIMARY_BUTTON || !isDragRegion(event.target)) return;
    event.preventDefault();
    controls.toggleMaximize().catch(ignore);
  };
  root.addEventListener("pointerdown", down);
  root.addEventListener("pointermove", move);
  root.addEventListener("pointerup", up);
  root.addEventListener("pointercancel", up);
  root.addEventListener("dblclick", doubleClick);
  return () => {
    root.removeEventListener("pointerdown", down);
    root.removeEventListener("pointermove", move);
    root.removeEventListener("pointerup", up);
    root.removeEventListener("pointercancel", up);
    root.removeEventListener("dblclick", doubleClick);
  };
}
