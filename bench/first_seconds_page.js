// Page side of the first-seconds part of the mascot benchmark (first_seconds.py): runs in both pages of the real
// program (a test or benchmark build) as the body of an async function with the argument `label`; the harness
// puts `const phase = "prepare";` or `"round"` and `const saver = true;` or `false` in front. The page only tells
// the harness where things are and what arrived: every time is taken by the harness from pixels on screen.
//  prepare:   the bar opens the workspace, which skips the introduction, turns the energy saver on through the
//             settings page when `saver`, and notes "prepared" once that is saved; the harness keeps the folders.
//  round:     the bar notes where its "Open Tavik" tool is once the island shows it; the workspace notes where its
//             composer is once it can be used, then the letters typed into it once 20 arrived or none more came
//             for 15 s.
const ipc = window.__TAVIK_IPC__;
const note = (value) => window.webkit?.messageHandlers?.tavikTestNote?.postMessage(JSON.stringify(value));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = async (what, test, ms = 600000) => {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    const value = await test();
    if (value) return value;
    await sleep(20);
  }
  throw new Error(`${label}: gave up waiting for ${what}`);
};
const button = (pattern, root = document) => [...root.querySelectorAll("button")].find((element) => pattern.test(element.textContent ?? ""));
const box = (element) => {
  const rect = element.getBoundingClientRect();
  return { x: Math.round(rect.left), y: Math.round(rect.top), width: Math.round(rect.width), height: Math.round(rect.height) };
};

if (phase === "prepare") {
  if (label === "bar") {
    await ipc.invoke("open_workspace", {});
    return;
  }
  (await until("the introduction", () => button(/^(Überspringen|Skip)$/))).click();
  await until("the introduction closed", () => document.querySelector('[data-testid="onboarding"]') === null);
  if (saver) {
    (await until("the settings button", () => document.querySelector('.tavik-topbar [aria-label="Einstellungen"], .tavik-topbar [aria-label="Settings"]'))).click();
    const layer = await until("the settings page", () => document.querySelector('[data-testid="settings-layer"]'));
    const control = await until("the energy saver switch", () => layer.querySelector('[aria-label="Tavik ruhen lassen"], [aria-label="Let Tavik rest"]'));
    control.click();
    await until("the energy saver on", () => control.getAttribute("aria-checked") === "true");
    (await until("the settings page's back button", () => layer.querySelector(".tavik-settings-back"))).click();
  }
  await sleep(4000);
  note({ step: "prepared" });
  return;
}

if (label === "bar") {
  const open = await until("the open tool", () => {
    const found = document.querySelector('[aria-label="Tavik öffnen"], [aria-label="Open Tavik"]');
    return found && found.getBoundingClientRect().width > 0 && document.documentElement.querySelector('[data-expanded="true"]') ? found : null;
  });
  await sleep(600);
  note({ step: "open", ...box(open) });
  return;
}
const composer = await until("the home's composer", () => {
  const found = document.querySelector('.tavik-home textarea[data-testid="composer"]');
  return found && !found.closest("[inert]") ? found : null;
});
note({ step: "home", ...box(composer) });
let seen = "";
let since = Date.now();
await until("the typed letters", () => {
  if (composer.value !== seen) {
    seen = composer.value;
    since = Date.now();
  }
  return seen.length >= 20 || (seen.length > 0 && Date.now() - since > 15000);
});
note({ step: "typed", value: composer.value });
