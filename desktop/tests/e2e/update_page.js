// Runs in both pages of the real program (test builds only) after page_lib.js. Only the workspace page acts,
// through its settings page as a user would:
//  first start (no draft stored yet): a typed draft is stored; "Check for updates" finds 1.2.0 and the
//    question to install it is answered yes; the page saves the workspace and installs, and the program starts
//    again from the new version (this page ends with the old program);
//  second start (the draft is there): the settings page's check finds no newer release (the service answers
//    204 once the release was fetched); the stored draft and the version row are reported, and the autostart
//    entry is switched on.
// What the page finds is left in window.__tavikTest for the harness.
const ipc = window.__TAVIK_IPC__;
const out = { label: ipc.label };
window.__tavikTest = out;

if (label === "bar") {
  await ipc.invoke("open_workspace", {});
  return true;
}

const draft = "Vor dem Update: Kapitel 4";
const composer = () => document.querySelector('[data-testid="composer"]');
const saveStatus = () => document.documentElement.dataset.saveStatus ?? "";
const button = (pattern, root = document) =>
  [...root.querySelectorAll("button")].find((element) => pattern.test(element.textContent ?? ""));
const settingsPage = () => document.querySelector('[data-testid="settings-layer"]');
// The version row's detail line: the platform, or the message of the last check.
const versionDetail = () =>
  document.querySelector('[data-testid="version-row"] .tavik-settings-row-detail')?.textContent ?? "";
const stored = async () => {
  const text = await ipc.invoke("load_workspace", {});
  return text === null ? null : JSON.parse(text);
};
const type = (text) => {
  const field = composer();
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(field, text);
  field.dispatchEvent(new Event("input", { bubbles: true }));
};
const openSettings = async () => {
  document.querySelector('.tavik-topbar [aria-label="Einstellungen"], .tavik-topbar [aria-label="Settings"]').click();
  await until("the settings page", () => settingsPage());
  return until("the update button", () => button(/^(Nach Updates suchen|Check for updates)$/, settingsPage()));
};

await until("the loaded frame", () => composer() !== null && saveStatus() === "saved", 240000);
const before = await stored();
if (before?.draftPrompt !== draft) {
  button(/^(Überspringen|Skip)$/)?.click();
  await until("the introduction closed", () => document.querySelector('[data-testid="onboarding"]') === null);
  type(draft);
  await until("the draft in the store", async () => (await stored())?.draftPrompt === draft);
  const check = await openSettings();
  window.confirm = (question) => {
    out.question = question;
    return true;
  };
  check.click();
  // The program ends this page when it starts the new version; a message here means the install failed.
  out.message = await until("the end of the update", () => (versionDetail().includes(" · ") ? "" : versionDetail()), 280000);
  return true;
}

out.draft = before.draftPrompt;
out.composer = composer().value;
const check = await openSettings();
out.version = document.querySelector('[data-testid="version-value"]').textContent;
check.click();
out.message = await until("the check's message", () => (versionDetail().includes(" · ") ? "" : versionDetail()));
// Log-on starts what the entry names: the install's `current` link, not this version's own folder.
try {
  await ipc.invoke("set_autostart", { enabled: true });
  out.autostart = "on";
} catch (error) {
  out.autostart = String(error?.message ?? error);
}
return true;
