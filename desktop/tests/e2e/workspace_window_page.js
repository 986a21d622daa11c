// Runs in both pages of the real program (test builds only) after page_lib.js, as the body of an async
// function with the argument `label`. Another program holds the default shortcut, so the program reports that it
// could not register it; both pages show it: the workspace its text in the notice, the bar its note ("Hinweis
// ansehen") in the status line of its wake button. The bar shows the workspace and stores a record with a result,
// which the workspace adopts; the workspace opens the result in the editor and an edit typed there reaches the
// stored workspace. What each page finds is left in window.__tavikTest; afterwards the workspace tells the harness
// which tooltips show.
const ipc = window.__TAVIK_IPC__;
const out = { label: ipc.label, steps: [] };
window.__tavikTest = out;
const step = (name) => out.steps.push(name);
const saveStatus = () => document.documentElement.dataset.saveStatus ?? "";
const notices = () => [...document.querySelectorAll('[data-testid="notice"]')].map((element) => element.textContent);
// The bar shows a failure as the note in its status line (the failure's text is the workspace's to show).
const barStatus = () => document.querySelector('[data-testid="bar-status"]')?.textContent ?? "";
const barNote = () => ["Hinweis ansehen", "See the note"].includes(barStatus()) && barStatus();
const button = (text) => [...document.querySelectorAll("button")].find((element) => element.textContent === text);
const storedText = () => ipc.invoke("load_workspace", {});
const RESULT = "22222222-2222-4222-8222-222222222222";

await until("the loaded frame", () => saveStatus() === "saved");
step("loaded");

if (label === "bar") {
  out.status = await until("the bar's note of the native failure", barNote);
  await ipc.invoke("open_workspace", {});
  // On top of what is stored; on a first start nothing is, and this is the first save.
  const text = await storedText();
  const record = text === null ? { version: 1, sources: [], documents: [], messages: [] } : JSON.parse(text);
  record.documents.push({
    id: RESULT,
    title: "Zellbiologie",
    blocks: [{ type: "paragraph", text: "Die Zelle" }],
    sourceRefs: [],
    createdAt: "2026-03-02T10:00:00.000Z",
    updatedAt: "2026-03-02T10:00:00.000Z",
  });
  record.resultIds = [RESULT];
  await ipc.invoke("save_workspace", { data: JSON.stringify(record), expectedHash: text === null ? null : await sha256(text) });
  step("stored a result");
  return true;
}

out.nativeNotice = await until("the native side's failure", () => notices()[0]);
button("Zellbiologie") ?? (await until("the result in Recent", () => button("Zellbiologie")));
// A first start shows the introduction over the workspace; it is skipped once the bar's record was adopted.
(button("Überspringen") ?? button("Skip"))?.click();
await until("the introduction closed", () => document.querySelector('[data-testid="onboarding"]') === null);
button("Zellbiologie").click();
await until("the result view", () => button("Edit") ?? button("Bearbeiten"));
(button("Edit") ?? button("Bearbeiten")).click();
const area = await until("the editor", () => document.querySelector(".ProseMirror"));
area.focus();
const selection = window.getSelection();
selection.selectAllChildren(area);
selection.collapseToEnd();
document.execCommand("insertText", false, " und Membran");
await until("the edit in the store", async () => (await storedText()).includes("Die Zelle und Membran"));
step("stored the edit");
out.final = {
  view: document.querySelector(".app")?.dataset.view,
  status: saveStatus(),
  debugLine: /Gespeicherter Arbeitsbereich|Stored workspace/.test(document.body.textContent ?? ""),
};
// From here on, for as long as the page lives: the tooltips that show and the tip of the focused element, told at
// every change (the harness then moves the pointer and the window).
const shownTips = () =>
  [...document.querySelectorAll("[data-tip]")]
    .filter((element) => getComputedStyle(element, "::after").visibility === "visible")
    .map((element) => element.dataset.tip);
(async () => {
  let last = "";
  for (;;) {
    const now = JSON.stringify({ tips: shownTips(), focused: document.activeElement?.dataset?.tip ?? "" });
    if (now !== last) tellHarness(JSON.parse(now));
    last = now;
    await sleep(100);
  }
})();
return true;
