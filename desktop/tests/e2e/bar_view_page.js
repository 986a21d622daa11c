// Runs in both pages of the real program (test builds only), as the body of an async function with the
// argument `label`. The bar page notes every change of its island (expanded or not, the drop state, the panel,
// the focused element, the island's size) with the time, and tells the harness each one as it happens, until
// the harness types "fertig" into its request field; the harness reads the notes from window.__tavikTest.
const out = { label, changes: [] };
window.__tavikTest = out;
if (label !== "bar") return true;

const page = () => document.querySelector("main.tavik-bar-page");
const field = () => document.querySelector('[data-testid="composer"]');
await until("the bar's view", () => page() && field());
const started = performance.now();
let last = "";
for (;;) {
  const main = page();
  const box = document.querySelector('[data-testid="bar-island"]').getBoundingClientRect();
  const now = {
    expanded: main.dataset.expanded,
    drop: main.dataset.widgetDrop,
    view: main.dataset.widgetView,
    focus: document.activeElement?.getAttribute("data-testid") ?? document.activeElement?.tagName ?? "",
    width: Math.round(box.width),
    height: Math.round(box.height),
  };
  const text = JSON.stringify(now);
  if (text !== last) {
    out.changes.push({ at: Math.round(performance.now() - started), ...now });
    tellHarness(now);
    last = text;
  }
  if (field()?.value === "fertig") break;
  await sleep(40);
}
out.status = document.querySelector('[data-testid="bar-status"]')?.textContent ?? "";
return true;
