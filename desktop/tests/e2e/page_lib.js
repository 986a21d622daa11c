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
