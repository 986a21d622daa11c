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
// An event that arrives while the registration is still on its way to the native side (another window's save
// right after this page read the store) reaches the handler all the same.
{
  const early = [];
  const listening = ipc.listen("tavik:test-early", (payload) => early.push(payload));
  ipc.__deliver("tavik:test-early", '{"n":2}');
  const unlisten = await listening;
  ipc.__deliver("tavik:test-early", '{"n":3}');
  unlisten();
  ipc.__deliver("tavik:test-early", '{"n":4}');
  out.earlyEvents = early;
}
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
// A large body refused after its long text, which the reader let go of as it passed it: the refusal gives the
// words of the whole text all the same (read again from the web view's copy).
if (label === "workspace") {
  const raw = async (body) => {
    const response = await fetch("ipc://localhost/save_workspace", {
      method: "POST",
      headers: { "Content-Type": "text/plain;charset=UTF-8" },
      body,
    });
    return { status: response.status, error: JSON.parse(await response.text()) };
  };
  const long = JSON.stringify("Grüße \"x\" \n".repeat(200000));
  out.refusedAfterLongText = {
    repeated: await raw(`{"data":${long},"data":"x"}`),
    literal: await raw(`{"data":${long},"expectedHash":tru}`),
    length: new TextEncoder().encode(`{"data":${long},"expectedHash":`).length,
  };
}
// A large argument arrives byte for byte, however its pieces were read: 3 MiB of text dense with multi-byte
// characters and escapes (so that piece boundaries fall inside them) is stored, loaded back unchanged, and
// answered with the revision of its bytes. The workspace's own frame may store its record meanwhile, so a
// conflict is tried again.
if (label === "workspace") {
  const sha256 = async (text) =>
    Array.from(new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text))))
      .map((b) => b.toString(16).padStart(2, "0"))
      .join("");
  const lines = Array.from({ length: 80000 }, (_, i) => `${i} Grüße – 😀 «Zitat» "x" \\ \n`);
  const text = JSON.stringify({ lines });
  let revision = null;
  for (let attempt = 0; attempt < 5 && revision === null; attempt++) {
    const stored = await ipc.invoke("load_workspace", {});
    try {
      revision = await ipc.invoke("save_workspace", { data: text, expectedHash: stored === null ? undefined : await sha256(stored) });
    } catch (error) {
      if (error?.code !== "WORKSPACE_CONFLICT") throw error;
    }
  }
  const loaded = await ipc.invoke("load_workspace", {});
  out.byteForByte = { bytes: new TextEncoder().encode(text).length, same: loaded === text, revision: revision === (await sha256(text)) };
}
return true;
