// Texts of the page frame that more than one view shows.

import type { LocalizedText } from "./language";

export const APP_TITLE: LocalizedText = { de: "Tavik — Dein Raum zum Verstehen", en: "Tavik — your space to understand" };

// Marks the page when it runs in an ordinary browser instead of the desktop program.
export const PREVIEW_BADGE: LocalizedText = {
  de: "Browser-Vorschau – ohne Desktop-App",
  en: "Browser preview – without the desktop app",
};

export const WINDOW_NAMES: Readonly<Record<"bar" | "workspace", LocalizedText>> = Object.freeze({
  bar: { de: "Leiste", en: "Bar" },
  workspace: { de: "Arbeitsbereich", en: "Workspace" },
});

// The browser connection, where the settings and the bar tell its state.
export const BROWSER_CONNECTION_TEXTS = {
  title: { de: "Browser-Verbindung", en: "Browser connection" },
  open: { de: "Bereit für Inhalte aus dem Browser", en: "Ready for content from the browser" },
  closed: { de: "Browser-Verbindung geschlossen", en: "Browser connection closed" },
  // The bar's status line, which has room for a few words only.
  barClosed: { de: "Browser getrennt", en: "Browser cut off" },
  // The state beside the settings row.
  stateOpen: { de: "Offen", en: "Open" },
  stateClosed: { de: "Geschlossen", en: "Closed" },
} satisfies Record<string, LocalizedText>;
