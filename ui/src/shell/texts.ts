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
