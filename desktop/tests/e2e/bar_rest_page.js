// Runs in both pages of the real program (test builds only), as the body of an async function with the
// argument `label`; bar_rest.sh puts `const key = "...";` and ai_page_lib.js in front of it.
//  - The workspace page connects OpenAI with a typed key (served by the loopback model server) and tells the
//    harness.
//  - The bar page tells the harness every change of what it shows (island, panel, status, focus, the stage's
//    renderer mode) for as long as it lives, and records what it still does in each state at rest, one after the
//    other as the harness brings them about: the island opened by the shortcut and waiting ("open"); the island
//    right after a chat answer, from the reply until it has collapsed with the pointer away ("answered"); the
//    pill after that answer ("answer") and the pill after a finished document task ("task"). A state at rest is
//    recorded over five seconds after ten of settling (again while those five are not quiet, at most six times):
//    animation frames asked for (and by whom), mascot frames drawn and CSS animations running (sampled each
//    second). Each recorded state is told as {"rested": NAME}.
const out = { label };
window.__tavikTest = out;

if (label === "workspace") {
  await frameReady();
  out.connected = await connectProvider("openai", key);
  tellHarness({ connected: out.connected });
  return true;
}

const frames = watchFrames();

const page = () => document.querySelector("main.tavik-bar-page");
const textOf = (testId) => document.querySelector(`[data-testid="${testId}"]`)?.textContent ?? "";
await until("the bar's view", () => page() && document.querySelector('[data-testid="bar-island"]'));
let now = {};
const note = () => {
  const main = page();
  const box = document.querySelector('[data-testid="bar-island"]').getBoundingClientRect();
  now = {
    expanded: main.dataset.expanded,
    view: main.dataset.widgetView,
    working: main.dataset.widgetWorking,
    focus: document.activeElement?.getAttribute("data-testid") ?? document.activeElement?.tagName ?? "",
    status: textOf("bar-status") || textOf("bar-header-status"),
    mode: document.querySelector(".tavik-avatar-stage")?.getAttribute("data-avatar-stage-renderer") ?? "",
    width: Math.round(box.width),
    height: Math.round(box.height),
  };
  tellChange(now);
};
new MutationObserver(note).observe(document.body, { attributes: true, childList: true, subtree: true, characterData: true });
// Focus changes move no node: a poll notes them too, as long as the page lives.
(async () => {
  for (;;) {
    note();
    await sleep(250);
  }
})();
const showing = (want) => () => {
  note();
  return Object.entries(want).every(([key, value]) => now[key] === value);
};

// What the page does until `done` gives true (at least `seconds` long, at most five minutes against a hang).
const record = async (seconds, done = () => true) => {
  const found = await frames.activity(seconds, done);
  note();
  return { ...found, ...now };
};
const rest = async (name) => {
  await sleep(10000);
  out[name] = await frames.untilQuiet(() => record(5));
  tellHarness({ rested: name });
};

// The island opened by the shortcut, its field focused, the pointer away.
await until("the opened island", showing({ expanded: "true", focus: "composer", width: 300 }), 300000);
await rest("open");

// The chat answer: from the reply on, until the island has collapsed with the pointer away.
await until("the reply", showing({ view: "reply" }), 600000);
out.answered = await record(0, showing({ expanded: "false" }));
tellHarness({ rested: "answered" });
await rest("answer");

// The finished document task, once the island has collapsed.
await until("the result", showing({ view: "result" }), 600000);
await until("the collapsed result", showing({ view: "result", expanded: "false" }), 600000);
await rest("task");
return true;
