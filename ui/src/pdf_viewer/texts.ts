// Texts of the PDF page viewer, German first.

import type { LocalizedText } from "../shell/language";

export const VIEWER_TEXTS = Object.freeze({
  previous: { de: "Vorherige Seite", en: "Previous page" },
  next: { de: "Nächste Seite", en: "Next page" },
  zoomOut: { de: "Verkleinern", en: "Zoom out" },
  zoomIn: { de: "Vergrößern", en: "Zoom in" },
  rendering: { de: "Seite wird dargestellt …", en: "Rendering page …" },
  view: { de: "PDF-Vorschau", en: "PDF preview" },
  passage: { de: "Quellenstelle: ", en: "Source passage: " },
  pageText: { de: "Text dieser Seite", en: "Text on this page" },
  noTextLayer: {
    de: "Kein Textlayer. Sobald du die Datei in einer Aufgabe verwendest, erkennt Tavik gescannte Seiten lokal – prüfe das Ergebnis danach hier.",
    en: "This page has no text layer yet. When you use the file in a task, Tavik recognizes scanned pages locally – check the result here afterwards.",
  },
  selectHint: {
    de: "Markiere im Seitentext einen Ausschnitt, um nur diesen für die nächste Anfrage zu verwenden.",
    en: "Select a passage in the page text to use only that part in your next request.",
  },
  useSelection: { de: "Markierten PDF-Text für Anfrage verwenden", en: "Use selected PDF text in request" },
  renderingUnavailable: { de: "Darstellung ist nicht verfügbar", en: "Rendering isn't available" },
  close: { de: "Schließen", en: "Close" },
  sourcePreview: { de: "Quellenvorschau", en: "Source preview" },
} satisfies Record<string, LocalizedText>);

export function pageCounter(page: number, count: number | null): LocalizedText {
  const total = count === null ? "…" : String(count);
  return { de: `Seite ${page} / ${total}`, en: `Page ${page} / ${total}` };
}

export function canvasLabel(page: number): LocalizedText {
  return { de: `PDF-Seite ${page}`, en: `PDF page ${page}` };
}

// "Quelle öffnen: {label}, Seite {n}" on the buttons that open a cited passage.
// A label that already ends in its page (" · S. 3") drops it, so the page is named once.
export function openCitation(fullLabel: string, page: number | undefined): LocalizedText {
  const label = page === undefined ? fullLabel : fullLabel.replace(/ · (?:S\.|p\.) \d+$/, "");
  return page === undefined
    ? { de: `Quelle öffnen: ${label}`, en: `Open source: ${label}` }
    : { de: `Quelle öffnen: ${label}, Seite ${page}`, en: `Open source: ${label}, page ${page}` };
}
