// Runs in both pages of the real program (a test or benchmark build) after page_lib.js, as the body of an async
// function with the argument `label`; bar_rest_run.sh puts `const key = "...";`, `const saver = true;` (or false)
// and the AI test pages' library in front of it.
//  - The workspace page connects OpenAI (served by the loopback model server), turns the energy saver on when
//    `saver`, and tells the harness.
//  - The bar page tells the harness every change of its island, panel, status and focus, as long as the page lives.
const out = { label };
window.__tavikTest = out;

if (label === "workspace") {
  await frameReady();
  const connected = await connectProvider("openai", key);
  if (saver) {
    (await until("the settings button", () => document.querySelector('.tavik-topbar [aria-label="Einstellungen"], .tavik-topbar [aria-label="Settings"]'))).click();
    const layer = await until("the settings page", () => document.querySelector('[data-testid="settings-layer"]'));
    const control = await until("the energy saver switch", () => layer.querySelector('[aria-label="Tavik ruhen lassen"], [aria-label="Let Tavik rest"]'));
    control.click();
    await until("the energy saver on", () => control.getAttribute("aria-checked") === "true");
    (await until("the settings page's back button", () => layer.querySelector(".tavik-settings-back"))).click();
    await until("the settings page closed", () => document.querySelector('[data-testid="settings-layer"]') === null);
  }
  tellHarness({ connected, saver });
  return true;
}

const page = () => document.querySelector("main.tavik-bar-page");
const textOf = (testId) => document.querySelector(`[data-testid="${testId}"]`)?.textContent ?? "";
await until("the bar's view", () => page() && document.querySelector('[data-testid="bar-island"]'));
const record = () => {
  const main = page();
  const box = document.querySelector('[data-testid="bar-island"]').getBoundingClientRect();
  const now = {
    expanded: main.dataset.expanded,
    view: main.dataset.widgetView,
    working: main.dataset.widgetWorking,
    saver: main.dataset.energySaver,
    renderer: main.dataset.widgetRenderer,
    focus: document.activeElement?.getAttribute("data-testid") ?? document.activeElement?.tagName ?? "",
    status: textOf("bar-status") || textOf("bar-header-status"),
    width: Math.round(box.width),
    height: Math.round(box.height),
  };
  tellChange(now);
};
// Told by what changes, not by polling: a timer in the measured page would be part of what is measured. The
// island's size follows its style variables (attributes); the focus moves without a change to the document.
new MutationObserver(record).observe(document.body, { attributes: true, childList: true, subtree: true, characterData: true });
document.addEventListener("focusin", record, true);
document.addEventListener("focusout", () => setTimeout(record, 0), true);
record();
await new Promise(() => {});
