// Runs in both pages of the real program (test builds only) after page_lib.js, as the body of an async
// function with the argument `label`. The bar opens the workspace; the workspace skips the introduction and
// notes what its mascots draw with: the loading page's (if still there when the script starts) and the home's,
// the home mascot's renderer mode after a few seconds on screen, and whether the page has WebGL 2 at all (WebKit
// names no real renderer to pages).
// What each page finds is left in window.__tavikTest for the harness.
const ipc = window.__TAVIK_IPC__;
const out = { label: ipc.label };
window.__tavikTest = out;

const mode = (selector) => document.querySelector(selector)?.getAttribute("data-avatar-renderer") ?? null;

if (label === "bar") {
  await ipc.invoke("open_workspace", {});
} else {
  out.loading = mode('[data-avatar-state="reading"]');
  await until("the home or the introduction", () => document.querySelector('[data-testid="composer"]'), 120000);
  [...document.querySelectorAll("button")].find((element) => /^(Überspringen|Skip)$/.test(element.textContent))?.click();
  await until("the introduction closed", () => document.querySelector('[data-testid="onboarding"]') === null);
  await until("the home mascot", () => document.querySelector(".tavik-home [data-avatar-renderer]"));
  const probe = document.createElement("canvas").getContext("webgl2");
  const info = probe?.getExtension("WEBGL_debug_renderer_info");
  out.webgl2 = probe ? String(probe.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : probe.RENDERER)) : null;
  probe?.getExtension("WEBGL_lose_context")?.loseContext();
  // The workspace must be on screen for its mascot to draw; the harness shows it.
  await until("the workspace shown", () => document.visibilityState === "visible", 60000);
  await sleep(8000);
  out.home = mode(".tavik-home [data-avatar-renderer]");
  // A canvas whose first frames are still being measured is there but hidden under the still picture.
  let canvas = document.querySelector(".tavik-home canvas");
  for (let element = canvas; element && !element.classList.contains("tavik-avatar"); element = element.parentElement) {
    if (element.style.visibility === "hidden") canvas = null;
  }
  out.homeCanvas = canvas !== null;
  out.homeStill = document.querySelector(".tavik-home img.tavik-avatar-still") !== null;
}
