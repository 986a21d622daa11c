// Texts of the workspace record, its saving and its following of the other window.

import type { LocalizedText } from "../shell/language";

export const WORKSPACE_TEXTS = {
  incompatible: { de: "Der lokale Speicher ist nicht kompatibel.", en: "The local storage is not compatible." },
  originToken: { de: "Die gespeicherte Dateiversion ist ungültig.", en: "The stored file version is invalid." },
  documentOrigins: { de: "Die gespeicherten Dateiversionen sind ungültig.", en: "The stored file versions are invalid." },
  resultIds: { de: "Der gespeicherte Verlauf ist ungültig.", en: "The stored history is invalid." },
  sourceDocuments: {
    de: "Die gespeicherten Dokumentzuordnungen sind ungültig.",
    en: "The stored document links are invalid.",
  },
  tooManySources: {
    de: "Maximal 12 Kontextquellen sind möglich. Entferne zuerst eine Quelle.",
    en: "Tavik can work with up to 12 sources. Remove one first.",
  },
  sourcesTooLarge: {
    de: "Der lokale Kontext überschreitet 40 MB. Entferne zuerst eine große Quelle.",
    en: "Your local sources would exceed 40 MB. Remove a large source first.",
  },
  workspaceTooLarge: {
    de: "Damit würde der Arbeitsbereich größer als 64 MB und könnte nicht mehr gespeichert werden. Entferne zuerst eine große Quelle oder ältere Ergebnisse.",
    en: "This would make the workspace larger than 64 MB, and it could no longer be saved. Remove a large source or older results first.",
  },
  savingPaused: {
    de: "Die lokale Speicherung ist pausiert. Lade nach Sicherung deiner Fassung den aktuellen Stand.",
    en: "Local saving is paused. Back up your version, then load the current state.",
  },
  notSavedYet: {
    de: "Die Änderung ist sichtbar, aber noch nicht dauerhaft gespeichert.",
    en: "The change is visible but not saved permanently yet.",
  },
  conflict: {
    de: "Ein anderes Tavik-Fenster hat inzwischen gespeichert. Deine Fassung bleibt hier erhalten – sichere sie oder lade den aktuellen Stand.",
    en: "Another Tavik window saved in the meantime. Your version stays here – back it up or load the current state.",
  },
  changedWhileLoading: {
    de: "Deine Fassung wurde während des Ladens verändert. Sichere sie und lade den aktuellen Stand erneut.",
    en: "Your version changed while loading. Back it up and load the current state again.",
  },
  reloadQuestion: {
    de: "Den zuletzt gespeicherten Stand laden? Sichere deine Fassung vorher; ungespeicherte Änderungen werden ersetzt.",
    en: "Load the last saved state? Back up your version first; unsaved changes will be replaced.",
  },
  reloaded: { de: "Aktueller Stand geladen.", en: "Current state loaded." },
  retentionRemoved: {
    de: "Abgelaufene lokale Inhalte gemäß deiner Aufbewahrung entfernt.",
    en: "Expired local content was removed according to your retention setting.",
  },
  invalidRetention: { de: "Ungültige Aufbewahrungsdauer.", en: "Invalid retention period." },
  backupName: { de: "tavik-daten.json", en: "tavik-data.json" },
  backedUp: { de: "Deine Tavik-Daten wurden gesichert.", en: "Your Tavik data was backed up." },
  clearEverythingQuestion: {
    de: "Alle Dateien, Ergebnisse und den Verlauf aus Tavik löschen? Deine Originaldateien bleiben erhalten.",
    en: "Delete all files, results and history from Tavik? Your original files stay untouched.",
  },
  clearedEverything: { de: "Alles gelöscht.", en: "Everything deleted." },
  clearHistoryQuestion: {
    de: "Verlauf und Ergebnisse löschen? Deine eingefügten Dateien bleiben erhalten.",
    en: "Delete history and results? The files you added stay.",
  },
  clearedHistory: { de: "Verlauf gelöscht.", en: "History deleted." },
  clearFailed: {
    de: "Im Fenster entfernt; das dauerhafte Löschen ist fehlgeschlagen.",
    en: "Removed in this window; deleting it permanently failed.",
  },
  documentNotArrived: {
    de: "Das Ergebnis ist in diesem Fenster noch nicht angekommen. Sichere deine Fassung und lade den aktuellen Stand neu.",
    en: "The result hasn't arrived in this window yet. Back up your version and reload the current state.",
  },
  savingLabel: { de: "Speichert …", en: "Saving …" },
  conflictBanner: {
    de: "Ein anderes Tavik-Fenster hat gespeichert. Deine Fassung ist sicher.",
    en: "Another Tavik window saved. Your version is safe.",
  },
  errorBanner: { de: "Lokales Speichern hat nicht geklappt.", en: "Saving locally didn't work." },
  storeBusyBanner: {
    de: "Noch nicht gespeichert: Ein anderes Programm verwendet gerade die Dateien von Tavik. Tavik versucht es weiter.",
    en: "Not saved yet: another program is using Tavik's files. Tavik keeps trying.",
  },
  backUp: { de: "Sichern", en: "Back up" },
  reload: { de: "Neu laden", en: "Reload" },
  clearEverything: { de: "Alles löschen", en: "Delete everything" },
} satisfies Record<string, LocalizedText>;
