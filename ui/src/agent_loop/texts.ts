// Texts of the agent loop: what the model is told between turns, and the loop's own failures.

import type { LocalizedText } from "../shell/language";

export const AGENT_LOOP_TEXTS = {
  nudge: {
    de: "Du hast genug Informationen gesammelt. Rufe keine Werkzeuge mehr auf und schreibe jetzt deine vollständige, fertige Antwort.",
    en: "You have gathered enough information. Do not call any more tools and write your complete, finished answer now.",
  },
  continueCut: {
    de: "Deine Antwort wurde abgeschnitten. Schreibe exakt an der Stelle weiter, an der sie endet – ohne Wiederholung, ohne Einleitung.",
    en: "Your answer was cut off. Continue exactly where it ends – no repetition, no introduction.",
  },
  noResult: { de: "Die KI hat kein Ergebnis geliefert. Versuch es noch einmal.", en: "The AI returned no result. Please try again." },
  timedOut: {
    de: "Die KI hat zu lange gebraucht. Deine Aufgabe bleibt erhalten – versuch es noch einmal.",
    en: "The AI took too long. Your task is kept – please try again.",
  },
  unknownTool: (name: string, available: string): LocalizedText => ({
    de: `Fehler: Das Werkzeug „${name}“ gibt es nicht. Verfügbar: ${available}.`,
    en: `Error: There is no tool "${name}". Available: ${available}.`,
  }),
  badArguments: {
    de: "Fehler: Die Argumente waren kein gültiges JSON-Objekt.",
    en: "Error: The arguments were not a valid JSON object.",
  },
  toolFailed: (message: string): LocalizedText => ({ de: `Fehler: ${message}`, en: `Error: ${message}` }),
  working: { de: "Arbeitet …", en: "Working …" },
  empty: { de: "(leer)", en: "(empty)" },
  shortened: { de: "[… gekürzt – bei Bedarf erneut lesen]", en: "[… shortened – read again if needed]" },
  aborted: { de: "Abgebrochen.", en: "Canceled." },
  thinking: { de: "Tavik denkt nach.", en: "Tavik is thinking." },
  untitled: { de: "Tavik-Ergebnis", en: "Tavik result" },
  earlierDocument: (title: string): LocalizedText => ({
    de: `[Tavik hat dazu das Dokument „${title}“ erstellt. Es ist als früheres Ergebnis mit list_results/read_result lesbar.]`,
    en: `[Tavik created the document "${title}" for this. It can be read as an earlier result with list_results/read_result.]`,
  }),
  documentGone: { de: "Ergebnis", en: "Result" },
} as const;
