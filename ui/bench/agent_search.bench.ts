// Choosing the request's excerpts (focusContext for every source, then selectEvidence) and one search_sources call,
// each over 12 sources of 200,000 characters (six paged like PDFs, six plain texts), next to the least any search
// must do: lower-casing the same text and one indexOf pass per term. Rounds alternate; the best times are compared.
//
// Run from ui/: npx vite-node bench/agent_search.bench.ts
import type { ContextItem } from "../src/documents";
import { focusContext, selectEvidence, buildAgentTools, lowerText, termsOf, toolSource, type TaskRequest } from "../src/agent";

const SOURCES = 12;
const SIZE = 200_000;
const ROUNDS = 7;
const PROMPT = "Erkläre die wichtigsten Ursachen der Inflation 2022 und die Rolle der Zentralbank bei Zinsen und Energiepreisen";
const QUERY = "Zentralbank Leitzins Energiepreise 2022 Inflation Erwartungen";

const WORDS = (
  "der die das und oder aber wenn weil dass nicht auch noch schon sehr mehr weniger Markt Preis Preise Zins Zinsen " +
  "Leitzins Zentralbank Inflation Deflation Nachfrage Angebot Energie Energiepreise Löhne Haushalte Unternehmen " +
  "Staat Schulden Anleihen Geldmenge Wachstum Rezession Erwartungen Produktion Export Import Kosten Steuern 2021 " +
  "2022 2023 Prozent steigen sinken stabil Krise Politik Europa Euro Dollar Öl Gas Strom Miete Lebensmittel"
).split(" ");

let seed = 12345;
function random(): number {
  seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648;
  return seed / 2_147_483_648;
}

function prose(length: number): string {
  let text = "";
  while (text.length < length) {
    const sentence: string[] = [];
    const words = 6 + Math.floor(random() * 14);
    for (let index = 0; index < words; index += 1) sentence.push(WORDS[Math.floor(random() * WORDS.length)]!);
    text += `${sentence.join(" ")}. `;
    if (random() < 0.1) text += "\n\n";
  }
  return text.slice(0, length);
}

function uuid(n: number): string {
  return `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`;
}

const items: ContextItem[] = Array.from({ length: SOURCES }, (_, index) => {
  const text = prose(SIZE);
  const item: ContextItem = {
    id: uuid(index + 1),
    kind: index % 2 === 0 ? "pdf" : "text",
    name: `Quelle ${index + 1}`,
    capturedAt: "2026-12-01T10:00:00.000Z",
    hash: `h${index}`,
    scope: "Ganze Datei",
    text,
    selected: true,
    operations: ["preview", "ask"],
  };
  if (index % 2 === 0) item.pages = Array.from({ length: 100 }, (_, page) => ({ number: page + 1, text: text.slice(page * 2_000, page * 2_000 + 2_000) }));
  return item;
});
const sources = items.map((item) => toolSource(item, undefined, "de"));

function time(run: () => void): number {
  const start = performance.now();
  run();
  return performance.now() - start;
}

/** The peer: lower-case every source's text and find every occurrence of each term with indexOf. */
function plainSearch(terms: readonly string[]): number {
  let found = 0;
  for (const item of items) {
    const lowered = lowerText(item.text);
    for (const term of terms) {
      for (let at = lowered.indexOf(term); at >= 0; at = lowered.indexOf(term, at + 1)) found += 1;
    }
  }
  return found;
}

function chooseEvidence(): number {
  const budget = Math.floor(90_000 / items.length);
  const request: TaskRequest = {
    requestId: uuid(99),
    prompt: PROMPT,
    context: items.map((item) => focusContext(item, PROMPT, budget, "de")),
    research: false,
  };
  return selectEvidence(request).length;
}

function search(): number {
  const tools = buildAgentTools({ sources, results: [], evidence: [], delivery: { format: "pdf" }, memories: [], learn: false, language: "de" });
  const result = tools.find((tool) => tool.name === "search_sources")!.run({ query: QUERY }) as string;
  return result.length;
}

function compare(label: string, run: () => number, terms: readonly string[]): void {
  let best = Infinity;
  let bestPeer = Infinity;
  let sink = 0;
  for (let round = 0; round < ROUNDS; round += 1) {
    best = Math.min(best, time(() => (sink += run())));
    bestPeer = Math.min(bestPeer, time(() => (sink += plainSearch(terms))));
  }
  const ratio = best / bestPeer;
  console.log(
    `${label}: ${best.toFixed(1)} ms, lower-casing + indexOf per term (${terms.length} terms) ${bestPeer.toFixed(1)} ms, ratio ${ratio.toFixed(2)} (target at most 5) [${sink}]`,
  );
}

console.log(`input: ${SOURCES} sources of ${SIZE} characters`);
compare("focusContext + selectEvidence", chooseEvidence, termsOf(PROMPT));
compare("search_sources", search, termsOf(QUERY, { limit: 20 }));
