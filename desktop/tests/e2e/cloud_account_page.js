// Runs in both pages of the real program (test builds only), as the body of an async function with the
// argument `label`; cloud_account.sh puts `const phase = "...";` and ai_page_lib.js in front of it. The bar
// shows the workspace (for the harness's screenshots) and, in the first start, asks for the endpoint check,
// which is the workspace's alone. The workspace page, as a user would:
//   first start: opens the settings' cloud section, checks and adopts the endpoint https://api.tavik-cloud.test,
//     signs in with the e-mail code the fake project accepts, asks for a document, which runs as a cloud task,
//     keeps the shown document as a cloud version and opens that version again as a local copy; it ends with
//     the cloud section open for the harness's screenshot;
//   second start: finds the account signed in again from the stored session (with its quota and the cloud
//     version listed), waits until the harness says the bar has restored it too (it stores a Mistral key,
//     which ai_status shows), signs out, and waits until the bar follows (its own sign-out stores the
//     deletion again, which the event names).
// Every `tavik:session-updated` the workspace sees is noted with the window that caused it. What the page finds
// is left in window.__tavikTest for the harness.
const out = { label: ipc.label, phase, steps: [], sessionUpdates: [] };
window.__tavikTest = out;
if (label === "bar") {
  await ipc.invoke("open_workspace", {});
  if (phase === "first") {
    // The endpoint check belongs to the workspace alone.
    out.bootstrap = await ipc.invoke("read_cloud_bootstrap", { apiUrl: "https://api.tavik-cloud.test" }).then(
      () => "answered",
      (error) => String(error?.message ?? error),
    );
  }
  return true;
}

await ipc.listen("tavik:session-updated", (payload) => {
  const value = typeof payload === "string" ? JSON.parse(payload) : payload;
  out.sessionUpdates.push({ step: out.steps.at(-1) ?? "start", windowLabel: value?.windowLabel ?? null });
});
const enabled = (root, what) => until(`the enabled ${what}`, () => {
  const found = root.querySelector("button[type=submit]") ?? root.querySelector("button");
  return found && !found.disabled ? found : null;
});
const openDetails = (details) => {
  if (!details.open) details.querySelector("summary").click();
};
// The settings' cloud section, opened, with its connection part open too.
const cloudSection = async () => {
  if (!document.querySelector('[data-testid="settings-layer"]')) document.querySelector(".tavik-settings-button").click();
  const section = await until("the cloud section", () => document.querySelector('[data-testid="cloud-account"]'));
  openDetails(section);
  openDetails(section.querySelector(".tavik-cloud-connection"));
  return section;
};
const bindings = (record) => Object.entries(record?.cloudBindings ?? {});
const supabaseUrl = "https://proj.tavik-cloud.test";

await frameReady();

