// Texts of the request pipeline and its views, German first.
import type { LocalizedText } from "../shell/language";

export const REQUEST_TEXTS = {
  continued: {
    de: "Die Antwort brach ab und wurde fortgesetzt",
    en: "The answer was cut off and continued",
  },
  withoutMaterial: {
    de: "Ohne deine Unterlagen gesendet – keine ist ausgewählt. Wähle sie aus, wenn Tavik sie nutzen soll.",
    en: "Sent without your materials – none is selected. Select them if Tavik should use them.",
  },
  selectSources: { de: "Alle Quellen auswählen", en: "Select all sources" },
  waitingForImport: { de: "Einen Moment – ich lese die Datei noch fertig ein …", en: "One moment – I'm still reading the file …" },
  importTooSlow: {
    de: "Das Einlesen dauert ungewöhnlich lange. Versuch es gleich noch einmal.",
    en: "Reading is taking unusually long. Please try again in a moment.",
  },
  needPromptWithSources: {
    de: "Was soll ich damit machen? Tipp auf einen Vorschlag oder schreib es kurz.",
    en: "What should I do with it? Tap a suggestion or tell me briefly.",
  },
  needPrompt: {
    de: "Schreib mir kurz, was du brauchst – oder zieh eine Datei rein.",
    en: "Tell me briefly what you need – or drop a file in.",
  },
  readOne: { de: "{name} gelesen", en: "Read {name}" },
  readMany: { de: "{n} Dateien gelesen", en: "Read {n} files" },
  ocr: { de: "Text erkennen", en: "Recognize text" },
  ocrDone: { de: "Text erkannt", en: "Text recognized" },
  merge: { de: "PDFs zusammenfügen", en: "Merge PDFs" },
  convert: { de: "In {label} umwandeln", en: "Convert to {label}" },
  think: { de: "Aufgabe verstehen", en: "Understand the task" },
  thought: { de: "Aufgabe verstanden", en: "Task understood" },
  write: { de: "Schreiben", en: "Write" },
  file: { de: "{label}-Datei fertigstellen", en: "Finish the {label} file" },
  ocrPicture: { de: "Lese Text aus „{name}“ …", en: 'Reading text from "{name}" …' },
  ocrPage: { de: "Erkenne Text · Seite {k} von {n}", en: "Recognizing text · page {k} of {n}" },
  pictureScope: { de: " · Text lokal erkannt ({confidence} % sicher)", en: " · text recognized locally ({confidence} % confident)" },
  pictureNothing: {
    de: "In „{name}“ hat Tavik keinen lesbaren Text gefunden – Modelle mit Bildverständnis sehen das Bild trotzdem.",
    en: 'Tavik found no readable text in "{name}" – models that can see still get the picture.',
  },
  scanScope: { de: " · gescannte Seiten lokal erkannt", en: " · scanned pages recognized locally" },
  scanWarning: {
    de: "Gescannte Seiten wurden lokal per Texterkennung gelesen; Zahlen und Namen bitte prüfen.",
    en: "Scanned pages were read locally with text recognition (OCR); please check numbers and names.",
  },
  offline: {
    de: "Du bist offline. Für Schreiben & Zusammenfassen braucht Tavik Internet – Umwandeln klappt auch offline, und mit Ollama oder LM Studio arbeitet Tavik ganz ohne Internet.",
    en: "You're offline. Tavik needs the internet for writing & summarizing – converting works offline too, and with Ollama or LM Studio Tavik works without any internet.",
  },
  desktopOnly: {
    de: "Schreiben & Zusammenfassen funktioniert in der Desktop-App mit Taviks KI.",
    en: "Writing & summarizing works in the desktop app with Tavik's AI.",
  },
  notSelected: {
    de: "Diese lokale Quellenstelle wurde nicht für die Anfrage ausgewählt.",
    en: "This local source passage wasn't selected for the request.",
  },
  otherVersion: {
    de: "Die Quellenstelle gehört zu einer anderen Dokumentversion.",
    en: "The source passage belongs to a different version of the document.",
  },
  unbacked: {
    de: "Die Quellenstelle ist weder lokal belegt noch als abgerufene Recherchequelle mit Inhaltsprüfsumme ausgewiesen.",
    en: "The source passage is neither backed by a local source nor marked as a retrieved research source with a content checksum.",
  },
  remembered: { de: "Gemerkt: {text}", en: "Remembered: {text}" },
  forgotten: { de: "Vergessen: {text}", en: "Forgotten: {text}" },
  roundsOne: { de: "Agent · {label} · {n} Runde", en: "Agent · {label} · {n} round" },
  roundsMany: { de: "Agent · {label} · {n} Runden", en: "Agent · {label} · {n} rounds" },
  noReply: { de: "Tavik hat keine Antwort geliefert. Versuch es noch einmal.", en: "Tavik returned no answer. Please try again." },
  noDocument: {
    de: "Tavik hat keine fertige Fassung erhalten. Versuch es bitte noch einmal.",
    en: "Tavik didn't receive a finished version. Please try again.",
  },
  noTable: {
    de: "Im Ergebnis war keine Tabelle – Tavik hat es als Word-Dokument vorbereitet.",
    en: "The result had no table – Tavik prepared it as a Word document.",
  },
  cancelled: { de: "Abgebrochen. Deine Dateien sind noch da.", en: "Canceled. Your files are still here." },
  resultScope: { de: "Tavik-Ergebnis · Stand {time}", en: "Tavik result · as of {time}" },
  editInvalid: {
    de: "Die letzte Bearbeitung ist noch nicht gültig. Mach sie rückgängig oder passe sie an.",
    en: "The last edit is not valid yet. Undo or adjust it.",
  },
  saved: { de: "Gespeichert: {name}", en: "Saved: {name}" },
  conflictTitle: { de: "Originaldatei wurde verändert", en: "The original file was changed" },
  conflictText: {
    de: "Tavik überschreibt sie nicht. Speichere dein Ergebnis einfach unter neuem Namen.",
    en: "Tavik won't overwrite it. Just save your result under a new name.",
  },
  saveCopy: { de: "Als Kopie speichern", en: "Save as a copy" },
  close: { de: "Schließen", en: "Close" },
  // The buttons of the result view.
  save: { de: "Speichern", en: "Save" },
  savePdf: { de: "Als PDF speichern", en: "Save as PDF" },
  saveDocx: { de: "Als Word speichern", en: "Save as Word" },
  saveMd: { de: "Als Markdown speichern", en: "Save as Markdown" },
  saveXlsx: { de: "Als Excel speichern", en: "Save as Excel" },
  fileReady: { de: "{label}-Datei ist fertig", en: "{label} file is ready" },
  cancel: { de: "Abbrechen", en: "Cancel" },
  retry: { de: "Nochmal", en: "Try again" },
  setUp: { de: "Einrichten", en: "Set up" },
  failedFallback: { de: "Das hat nicht geklappt.", en: "That didn't work." },
  working: { de: "Tavik arbeitet …", en: "Tavik is working …" },
  writing: { de: "Schreibt …", en: "Writing …" },
  steps: { de: "Schritte", en: "Steps" },
  openResult: { de: "Öffnen", en: "Open" },
  warnings: { de: "Hinweise", en: "Notes" },
  chatLog: { de: "Chat", en: "Chat" },
  send: { de: "Senden", en: "Send" },
  suggestions: { de: "Vorschläge", en: "Suggestions" },
  followUp: { de: "Noch etwas ändern?", en: "Change anything?" },
  reply: { de: "Antworten …", en: "Reply …" },
} as const satisfies Record<string, LocalizedText>;

/** Fills "{key}" places of a text. */
export function fill(text: string, values: Readonly<Record<string, string | number>>): string {
  return text.replace(/\{(\w+)\}/g, (whole, key: string) => (Object.hasOwn(values, key) ? String(values[key]) : whole));
}
