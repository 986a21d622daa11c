// Runs in both pages of the real program (test builds only) after page_lib.js: the bar captures windows through
// the picker and takes windows dropped on it, the workspace does nothing. Page and harness hand over by state:
// the page turns the autostart entry on when it is ready for the harness's next action and off when it is done
// with it; the harness answers every "done" by starting the program a second time, which brings the bar forward
// (tavik:bar-activated), so that no step begins before the harness saw the last one end. What the bar finds is
// left in window.__tavikTest for the harness.
if (label !== "bar") return true;
const ipc = window.__TAVIK_IPC__;
const out = { calls: {}, drags: [], points: [], offers: 0, dropStates: [], snapshots: [], lateDrops: 0 };
window.__tavikTest = out;
const offers = [];
let activations = 0;
let answered = 0;
await ipc.listen("tavik:window-offer", (payload) => {
  offers.push(payload.token);
  out.offers += 1;
});
// The harness releases a dragged window on the bar only once the bar was told of the drag.
await ipc.listen("tavik:window-drag", (payload) => {
  out.drags.push(payload);
  tellHarness({ drag: payload });
});
await ipc.listen("tavik:window-drag-point", (payload) => out.points.push(payload));
await ipc.listen("tavik:bar-activated", () => {
  activations += 1;
});
const call = async (name, command, args) => {
  try {
    out.calls[name] = { ok: true, value: await ipc.invoke(command, args) };
  } catch (error) {
    out.calls[name] = { ok: false, error };
  }
  return out.calls[name];
};
// The bar's drop states as they change (preview, receiving, accepted ...), from the page attribute: every change
// the page makes, however short.
const dropState = () => document.querySelector("[data-widget-drop]")?.getAttribute("data-widget-drop") ?? "";
const followDropState = () => {
  const now = dropState();
  if (now !== out.dropStates[out.dropStates.length - 1]) out.dropStates.push(now);
};
followDropState();
new MutationObserver(followDropState).observe(document.body, { attributes: true, attributeFilter: ["data-widget-drop"], subtree: true });
// The program's answers to the bar's own captures of dropped windows, as the page's channel received them.
const dropAnswers = [];
const channelFetch = window.fetch;
window.fetch = async (input, init) => {
  const response = await channelFetch(input, init);
  if (String(input).endsWith("/capture_dropped_window")) {
    dropAnswers.push({ status: response.status, value: await response.clone().json().catch(() => null) });
  }
  return response;
};
// A drop the bar takes: the offer's token once the bar has accepted the window. An offer lives 10 s, and on a busy
// machine the bar's capture can reach the program later than that: the program then refuses it as expired, the
// page says "again" and the harness drops the window once more. Any other refusal fails the step.
const takeDrop = async (what) => {
  for (;;) {
    const from = out.dropStates.length;
    const token = await until(what, () => offers.shift(), 180000);
    const outcome = await until("the bar's answer to the drop", () => {
      const states = out.dropStates.slice(from);
      return states.includes("accepted") ? "accepted" : states.includes("error") ? "error" : null;
    }, 60000);
    if (outcome === "accepted") return token;
    const refusal = dropAnswers[dropAnswers.length - 1];
    if (refusal?.value?.code !== "WINDOW_DROP_EXPIRED") throw new Error(`bar: the drop was refused: ${JSON.stringify(refusal)}`);
    await until("the bar at rest", () => dropState() === "idle", 30000);
    out.lateDrops += 1;
    tellHarness({ again: out.lateDrops });
  }
};
// The stored workspace's window pictures.
const storedSnapshots = async () => {
  const record = JSON.parse((await ipc.invoke("load_workspace", {})) ?? "null");
  return (record?.sources ?? []).filter((source) => source.context?.kind === "snapshot");
};
const ready = () => ipc.invoke("set_autostart", { enabled: true });
// The step is done once the harness has seen it end.
const finished = async () => {
  await ipc.invoke("set_autostart", { enabled: false });
  await until("the harness's word", () => activations > answered, 120000);
  answered += 1;
};
await until("the bar's frame", () => document.documentElement.dataset.saveStatus !== undefined);

