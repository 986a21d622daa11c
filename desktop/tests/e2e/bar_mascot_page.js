// Runs in both pages of the real program (test builds only) after page_lib.js, as the body of an async
// function with the argument `label`. The bar page tells the harness every change of its island and of the
// mascot on its stage: expanded or not, the stage's renderer mode (loading, 3d or static), whether it shows its
// canvas or its still picture, the island's size, the stage's place in the window and the top of the request
// field, which lies over the stage's lower part; until the harness types "fertig" into the request field. It
// also notes whether the page has WebGL 2 at all (WebKit names no real renderer to pages).
const out = { label, changes: [] };
window.__tavikTest = out;
if (label !== "bar") return true;

const page = () => document.querySelector("main.tavik-bar-page");
const island = () => document.querySelector('[data-testid="bar-island"]');
const stage = () => document.querySelector(".tavik-avatar-stage");
const field = () => document.querySelector('[data-testid="composer"]');
await until("the bar's stage", () => page() && stage() && field());
const probe = document.createElement("canvas").getContext("webgl2");
out.webgl2 = probe ? String(probe.getParameter(probe.RENDERER)) : null;
probe?.getExtension("WEBGL_lose_context")?.loseContext();

let last = "";
for (;;) {
  const element = stage();
  const box = element.getBoundingClientRect();
  const outline = island().getBoundingClientRect();
  const now = {
    expanded: page().dataset.expanded,
    mode: element.getAttribute("data-avatar-stage-renderer"),
    canvas: element.querySelector("canvas") !== null,
    still: element.querySelector("img.tavik-avatar-still") !== null,
    island: { width: Math.round(outline.width), height: Math.round(outline.height) },
    stage: {
      left: Math.round(box.left),
      top: Math.round(box.top),
      width: Math.round(box.width),
      height: Math.round(box.height),
    },
    fieldTop: Math.round(field().getBoundingClientRect().top),
  };
  const text = JSON.stringify(now);
  if (text !== last) {
    out.changes.push(now);
    tellHarness(now);
    last = text;
  }
  if (field()?.value === "fertig") break;
  await sleep(100);
}
return true;
