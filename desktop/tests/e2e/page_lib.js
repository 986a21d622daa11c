// Shared by the page scripts of the end-to-end tests: e2e_page_script (lib.sh) puts it in front of a script,
// which then runs in every page of the real program (test builds only) as the body of an async function with
// the argument `label`.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Polls `test` every 100 ms until it gives a true value, and returns that; fails naming `what` once the limit
// has passed by the clock: a hidden window's timers fire only once a second, so counting polls would stretch the
// wait tenfold there. `ms` is what the wait may take on a quiet machine; the limit is 240 s at the least, since
// it only guards against a hang and a machine shared with other work can be many times slower (the harness waits
// longer for the pages, and its watchdog longer still).
const until = async (what, test, ms = 60000) => {
  const deadline = Date.now() + Math.max(ms, 240000);
  while (Date.now() < deadline) {
    const value = await test();
    if (value) return value;
    await sleep(100);
  }
  const value = await test();
  if (value) return value;
  throw new Error(`${label}: gave up waiting for ${what}`);
};
// The SHA-256 of a text, in hex: the revision a save names as the one it replaces.
const sha256 = async (text) => {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, "0")).join("");
};
// Tells the harness what the page shows now, while the script runs: the value (as JSON) is printed on the
// program's standard error as "tavik-test: note <label> <JSON>", which e2e_noted (lib.sh) waits for.
const tellHarness = (value) => window.webkit?.messageHandlers?.tavikTestNote?.postMessage(JSON.stringify(value));
// Tells the harness `value` (as tellHarness does) unless it is what the last call told, by its JSON; true when it
// told it.
let toldLast = "";
const tellChange = (value) => {
  const text = JSON.stringify(value);
  if (text === toldLast) return false;
  tellHarness(value);
  toldLast = text;
  return true;
};
// The CSS animations running in the page now, as "NAME on CLASS".
const runningAnimations = () =>
  document
    .getAnimations()
    .filter((animation) => animation.playState === "running")
    .map((animation) => `${animation.animationName ?? "animation"} on ${animation.effect?.target?.className ?? "?"}`);
// Counts from now on the mascot's drawn frames (the test seam of its runtime) and every animation frame the page
// asks for, whoever asks. The watcher it gives holds the number of `requests`, the time of the latest (`last`),
// the requests not yet answered (`pending`: a hidden or shrunk view may hold its frames back for a while) and who
// asked (`askers`: the first lines of up to five distinct stacks, for the message of a failure). Its
// `activity(seconds, done)` gives what the page does over `seconds` from then, and after them until `done()` gives
// true (five minutes at the most, against a hang): animation frames asked for (and by whom), mascot frames drawn
// and the CSS animations running, sampled each second.
const watchFrames = () => {
  window.__TAVIK_MASCOT_TEST__ ??= { frames: 0 };
  const frames = { requests: 0, last: performance.now(), pending: new Set(), askers: new Set() };
  const requestFrame = window.requestAnimationFrame.bind(window);
  const cancelFrame = window.cancelAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => {
    frames.requests += 1;
    frames.last = performance.now();
    if (frames.askers.size < 5) frames.askers.add(String(new Error().stack).split("\n").slice(1, 5).join(" < "));
    const id = requestFrame((time) => {
      frames.pending.delete(id);
      callback(time);
    });
    frames.pending.add(id);
    return id;
  };
  window.cancelAnimationFrame = (id) => {
    frames.pending.delete(id);
    cancelFrame(id);
  };
  frames.activity = async (seconds, done = () => true) => {
    const before = { requests: frames.requests, drawn: window.__TAVIK_MASCOT_TEST__.frames };
    frames.askers.clear();
    const seen = new Set();
    for (let second = 0; second < seconds || (!done() && second < 300); second += 1) {
      await sleep(1000);
      for (const animation of runningAnimations()) seen.add(animation);
    }
    return {
      frameRequests: frames.requests - before.requests,
      mascotFrames: window.__TAVIK_MASCOT_TEST__.frames - before.drawn,
      animations: [...seen],
      askers: [...frames.askers],
    };
  };
  // Takes a record of what the page does at rest (`take`, built on activity) again while it is not quiet, at most six
  // times: a page starved by other work can still be ending the step that led there (an unmount or a collapse asking
  // for its last frames after a pause). A state that keeps drawing is busy in every record and is reported so.
  frames.untilQuiet = async (take) => {
    let found;
    for (let round = 0; round < 6; round += 1) {
      found = await take();
      if (found.frameRequests === 0 && found.mascotFrames === 0 && found.animations.length === 0) break;
    }
    return found;
  };
  return frames;
};
