// Shared by the page scripts of the AI request tests (their harness puts it in front of them, after
// page_lib.js's place): the workspace page used as a person would use it.
const ipc = window.__TAVIK_IPC__;
const button = (pattern, root = document) => [...root.querySelectorAll("button")].find((element) => pattern.test(element.textContent ?? ""));
const typeInto = (element, text) => {
  const prototype = element instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(prototype, "value").set.call(element, text);
  element.dispatchEvent(new Event("input", { bubbles: true }));
};
const storedRecord = async () => JSON.parse((await ipc.invoke("load_workspace", {})) ?? "null");
const composer = () => document.querySelector('[data-testid="composer"]');
const assistantMessages = () => [...document.querySelectorAll('.tavik-message[data-role="assistant"]')];
const lastAnswer = () => assistantMessages().at(-1);
const ask = async (text) => {
  typeInto(composer(), text);
  (await until("the enabled send button", () => {
    const send = button(/^Send$/);
    return send && !send.disabled ? send : null;
  })).click();
};
// The frame loaded and stored, the introduction skipped.
const frameReady = async () => {
  await until("the loaded frame", () => composer() && document.documentElement.dataset.saveStatus === "saved");
  button(/^(Überspringen|Skip)$/)?.click();
  await until("the introduction closed", () => document.querySelector('[data-testid="onboarding"]') === null);
};
// Connects a provider in the settings' AI section (with a typed key when given) and comes back to the
// workspace; gives the panel's message ("Connected · …").
const connectProvider = async (provider, key) => {
  document.querySelector(".tavik-settings-button").click();
  const heading = await until("the AI section", () => document.querySelector('[data-testid="settings-ai"] h2 button'));
  if (heading.getAttribute("aria-expanded") !== "true") heading.click();
  const card = () => document.querySelector(`.tavik-ai-card[data-provider="${provider}"]`);
  const head = await until(`the ${provider} card`, () => card()?.querySelector(".tavik-ai-card-head"));
  if (head.getAttribute("aria-expanded") !== "true") head.click();
  if (key !== undefined) typeInto(await until("the key field", () => card().querySelector('[data-testid="ai-key"]')), key);
  (await until("the enabled submit button", () => {
    const submit = card().querySelector(".tavik-ai-submit");
    return submit && !submit.disabled ? submit : null;
  })).click();
  const message = await until("the connection", () => {
    const text = card().querySelector(".tavik-ai-message")?.textContent ?? "";
    return text.startsWith("Connected") ? text : null;
  });
  button(/^(Zurück|Back)$/).click();
  await until("the workspace again", () => composer());
  return message;
};
// Adds a file through "Add a file" (the test dialog seam answers) and waits until it is listed.
const addFile = async (name) => {
  document.querySelector('[data-testid="add-file"]').click();
  await until(`the listed ${name}`, () => [...document.querySelectorAll(".tavik-source-name")].some((node) => node.textContent === name), 120000);
};
// The kinds of `tavik:local-ai` events seen per request id, in order.
const runs = new Map();
await ipc.listen("tavik:local-ai", (payload) => {
  const event = typeof payload === "string" ? JSON.parse(payload) : payload;
  if (!runs.has(event.requestId)) runs.set(event.requestId, []);
  runs.get(event.requestId).push(event.kind);
});
const ended = (requestId) => (runs.get(requestId) ?? []).find((kind) => kind === "done" || kind === "error" || kind === "cancelled");
