// Runs in both pages of the real program (test builds only) after page_lib.js, as the body of an async
// function with the argument `label`; browser_bridge.sh puts `const phase = "...";` in front of it. Pages and
// harness hand over by window state:
//  - phase "deliver": both pages note every tavik:browser-context they hear. The bar shows the workspace; the
//    workspace, once loaded, listening and shown, maximises itself: the harness then sends what should reach it
//    and tries every refusal, and restores the workspace when it is done. The workspace waits until the
//    captures are listed among its sources, then hides itself; the harness sends one more capture, which the
//    bar must hear and store.
//  - phase "started": the workspace asks native_capabilities.
//  - phase "closed" (a start whose bridge stayed closed): the workspace asks native_capabilities and opens the
//    settings, and notes what their browser connection row says; the bar notes its status line and its title.
// What each page finds is left in window.__tavikTest for the harness.
const ipc = window.__TAVIK_IPC__;
const out = { label: ipc.label, captures: [] };
window.__tavikTest = out;
const loaded = () => document.documentElement.dataset.saveStatus !== undefined;
const listed = () => Array.from(document.querySelectorAll('[data-testid="source"] .tavik-source-name'), (node) => node.textContent);
const storedNames = async () => {
  const text = await ipc.invoke("load_workspace", {});
  return text === null ? [] : (JSON.parse(text).sources ?? []).map((source) => source.context.name);
};

if (phase === "started") {
  if (label === "workspace") out.capabilities = await ipc.invoke("native_capabilities", {});
  return true;
}
if (phase === "closed") {
  await until("the frame", loaded);
  if (label === "bar") {
    const status = () => document.querySelector('[data-testid="bar-status"]');
    const closedTexts = ["Browser getrennt", "Browser cut off"];
    await until("the bar's status of the closed connection", () => closedTexts.includes(status()?.textContent));
    out.status = status().textContent;
    out.statusTitle = status().getAttribute("title");
    return true;
  }
  out.capabilities = await ipc.invoke("native_capabilities", {});
  (await until("the settings button", () => document.querySelector('.tavik-topbar [aria-label="Einstellungen"], .tavik-topbar [aria-label="Settings"]'))).click();
  const row = () => document.querySelector('[data-testid="browser-connection"]');
  await until("the settings' browser connection row", () => row());
  out.settingsRow = row().textContent;
  return true;
}

await ipc.listen("tavik:browser-context", (payload) => out.captures.push(payload));
await until("the frame", loaded);

if (label === "bar") {
  await ipc.invoke("open_workspace", {});
  await until("a capture while the workspace is hidden", () => out.captures.length > 0, 600000);
  const title = out.captures[0].title;
  await until("the bar's capture stored", async () => (await storedNames()).includes(title));
  out.stored = await storedNames();
  return true;
}

await until("the workspace shown by the bar", () => ipc.window.isVisible());
await ipc.window.toggleMaximize();
// The window manager maximises a moment after the call returns: a quick first look would otherwise take the
// window not yet maximised for the harness's sign and hide the workspace before the harness is done with it.
await until("the workspace maximised", () => ipc.window.isMaximized());
await until("the harness's sign that it is done with the shown workspace", async () => !(await ipc.window.isMaximized()), 600000);
// What the harness delivered is stored and listed as sources, under the captures' titles.
const delivered = () => out.captures.map((capture) => capture.title);
await until("the captures stored", async () => {
  const names = await storedNames();
  return out.captures.length > 0 && delivered().every((title) => names.includes(title));
});
out.stored = await storedNames();
await until("the captures listed", () => delivered().every((title) => listed().includes(title)), 10000).catch(() => {});
out.listed = listed();
out.capturesWhileShown = out.captures.length;
await ipc.window.close();
return true;
