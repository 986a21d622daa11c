// Runs in both pages of the real program (test builds only), as the body of an async function with the
// argument `label`. What it finds is left in window.__tavikTest for the harness to collect.
const ipc = window.__TAVIK_IPC__;
const out = { label: ipc ? ipc.label : null, calls: {}, events: [] };
window.__tavikTest = out;
const call = async (name, command, args) => {
  try {
    out.calls[name] = { ok: true, value: await ipc.invoke(command, args) };
  } catch (error) {
    out.calls[name] = { ok: false, error };
  }
};
await ipc.listen("tavik:test-ping", (payload) => out.events.push(payload));
await call("appInfo", "app_info", {});
await call("updaterStatus", "updater_status", {});
await call("wrongType", "save_workspace", { data: 5 });
await call("unknown", "no_such_command", {});
await call("aiStatus", "ai_status", {});
await call("isVisible", "plugin:window|is_visible", {});
await call("setTitle", "plugin:window|set_title", { title: "x" });
await call("captureDropped", "capture_dropped_window", { token: "x" });
// A large argument crosses whole: 8 MiB of text that the store refuses as a workspace, by its own check.
await call("large", "save_workspace", { data: "x".repeat(8 << 20) });
return true;
