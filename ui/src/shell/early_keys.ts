// Keys typed right after a click into a text field, while the page is busy, must land in that field, in order.
//
// The web view hands the page its pointer events one at a time (the next only once the page has taken the last)
// but its keys on their own road, so a key typed while the page is held up can reach it before the press that
// focuses the field: with nothing focused it would fall on the page's body and be lost, and the press arriving
// after it would put the caret in front of the letters already typed. So, while a page shows the field the user
// types into (`field` gives it, or null while none is there):
//  - a key that types a character while nothing in the page has the focus gives the field the focus first, with
//    the caret at its end, and the character goes into it;
//  - a press that the user made before a key the field already took (by the events' own times) leaves the focus
//    and the caret where the typing put it: on the field it would put the caret in front of the letters, and
//    elsewhere (where a busy page finds it only once the layout has changed under it, such as an island that had
//    not yet grown) it would take the focus from the field the user is typing into.

type TextField = HTMLInputElement | HTMLTextAreaElement;

// Whether a key press types a character: one character, with no shortcut modifier held.
export function typesCharacter(event: KeyboardEvent): boolean {
  if (event.ctrlKey || event.metaKey || event.altKey || event.isComposing) return false;
  return [...event.key].length === 1;
}

function usable(field: TextField): boolean {
  return field.isConnected && !field.disabled && !field.readOnly && field.closest("[inert]") === null && field.getClientRects().length > 0;
}

// Whether nothing in the document has the focus (the body, or no element at all).
function nothingFocused(document: Document): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || active === document.documentElement;
}

// Installs the rules on `target` (a window); returns the function that removes them.
export function keepEarlyKeys(target: Window, field: () => TextField | null): () => void {
  // The time of the last key the field took.
  let lastKeyAt = Number.NEGATIVE_INFINITY;
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.defaultPrevented) return;
    const current = field();
    if (!current) return;
    const document = current.ownerDocument;
    if (document.activeElement !== current) {
      if (!typesCharacter(event) || !nothingFocused(document) || !usable(current)) return;
      current.focus({ preventScroll: true });
      if (document.activeElement !== current) return;
      const end = current.value.length;
      current.setSelectionRange(end, end);
    }
    lastKeyAt = Math.max(lastKeyAt, event.timeStamp);
  };
  const onPress = (event: MouseEvent) => {
    const current = field();
    if (current?.ownerDocument.activeElement === current && event.timeStamp < lastKeyAt) event.preventDefault();
  };
  target.addEventListener("keydown", onKeyDown, true);
  target.addEventListener("mousedown", onPress, true);
  return () => {
    target.removeEventListener("keydown", onKeyDown, true);
    target.removeEventListener("mousedown", onPress, true);
  };
}
