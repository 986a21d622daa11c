// Tooltips of our own: an element with `data-tip` shows that text next to it while the pointer rests on it or
// the keyboard focus is on it (frame.css). Once its action runs (a press, Enter or Space) the tip hides, and
// stays hidden until the pointer leaves the element or the focus moves on, so that it never covers what the
// action opened (the browser's own `title` tooltips stay until the pointer moves).

const HIDDEN = "data-tip-hidden";

function tipOf(target: EventTarget | null): Element | null {
  return target instanceof Element ? target.closest("[data-tip]") : null;
}

// Installs the listeners on the document; returns their removal.
export function hideTipsWhenActionRuns(doc: Document = document): () => void {
  const hide = (event: Event) => tipOf(event.target)?.setAttribute(HIDDEN, "");
  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Enter" || event.key === " ") hide(event);
  };
  const show = (event: Event) => {
    if (event.target instanceof Element && event.target.hasAttribute(HIDDEN)) event.target.removeAttribute(HIDDEN);
  };
  doc.addEventListener("pointerdown", hide, true);
  doc.addEventListener("click", hide, true);
  doc.addEventListener("keydown", onKey, true);
  doc.addEventListener("pointerleave", show, true);
  doc.addEventListener("focusout", show, true);
  return () => {
    doc.removeEventListener("pointerdown", hide, true);
    doc.removeEventListener("click", hide, true);
    doc.removeEventListener("keydown", onKey, true);
    doc.removeEventListener("pointerleave", show, true);
    doc.removeEventListener("focusout", show, true);
  };
}
