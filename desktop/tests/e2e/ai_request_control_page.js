// Runs in both pages of the real program (test builds only), as the body of an async function with the
// argument `label`, after ai_page_lib.js; ai_request_control.sh puts `const key = "...";` in front. The
// workspace page connects OpenAI with a typed key, then:
//  - cancels a request while the model is still answering;
//  - sends a request while two other runs hold both places among the running requests (started here with
//    start_local_ai, as another window or a cloud task would);
//  - lets a request run into its time-out (the page's 600 s timer shortened to 10 s) while one other run holds
//    a place, then tries it again: the second try only gets a place when the first one gave its place back.
// What the page finds is left in window.__tavikTest.
const out = { label: ipc.label, steps: [] };
window.__tavikTest = out;
if (label === "bar") {
  await ipc.invoke("open_workspace", {});
  return true;
}
await frameReady();
out.connected = await connectProvider("openai", key);
out.steps.push("connected");

const taskError = () => lastAnswer()?.querySelector('[data-testid="task-error"]')?.textContent ?? "";
const endedRuns = (kind) => [...runs].filter(([, kinds]) => kinds.includes(kind)).map(([id]) => id);
const holdRun = async (word) => {
  const requestId = crypto.randomUUID();
  await ipc.invoke("start_local_ai", {
    requestId,
    messages: [{ role: "system", content: "Test" }, { role: "user", content: word }],
    provider: "openai",
    model: "gpt-5.1",
    effort: "high",
    maxTokens: 1000,
    toolChoice: "none",
  });
  // The server's first words show the run has its answer under way.
  await until(`the text of ${word}`, () => runs.get(requestId)?.includes("text"));
  return requestId;
};
const cancelRun = async (requestId) => {
  await ipc.invoke("cancel_local_ai", { requestId });
  return until(`the end of ${requestId}`, () => ended(requestId));
};

// 1. Cancel while the answer streams.
await ask("Explain the light reactions in detail");
await until("the streamed beginning", () => lastAnswer()?.querySelector(".tavik-message-text")?.textContent?.startsWith("Starting with"));
// The running request's cancel button sits in its status, pinned under the top bar.
button(/^Cancel$/, document.querySelector('.tavik-task-status[data-status="running"]')).click();
out.cancel = {
  error: await until("the cancel text", () => taskError()),
  input: composer().value,
  // The native run ends as cancelled (it only does so when cancel_local_ai reached it).
  ended: (await until("the cancelled run", () => endedRuns("cancelled")[0] && endedRuns("cancelled"))).length,
};
out.steps.push("cancelled");

// 2. Both places held: the request fails with the busy text and keeps its text.
const held = [await holdRun("held-one"), await holdRun("held-two")];
await ask("Summarize the Calvin cycle");
out.busy = { error: await until("the busy text", () => taskError()), input: composer().value };
out.busy.ended = [await cancelRun(held[0]), await cancelRun(held[1])];
out.steps.push("busy");

// 3. A time-out gives the run's place back.
const third = await holdRun("held-three");
const realSetTimeout = window.setTimeout;
window.setTimeout = (handler, ms, ...rest) => realSetTimeout(handler, ms === 600000 ? 10000 : ms, ...rest);
const before = new Set(runs.keys());
await ask("Explain the Krebs cycle");
out.timeout = { error: await until("the time-out text", () => taskError(), 60000) };
window.setTimeout = realSetTimeout;
out.timeout.ended = await until("the end of the timed-out run", () => {
  const timedOut = [...runs.keys()].find((id) => !before.has(id));
  return timedOut && ended(timedOut);
});
button(/^Try again$/, lastAnswer()).click();
const retried = await until("the answer of the second try", () => {
  const message = lastAnswer();
  return message?.querySelector(".tavik-message-status")?.textContent?.startsWith("Agent") ? message : null;
}, 120000);
out.timeout.answer = retried.querySelector(".tavik-message-text")?.textContent ?? "";
out.timeout.heldStillRunning = ended(third) === undefined;
await cancelRun(third);
out.steps.push("timeout");
return true;
