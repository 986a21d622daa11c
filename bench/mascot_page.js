// Page side of the mascot benchmark (mascot_bench.sh): runs in both pages of the real program (a test or benchmark
// build) as the body of an async function with the argument `label`; mascot_bench.sh puts `const saver = true;` or
// `false` in front. Each step is told to the harness as a note ("tavik-test: note <label> <JSON>"), and the harness
// answers through the window (typing, showing, hiding) and measures the processes.
//  bar:       opens the workspace at once (as a click on the pill does).
//  workspace: notes when it left its loading screen (epoch milliseconds, from the page's own mark), skips the introduction, turns the energy
//             saver on through the settings page when `saver`, spins the CPU for a moment so that the harness can
//             tell its web process, and waits on the home with the composer focused; each character typed into
//             it is noted once painted (the next animation frame, then the task after it); at the harness's
//             `hide` (a character "#") it hides its window.
const ipc = window.__TAVIK_IPC__;
const note = (value) => window.webkit?.messageHandlers?.tavikTestNote?.postMessage(JSON.stringify(value));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = async (what, test, ms = 300000) => {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    const value = await test();
    if (value) return value;
    await sleep(20);
  }
  throw new Error(`${label}: gave up waiting for ${what}`);
};

// Drawn frames are counted from here on (the test seam of the mascot's runtime).
window.__TAVIK_MASCOT_TEST__ = { frames: 0 };
if (label === "bar") {
  await ipc.invoke("open_workspace", {});
  return;
}

// The page marks the moment it leaves its loading screen on its timeline.
const left = await until("the loading screen gone", () => performance.getEntriesByName("tavik:loading-screen-left")[0]);
note({ step: "loaded", at: performance.timeOrigin + left.startTime });

const button = (pattern, root = document) => [...root.querySelectorAll("button")].find((element) => pattern.test(element.textContent ?? ""));
(await until("the introduction", () => button(/^(Überspringen|Skip)$/))).click();
await until("the introduction closed", () => document.querySelector('[data-testid="onboarding"]') === null);
if (saver) {
  (await until("the settings button", () => document.querySelector('.tavik-topbar [aria-label="Einstellungen"], .tavik-topbar [aria-label="Settings"]'))).click();
  const layer = await until("the settings page", () => document.querySelector('[data-testid="settings-layer"]'));
  const control = await until("the energy saver switch", () => layer.querySelector('[aria-label="Tavik ruhen lassen"], [aria-label="Let Tavik rest"]'));
  control.click();
  await until("the energy saver on", () => control.getAttribute("aria-checked") === "true");
  (await until("the settings page's back button", () => layer.querySelector(".tavik-settings-back"))).click();
  await until("the settings page closed", () => document.querySelector('[data-testid="settings-layer"]') === null);
}
const home = await until("the home mascot", () => document.querySelector(".tavik-home [data-avatar-renderer]"));

// A moment of CPU that tells the harness which web process is the workspace's.
note({ step: "spin" });
await sleep(300);
const spinEnd = performance.now() + 1500;
while (performance.now() < spinEnd);
await sleep(300);
note({ step: "spun" });

const composer = document.querySelector('textarea[data-testid="composer"]');
composer.focus();
let hidden = false;
composer.addEventListener("input", () => {
  const length = composer.value.length;
  if (composer.value.endsWith("#") && !hidden) {
    hidden = true;
    composer.value = "";
    ipc.window.close();
    note({ step: "hidden", renderer: home.getAttribute("data-avatar-renderer"), frames: window.__TAVIK_MASCOT_TEST__.frames, stillAfter });
    return;
  }
  requestAnimationFrame(() => setTimeout(() => note({ step: "typed", length }), 0));
});
// When the home's mascot turns to its still picture, if it does.
const homeAt = performance.now();
let stillAfter = home.getAttribute("data-avatar-renderer") === "static" ? 0 : null;
new MutationObserver(() => {
  if (stillAfter === null && home.getAttribute("data-avatar-renderer") === "static") stillAfter = performance.now() - homeAt;
}).observe(home, { attributes: true });
note({ step: "home", renderer: home.getAttribute("data-avatar-renderer"), frames: window.__TAVIK_MASCOT_TEST__.frames });
await until("the window hidden", () => hidden, 3600000);
await sleep(200);
window.__tavikTest = { renderer: home.getAttribute("data-avatar-renderer"), still: document.querySelector(".tavik-home img.tavik-avatar-still") !== null };
