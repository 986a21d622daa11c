// Runs in both pages of the real program (test builds only), as the body of an async function with the
// argument `label`; material_road.sh puts `const key = "...";` and ai_page_lib.js in front of it. The workspace
// page, as a student would: connects OpenAI, adds klima.pdf, asks for a study sheet, starts a new chat and asks
// about the PDF; when the answer says it went out without material, selects the sources with its button and asks
// again; then takes the PDF out of the next request with its box in the source list and puts it back. What the
// page finds is left in window.__tavikTest for the harness.
const out = { label: ipc.label, steps: [] };
window.__tavikTest = out;
if (label === "bar") return true;

await frameReady();
out.connected = await connectProvider("openai", key);
out.steps.push("connected");
await addFile("klima.pdf");
out.steps.push("source");

// The answer whose text is given, once its request has ended; with the notes shown beside it.
const answered = async (text) => {
  const message = await until(`the answer "${text}"`, () => {
    const last = lastAnswer();
    const status = last?.querySelector(".tavik-message-status")?.textContent ?? "";
    return last && (last.querySelector(".tavik-message-text")?.textContent ?? "").includes(text) && status.startsWith("Agent")
      ? last : null;
  });
  return {
    notes: [...message.querySelectorAll('[data-testid="answer-notes"] li')].map((node) => node.textContent ?? ""),
    button: message.querySelector('[data-testid="answer-notes"] button'),
  };
};
// Whether each source is selected, as the stored record says (the record is what a request reads).
const pdfSelected = async () => ((await storedRecord())?.sources ?? []).map((source) => source.context.selected !== false);
const allSelected = async () => ((list) => list.length > 0 && list.every(Boolean))(await pdfSelected());
const noneSelected = async () => ((list) => list.length > 0 && !list.some(Boolean))(await pdfSelected());
// The source list stands on the home, which a new chat opens.
const sourceBox = async () => {
  if (!document.querySelector(".tavik-source-select")) button(/^(Neuer Chat|New chat)$/)?.click();
  const box = await until("the source's box", () => document.querySelector(".tavik-source-select"));
  out.boxes = (out.boxes ?? 0) + 1;
  return box;
};

await ask("Mach mir einen Lernzettel als Word-Datei aus meinem PDF");
await until("the study sheet", () => document.querySelector('[data-view="result"] [data-testid="result-document"]'));
out.steps.push("sheet");

// The result view's button leads back to the chat, where the same button starts a new one.
(await until("the way back to the chat", () => button(/^(Zum Chat|Back to chat)$/))).click();
(await until("the new chat button", () => button(/^(Neuer Chat|New chat)$/))).click();
await until("the empty chat", () => assistantMessages().length === 0 && composer());
out.steps.push("new chat");

await ask("Was steht in meinem PDF zu den Gletschern?");
const first = await answered("Dazu finde ich gerade nichts.");
out.withoutMaterial = { notes: first.notes, button: first.button?.textContent ?? null };
out.steps.push("asked");
if (first.button) first.button.click();
else for (const box of document.querySelectorAll(".tavik-source-select")) if (!box.checked) box.click();
await until("the sources selected", allSelected);
out.steps.push("selected");

await ask("Was steht in meinem PDF zu den Gletschern?");
const second = await answered("Laut deinen Unterlagen");
out.afterSelect = { selected: await pdfSelected(), notes: second.notes };
out.steps.push("asked again");

// The box in the source list: unticked, the next request goes out without the PDF and says so.
(await sourceBox()).click();
await until("the source unselected", noneSelected);
await ask("Fass es noch einmal zusammen");
const third = await answered("Noch einmal");
out.unticked = { selected: await pdfSelected(), notes: third.notes };
out.steps.push("unticked");

(await sourceBox()).click();
await until("the source selected", allSelected);
await ask("Und jetzt mit dem PDF");
const fourth = await answered("Jetzt wieder");
out.ticked = { selected: await pdfSelected(), notes: fourth.notes };
out.steps.push("ticked");
return true;
