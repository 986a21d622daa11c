// Texts of PDF import, page rendering and local text recognition, German first.

import type { TwoLanguageText } from "../documents/language";

export const PDF_TEXTS = Object.freeze({
  noSignature: {
    de: "Die Datei besitzt keine gültige PDF-Signatur.",
    en: "The file does not have a valid PDF signature.",
  },
  tooManyPages: {
    de: "Das PDF überschreitet 500 Seiten. Bitte ausgewählte Seiten importieren.",
    en: "The PDF exceeds 500 pages. Please import selected pages.",
  },
  textTooLong: {
    de: "Der PDF-Text überschreitet die Kontextgrenze. Bitte ausgewählte Seiten importieren.",
    en: "The PDF text exceeds the context limit. Please import selected pages.",
  },
  unreadable: {
    de: "Das PDF ist beschädigt oder kann nicht gelesen werden.",
    en: "The PDF is damaged or can't be read.",
  },
  passwordProtected: {
    de: "Dieses PDF ist passwortgeschützt. Bitte eine entsperrte Kopie importieren.",
    en: "This PDF is password-protected. Please import an unlocked copy.",
  },
  invalidTimeLimit: { de: "Ungültige OCR-Zeitgrenze.", en: "Invalid OCR time limit." },
  timeLimitReached: {
    de: "Die lokale Texterkennung hat die Zeitgrenze erreicht. Bitte eine kleinere oder klarere Seite verwenden.",
    en: "Local text recognition reached its time limit. Please use a smaller or clearer page.",
  },
  aborted: { de: "Lokale Texterkennung abgebrochen.", en: "Local text recognition was canceled." },
  invalidPageSize: { de: "Ungültige PDF-Seitengröße.", en: "Invalid PDF page size." },
  pageOverImageLimit: {
    de: "Die PDF-Seite überschreitet die OCR-Bildgrenze.",
    en: "The PDF page exceeds the OCR image limit.",
  },
  pdfTooLargeForOcr: { de: "Für lokale OCR sind PDFs bis 25 MiB erlaubt.", en: "Local OCR accepts PDFs up to 25 MiB." },
  invalidOcrPage: { de: "Ungültige PDF-Seite für OCR.", en: "Invalid PDF page for OCR." },
  ocrPageMissing: {
    de: "Die angeforderte OCR-Seite ist nicht verfügbar.",
    en: "The requested OCR page is not available.",
  },
  previewUnavailable: {
    de: "Die lokale Bildvorschau ist nicht verfügbar.",
    en: "The local image preview is not available.",
  },
  pageNotEncoded: {
    de: "Die PDF-Seite konnte nicht als Bild vorbereitet werden.",
    en: "The PDF page could not be prepared as an image.",
  },
  preparedTooLarge: { de: "Das vorbereitete OCR-Bild ist zu groß.", en: "The prepared OCR image is too large." },
  engineNotStarted: {
    de: "Lokale OCR konnte nicht gestartet werden. Bitte die gebündelten Ressourcen und WebAssembly-Unterstützung prüfen.",
    en: "Local OCR could not be started. Please check the bundled resources and WebAssembly support.",
  },
  invalidSource: { de: "Ungültige OCR-Quelle.", en: "Invalid OCR source." },
  invalidPicture: { de: "Ungültiges oder zu großes OCR-Bild.", en: "Invalid or oversized OCR image." },
  recognitionFailed: {
    de: "Die lokale Texterkennung ist fehlgeschlagen. Bitte eine klarere Seite verwenden und die lokalen OCR-Ressourcen prüfen.",
    en: "Local text recognition failed. Please use a clearer page and check the local OCR resources.",
  },
  textInvalid: {
    de: "Der erkannte OCR-Text überschreitet die erlaubte Größe oder ist ungültig.",
    en: "The recognized OCR text exceeds the allowed size or is invalid.",
  },
  lowConfidence: {
    de: "Die Erkennungssicherheit ist niedrig. Prüfe besonders Namen, Beträge und Daten.",
    en: "OCR confidence is low. Check names, amounts and dates especially carefully.",
  },
  noTextFound: {
    de: "Auf dieser Seite wurde kein lesbarer Text erkannt.",
    en: "OCR recognized no readable text on this page.",
  },
  misreadWarning: {
    de: "OCR kann Zeichen, Zahlen und Reihenfolgen falsch erkennen. Bitte den Text mit der Seite vergleichen.",
    en: "OCR can misread characters, numbers and reading order. Please compare the text with the page.",
  },
  structureWarning: {
    de: "Tabellen, Formeln, Handschrift und Bildinhalte werden nicht zuverlässig rekonstruiert.",
    en: "OCR does not reliably reconstruct tables, formulas, handwriting or image content.",
  },
  recognitionUnavailable: {
    de: "Die lokale Texterkennung ist nicht verfügbar.",
    en: "Local text recognition isn't available.",
  },
  imageNotPrepared: { de: "Das Bild konnte nicht vorbereitet werden.", en: "The image couldn't be prepared." },
} satisfies Record<string, TwoLanguageText>);

function pages(count: number, one: string, many: string): string {
  return count === 1 ? one : many.replace("{n}", String(count));
}

// "{s} Seite(n) enthalten kaum auslesbaren Text …" for s scan pages.
export function scanPagesWarning(count: number): TwoLanguageText {
  return {
    de: `${count} Seite(n) enthalten kaum auslesbaren Text und können Scans, Bilder oder leere Seiten sein. OCR wurde nicht ausgeführt.`,
    en:
      pages(count, "1 page contains", "{n} pages contain") +
      " almost no extractable text and may be scans, images or blank pages. OCR has not been run.",
  };
}

// The scope line of an imported PDF: how many pages were read and how many may need recognition.
export function pdfScope(pageCount: number, scanCount: number): TwoLanguageText {
  const de =
    `${pageCount} Seite(n) lokal erfasst` +
    (scanCount > 0 ? `; ${scanCount} Seite(n) benötigen möglicherweise OCR` : "; Text seitenweise ausgelesen");
  const en =
    pages(pageCount, "1 page", "{n} pages") +
    " captured locally" +
    (scanCount > 0 ? `; ${pages(scanCount, "1 page", "{n} pages")} may need OCR` : "; text read page by page");
  return { de, en };
}
