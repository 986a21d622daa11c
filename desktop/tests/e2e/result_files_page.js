// Runs in both pages of the real program (test builds only), as the body of an async function with the
// argument `label`; result_files.sh puts `const phase = "...";` in front of it. Only the workspace page acts:
//  store:            a result document (umlauts, a colon in its title, a numeric table with a "Summe" row, a bar
//                    chart of the table's numbers, two cited sources) is stored through save_workspace;
//  pdf, docx, xlsx:  after a restart the result is opened from the recent list and saved in that format with
//                    the result view's button (the save dialog answered by the test seam); the notice and the
//                    note the save left are kept for the harness.
// What the page finds is left in window.__tavikTest for the harness.
const ipc = window.__TAVIK_IPC__;
const out = { label: ipc.label, phase, steps: [] };
window.__tavikTest = out;
const composer = () => document.querySelector('[data-testid="composer"]');
const saveStatus = () => document.documentElement.dataset.saveStatus ?? "";
const notice = () => document.querySelector('[data-testid="notice"]')?.textContent ?? "";
const button = (pattern) => [...document.querySelectorAll("button")].find((element) => pattern.test(element.textContent ?? ""));

const TITLE = "Umsatzbericht: Café Müller 2026";
const DOCUMENT_ID = "2f6b9c1d-8e4a-4b7f-9c3d-5a6e7f8091a2";

if (label === "bar") {
  await ipc.invoke("open_workspace", {});
  return true;
}

await until("the loaded frame", () => composer() !== null && saveStatus() === "saved", 60000).catch((error) => {
  throw new Error(`${error.message} (save status "${saveStatus()}", view "${document.querySelector(".app")?.dataset.view}")`);
});

if (phase === "store") {
  // On a first start nothing is stored yet: this is then the first save.
  const text = await ipc.invoke("load_workspace", {});
  const record = text === null ? { version: 1, sources: [], documents: [], messages: [] } : JSON.parse(text);
  const chart = JSON.stringify({
    type: "bar",
    title: "Umsatz je Filiale",
    unit: "€",
    labels: ["Nord", "Süd", "Ost"],
    values: [12.5, 7.25, 3],
  });
  record.documents.push({
    id: DOCUMENT_ID,
    title: TITLE,
    blocks: [
      { type: "heading", level: 2, text: "Umsatz" },
      {
        type: "table",
        headers: ["Filiale", "Umsatz (€)"],
        rows: [
          ["Nord", "12,5"],
          ["Süd", "7,25"],
          ["Ost", "3"],
          ["Summe", "22,75"],
        ],
      },
      { type: "paragraph", text: "Die Filialen im **Norden** tragen den größten Teil des Umsatzes [S1] [S2]." },
      { type: "code", language: "chart", text: chart },
      { type: "heading", level: 2, text: "Ausblick" },
      { type: "paragraph", text: "Größere Maßnahmen folgen im Frühjahr, sobald die Zahlen des Quartals vorliegen." },
    ],
    sourceRefs: [
      {
        contextId: "6a7b8c9d-0e1f-4a2b-8c3d-4e5f6a7b8c9d",
        hash: "b".repeat(64),
        label: "Kassenbericht Nord.pdf",
        quote: "Die Filiale Nord erzielte 12,5 Tausend Euro.",
        page: 3,
      },
      {
        contextId: "7b8c9d0e-1f2a-4b3c-9d4e-5f6a7b8c9d0e",
        hash: "c".repeat(64),
        label: "Quartalszahlen.xlsx",
        quote: "Süd 7,25; Ost 3.",
      },
    ],
    createdAt: "2026-03-01T10:00:00.000Z",
    updatedAt: "2026-03-02T10:00:00.000Z",
  });
  record.resultIds = [...(record.resultIds ?? []), DOCUMENT_ID];
  record.settings = { ...record.settings, onboarded: true };
  await ipc.invoke("save_workspace", { data: JSON.stringify(record), expectedHash: text === null ? null : await sha256(text) });
  out.steps.push("stored");
} else {
  const entry = await until("the result in the recent list", () => button(new RegExp(`^${TITLE}`)));
  entry.click();
  await until("the result view", () => document.querySelector('[data-testid="result-document"] svg.tavik-chart'));
  out.charts = document.querySelectorAll('[data-testid="result-document"] svg.tavik-chart').length;
  out.tables = document.querySelectorAll('[data-testid="result-document"] table').length;
  const save = await until(`the button saving as ${phase}`, () => document.querySelector(`button[data-format="${phase}"]`));
  out.buttonText = save.textContent;
  save.click();
  out.notice = await until("the saved notice", () => (/^(Gespeichert|Saved): /.test(notice()) ? notice() : ""), 120000);
  out.saveNote = document.querySelector(".tavik-save-note")?.textContent ?? "";
  // The screenshot after the PDF save shows the buttons and the notice.
  save.scrollIntoView({ block: "center" });
  out.steps.push("saved");
}
return true;
