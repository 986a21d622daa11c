// Runs in both pages of the real program (test builds only) after page_lib.js, as the body of an async function
// with the argument `label`; held_store_lock.sh puts `const phase = "...";` in front of it. Only the workspace
// page acts, through its DOM as a user would:
//  held:     while another program holds the lock beside the store files, a typed draft is turned away: the
//            window says that it is not saved yet and why (in the banner and beside the composer, with no notice
//            over the field), and nothing is stored;
//  restart:  after the lock was let go and the program quit by itself, the draft is what was stored.
// What the page finds is left in window.__tavikTest for the harness.
const ipc = window.__TAVIK_IPC__;
const out = { label: ipc.label, phase };
window.__tavikTest = out;

const composer = () => document.querySelector('[data-testid="composer"]');
const saveStatus = () => document.documentElement.dataset.saveStatus ?? "";
const banner = () => document.querySelector('[data-testid="save-banner"]');
const notice = () => document.querySelector('[data-testid="notice"]')?.textContent ?? "";
const composerNote = () => document.querySelector('[data-testid="composer-note"]')?.textContent ?? "";
const button = (pattern) => [...document.querySelectorAll("button")].find((element) => pattern.test(element.textContent ?? ""));
const type = (text) => {
  const field = composer();
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(field, text);
  field.dispatchEvent(new Event("input", { bubbles: true }));
};

if (label === "bar") {
  // The workspace window is shown, so that the harness can look at it.
  await ipc.invoke("open_workspace", {});
  return true;
}

await until("the loaded frame", () => composer() !== null && saveStatus() === "saved");
if (phase === "held") {
  button(/^(Überspringen|Skip)$/)?.click();
  await until("the introduction closed", () => document.querySelector('[data-testid="onboarding"]') === null);
  type("trotz Sperre");
  // The save waits for the lock (10 s) before it is turned away.
  await until("the banner saying why the draft is not saved", () => banner()?.dataset.storeBusy === "true");
  out.banner = banner().querySelector("p").textContent;
  out.notice = notice();
  out.note = composerNote();
  out.status = saveStatus();
  out.stored = await ipc.invoke("load_workspace", {});
}
if (phase === "restart") {
  out.composer = composer().value;
  out.stored = JSON.parse(await ipc.invoke("load_workspace", {})).draftPrompt;
  out.banner = banner() !== null;
}
return true;
