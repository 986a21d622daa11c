// Runs in both pages of the real program (test builds only), as the body of an async function with the
// argument `label`. The bar page opens the workspace (the test needs it shown to move the focus there), then counts every tavik:bar-activated until the test presses F8 in it (the
// end mark, pressed after the last shortcut), so that an activation too many is counted as well.
const ipc = window.__TAVIK_IPC__;
const out = { label: ipc ? ipc.label : null, activations: 0, ended: false };
window.__tavikTest = out;
if (label !== "bar") return true;
await ipc.listen("tavik:bar-activated", () => {
  out.activations += 1;
});
await ipc.invoke("open_workspace", {});
await new Promise((resolve) => {
  const onKey = (event) => {
    if (event.key !== "F8") return;
    window.removeEventListener("keydown", onKey, true);
    out.ended = true;
    resolve();
  };
  window.addEventListener("keydown", onKey, true);
  setTimeout(resolve, 110000);
});
return true;
