// Runs in both pages of the real program (test builds only) after page_lib.js, as the body of an async function
// with the argument `label`; first_keys.sh puts `const expected = "...";` in front. The bar opens the workspace;
// the workspace notes whether its mascot stands in place when the introduction first shows (the still picture, or
// a drawing whose frames fit), skips the introduction, notes where the home's composer is as soon as it can be
// used and whether the home's mascot stands in place then, and waits for the letters the harness types into the
// composer: all of them, or none more for 20 s; then it notes the canvases made once the home's mascot shows its
// still picture, and leaves word in the pages' shared web storage, whereupon the bar notes the mode its stage
// reports and the canvases it made. What each found is left in window.__tavikTest for the harness.
const ipc = window.__TAVIK_IPC__;
const out = { label: ipc.label };
window.__tavikTest = out;

// A mascot stands in place when its still picture is there, or its canvas is shown and has frames drawn in it
// (the test seam of the mascot's runtime counts them); otherwise its place is empty.
window.__TAVIK_MASCOT_TEST__ ??= { frames: 0 };
const standing = (root) => {
  const avatar = root?.querySelector("[data-avatar-renderer]");
  if (!avatar) return "no mascot";
  if (avatar.querySelector("img.tavik-avatar-still")) return "still picture";
  let shown = avatar.querySelector("canvas");
  for (let element = shown; element && element !== avatar; element = element.parentElement) {
    if (element.style.visibility === "hidden") shown = null;
  }
  return shown && window.__TAVIK_MASCOT_TEST__.frames > 0 ? "drawn" : "empty";
};

// On a display without a GPU (the test's) the program says WebGL is drawn in software, and no mascot of the page
// makes a canvas for its scene: the mascots report their still pictures from the start.
out.graphics = ipc.graphics ?? "not told";
out.canvases = 0;
new MutationObserver((changes) => {
  for (const change of changes) for (const node of change.addedNodes) if (node.nodeName === "CANVAS" || node.querySelector?.("canvas")) out.canvases += 1;
}).observe(document.documentElement, { childList: true, subtree: true });
// The canvases made so far and those in the page now.
const canvasesNow = () => ({ made: out.canvases, present: document.querySelectorAll("canvas").length });

if (label === "bar") {
  await ipc.invoke("open_workspace", {});
  // Once the workspace has its letters (it says so in the pages' shared web storage): the mode the bar's stage
  // reports (loading until it has drawn, still where it will not draw) and the canvases at that moment.
  await until("the letters typed into the workspace", () => localStorage.getItem("tavik-test-typed") !== null, 120000);
  out.stage = document.querySelector("main.tavik-bar-page")?.dataset.widgetRenderer ?? null;
  out.stageCanvases = canvasesNow();
} else {
  const skip = await until("the introduction", () =>
    [...document.querySelectorAll('[data-testid="onboarding"] button')].find((element) => /^(Überspringen|Skip)$/.test(element.textContent ?? "")),
  );
  out.introduction = standing(document.querySelector('[data-testid="onboarding"]'));
  skip.click();
  const composer = await until("the home's composer", () => {
    const found = document.querySelector('.tavik-home textarea[data-testid="composer"]');
    return found && document.querySelector('[data-testid="onboarding"]') === null && !found.closest("[inert]") ? found : null;
  });
  out.home = standing(document.querySelector(".tavik-home"));
  const box = composer.getBoundingClientRect();
  tellHarness({ step: "home", x: Math.round(box.left + Math.min(40, box.width / 2)), y: Math.round(box.top + box.height / 2) });
  let seen = "";
  let since = Date.now();
  await until("the typed letters", () => {
    if (composer.value !== seen) {
      seen = composer.value;
      since = Date.now();
    }
    return seen.length >= expected.length || (seen.length > 0 && Date.now() - since > 20000);
  }, 120000);
  out.typed = composer.value;
  out.focused = document.activeElement === composer;
  // The home's mascot shows its still picture (it reports "static"), and what the page made for scenes then.
  await until("the home's mascot standing still", () => document.querySelector(".tavik-home [data-avatar-renderer]")?.getAttribute("data-avatar-renderer") === "static");
  out.homeCanvases = canvasesNow();
  localStorage.setItem("tavik-test-typed", out.typed);
}
