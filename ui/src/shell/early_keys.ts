// Keys typed right after a click into a text field, while the page is busy, must land in that field, in order.
//
// The web view hands the page its pointer events one at a time (the next only once the page has taken the last)
// but its keys on their own road, so a key typed while the page is held up can reach it before the press that
// focuses the field: with nothing focused it would fall on the page's body and be lost, and the press arriving
// after it would put the caret in front of the letters already typed. The page cannot tell such a key from one
// typed with nothing focused on purpose (Space to page down, letters after a click beside every field), so it
// takes only keys it knows a focus for a field is on its way for:
//  - the desktop program tells the page of every press on its view as the view takes it, ahead of the press
//    itself, with the press's time and place (`PRESS_COMING`, from the page script of the command channel). A key
//    that types a character while nothing has the focus, made after such a press that has not reached the page
//    yet, goes into the text field the press lands on (or into the page's field, for a press within the part of
//    the page that stands for it, such as the bar's open island): the field is given the focus first, with the
//    caret at its end. A press that lands beside every field (a dialog's backdrop, a long result) leaves the key
//    its meaning on the page.
//  - the page itself says when it is about to give its field the focus (`announceFieldFocus`, such as the bar
//    after the global shortcut): until then a character typed while nothing has the focus goes into that field.
// A press that the user made before a key a field already took (by the events' own times) leaves the focus and
// the caret where the typing put them: on the field it would put the caret in front of the letters, and elsewhere
// (where a busy page finds it only once the layout has changed under it, such as an island that had not yet grown)
// it would take the focus from the field the user is typing into. The same holds once a key the field took has let
// the focus go (Escape): the press, made before that key, would bring the focus back into the field the user has
// just left, and an island held open by it would never close.

type TextField = HTMLInputElement | HTMLTextAreaElement;

// The desktop program's notice of a press on its view that is on its way to the page: `timeStamp` on the page's
// own clock (as an event's timeStamp), `x` and `y` in the page's viewport.
export const PRESS_COMING = "tavik:press-coming";
export interface PressComing {
  timeStamp: number;
  x: number;
  y: number;
}

// The page's own notice that it is about to give its field the focus.
const FIELD_FOCUS_COMING = "tavik:field-focus-coming";

export function announceFieldFocus(target: Window): void {
  target.dispatchEvent(new Event(FIELD_FOCUS_COMING));
}

// How far apart two times on the page's clock may lie and still be taken as one: the desktop program's time of a
// press comes to the page through the wall clock, each side rounding to a millisecond.
const SAME_TIME_MS = 2;
// Two presses closer together than this are one: the announced time of a press against its own event's.
const ONE_PRESS_MS = 20;
// The most that the web view's clock for its events and the announced presses' clock are taken to stand apart.
const CLOCKS_APART_MS = 5_000;
// Presses announced and not yet arrived that are kept (a press the web view never hands the page is dropped by the
// next one that arrives).
const KEPT_PRESSES = 8;

// Whether a key press types a character: one character, with no shortcut modifier held.
export function typesCharacter(event: KeyboardEvent): boolean {
  if (event.ctrlKey || event.metaKey || event.altKey || event.isComposing) return false;
  return [...event.key].length === 1;
}

const TEXT_INPUT_TYPES = new Set(["text", "search", "url", "tel", "password"]);

function isTextField(element: Element | null): element is TextField {
  const view = element?.ownerDocument.defaultView;
  if (!element || !view) return false;
  if (element instanceof view.HTMLTextAreaElement) return true;
  return element instanceof view.HTMLInputElement && TEXT_INPUT_TYPES.has(element.type);
}

function usable(field: TextField): boolean {
  return field.isConnected && !field.disabled && !field.readOnly && field.closest("[inert]") === null && field.getClientRects().length > 0;
}

// Whether nothing in the document has the focus (the body, or no element at all).
function nothingFocused(document: Document): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || active === document.documentElement;
}

// What a press may land on that is a control of its own: a press there is not one for the page's field.
const CONTROLS = 'a[href], button, input, select, textarea, [contenteditable="true"], [contenteditable=""], [role="button"], [tabindex]';

// The text field a press at (x, y) lands on: the one the page shows there, or the page's field when the press
// lands beside every control within the part of the page that stands for the field (`around`: the open island of
// the bar, whose field a busy page may not yet have moved to where it is drawn open); null on anything else, such
// as a dialog's backdrop over the field or a long result.
function fieldAt(document: Document, x: number, y: number, pageField: TextField | null, around: Element | null): TextField | null {
  const hit = document.elementFromPoint?.(x, y) ?? null;
  if (!hit) return null;
  if (isTextField(hit)) return usable(hit) ? hit : null;
  if (!pageField || !usable(pageField) || !around?.contains(hit) || hit.closest(CONTROLS) !== null) return null;
  return pageField;
}

