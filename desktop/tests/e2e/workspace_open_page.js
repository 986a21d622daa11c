// Page side of workspace_open.sh (a test-build seam): the bar tells the harness where its "Open Tavik" tool is once
// the island shows it whole, and then each change of the tool's pressed look after the click (pressed, then let go,
// or the tool gone); the workspace (loaded hidden) tells how its page is put together: composited with GL
// or not (WebKit's 3D-transform media feature holds exactly while the page is composited), and how this machine
// draws GL.
if (label !== "bar") {
  tellHarness({
    step: "drawing",
    composited: window.matchMedia("(-webkit-transform-3d)").matches,
    graphics: window.__TAVIK_IPC__?.graphics ?? "unknown",
  });
  return;
}
const open = await until("the island's open tool", () => {
  const found = document.querySelector('[aria-label="Tavik öffnen"], [aria-label="Open Tavik"]');
  const shown = found && found.getBoundingClientRect().width > 0 && document.querySelector('[data-expanded="true"]');
  return shown ? found : null;
});
// The island's opening animation has settled once the tool stands still.
let last = "";
await until("the open tool standing still", async () => {
  const r = open.getBoundingClientRect();
  const now = `${Math.round(r.left)},${Math.round(r.top)},${Math.round(r.width)},${Math.round(r.height)}`;
  const still = now === last;
  last = now;
  await sleep(100);
  return still;
});
const r = open.getBoundingClientRect();
tellHarness({ step: "open", x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) });
// The click: the tool is pressed at once and lets go once "open" was answered. Each change is told as it happens.
let busy = open.getAttribute("aria-busy");
await new Promise((resolve) => {
  const observer = new MutationObserver(() => {
    const now = open.isConnected ? open.getAttribute("aria-busy") : "gone";
    if (now === busy) return;
    busy = now;
    tellHarness({ step: now === "true" ? "pressed" : "released", busy: now });
    if (now !== "true") {
      observer.disconnect();
      resolve();
    }
  });
  observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["aria-busy"] });
});
