// Runs in both pages of the real program (test builds only) after page_lib.js, as the body of an async
// function with the argument `label`. It drives the web frame only through its DOM, as a user would, and through commands:
//  1. the bar shows the workspace (open_workspace) and types into its composer; the workspace adopts that
//     save and types more; the bar adopts that one: the stored workspace holds both edits;
//  2. once the harness has seen the workspace's English title, it closes the bar (which hides it); then a
//     save of the bar that sets the language to German (and adds to the draft) reaches the workspace's frame,
//     which passes it on with configure (the harness reads the workspace's title);
//  3. that save went past the bar's own frame, which ignores the store's event about it as its own: a change
//     the bar missed. Shown again, the bar takes the stored record: its composer tells the harness.
// What each page finds is left in window.__tavikTest for the harness.
const ipc = window.__TAVIK_IPC__;
const out = { label: ipc.label, steps: [] };
window.__tavikTest = out;
const step = (name) => out.steps.push(name);

const composer = () => document.querySelector('[data-testid="composer"]');
const status = () => document.documentElement.dataset.saveStatus ?? "";
const banner = () => document.querySelector('[data-testid="save-banner"]');
// Typing as the browser reports it: the field's value changes, then an input event bubbles up.
const type = (text) => {
  const field = composer();
  const prototype = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(prototype, "value").set.call(field, text);
  field.dispatchEvent(new Event("input", { bubbles: true }));
};
const storedText = () => ipc.invoke("load_workspace", {});
const stored = async () => {
  const text = await storedText();
  return text === null ? null : JSON.parse(text);
};

const fromBar = "Aus der Leiste";
const both = "Aus der Leiste, und mehr aus dem Arbeitsbereich";
const german = "Aus der Leiste, und mehr aus dem Arbeitsbereich – auf Deutsch";

// The frame has loaded and stored (or found) the workspace.
await until("the loaded frame", () => composer() !== null && status() === "saved");
out.frame = {
  lang: document.documentElement.lang,
  window: document.documentElement.dataset.window,
  title: document.title,
  app: document.querySelector(".app") !== null,
  bar: document.querySelector("main.tavik-bar-page") !== null,
};
step("loaded");

if (label === "bar") {
  await ipc.invoke("open_workspace", {});
  step("opened the workspace");
  type(fromBar);
  await until("the bar's edit in the store", async () => (await stored())?.draftPrompt === fromBar);
  step("stored the bar's edit");
  await until("the workspace's edit in the bar", () => composer().value === both);
  step("adopted the workspace's edit");
  // The harness's sign that it has read the English title: the bar is closed.
  await until("the bar closed by the harness", async () => (await ipc.invoke("plugin:window|is_visible", {})) === false, 60000);

  // The language setting changed from this window: a save based on the stored revision.
  const text = await storedText();
  const record = JSON.parse(text);
  record.settings.language = "de";
  record.draftPrompt = german;
  await ipc.invoke("save_workspace", { data: JSON.stringify(record), expectedHash: await sha256(text) });
  step("saved German");
} else {
  await until("the bar's edit in the workspace", () => composer().value === fromBar);
  step("adopted the bar's edit");
  // A first start shows the introduction over the workspace; skipped here so that the screenshot shows the frame.
  [...document.querySelectorAll("button")].find((element) => /^(Überspringen|Skip)$/.test(element.textContent))?.click();
  await until("the introduction closed", () => document.querySelector('[data-testid="onboarding"]') === null);
  type(both);
  await until("the workspace's edit in the store", async () => (await stored())?.draftPrompt === both);
  step("stored the workspace's edit");
  await until("German in the workspace", () => document.documentElement.lang === "de");
  step("switched to German");
  // configure follows the language at once; give it a moment before reading the native side's locale.
  await until("German on the native side", async () => (await ipc.invoke("app_info", {})).locale === "de", 5000);
  step("configured German");
}

const last = await stored();
out.final = {
  composer: composer().value,
  storedDraft: last?.draftPrompt,
  storedLanguage: last?.settings?.language,
  lang: document.documentElement.lang,
  banner: banner() !== null,
  status: status(),
  debugLine: /Gespeicherter Arbeitsbereich|Stored workspace/.test(document.body.textContent ?? ""),
};
// The bar waits until the workspace has finished, so that both pages end together.
if (label === "bar") {
  await until("German in the store", async () => (await stored())?.settings?.language === "de");
  // From now on the bar's composer is told to the harness whenever it changes, also once this script has ended.
  setInterval(() => tellChange({ composer: composer()?.value ?? null }), 200);
}
return true;
