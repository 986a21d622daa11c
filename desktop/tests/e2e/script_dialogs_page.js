// Runs in both pages of the real program (test builds only) after page_lib.js, as the body of an async
// function with the argument `label`. The workspace page opens its window and brings its save banner up the way a user meets
// it: a change typed into the composer while another window's save lands (the other save is made here with
// save_workspace, as the bar would). Then it presses the banner's "Reload" twice: script_dialogs.sh cancels
// the first question and accepts the second. What the page saw is left in window.__tavikTest.
const ipc = window.__TAVIK_IPC__;
const out = { label: ipc ? ipc.label : null };
window.__tavikTest = out;
if (label !== "workspace") return true;
const banner = () => document.querySelector('[data-testid="save-banner"]');
const composer = () => document.querySelector('[data-testid="composer"]');

await ipc.invoke("open_workspace", {});
await until("the workspace's composer", composer);
// The other window's save goes on top of what is stored; on a first start nothing is, and it is the first save.
const stored = await ipc.invoke("load_workspace", {});
const other = stored === null ? { version: 1, sources: [], documents: [], messages: [] } : JSON.parse(stored);
other.draftPrompt = "saved by the other window";
const setText = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set;
setText.call(composer(), "typed in this window");
composer().dispatchEvent(new Event("input", { bubbles: true }));
const revision = stored === null ? null : await sha256(stored);
await ipc.invoke("save_workspace", { data: JSON.stringify(other), expectedHash: revision });
await until("the save banner", banner);
out.bannerText = banner().textContent;
const reload = () => Array.from(banner().querySelectorAll("button")).find((b) => /^(Neu laden|Reload)$/.test(b.textContent));
out.answers = [];
reload().click();  // returns once the question is answered
out.afterCancel = { banner: banner() !== null, composer: composer().value };
reload().click();
await until("the banner gone after the accepted question", () => banner() === null, 10000);
out.afterAccept = { banner: banner() !== null, composer: composer().value };
return true;
