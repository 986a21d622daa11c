// Runs in both pages of the real program (test builds only), as the body of an async function with the
// argument `label`; ai_connection.sh puts `const key = "..."; const rejectedKey = "...";` in front of it. The
// workspace page opens the settings' AI section and, as a user would, types a Groq key (the loopback model
// server takes it: the connection test passes) and then a Mistral key (the server answers 401: the key is
// removed again). What the page finds (never a key itself) is left in window.__tavikTest for the harness.
const ipc = window.__TAVIK_IPC__;
const out = { label: ipc.label, steps: [] };
window.__tavikTest = out;

if (label === "bar") {
  // The workspace window is shown, so that the harness can look at it.
  await ipc.invoke("open_workspace", {});
  return true;
}

const configured = async (provider) =>
  (await ipc.invoke("ai_status", {})).providers.find((entry) => entry.id === provider).configured;
const card = (provider) => document.querySelector(`.tavik-ai-card[data-provider="${provider}"]`);
const field = (provider) => card(provider)?.querySelector('[data-testid="ai-key"]');
const storedRecord = async () => {
  const text = await ipc.invoke("load_workspace", {});
  return typeof text === "string" ? text : "";
};

// Types `typed` into the provider's key field and sends it; gives what the card shows afterwards.
const connect = async (provider, typed) => {
  const head = await until(`the ${provider} card`, () => card(provider)?.querySelector(".tavik-ai-card-head"));
  if (card(provider).dataset.open !== "true") head.click();
  const input = await until("the key field", () => field(provider));
  const seen = { field: { type: input.type, autocomplete: input.autocomplete, spellcheck: input.spellcheck } };
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, typed);
  input.dispatchEvent(new Event("input", { bubbles: true }));
  const submit = await until("the enabled submit button", () => {
    const button = card(provider).querySelector(".tavik-ai-submit");
    return button && !button.disabled ? button : null;
  });
  submit.click();
  seen.message = (await until("the outcome", () => card(provider).querySelector(".tavik-ai-message")?.textContent)) ?? "";
  seen.fieldAfter = field(provider)?.value ?? null;
  return seen;
};

await until("the loaded frame", () => document.querySelector('[data-testid="composer"]') && document.documentElement.dataset.saveStatus === "saved");
// A first start shows the introduction over the workspace; skipped so that the settings can be reached.
[...document.querySelectorAll("button")].find((element) => /^(Überspringen|Skip)$/.test(element.textContent))?.click();
await until("the introduction closed", () => document.querySelector('[data-testid="onboarding"]') === null);
out.before = { groq: await configured("groq"), mistral: await configured("mistral") };
document.querySelector(".tavik-settings-button").click();
(await until("the AI section", () => document.querySelector('[data-testid="settings-ai"] h2 button'))).click();

out.groq = await connect("groq", key);
out.groq.configured = await configured("groq");
out.groq.state = await until("the active state", () =>
  card("groq").querySelector(".tavik-ai-state")?.textContent === "Active" ? "Active" : null,
);
out.groq.notice = document.body.textContent.includes("Connected – Tavik is ready.");
const record = JSON.parse(await until("the chosen model in the store", async () => {
  const text = await storedRecord();
  return text.includes('"aiProvider":"groq"') ? text : null;
}));
out.groq.settings = { aiProvider: record.settings.aiProvider, aiModel: record.settings.aiModel };
out.steps.push("groq");

out.mistral = await connect("mistral", rejectedKey);
// The rejected key is removed again (a set_ai_key without a key), which the status shows.
out.mistral.configured = await until("the rejected key removed", async () => !(await configured("mistral")) && "removed");
out.steps.push("mistral");

const stored = await storedRecord();
out.storedHasKey = stored.includes(key) || stored.includes(rejectedKey);
out.pageHasKey = document.documentElement.outerHTML.includes(key) || document.documentElement.outerHTML.includes(rejectedKey);
// The active provider with its model at the top of the screenshot, the Mistral card open below it.
document.querySelector('[data-testid="ai-active"]').scrollIntoView({ block: "start" });
out.steps.push("done");
return true;
