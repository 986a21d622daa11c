// Runs in both pages of the real program (test builds only), as the body of an async function with the
// argument `label`; desktop_reach.sh puts `const dropFile = "<path>";` in front of it. The workspace page
// reads that file once before any drop (no grant yet), then waits for the first tavik:file-drop; the page's
// own frame reads the announced paths with the drop's grant (used up by that read) and stores the file as a
// source, whose name the page notes. The bar page has nothing to do.
const ipc = window.__TAVIK_IPC__;
const out = { label: ipc ? ipc.label : null, drops: [] };
window.__tavikTest = out;
if (label !== "workspace") return true;
const read = async (paths) => {
  try {
    const files = await ipc.invoke("read_dropped_files", { paths });
    return { ok: true, names: files.map((file) => file.name) };
  } catch (error) {
    return { ok: false, error };
  }
};
// The drop overlay that the page shows while files from another program are over the window.
out.overlay = { seen: false };
if (label === "workspace") {
  new MutationObserver(() => {
    if (out.overlay.seen || !document.querySelector('[data-testid="drop-overlay"]')) return;
    out.overlay.seen = true;
    // The harness holds the drag over the window until the page says it shows the overlay.
    window.webkit?.messageHandlers?.tavikTestNote?.postMessage("drop overlay shown");
  }).observe(document.body, { childList: true, subtree: true });
}
let dropped;
const drop = new Promise((resolve) => { dropped = resolve; });
await ipc.listen("tavik:file-drop", (payload) => {
  out.drops.push(payload);
  dropped(payload);
});
out.beforeDrop = await read([dropFile]);
// The drop comes once the harness has gone through its earlier steps, which on a busy machine take minutes after
// this page loaded: the page waits for it without a limit of its own (the harness fails a drop that does not come).
await drop;
const names = async () => {
  const text = await ipc.invoke("load_workspace", {});
  return text === null ? [] : JSON.parse(text).sources.map((source) => source.context.name);
};
for (let waited = 0; waited < 30000 && (await names()).length === 0; waited += 100) {
  await new Promise((resolve) => setTimeout(resolve, 100));
}
out.afterDrop = { ok: true, names: await names() };
await new Promise((resolve) => setTimeout(resolve, 300));
out.overlay.afterDrop = document.querySelector('[data-testid="drop-overlay"]') !== null;
return true;
