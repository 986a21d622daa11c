// Runs in both pages of the real program (test builds only), as the body of an async function with the
// argument `label`, after ai_page_lib.js; ai_pdf_request.sh puts `const key = "...";` in front. The workspace
// page, as a person would: connects OpenAI with a typed key, adds biology.pdf through "Add a file", asks a
// question (answered after a search_sources turn), asks for a PDF and saves it with the result view's button,
// then connects Ollama and asks a question it answers after a calculate turn. What the page finds is left in
// window.__tavikTest. The waits are long: on a busy machine the sanitizer build needs minutes for a PDF.
const out = { label: ipc.label, steps: [] };
window.__tavikTest = out;
if (label === "bar") {
  await ipc.invoke("open_workspace", {});
  return true;
}
await frameReady();

out.connected = await connectProvider("openai", key);
out.steps.push("connected");

await addFile("biology.pdf");
out.steps.push("source");

// A question whose excerpt holds the photosynthesis pages; the model searches and cites page 11.
await ask("What do my notes say about chlorophyll in photosynthesis?");
const answer = await until("the answer", () => {
  const message = lastAnswer();
  return message?.querySelector(".tavik-message-status")?.textContent?.startsWith("Agent") ? message : null;
}, 300000);
out.chat = {
  text: answer.querySelector(".tavik-message-text")?.textContent ?? "",
  status: answer.querySelector(".tavik-message-status")?.textContent ?? "",
  // The answer's citation marks, shown as chips that name their source and page and open it.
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
out.sourceId = afterChat.sources.find((source) => source.context?.name === "biology.pdf")?.context.id ?? null;
out.steps.push("chat");

// A PDF: the result view shows the document; its own button saves it through the save dialog.
await ask("Make a one-page PDF summary of the photosynthesis chapter");
await until("the result view", () => document.querySelector('[data-view="result"] [data-testid="result-document"]'), 300000);
out.result = { heading: document.querySelector('[data-view="result"] h1')?.textContent ?? "" };
out.steps.push("result");
(await until("the save button", () => document.querySelector('[data-view="result"] [data-testid="save-result"]'))).click();
const notice = () => document.querySelector('[data-testid="notice"]')?.textContent ?? "";
out.notice = await until("the saved notice", () => (/^(Gespeichert|Saved): /.test(notice()) ? notice() : ""), 300000);
out.steps.push("saved");

// Ollama on this computer: "Check connection" lists its models; a question answered over its stream.
const connected = await connectProvider("ollama");
button(/^(Zum Chat|Back to chat)$/)?.click();
await until("the chat view", () => document.querySelector('[data-view="chat"] [data-testid="composer"]'));
await ask("How much is 17 times 23?");
const local = await until("the local answer", () => {
  const message = lastAnswer();
  return message?.querySelector(".tavik-message-status")?.textContent?.includes("Ollama") ? message : null;
}, 300000);
out.ollama = {
  connected,
  text: local.querySelector(".tavik-message-text")?.textContent ?? "",
  status: local.querySelector(".tavik-message-status")?.textContent ?? "",
};
out.steps.push("ollama");
return true;
