// Runs in both pages of the real program (test builds only) after page_lib.js, as the body of an async
// function with the argument `label`; intake_sources.sh puts `const run = {...};` in front of it.
//  - run.mode "add": the workspace's page clicks "Add a file" as a user would (the test build answers the open
//    dialog with a PNG), then waits until the PNG that the harness drags onto the window is stored too, and
//    notes what the list of sources shows; the bar opens the workspace and has nothing else to do.
//  - run.mode "check": after a new start, the workspace's page reads the stored workspace (load_workspace).
// What each page finds is left in window.__tavikTest for the harness.
const ipc = window.__TAVIK_IPC__;
const out = { label: ipc.label, steps: [] };
window.__tavikTest = out;
const stored = async () => {
  const text = await ipc.invoke("load_workspace", {});
  return text === null ? null : JSON.parse(text);
};
const listed = () => Array.from(document.querySelectorAll('[data-testid="source"] .tavik-source-name'), (node) => node.textContent);

if (run.mode === "add") {
  if (label === "bar") {
    await ipc.invoke("open_workspace", {});
    return true;
  }
  const button = await until("the Add a file button", () => document.querySelector('[data-testid="add-file"]'));
  out.buttonText = button.textContent;
  button.click();
  await until("the picked picture in the list", () => listed().includes(run.picked));
  out.steps.push("picked");
  const picked = await until("the picked picture in the store", async () =>
    (await stored())?.sources?.find((source) => source.context.name === run.picked),
  );
  // Tells the harness that the frame is mounted, as a click on the listed source would (the event shows on
  // standard error): the drag may begin.
  await ipc.invoke("open_workspace", { sourceId: picked.context.id });
  await until("the dropped picture in the store", async () => (await stored())?.sources?.length === 2);
  out.steps.push("dropped");
  await until("both in the list", () => listed().length === 2);
  out.listed = listed();
  out.progressGone = document.querySelector('[data-testid="intake-progress"]') === null;
  return true;
}

if (label === "workspace") {
  await until("the loaded list", () => listed().length === 2);
  out.listed = listed();
  out.stored = await ipc.invoke("load_workspace", {});
}
return true;
