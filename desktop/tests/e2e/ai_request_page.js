// Runs in both pages of the real program (test builds only), as the body of an async function with the
// argument `label`; ai_request.sh puts `const key = "...";` and ai_page_lib.js in front of it. The workspace
// page, as a user would: connects OpenAI with a typed key (served by the loopback model server), adds notes.md through "Add a file"
// (answered by the test dialog seam), asks a question that the scripted model answers after a search_sources
// turn, with citations, then asks for a document and sees the result view. Between the chat and the result it
// tells the harness to take a screenshot (an open_workspace call, reported on standard error) and waits until
// the harness answers (it stores a Mistral key in the keyring, which ai_status shows). What the page finds is
// left in window.__tavikTest for the harness.
const out = { label: ipc.label, steps: [] };
window.__tavikTest = out;

if (label === "bar") {
  await ipc.invoke("open_workspace", {});
  return true;
}

await frameReady();

// OpenAI connected with a typed key: the connection test lists the server's models.
out.connected = await connectProvider("openai", key);
out.steps.push("connected");

// The notes as a source, through "Add a file".
await addFile("notes.md");
out.steps.push("source");

// A question: a search_sources turn, then the answer with its citation.
await ask("What do mitochondria do?");
const answer = await until("the answer", () => {
  const [message] = assistantMessages();
  const status = message?.querySelector(".tavik-message-status")?.textContent ?? "";
  return status.startsWith("Agent") ? message : null;
});
out.chat = {
  text: answer.querySelector(".tavik-message-text")?.textContent ?? "",
  status: answer.querySelector(".tavik-message-status")?.textContent ?? "",
  user: document.querySelector('.tavik-message[data-role="user"] .tavik-message-text')?.textContent ?? "",
  // The answer's citation marks, shown as chips that name their source and open it.
  cites: [...answer.querySelectorAll(".tavik-message-text .tavik-cite")].map((chip) => ({
    mark: chip.getAttribute("data-mark"),
    text: chip.textContent ?? "",
    opens: chip.tagName === "BUTTON",
  })),
};
const afterChat = await until("the stored answer", async () => {
  const record = await storedRecord();
  return record?.messages?.some((message) => message.role === "assistant" && message.citations?.length > 0) ? record : null;
});
const stored = afterChat.messages.find((message) => message.role === "assistant");
out.chat.citations = stored.citations;
out.chat.sourceRefs = stored.sourceRefs;
out.sourceId = afterChat.sources.find((source) => source.context?.name === "notes.md")?.context.id ?? null;
out.steps.push("chat");

// The harness takes the chat's screenshot, then stores a Mistral key.
await ipc.invoke("open_workspace", { sourceId: out.sourceId });
await until("the harness's screenshot", async () =>
  (await ipc.invoke("ai_status", {})).providers.find((entry) => entry.id === "mistral").configured,
180000);

// A document: the result view shows it.
await ask("Write a short summary of my notes as a document");
await until("the result view", () => document.querySelector('[data-view="result"] [data-testid="result-document"]'));
const result = document.querySelector('[data-testid="result-document"]');
out.result = {
  heading: document.querySelector('[data-view="result"] h1')?.textContent ?? "",
  text: result.textContent,
};
out.steps.push("result");
return true;
