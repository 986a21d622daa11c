// Runs in both pages of the real program (test builds only) after page_lib.js, as the body of an async
// function with the argument `label`; stored_record.sh puts `const phase = "...";` in front of it. Only the workspace page acts,
// through its DOM as a user would and through commands:
//  paste:   pastes of 100,001 and 250,000 characters are refused with the notice; a typed draft is stored;
//  restart: after a restart the record loads with that draft; then a record holding a document that cannot
//           be read back is stored over it (as an older version could have done);
//  recover: after a restart the workspace offers the way out: it backs the stored text up (the save dialog is
//           answered by the test seam), deletes everything after its question, and saves a new draft again.
// What the page finds is left in window.__tavikTest for the harness.
const ipc = window.__TAVIK_IPC__;
const out = { label: ipc.label, phase, steps: [] };
window.__tavikTest = out;
const step = (name) => out.steps.push(name);

const composer = () => document.querySelector('[data-testid="composer"]');
const saveStatus = () => document.documentElement.dataset.saveStatus ?? "";
const notice = () => document.querySelector('[data-testid="notice"]')?.textContent ?? "";
const button = (pattern) => [...document.querySelectorAll("button")].find((element) => pattern.test(element.textContent ?? ""));
const type = (text) => {
  const field = composer();
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(field, text);
  field.dispatchEvent(new Event("input", { bubbles: true }));
};
// A paste as the browser delivers it, outside every field.
const paste = (text) => {
  const data = new DataTransfer();
  data.setData("text/plain", text);
  document.body.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
};
const storedText = () => ipc.invoke("load_workspace", {});
const stored = async () => {
  const text = await storedText();
  return text === null ? null : JSON.parse(text);
};

if (label === "bar") {
  // The workspace window is shown, so that the harness can look at it.
  await ipc.invoke("open_workspace", {});
  return true;
}

if (phase === "paste") {
  await until("the loaded frame", () => composer() !== null && saveStatus() === "saved");
  // A first start shows the introduction over the workspace; skipped so that the screenshot shows the refusal.
  button(/^(Überspringen|Skip)$/)?.click();
  await until("the introduction closed", () => document.querySelector('[data-testid="onboarding"]') === null);
  out.alerts = [];
  for (const length of [100001, 250000]) {
    paste("Zellbiologie ".repeat(Math.ceil(length / 13)).slice(0, length));
    out.alerts.push(await until("the refusal", () => notice()));
    document.querySelector(".tavik-notice button")?.click();
    await until("the notice closed", () => notice() === "");
  }
  type("Kapitel 3");
  await until("the draft in the store", async () => (await stored())?.draftPrompt === "Kapitel 3");
  out.storedSources = (await stored()).sources.length;
  step("stored");
}

if (phase === "restart") {
  await until("the loaded frame", () => composer() !== null && saveStatus() === "saved");
  out.composer = composer().value;
  out.banner = document.querySelector('[data-testid="save-banner"]') !== null;
  // The stored record gets a document the record cannot be read back with (its blocks are no list).
  const text = await storedText();
  const record = JSON.parse(text);
  record.documents.push({
    id: "6f1c2b8e-3d4a-4b5c-9e7f-0a1b2c3d4e5f",
    title: "Zusammenfassung – Übersicht",
    blocks: "keine",
    sourceRefs: [],
    createdAt: "2026-03-01T10:00:00.000Z",
    updatedAt: "2026-03-01T10:00:00.000Z",
  });
  await ipc.invoke("save_workspace", { data: JSON.stringify(record), expectedHash: await sha256(text) });
  step("stored an unreadable record");
}

if (phase === "recover") {
  await until("the banner with the way out", () => saveStatus() === "error" && document.querySelector('[data-testid="clear-unreadable"]'));
  out.loadNotice = notice();
  out.stored = await storedText();
  // The load's notice is dismissed, so that the next notices show.
  document.querySelector(".tavik-notice button").click();
  await until("the notice closed", () => notice() === "");
  button(/^(Sichern|Back up)$/).click();
  out.backupNotice = await until("the backup's notice", () => notice());
  // The question before deleting everything is answered yes.
  window.confirm = () => true;
  button(/^(Alles löschen|Delete everything)$/).click();
  out.clearNotice = await until("the clearing's notice", () => (/Alles gelöscht|Everything deleted/.test(notice()) ? notice() : ""));
  out.afterClear = { status: saveStatus(), banner: document.querySelector('[data-testid="save-banner"]') !== null };
  type("wieder da");
  await until("the new draft in the store", async () => (await stored())?.draftPrompt === "wieder da");
  const last = await stored();
  out.final = { sources: last.sources.length, draft: last.draftPrompt, status: saveStatus() };
  step("recovered");
}
return true;
