// Runs in both pages of the real program (test builds only) after page_lib.js, as the body of an async
// function with the argument `label`. The bar opens the workspace; the workspace skips the introduction and
// notes what its mascots draw with: the loading page's (if still there when the script starts) and the home's,
// how the program says WebGL is drawn here, and whether the page has WebGL 2 at all (WebKit names no real renderer
// to pages). Once the home mascot has made its scene (its canvas came), it waits until the drawing has settled
// (shown, or given up as too slow and the still picture back) and notes the home mascot's renderer mode and what
// stands in its place.
// What each page finds is left in window.__tavikTest for the harness.
const ipc = window.__TAVIK_IPC__;
const out = { label: ipc.label, graphics: ipc.graphics ?? "not told" };
window.__tavikTest = out;
// The canvases the home mascot made for its scene.
out.homeScenes = 0;
new MutationObserver((changes) => {
  for (const change of changes) {
    for (const node of change.addedNodes) {
      const canvas = node.nodeName === "CANVAS" ? node : node.querySelector?.("canvas");
      if (canvas?.closest(".tavik-home")) out.homeScenes += 1;
    }
  }
}).observe(document.documentElement, { childList: true, subtree: true });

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
  // A canvas whose first frames are still being measured is there but hidden under the still picture.
  const shownCanvas = () => {
    let canvas = document.querySelector(".tavik-home canvas");
    for (let element = canvas; element && !element.classList.contains("tavik-avatar"); element = element.parentElement) {
      if (element.style.visibility === "hidden") canvas = null;
    }
    return canvas;
  };
  if (out.webgl2 !== null && out.graphics === "hardware") {
    // The home mascot makes its scene once the input has paused; then its drawing is shown, or given up as far
    // over the frame budget (software drawing on the virtual display is) and its canvas gone.
    await until("the home mascot's scene", () => out.homeScenes > 0, 240000);
    await until("the home mascot's drawing settled", () =>
      mode(".tavik-home [data-avatar-renderer]") === "3d" ? shownCanvas() : document.querySelector(".tavik-home canvas") === null,
    240000);
  }
  out.home = mode(".tavik-home [data-avatar-renderer]");
  out.homeCanvas = shownCanvas() !== null;
  out.homeStill = document.querySelector(".tavik-home img.tavik-avatar-still") !== null;
}
