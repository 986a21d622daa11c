// Runs in both pages of the real program (test builds only) after page_lib.js, as the body of an async
// function with the argument `label`; result_markdown.sh puts `const phase = "...";` in front of it. Only the workspace page acts:
//  store: a result document (umlauts, a colon in its title, a chart and a cited source) is stored in the
//         workspace through save_workspace;
//  save:  after a restart the result is opened from the recent list and saved as Markdown from the result view
//         (the save dialog answered by the test seam); the notice is kept for the harness.
// What the page finds is left in window.__tavikTest for the harness.
const ipc = window.__TAVIK_IPC__;
const out = { label: ipc.label, phase, steps: [] };
window.__tavikTest = out;
const composer = () => document.querySelector('[data-testid="composer"]');
const saveStatus = () => document.documentElement.dataset.saveStatus ?? "";
const notice = () => document.querySelector('[data-testid="notice"]')?.textContent ?? "";
const button = (pattern) => [...document.querySelectorAll("button")].find((element) => pattern.test(element.textContent ?? ""));

const TITLE = "Zellbiologie: Übersicht für Anfänger";

if (label === "bar") {
  await ipc.invoke("open_workspace", {});
  return true;
}

await until("the loaded frame", () => composer() !== null && saveStatus() === "saved", 60000).catch((error) => {
  throw new Error(`${error.message} (save status "${saveStatus()}", view "${document.querySelector(".app")?.dataset.view}", notice "${notice()}")`);
});

if (phase === "store") {
  // On a first start nothing is stored yet: this is then the first save.
  const text = await ipc.invoke("load_workspace", {});
  const record = text === null ? { version: 1, sources: [], documents: [], messages: [] } : JSON.parse(text);
  const chart = JSON.stringify({ type: "bar", title: "Zellgrößen", unit: "µm", labels: ["Bakterium", "Hefe", "Mensch"], values: [2, 8, 25] });
  record.documents.push({
    id: "7d1c2b8e-3d4a-4b5c-9e7f-0a1b2c3d4e5f",
    title: TITLE,
    blocks: [
      { type: "heading", level: 2, text: "Größen im Überblick" },
      { type: "paragraph", text: "Zellen sind **unterschiedlich groß** – Bakterien sind viel kleiner als menschliche Zellen [S1]." },
      { type: "code", language: "chart", text: chart },
      { type: "list", ordered: false, items: ["Zellkern: enthält die Erbinformation", "Mitochondrien: Kraftwerke der Zelle"] },
    ],
    sourceRefs: [
      {
        contextId: "5e8a1f2b-6c3d-4e4f-8a9b-0c1d2e3f4a5b",
        hash: "a".repeat(64),
        label: "Biologie-Skript Kapitel 3.pdf",
        quote: "Bakterien sind meist nur wenige Mikrometer groß.",
        page: 12,
      },
    ],
    createdAt: "2026-03-01T10:00:00.000Z",
    updatedAt: "2026-03-01T10:00:00.000Z",
  });
  record.resultIds = [...(record.resultIds ?? []), "7d1c2b8e-3d4a-4b5c-9e7f-0a1b2c3d4e5f"];
  record.settings = { ...record.settings, onboarded: true };
  await ipc.invoke("save_workspace", { data: JSON.stringify(record), expectedHash: text === null ? null : await sha256(text) });
  out.steps.push("stored");
}

if (phase === "save") {
  const entry = await until("the result in the recent list", () => button(new RegExp(`^${TITLE}`)));
  entry.click();
  await until("the result view", () => document.querySelector('[data-testid="result-document"] svg.tavik-chart'));
  out.charts = document.querySelectorAll("svg.tavik-chart").length;
  button(/^(Als Markdown speichern|Save as Markdown)$/).click();
  out.notice = await until("the saved notice", () => (/^(Gespeichert|Saved): /.test(notice()) ? notice() : ""));
  out.steps.push("saved");
}
return true;
