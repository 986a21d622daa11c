// The workspace window is shown unseen (fully transparent) and made seen once its page reports that what it shows is
// drawn whole: not merely something drawn (the top bar alone), but the view with its pictures decoded and its
// entrance animations ended (the home rises into view from transparent). Each time the page becomes visible it
// waits for that, then for two animation frames (the second begins once the first, holding the finished picture,
// was drawn), and reports. A page that goes hidden again meanwhile reports nothing for that showing. The native side
// shows the window after a while all the same, so a report that never comes leaves no window invisible.

// How long the page waits at most for its pictures and animations before it reports what it has.
export const SETTLE_LIMIT_MS = 5_000;
// Rounds of waiting: an animation that ends may start another (or a new picture), which is waited for in turn.
const MAX_ROUNDS = 8;

export interface DrawnScope {
  document: Document;
  requestAnimationFrame(callback: () => void): void;
  setTimeout(callback: () => void, ms: number): void;
}

const browserScope = (): DrawnScope => ({
  document,
  requestAnimationFrame: (callback) => window.requestAnimationFrame(() => callback()),
  setTimeout: (callback, ms) => window.setTimeout(callback, ms),
});

const ignore = () => undefined;

// Animations that end by themselves and still run: an endless one (a spinner, a breathing mascot) never ends.
function endingAnimations(doc: Document): Animation[] {
  if (typeof doc.getAnimations !== "function") return [];
  return doc.getAnimations().filter((animation) => {
    if (animation.playState !== "running") return false;
    const end = animation.effect?.getComputedTiming().endTime;
    return typeof end === "number" && Number.isFinite(end);
  });
}

async function settle(doc: Document): Promise<void> {
  await doc.fonts?.ready.catch(ignore);
  for (let round = 0; round < MAX_ROUNDS; round++) {
    await Promise.all(Array.from(doc.images, (image) => (image.getAttribute("src") ? image.decode().catch(ignore) : undefined)));
    const running = endingAnimations(doc);
    if (running.length === 0) return;
    await Promise.all(running.map((animation) => animation.finished.catch(ignore)));
  }
}

// Calls `report` after each showing of the page once what it shows is drawn whole; gives the function that stops.
export function reportDrawnWhenShown(report: () => Promise<void>, scope: DrawnScope = browserScope()): () => void {
  const doc = scope.document;
  let generation = 0;
  const frame = () => new Promise<void>((resolve) => scope.requestAnimationFrame(resolve));
  const run = async () => {
    const mine = ++generation;
    await Promise.race([settle(doc), new Promise<void>((resolve) => scope.setTimeout(resolve, SETTLE_LIMIT_MS))]);
    await frame();
    await frame();
    if (mine !== generation || doc.visibilityState !== "visible") return;
    report().catch(ignore);
  };
  const onVisibility = () => {
    if (doc.visibilityState === "visible") void run();
    else generation++;
  };
  doc.addEventListener("visibilitychange", onVisibility);
  if (doc.visibilityState === "visible") void run();
  return () => {
    generation++;
    doc.removeEventListener("visibilitychange", onVisibility);
  };
}
