// Texts of the application frame.

import type { LocalizedText } from "../shell/language";

export const FRAME_TEXTS = {
  crashHeading: { de: "Hoppla – da ist etwas schiefgelaufen.", en: "Oops – something went wrong." },
  crashBody: {
    de: "Deine Dateien und Ergebnisse sind sicher gespeichert. Lade die Ansicht neu, um weiterzumachen.",
    en: "Your files and results are saved safely. Reload the view to continue.",
  },
  reload: { de: "Neu laden", en: "Reload" },
  wakingUp: { de: "Tavik wacht auf …", en: "Tavik is waking up …" },
  greetings: [
    { de: "Hey! Was steht an?", en: "Hey! What's up?" },
    { de: "Hi! Womit fangen wir an?", en: "Hi! Where shall we start?" },
    { de: "Na, was darf ich für dich erledigen?", en: "So, what can I do for you?" },
  ],
  homeLine: {
    de: "Frag mich was, erzähl mir, woran du sitzt – oder gib mir eine Datei. Ich mach den Rest.",
    en: "Ask me anything, tell me what you're working on – or give me a file. I'll do the rest.",
  },
  localFootnote: {
    de: "Umwandeln, Zusammenfügen & Texterkennung laufen lokal.",
    en: "Converting, merging & text recognition run locally.",
  },
  setUpAi: { de: "KI einrichten", en: "Set up AI" },
  recent: { de: "Zuletzt", en: "Recent" },
  offline: { de: "Offline", en: "Offline" },
  settings: { de: "Einstellungen", en: "Settings" },
  back: { de: "Zurück", en: "Back" },
  dismiss: { de: "Hinweis schließen", en: "Dismiss" },
  close: { de: "Schließen", en: "Close" },
  windowGroup: { de: "Fenster", en: "Window" },
  minimize: { de: "Minimieren", en: "Minimize" },
  maximize: { de: "Maximieren", en: "Maximize" },
  restore: { de: "Wiederherstellen", en: "Restore" },
  dropHere: { de: "Loslassen – ich schnapp's mir!", en: "Let go – I'll grab it!" },
  notArrived: {
    de: "Das Ergebnis ist in diesem Fenster noch nicht angekommen. Sichere deine Fassung und lade den aktuellen Stand neu.",
    en: "The result hasn't arrived in this window yet. Back up your version and reload the current state.",
  },
  composer: { de: "Deine Frage", en: "Your question" },
  composerPlaceholder: { de: "Frag Tavik etwas …", en: "Ask Tavik something …" },
  chatEmpty: { de: "Noch keine Nachrichten in diesem Chat.", en: "No messages in this chat yet." },
  noDocument: { de: "Kein Ergebnis geöffnet.", en: "No result open." },
  edit: { de: "Bearbeiten", en: "Edit" },
  cloudConfigHttp: { de: "Cloud-Konfiguration: HTTP ", en: "Cloud configuration: HTTP " },
  cloudConfigInvalid: { de: "Die Cloud-Konfiguration ist ungültig.", en: "The cloud configuration is invalid." },
} as const satisfies Record<string, LocalizedText | readonly LocalizedText[]>;
