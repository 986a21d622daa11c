// Runs in both pages of the real program (test builds only), as the body of an async function with the
// argument `label`; file_import_export.sh puts `const run = {...};` in front of it. Only the workspace page
// works: the bar leaves its label. What the workspace finds is left in window.__tavikTest.
const ipc = window.__TAVIK_IPC__;
const out = { label: ipc ? ipc.label : null, calls: {} };
window.__tavikTest = out;
if (out.label !== "workspace") return true;
const call = async (name, command, args) => {
  try {
    out.calls[name] = { ok: true, value: await ipc.invoke(command, args) };
  } catch (error) {
    out.calls[name] = { ok: false, error };
  }
  return out.calls[name];
};
const base64 = (text) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));

if (run.mode === "scripted") {
  // The dialogs answer with the original: import it, save a changed copy over it with its token, then try
  // once more with the same token, now that the original is no longer what was imported.
  const picked = await call("pick", "pick_files", {});
  const token = picked.ok && picked.value.length === 1 ? picked.value[0].originToken : null;
  await call("saveOver", "save_export", { name: run.name, bytes: base64(run.changed), expectedOrigin: token });
  await call("saveAgain", "save_export", { name: run.name, bytes: base64(run.second), expectedOrigin: token });
} else if (run.mode === "cancelled") {
  // Every dialog is cancelled; the token of the earlier run still opens with the key in the keyring.
  await call("pick", "pick_files", {});
  await call("save", "save_export", { name: run.name, bytes: base64(run.second), expectedOrigin: run.token });
} else if (run.mode === "dialog") {
  // The real dialogs, answered by the harness with xdotool.
  await call("pick", "pick_files", {});
  await call("save", "save_export", { name: "Ergebnis.md", bytes: base64(run.changed) });
}
return true;
