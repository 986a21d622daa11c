// Texts of adding material as sources.

import { pickText, type LocalizedText } from "../shell/language";

export const INTAKE_TEXTS = {
  addFile: { de: "Datei hinzufügen", en: "Add a file" },
  reading: { de: "Lese ein …", en: "Reading …" },
  ofCount: { de: "von", en: "of" },
  sources: { de: "Quellen", en: "Sources" },
  remove: { de: "Entfernen", en: "Remove" },
  preview: { de: "Ansehen", en: "View" },
  removeNamed: { de: "Quelle entfernen: ", en: "Remove source: " },
  // The check box of a source: whether it goes into the next request.
  use: { de: "Für die nächste Anfrage verwenden", en: "Use for the next request" },
  useNamed: { de: "Für die nächste Anfrage verwenden: ", en: "Use for the next request: " },
  picture: { de: "Bild", en: "Picture" },
  pictureScope: { de: "Bild · lokal gespeichert", en: "Picture · stored locally" },
  pictureWarning: {
    de: "Bild eines Fotos oder Screenshots. Tavik erkennt den Text lokal, sobald du eine Aufgabe startest.",
    en: "Image of a photo or screenshot. Tavik recognizes the text locally as soon as you start a task.",
  },
  pastedText: { de: "Eingefügter Text", en: "Pasted text" },
  draggedText: { de: "Gezogener Text", en: "Dragged text" },
  droppedText: { de: "Abgelegter Text", en: "Dropped text" },
  droppedTextScope: { de: "Bewusst abgelegter Text", en: "Text you dropped on Tavik" },
  droppedBrowserScope: { de: "Abgelegter Browsertext", en: "Dropped browser text" },
  droppedUrlScope: {
    de: "Nur abgelegte HTTPS-URL · kein Seiten- oder Fensterinhalt",
    en: "Dropped HTTPS URL only · no page or window content",
  },
  linkScope: { de: "Nur der Link – kein angemeldeter Seiteninhalt", en: "Only the link – no signed-in page content" },
  selectionScope: { de: "Ausgewählter Text", en: "Selected text" },
  pageScope: { de: "Zugänglicher Seiteninhalt", en: "Accessible page content" },
  file: { de: "Datei", en: "file" },
  files: { de: "Dateien", en: "files" },
  link: { de: "Link", en: "link" },
  links: { de: "Links", en: "links" },
  canceled: { de: "Die Aufnahme wurde abgebrochen.", en: "Adding it was canceled." },
  noText: { de: "Da war kein Text drin.", en: "There was no text in it." },
  textTooLong: {
    de: "Der Text ist zu lang (maximal 100.000 Zeichen).",
    en: "The text is too long (100,000 characters at most).",
  },
  httpsOnly: { de: "Bitte einen HTTPS-Link verwenden.", en: "Please use an HTTPS link." },
  oneFileRead: { de: "1 Datei wurde eingelesen. ", en: "1 file was read. " },
  filesRead: { de: " Dateien wurden eingelesen. ", en: " files were read. " },
  invalidSource: { de: "Die Quelle ist ungültig und wurde nicht hinzugefügt.", en: "The source is invalid and was not added." },
  // Drops on the bar.
  nothingHere: { de: "Hier kann nichts abgelegt werden.", en: "Nothing can be dropped here." },
  browserTooLarge: { de: "Die abgelegten Browserdaten sind zu groß.", en: "The dropped browser data is too large." },
  browserInvalid: { de: "Die abgelegten Browserdaten sind ungültig.", en: "The dropped browser data is invalid." },
  browserFormat: {
    de: "Die abgelegten Browserdaten entsprechen nicht dem Tavik-Kontextformat.",
    en: "The dropped browser data doesn't match Tavik's context format.",
  },
  browserEmpty: {
    de: "Die abgelegten Browserdaten sind leer oder zu groß.",
    en: "The dropped browser data is empty or too large.",
  },
  linkListTooLarge: { de: "Die abgelegte Linkliste ist zu groß.", en: "The dropped list of links is too large." },
  nothingSupported: {
    de: "Keine unterstützten Dateien, Links oder Texte abgelegt.",
    en: "No supported files, links or text were dropped.",
  },
  noPayload: { de: "Keine unterstützten Kontextdaten abgelegt.", en: "Nothing Tavik can use was dropped." },
  fileCount: { de: "Lege 1 bis 12 Dateien auf Tavik ab.", en: "Drop 1 to 12 files on Tavik." },
  fileSize: {
    de: "Jede abgelegte Datei muss zwischen 1 Byte und 25 MB groß sein.",
    en: "Each dropped file must be between 1 byte and 25 MB.",
  },
  urlCount: { de: "Lege 1 bis 12 HTTPS-Links auf Tavik ab.", en: "Drop 1 to 12 HTTPS links on Tavik." },
  otherKind: {
    de: "Dieser Drop enthält keinen unterstützten Kontext. Fenster werden über die ausdrückliche Systemauswahl aufgenommen.",
    en: "This drop contains nothing Tavik can use. Windows are added through the system's own window picker.",
  },
  linkInvalid: { de: "Der abgelegte Link ist ungültig.", en: "The dropped link is invalid." },
  linkNotHttps: { de: "Lege einen HTTPS-Link auf Tavik ab.", en: "Drop an HTTPS link on Tavik." },
  textEmpty: { de: "Der abgelegte Text ist leer.", en: "The dropped text is empty." },
  textInvalid: {
    de: "Der abgelegte Text darf höchstens 100.000 Zeichen enthalten und keine Binärdaten.",
    en: "Dropped text can have at most 100,000 characters and no binary data.",
  },
  pictureNotEncoded: { de: "Das Bild konnte nicht neu gespeichert werden.", en: "The picture could not be encoded." },
  pictureNotDrawn: { de: "Das Bild konnte nicht gezeichnet werden.", en: "The picture could not be drawn." },
  anotherLink: { de: "Ein weiterer Link konnte nicht übernommen werden.", en: "Another link couldn't be added." },
} as const satisfies Record<string, LocalizedText>;

// A failure with a text in both languages; `message` is the text of the language current when it was made.
export class IntakeError extends Error {
  constructor(readonly texts: LocalizedText, message?: string) {
    super(message ?? pickText(texts));
    this.name = "IntakeError";
  }
}

// Ends a job whose import generation changed. `quiet` when the user's own action (clearing, reloading, closing
// the page) caused it: nothing is shown then.
export class IntakeCanceled extends IntakeError {
  constructor(readonly quiet: boolean) {
    super(INTAKE_TEXTS.canceled);
    this.name = "IntakeCanceled";
  }
}

export function isQuietCancel(error: unknown): boolean {
  return error instanceof IntakeCanceled && error.quiet;
}
