// Runs in both pages of the real program (test builds only) after page_lib.js, as the body of an async
// function with the argument `label`. The bar page tells the harness every change of its island and of the
// mascot on its stage: expanded or not, the stage's renderer mode (loading, 3d or static), whether it shows its
// canvas or its still picture, the island's size, the stage's place in the window and the top of the request
// field, which lies over the stage's lower part; until the harness has typed "fertig" into the request field. It
// also notes whether the page has WebGL 2 at all (WebKit names no real renderer to pages). With the word typed, the
// island stays open and waiting: after 10 s of settling the page records what it still does over five (as below).
// Then, once the
// harness has collapsed the bar again (Escape), it waits until no animation frame has been asked for during a
// second and records what the collapsed page still does over the next five: animation frames asked for, mascot
// frames drawn, CSS animations running and events from the native side, by name. Each record is taken again while
// its five seconds are not quiet, at most six times.
const out = { label, changes: [] };
window.__tavikTest = out;
if (label !== "bar") return true;

// Drawn frames and every request for an animation frame are counted from here on.
const frames = watchFrames();
const events = {};
const ipc = window.__TAVIK_IPC__;
const deliver = ipc.__deliver.bind(ipc);
ipc.__deliver = (event, payload) => {
  events[event] = (events[event] ?? 0) + 1;
  return deliver(event, payload);
};

const page = () => document.querySelector("main.tavik-bar-page");
const island = () => document.querySelector('[data-testid="bar-island"]');
const stage = () => document.querySelector(".tavik-avatar-stage");
const field = () => document.querySelector('[data-testid="composer"]');
await until("the bar's stage", () => page() && stage() && field());
const probe = document.createElement("canvas").getContext("webgl2");
out.webgl2 = probe ? String(probe.getParameter(probe.RENDERER)) : null;
probe?.getExtension("WEBGL_lose_context")?.loseContext();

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
    typed: field().value.endsWith("fertig"),
  };
  if (tellChange(now)) out.changes.push(now);
  if (now.typed) break;
  await sleep(100);
}

// What the page does over `seconds` from now: animation frames asked for (and by whom), mascot frames drawn, CSS
// animations running (sampled each second) and events from the native side.
const record = async (seconds) => {
  for (const name of Object.keys(events)) delete events[name];
  return {
    ...(await frames.activity(seconds)),
    events: { ...events },
    expanded: page().dataset.expanded,
    mode: stage().getAttribute("data-avatar-stage-renderer"),
  };
};

// The island open and waiting (its field focused, the pointer away): after 10 s of settling, what it still does
// over five.
await sleep(10000);
out.open = await frames.untilQuiet(() => record(5));
tellHarness({ rested: "open" });

// Escape empties the field and collapses the island in one step: once both show, the collapse has begun.
await until("the bar collapsed by Escape", () => field()?.value === "" && page().dataset.expanded === "false");
await until("a second without animation frames", () => frames.pending.size === 0 && performance.now() - frames.last > 1000);
out.idle = await frames.untilQuiet(() => record(5));
return true;
