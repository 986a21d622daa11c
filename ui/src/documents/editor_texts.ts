// Texts and rules of the document editor view that need no DOM.
import type { Language, TwoLanguageText } from "./language";

export const EDITOR_TEXTS = {
  editArea: { de: "Dokument bearbeiten", en: "Edit document" },
  opening: { de: "Editor wird geöffnet …", en: "Opening the editor …" },
  toolbar: { de: "Dokument formatieren", en: "Format document" },
  bold: { de: "Fett", en: "Bold" },
  italic: { de: "Kursiv", en: "Italic" },
  heading1: { de: "Überschrift 1", en: "Heading 1" },
  heading2: { de: "Überschrift 2", en: "Heading 2" },
  bulletList: { de: "Aufzählung", en: "Bulleted list" },
  orderedList: { de: "Nummerierte Liste", en: "Numbered list" },
  insertTable: { de: "Tabelle einfügen", en: "Insert table" },
  undo: { de: "Rückgängig", en: "Undo" },
  redo: { de: "Wiederholen", en: "Redo" },
  pageBreak: { de: "Seitenumbruch", en: "Page break" },
  linkTitle: { de: "Mit Strg oder ⌘ und Klick im Browser öffnen", en: "Ctrl or ⌘ + click to open in your browser" },
  unsupportedEdit: {
    de: "Diese Editor-Änderung überschreitet das unterstützte Dokumentformat.",
    en: "This edit goes beyond the supported document format.",
  },
  adjustOrUndo: {
    de: " Passe die Änderung an oder mache sie rückgängig. Bis dahin wird diese Fassung weder gespeichert noch exportiert.",
    en: " Adjust the change or undo it. Until then, this version won't be saved or exported.",
  },
} satisfies Record<string, TwoLanguageText>;

/** The message shown when an edit cannot be converted back into the document. */
export function editorErrorMessage(error: unknown, language: Language): string {
  const message = error instanceof Error ? error.message : "";
  const lead = /nicht unterstützt|not supported/i.test(message) ? message : EDITOR_TEXTS.unsupportedEdit[language];
  return lead + EDITOR_TEXTS.adjustOrUndo[language];
}

/** Links in the editor: https only, and never with a user name or password. */
export function isAllowedEditorLink(address: string): boolean {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  return url.protocol === "https:" && url.username === "" && url.password === "";
}
