// Runs in both pages of the real program (test builds only), as the body of an async function with the
// argument `label`; bar_request.sh puts `const key = "...";` and ai_page_lib.js in front of it.
//  - The workspace page connects OpenAI with a typed key (served by the loopback model server), tells the
//    harness, then waits until the answer to the request typed in the bar is stored with its citation and
//    leaves the stored sources and messages for the harness.
//  - The bar page tells the harness every change of what it shows (island, drop state, panel, bubble, status,
//    live text, reply), until it has shown the reply and the island collapsed again; then, after 10 s of settling,
//    what the answered bar at rest still does over five seconds.
const out = { label: ipc.label };
window.__tavikTest = out;

if (label === "workspace") {
  await frameReady();
  out.connected = await connectProvider("openai", key);
  tellHarness({ connected: out.connected });
  const record = await until("the stored answer", async () => {
    const stored = await storedRecord();
    return stored?.messages?.some((message) => message.role === "assistant" && message.citations?.length > 0) ? stored : null;
  }, 600000);
  out.sources = record.sources.map(({ context }) => ({
    id: context.id, kind: context.kind, name: context.name, scope: context.scope, source: context.source ?? null,
    text: context.text.slice(0, 400),
  }));
  out.messages = record.messages.map(({ role, text, citations, sourceRefs, conversationId }) => ({
    role, text, citations, sourceRefs: sourceRefs ?? [], conversationId: conversationId ?? null,
  }));
  return true;
}

const frames = watchFrames();

const page = () => document.querySelector("main.tavik-bar-page");
const textOf = (testId) => document.querySelector(`[data-testid="${testId}"]`)?.textContent ?? "";
await until("the bar's view", () => page() && document.querySelector('[data-testid="bar-island"]'));
out.changes = [];
let replied = false;
let done = false;
// Every change of the page is noted as it happens (a short state, such as a drop taken for 650 ms, is not
// missed on a busy machine, as it could be between two polls).
const record = () => {
  const main = page();
  const box = document.querySelector('[data-testid="bar-island"]').getBoundingClientRect();
  const now = {
    expanded: main.dataset.expanded,
    drop: main.dataset.widgetDrop,
    view: main.dataset.widgetView,
    working: main.dataset.widgetWorking,
    focus: document.activeElement?.getAttribute("data-testid") ?? document.activeElement?.tagName ?? "",
    bubble: textOf("bar-bubble"),
    status: textOf("bar-status") || textOf("bar-header-status"),
    ticker: textOf("bar-ticker"),
    live: textOf("bar-live"),
    reply: textOf("bar-reply"),
    chips: Array.from(document.querySelectorAll(".tavik-bar-chip"), (chip) => chip.textContent),
    width: Math.round(box.width),
    height: Math.round(box.height),
  };
  if (!tellChange(now)) return;
  out.changes.push(now);
  replied ||= now.view === "reply" && now.reply !== "";
  done ||= replied && now.expanded === "false" && now.width === 200;
};
const observer = new MutationObserver(record);
observer.observe(document.body, { attributes: true, childList: true, subtree: true, characterData: true });
record();
// Focus changes move no node: a poll notes them.
while (!done) {
  record();
  await sleep(100);
}
observer.disconnect();

// The answered bar collapsed to its pill: after 10 s of settling, what it still does over five (animation frames
// asked for, mascot frames drawn, CSS animations running, sampled each second).
await sleep(10000);
out.rest = {
  ...(await frames.activity(5)),
  expanded: page().dataset.expanded,
  status: textOf("bar-status"),
};
return true;