// Installs the rules on `target` (a window); `field` gives the field the page shows (or null while none is
// there), `around` the part of the page a press on which, beside every control, is one for that field (or null).
// Returns the function that removes them.
export function keepEarlyKeys(target: Window, field: () => TextField | null, around: () => Element | null = () => null): () => void {
  // Presses the desktop program announced that have not reached the page yet, oldest first.
  let coming: PressComing[] = [];
  // Whether the page is about to give its field the focus.
  let focusComing = false;
  // The field that took the last key, and the time of the last key it took.
  let typed: { field: TextField; at: number } | null = null;
  // How far the web view's times of its events lie ahead of the announced times: the web view may time its events
  // from another origin than the page's clock (WebKitGTK put them half a second ahead). Learned from each announced
  // press as it arrives; the time of the last press that arrived.
  let ahead = 0;
  let lastArrived: number | null = null;

  // The field a key typed while nothing has the focus belongs to, or null for a key that keeps its page meaning.
  const earlyField = (event: KeyboardEvent, document: Document): TextField | null => {
    const pageField = field();
    if (focusComing) return pageField && usable(pageField) ? pageField : null;
    // The latest press made before the key that is still on its way.
    const press = coming.filter((candidate) => candidate.timeStamp + ahead <= event.timeStamp + SAME_TIME_MS).at(-1);
    return press ? fieldAt(document, press.x, press.y, pageField, around()) : null;
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.defaultPrevented) return;
    const document = target.document;
    if (nothingFocused(document)) {
      if (!typesCharacter(event)) return;
      const into = earlyField(event, document);
      if (!into) return;
      into.focus({ preventScroll: true });
      if (document.activeElement !== into) return;
      const end = into.value.length;
      into.setSelectionRange(end, end);
    }
    const active = document.activeElement;
    if (!isTextField(active)) return;
    typed = typed?.field === active ? { field: active, at: Math.max(typed.at, event.timeStamp) } : { field: active, at: event.timeStamp };
  };
  const onPressComing = (event: Event) => {
    const press = (event as CustomEvent<PressComing>).detail;
    if (!press || ![press.timeStamp, press.x, press.y].every(Number.isFinite)) return;
    coming = [...coming, press].slice(-KEPT_PRESSES);
  };
  // A press that reached the page (its pointer event, or its mouse event where the page gets no pointer events):
  // it and every press announced before it are no longer on their way.
  const onPressArrived = (event: MouseEvent) => {
    focusComing = false;
    // A press's pointer and mouse events carry one time.
    if (event.timeStamp === lastArrived) return;
    lastArrived = event.timeStamp;
    const oldest = coming[0];
    if (oldest && Math.abs(event.timeStamp - oldest.timeStamp) <= CLOCKS_APART_MS) ahead = event.timeStamp - oldest.timeStamp;
    coming = coming.filter((press) => press.timeStamp + ahead > event.timeStamp + ONE_PRESS_MS);
  };
  const onPress = (event: MouseEvent) => {
    onPressArrived(event);
    if (!typed || event.timeStamp >= typed.at) return;
    const document = typed.field.ownerDocument;
    if (document.activeElement === typed.field || nothingFocused(document)) event.preventDefault();
  };
  const onFocusComing = () => {
    focusComing = true;
  };
  // Once an element took the focus, the page's focus has come (or gone elsewhere). The window's own focus changes
  // leave it waiting: the window manager may take the focus from the window and give it back as it brings it up.
  const onFocusMoved = () => {
    focusComing = false;
  };
  target.addEventListener("keydown", onKeyDown, true);
  target.addEventListener("pointerdown", onPressArrived, true);
  target.addEventListener("mousedown", onPress, true);
  target.addEventListener(PRESS_COMING, onPressComing);
  target.addEventListener(FIELD_FOCUS_COMING, onFocusComing);
  target.addEventListener("focusin", onFocusMoved, true);
  return () => {
    target.removeEventListener("keydown", onKeyDown, true);
    target.removeEventListener("pointerdown", onPressArrived, true);
    target.removeEventListener("mousedown", onPress, true);
    target.removeEventListener(PRESS_COMING, onPressComing);
    target.removeEventListener(FIELD_FOCUS_COMING, onFocusComing);
    target.removeEventListener("focusin", onFocusMoved, true);
  };
}