// 1: the picker, answered by a click on the test window; 2: the picker, answered by Escape.
await ready();
await call("picked", "capture_window", {});
await finished();
await ready();
await call("escaped", "capture_window", {});
await finished();

// 3: the test window dragged by its title bar onto the bar: the bar captures it and stores it as a source; the
// offer's token does not work a second time. The activation that ended step 2 opened the island, which loads and
// first draws the figure's stage: on a software-rendered page that keeps the page busy for seconds, and a drag
// in that time would reach the page only as one late burst of events. The drag begins once it has drawn.
await until(
  "the bar's stage drawn",
  () => document.querySelector("[data-widget-renderer]")?.getAttribute("data-widget-renderer") !== "loading",
  120000,
);
await ready();
const token = await takeDrop("an offer");
const first = await until("a stored window picture", async () => (await storedSnapshots())[0], 30000);
out.snapshots.push({ name: first.context.name, scope: first.context.scope, data: first.snapshot?.data ?? "" });
await call("droppedAgain", "capture_dropped_window", { token });
await until("the bar at rest", () => dropState() === "idle", 30000);
out.dropStates.push("|");
await finished();

// 4: the same window dropped again: the same picture, so still one source, and the bar takes it as well.
await ready();
await takeDrop("a second offer");
await until("the bar at rest", () => dropState() === "idle", 30000);
out.snapshots.push(...(await storedSnapshots()).map((source) => ({ name: source.context.name, data: "(" + (source.snapshot?.data ?? "").length + ")" })));
out.dropStates.push("|");
await finished();

// 5: a window dropped and minimised before the bar's capture reaches the program. The bar's own call is held
// in the page (its channel's fetch) until the harness has minimised the window, then let through. An offer lives
// 10 s: when the harness's word comes later than that after the offer reached the page, the refusal could be the
// offer's age instead of the minimised window, so the step is done again with a fresh drop (the harness shows the
// window again on the note "again").
const passFetch = window.fetch;
let letThrough = null;
window.fetch = (input, init) => {
  if (!String(input).endsWith("/capture_dropped_window")) return passFetch(input, init);
  out.heldCalls = (out.heldCalls ?? 0) + 1;
  return new Promise((resolve) => (letThrough = resolve)).then(async () => {
    const response = await passFetch(input, init);
    out.calls.minimised = { status: response.status, value: await response.clone().json().catch(() => null) };
    return response;
  });
};
const enabled = async () => (await ipc.invoke("native_capabilities", {}))?.autostart === true;
for (;;) {
  await ready();
  await until("a third offer", () => offers.shift(), 180000);
  const offered = performance.now();
  await until("the bar's capture of the dropped window", () => letThrough, 30000);
  // The harness minimises the window and then puts the autostart entry back as its word (quicker than a second
  // start, so that the offer is still young).
  await ipc.invoke("set_autostart", { enabled: false });
  await until("the harness's word that the window is minimised", enabled, 60000);
  const afterMs = Math.round(performance.now() - offered);
  const release = letThrough;
  letThrough = null;
  release();
  await until("the program's answer", () => out.calls.minimised, 30000);
  await until("the bar's refusal", () => dropState() === "error", 30000);
  out.minimisedMessage = document.querySelector('[data-testid="bar-bubble"]')?.textContent ?? "";
  await until("the bar at rest", () => dropState() === "idle", 30000);
  if (afterMs < 10000) {
    out.minimisedAfterMs = afterMs;
    break;
  }
  out.lateOffers = (out.lateOffers ?? 0) + 1;
  delete out.calls.minimised;
  tellHarness({ again: out.lateOffers });
  await finished();
}
window.fetch = passFetch;
out.snapshotsAfterMinimised = (await storedSnapshots()).length;
await ipc.invoke("set_autostart", { enabled: false });
return true;
