// Texts of the bar: its status line, bubble, panels, tools and request field.

import type { LocalizedText } from "../shell/language";

export const BAR_TEXTS = {
  name: { de: "Tavik", en: "Tavik" },
  stageLabel: {
    de: "Tavik. Klick ihn an, um ihm etwas zu sagen. Du kannst Dateien und Fenster auf ihn ziehen.",
    en: "Tavik. Click him to tell him something. You can drag files and windows onto him.",
  },
  // Status line.
  letGo: { de: "Loslassen …", en: "Let go …" },
  taking: { de: "Nimmt an …", en: "Taking it …" },
  added: { de: "Aufgenommen", en: "Added" },
  haveALook: { de: "Bitte ansehen", en: "Please have a look" },
  answered: { de: "Hat geantwortet", en: "Answered" },
  done: { de: "Fertig!", en: "Done!" },
  needsYou: { de: "Braucht dich kurz", en: "Needs you briefly" },
  seeNote: { de: "Hinweis ansehen", en: "See the note" },
  notSaved: { de: "Nicht gespeichert", en: "Not saved" },
  file: { de: "Datei", en: "file" },
  files: { de: "Dateien", en: "files" },
  ready: { de: " bereit", en: " ready" },
  writing: { de: "Schreibt …", en: "Writing …" },
  working: { de: "Tavik arbeitet …", en: "Tavik is working …" },
  // Bubble.
  handItOver: { de: "Her damit!", en: "Hand it over!" },
  gotIt: { de: "Hab’s!", en: "Got it!" },
  stuck: { de: "Da hakt was", en: "Something is stuck" },
  quickLook: { de: "Schau mal kurz rein", en: "Have a quick look" },
  whatCanIDo: { de: "Was darf’s sein?", en: "What can I do?" },
  hi: { de: "Hi! Gib mir eine Datei", en: "Hi! Give me a file" },
  // Receiving.
  received: { de: "Hab’s! Was soll ich tun?", en: "Got it! What shall I do?" },
  alreadyHave: { de: "Hab ich schon!", en: "Already have it!" },
  tooLong: { de: "Das hat zu lange gedauert. Versuch es bitte noch einmal.", en: "That took too long. Please try again." },
  couldNotTake: { de: "Das konnte ich nicht nehmen.", en: "I couldn't take that." },
  // Panels.
  filesForTavik: { de: "Dateien für Tavik", en: "Files for Tavik" },
  remove: { de: "{name} entfernen", en: "Remove {name}" },
  readingIn: { de: "Lese ein …", en: "Reading …" },
  suggestions: { de: "Vorschläge", en: "Suggestions" },
  answer: { de: "Taviks Antwort", en: "Tavik's answer" },
  copyAnswer: { de: "Antwort kopieren", en: "Copy answer" },
  newChat: { de: "Neuer Chat", en: "New chat" },
  selectSources: { de: "Alle Quellen auswählen", en: "Select all sources" },
  doneTitle: { de: "Fertig", en: "Done" },
  fileReady: { de: "{format}-Datei ist fertig", en: "{format} file is ready" },
  withNote: { de: " · mit Hinweis", en: " · with a note" },
  save: { de: "Speichern", en: "Save" },
  saved: { de: "Gespeichert", en: "Saved" },
  savedAs: { de: "Gespeichert: {name}", en: "Saved: {name}" },
  copyText: { de: "Text kopieren", en: "Copy text" },
  openInTavik: { de: "In Tavik öffnen", en: "Open in Tavik" },
  newTask: { de: "Neue Aufgabe", en: "New task" },
  cancelled: { de: "Abgebrochen. Deine Dateien sind noch da.", en: "Canceled. Your files are still here." },
  failed: { de: "Das hat nicht geklappt.", en: "That didn't work." },
  setUp: { de: "Einrichten", en: "Set up" },
  retry: { de: "Nochmal", en: "Try again" },
  close: { de: "Schließen", en: "Close" },
  // Header tools.
  openTavik: { de: "Tavik öffnen", en: "Open Tavik" },
  giveFile: { de: "Datei geben", en: "Give a file" },
  giveWindow: { de: "Fenster geben", en: "Give a window" },
  // Request field.
  fieldLabel: { de: "Was soll Tavik tun?", en: "What should Tavik do?" },
  go: { de: "Los", en: "Go" },
  cancel: { de: "Abbrechen", en: "Cancel" },
  busyField: { de: "Arbeitet …", en: "Working …" },
  placeholderWorking: { de: "Tavik arbeitet …", en: "Tavik is working …" },
  placeholderReply: { de: "Antworten …", en: "Reply …" },
  placeholderChange: { de: "Noch etwas ändern?", en: "Change anything?" },
  placeholderAttached: { de: "Was soll ich damit machen?", en: "What should I do with it?" },
  placeholderEmpty: { de: "Sag mir, was du brauchst …", en: "Tell me what you need …" },
  // Frame notices of the bar.
  copied: { de: "Kopiert.", en: "Copied." },
  noClipboard: { de: "Die Zwischenablage ist nicht verfügbar.", en: "The clipboard is unavailable." },
  nothingHere: { de: "Hier kann nichts abgelegt werden.", en: "Nothing can be dropped here." },
} as const satisfies Record<string, LocalizedText>;

// The status line by the mascot's state, when nothing else has something to say.
export const STATE_STATUS: Readonly<Record<string, LocalizedText>> = {
  idle: { de: "Bereit", en: "Ready" },
  hover: { de: "Bereit", en: "Ready" },
  receivingContext: { de: "Nimmt etwas an", en: "Taking something" },
  reading: { de: "Liest …", en: "Reading …" },
  thinking: { de: "Überlegt …", en: "Thinking …" },
  writing: { de: "Schreibt …", en: "Writing …" },
  success: { de: "Fertig!", en: "Done!" },
  needsAttention: { de: "Schau mal rein", en: "Have a look" },
  error: { de: "Braucht dich kurz", en: "Needs you briefly" },
  sleeping: { de: "Ruht", en: "Resting" },
};
