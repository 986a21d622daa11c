// Runs in both pages of the real program (test builds only), after page_lib.js; file_dialogs.sh runs it. The
// workspace shows itself with its layout painted (the introduction skipped), tells the harness, and then asks
// for files through the real open dialog, which the harness answers; the names it got are left in
// window.__tavikTest. The bar leaves its label.
const ipc = window.__TAVIK_IPC__;
const out = { label: ipc ? ipc.label : null };
window.__tavikTest = out;
if (out.label !== "workspace") return true;
await ipc.invoke("open_workspace", {});
await until("the introduction", () => document.querySelector('[data-testid="onboarding"]'));
[...document.querySelectorAll("button")].find((b) => /^(Überspringen|Skip)$/.test(b.textContent.trim()))?.click();
await until("the introduction closed", () => document.querySelector('[data-testid="onboarding"]') === null);
tellHarness("opening the dialog");
const picked = await ipc.invoke("pick_files", {});
out.picked = picked.map((file) => file.name);
return true;
