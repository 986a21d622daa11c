// Runs in both pages of the real program (test builds only), as the body of an async function with the
// argument `label`; ai_connection.sh puts `const key = "...";` in front of it. The workspace page opens the
// settings' AI section, types the key into the Groq panel and sends it, as a user would. Without a network the
// connection test fails, but the key is stored. What the page finds (never the key itself) is left in
// window.__tavikTest for the harness.
const ipc = window.__TAVIK_IPC__;
const out = { label: ipc.label, steps: [] };
window.__tavikTest = out;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = async (what, test, ms = 30000) => {
  for (let waited = 0; waited < ms; waited += 100) {
    const value = await test();
    if (value) return value;
    await sleep(100);
  }
  throw new Error(`${label}: gave up waiting for ${what}`);
};

if (label === "bar") {
  // The workspace window is shown, so that the harness can look at it.
  await ipc.invoke("open_workspace", {});
  return true;
}

const groqConfigured = async () => (await ipc.invoke("ai_status", {})).providers.find((entry) => entry.id === "groq").configured;
const card = () => document.querySelector('.tavik-ai-card[data-provider="groq"]');
const field = () => document.querySelector('[data-testid="ai-key"]');

await until("the loaded frame", () => document.querySelector('[data-testid="composer"]') && document.documentElement.dataset.saveStatus === "saved");
out.before = await groqConfigured();
document.querySelector(".tavik-settings-button").click();
(await until("the AI section", () => document.querySelector('[data-testid="settings-ai"] h2 button'))).click();
(await until("the Groq card", () => card()?.querySelector(".tavik-ai-card-head"))).click();
const input = await until("the key field", () => field());
out.field = { type: input.type, autocomplete: input.autocomplete, spellcheck: input.spellcheck };
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, key);
input.dispatchEvent(new Event("input", { bubbles: true }));
const submit = await until("the enabled submit button", () => {
  const button = card().querySelector(".tavik-ai-submit");
  return button && !button.disabled ? button : null;
});
submit.click();
out.message = (await until("the outcome", () => card().querySelector(".tavik-ai-message")?.textContent)) ?? "";
out.fieldAfter = field()?.value ?? null;
out.after = await groqConfigured();
out.cardState = card().querySelector(".tavik-ai-state")?.textContent ?? "";
const stored = await ipc.invoke("load_workspace", {});
out.storedHasKey = typeof stored === "string" && stored.includes(key);
out.pageHasKey = document.documentElement.outerHTML.includes(key);
card().scrollIntoView({ block: "center" });
out.steps.push("sent");
return true;
