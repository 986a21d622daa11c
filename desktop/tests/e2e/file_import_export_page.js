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
} else if (run.mode === "notes") {
  // The window set to German on an English system: a Word and an Excel file given to "Add a file" (the test
  // build answers the open dialog with both) are read by the document worker, whose notes are kept with each
  // source.
  const until = async (what, test) => {
    for (const deadline = Date.now() + 240000; Date.now() < deadline; await new Promise((resolve) => setTimeout(resolve, 100))) {
      const value = await test();
      if (value) return value;
    }
    throw new Error(`gave up waiting for ${what}`);
  };
  const button = (root, text) => [...(root?.querySelectorAll("button") ?? [])].find((element) => element.textContent.trim() === text);
  const onboarding = await until("the introduction or the home view", () => document.querySelector('[data-testid="onboarding"]') ?? document.querySelector('[data-testid="view-home"]'));
  if (onboarding.matches('[data-testid="onboarding"]')) {
    button(onboarding, "Deutsch").click();
    await until("the page in German", () => document.documentElement.lang === "de");
    button(onboarding, "Überspringen").click();
  }
  await until("the page in German", () => document.documentElement.lang === "de");
  const add = await until("the Add a file button", () => document.querySelector('[data-testid="add-file"]'));
  add.click();
  const sources = await until("both files stored", async () => {
    const text = await ipc.invoke("load_workspace", {});
    const record = text === null ? null : JSON.parse(text);
    return record?.sources?.length === run.files.length ? record.sources : null;
  });
  out.notes = Object.fromEntries(sources.map((source) => [source.context.name, source.warnings]));
  out.lang = document.documentElement.lang;
} else if (run.mode === "dialog") {
  // The real dialogs, answered by the harness with xdotool.
  await call("pick", "pick_files", {});
  await call("save", "save_export", { name: "Ergebnis.md", bytes: base64(run.changed) });
}
return true;
