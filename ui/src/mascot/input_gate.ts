// Whether the user is giving input right now, so that the mascot's frames wait for the page to handle and paint it:
// a key, text input or a press anywhere in the page outside a mascot within the last `QUIET_MS`, or input the
// browser already holds for the page (where it can tell). Pointer moves do not count: the eyes follow them.

export const QUIET_MS = 150;
const KINDS = ["keydown", "keyup", "beforeinput", "input", "compositionupdate", "pointerdown", "pointerup", "wheel"] as const;
// Input on a mascot is its own: it is what the mascot reacts to.
const MASCOT = ".tavik-avatar, .tavik-avatar-stage";

let lastInput = -Infinity;
let listening = false;

function listen(): void {
  if (listening || typeof window === "undefined") return;
  listening = true;
  const note = (event: Event) => {
    const target = event.target as Element | null;
    if (typeof target?.closest === "function" && target.closest(MASCOT)) return;
    lastInput = performance.now();
  };
  for (const kind of KINDS) window.addEventListener(kind, note, { capture: true, passive: true });
}

interface Scheduling {
  isInputPending?: (options?: { includeContinuous?: boolean }) => boolean;
}

export function inputPending(now: number = performance.now()): boolean {
  listen();
  const scheduling = (globalThis.navigator as { scheduling?: Scheduling } | undefined)?.scheduling;
  if (scheduling?.isInputPending?.({ includeContinuous: false })) return true;
  return now - lastInput < QUIET_MS;
}

// Starts listening before the first frame is due (the views call it when they make a scene).
export function watchInput(): void {
  listen();
}

// Runs `run` once the page has had no input for `ms`, counted from now at the earliest; gives a cancel. The first
// frames of a drawing (compiling its programs, uploading the model) hold the page's thread, in software for
// seconds: they wait for such a pause, so that a click and the keys typed right after it are answered at once.
export function whenQuiet(ms: number, run: () => void): () => void {
  listen();
  const from = performance.now();
  let timer = 0;
  const check = () => {
    const now = performance.now();
    const left = Math.max(from, lastInput) + ms - now;
    if (left <= 0 && !inputPending(now)) run();
    else timer = window.setTimeout(check, Math.max(left, 20));
  };
  timer = window.setTimeout(check, ms);
  return () => window.clearTimeout(timer);
}
