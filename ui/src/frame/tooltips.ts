// Tooltips of our own: an element with `data-tip` shows that text next to it while the pointer rests on it or
// the keyboard focus is on it (frame.css). Once its action runs (a press, Enter or Space) the tip hides, and
// stays hidden until the pointer leaves the element or the keyboard focus comes back to it, so that it never
// covers what the action opened (the browser's own `title` tooltips stay until the pointer moves).
//
// The window changing under a pointer at rest (maximised or restored, hidden and shown again, or left for another
// window) hides every tip as well: WebKitGTK keeps the element that was under the pointer hovered until the pointer
// moves again, even when the element has moved away from it or the window was hidden meanwhile, so its tip would
// show wherever the pointer is (for instance once the focus moves on). Such a tip shows again when the pointer
// enters or leaves its element, or the keyboard focus comes to it.

const HIDDEN = "data-tip-hidden";

function tipOf(target: EventTarget | null): Element | null {
  return typeof Element !== "undefined" && target instanceof Element ? target.closest("[data-tip]") : null;
}

// Whether the element has the focus from the keyboard (a press focuses a button too, and must not show its tip).
function keyboardFocused(element: Element): boolean {
  try {
    return element.matches(":focus-visible");
  } catch {
    return false;
  }
}

// Installs the listeners on the document and its window; returns their removal.
export function hideTipsWhenActionRuns(doc: Document = document): () => void {
  const view = doc.defaultView;
  const hide = (event: Event) => tipOf(event.target)?.setAttribute(HIDDEN, "");
  const hideAll = () => doc.querySelectorAll("[data-tip]").forEach((element) => element.setAttribute(HIDDEN, ""));
  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Enter" || event.key === " ") hide(event);
  };
  const show = (event: Event) => {
    if (event.target instanceof Element && event.target.hasAttribute(HIDDEN)) event.target.removeAttribute(HIDDEN);
  };
  const onFocus = (event: FocusEvent) => {
    const tip = tipOf(event.target);
    if (tip !== null && tip === event.target && keyboardFocused(tip)) show(event);
  };
  const onVisibility = () => {
    if (doc.visibilityState === "hidden") hideAll();
  };
  doc.addEventListener("pointerdown", hide, true);
  doc.addEventListener("click", hide, true);
  doc.addEventListener("keydown", onKey, true);
  doc.addEventListener("pointerenter", show, true);
  doc.addEventListener("pointerleave", show, true);
  doc.addEventListener("focusin", onFocus, true);
  doc.addEventListener("visibilitychange", onVisibility);
  view?.addEventListener("resize", hideAll);
  view?.addEventListener("blur", hideAll);
  return () => {
    doc.removeEventListener("pointerdown", hide, true);
    doc.removeEventListener("click", hide, true);
    doc.removeEventListener("keydown", onKey, true);
    doc.removeEventListener("pointerenter", show, true);
    doc.removeEventListener("pointerleave", show, true);
    doc.removeEventListener("focusin", onFocus, true);
    doc.removeEventListener("visibilitychange", onVisibility);
    view?.removeEventListener("resize", hideAll);
    view?.removeEventListener("blur", hideAll);
  };
}