if (phase === "first") {
  let section = await cloudSection();

  // The endpoint: checked, then adopted with the sign-in project its configuration names.
  const setup = await until("the set-up", () => section.querySelector('[data-testid="cloud-setup"]'));
  typeInto(setup.querySelector('input[type="url"]'), "https://api.tavik-cloud.test/");
  (await enabled(setup, "check button")).click();
  const preview = await until("the endpoint's preview", () => setup.querySelector('[data-testid="cloud-preview"]'));
  out.preview = preview.textContent;
  preview.querySelector("button").click();
  out.steps.push("connected");

  // The e-mail code sign-in; the bar takes the stored session over (and stores it again itself).
  const form = await until("the sign-in form", () => section.querySelector('[data-testid="cloud-sign-in"]'));
  typeInto(form.querySelector('input[type="email"]'), "ada@example.com");
  (await enabled(form, "send button")).click();
  const code = await until("the code field", () => section.querySelector('[data-testid="cloud-sign-in"] input[inputmode="numeric"]'));
  typeInto(code, "246810");
  (await enabled(section.querySelector('[data-testid="cloud-sign-in"]'), "sign-in button")).click();
  out.signedIn = (await until("the signed-in account", () => section.querySelector('[data-testid="cloud-signed-in"]'))).textContent;
  out.usage = (await until("the usage line", () => section.querySelector('[data-testid="cloud-usage"]')))?.textContent ?? "";
  out.steps.push("signed in");
  await until("the bar following the sign-in", () => out.sessionUpdates.some((update) => update.windowLabel === "bar"));

  // A request, run as a cloud task whose stream the endpoint cuts once.
  button(/^(Zurück|Back)$/).click();
  await until("the workspace again", () => composer());
  await ask("Write a summary about bees as a document");
  await until("the whole answer", () => document.body.innerText.includes("Second part of the answer."), 90000);
  out.text = document.body.innerText;
  out.steps.push("task");

  // The shown document kept as a cloud version, then that version opened again as a local copy.
  section = await cloudSection();
  const sync = await until("the cloud documents switch", () => section.querySelector('.tavik-cloud-connection [role="switch"]'));
  if (sync.getAttribute("aria-checked") !== "true") sync.click();
  const documents = await until("the cloud documents", () => section.querySelector('[data-testid="cloud-documents"]'));
  const current = () => documents.querySelector('[data-testid="cloud-current"]');
  out.before = (await until("the shown document", current)).textContent;
  button(/^(Diese Dokumentversion speichern|Save this version)$/, current()).click();
  await until("the saved version", () => /Cloud-Version 1 gespeichert\.|Cloud version 1 saved\./.test(documents.textContent));
  out.after = current().textContent;
  const saved = await until("the stored binding", async () => {
    const record = await storedRecord();
    return bindings(record).length === 1 ? record : null;
  });
  out.savedLocalId = bindings(saved)[0][0];
  const row = await until("the listed version", () => documents.querySelector('[data-testid="cloud-rows"] li'));
  out.row = row.textContent;
  button(/^(Lokal öffnen|Open locally)$/, row).click();
  await until("the settings closed", () => !document.querySelector('[data-testid="settings-layer"]'));
  await until("the notice of the local copy", () => /Opened the cloud version as a separate local copy\.|Cloud-Version als eigene lokale Kopie geöffnet\./.test(document.body.innerText));
  const opened = await until("the stored local copy", async () => {
    const record = await storedRecord();
    return bindings(record).length === 2 && document.documentElement.dataset.saveStatus === "saved" ? record : null;
  });
  out.bindings = Object.fromEntries(bindings(opened));
  out.documents = opened.documents.map((entry) => ({ id: entry.id, title: entry.title }));
  out.resultIds = opened.resultIds ?? [];
  out.shownTitle = document.querySelector('[data-view="result"] h1')?.textContent ?? "";
  out.steps.push("cloud copy");

  // For the harness's screenshot: the account signed in, with the cloud documents.
  section = await cloudSection();
  await until("the listed version", () => section.querySelector('[data-testid="cloud-rows"] li'));
  section.scrollIntoView({ block: "start" });
  return true;
}

// Second start: the stored session restored, without a new sign-in.
out.stored = bindings(await storedRecord()).length;
let section = await cloudSection();
out.signedIn = (await until("the restored account", () => section.querySelector('[data-testid="cloud-signed-in"]'))).textContent;
// The restored session reaches the endpoint: the quota and the cloud version saved before.
out.usage = (await until("the usage line", () => section.querySelector('[data-testid="cloud-usage"]'))).textContent;
out.row = (await until("the listed version", () => section.querySelector('[data-testid="cloud-rows"] li'))).textContent;
out.steps.push("restored");
await until("the harness's word that the bar restored the session", async () =>
  (await ipc.invoke("ai_status", {})).providers.find((entry) => entry.id === "mistral").configured,
120000);

// Signing out here: the bar follows and signs out locally.
out.steps.push("signed out");
button(/^(Abmelden|Sign out)$/, section.querySelector('[data-testid="cloud-signed-in"]')).click();
await until("the sign-in form again", () => section.querySelector('[data-testid="cloud-sign-in"]'));
await until("the bar following the sign-out", () =>
  out.sessionUpdates.some((update) => update.step === "signed out" && update.windowLabel === "bar"));
out.storedSession = await ipc.invoke("get_session", { supabaseUrl });
section = await cloudSection();
section.scrollIntoView({ block: "start" });
return true;
