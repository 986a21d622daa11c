// The names of produced files: the export name the document worker gives, and the shorter result name
// used when a result is saved from the result view. Both always pass the desktop program's own check of
// export names: 1 to 180 UTF-8 bytes with the extension, not starting with a dot.
import { interfaceLanguage, type Language } from "../documents/language";

export const MAX_EXPORT_NAME_BYTES = 180;
const EXPORT_STEM_CHARACTERS = 120;
const RESULT_STEM_CHARACTERS = 80;

const FALLBACK_EXPORT = { de: "Tavik-Dokument", en: "Tavik document" } as const;
const FALLBACK_RESULT = { de: "Tavik-Ergebnis", en: "Tavik result" } as const;
const RESERVED_DEVICE = /^(?:con|prn|aux|nul|com[1-9]|lpt[1-9])(?:\.|$)/i;
const encoder = new TextEncoder();

// Lone surrogates have no UTF-8 form; they become U+FFFD before anything is counted.
function wellFormed(text: string): string {
  return text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, "\uFFFD");
}

function firstCodePoints(text: string, count: number): string {
  const points = [...text];
  return points.length <= count ? text : points.slice(0, count).join("");
}

function withoutLeadingDotsAndBlanks(text: string): string {
  return text.replace(/^[.\s]+/u, "");
}

// Whole code points come off the end until the stem, ".", and the extension fit the byte limit.
function fitBytes(stem: string, extension: string): string {
  const room = MAX_EXPORT_NAME_BYTES - 1 - encoder.encode(extension).length;
  if (encoder.encode(stem).length <= room) return stem;
  const points = [...stem];
  let bytes = 0;
  let end = 0;
  while (end < points.length) {
    const size = encoder.encode(points[end]!).length;
    if (bytes + size > room) break;
    bytes += size;
    end += 1;
  }
  return points.slice(0, end).join("");
}

function tidyEnds(stem: string): string {
  return withoutLeadingDotsAndBlanks(stem.replace(/[.\s]+$/u, "").trim());
}

/** The name the document worker gives a produced file. */
export function exportFileName(name: string, extension: string, language: Language = interfaceLanguage()): string {
  let stem = wellFormed(name)
    .normalize("NFC")
    .replace(/[<>:"/\\|?*\u0000-\u001F]/g, "");
  stem = firstCodePoints(tidyEnds(stem), EXPORT_STEM_CHARACTERS);
  stem = tidyEnds(fitBytes(tidyEnds(stem), extension));
  if (RESERVED_DEVICE.test(stem)) stem = `Tavik-${stem}`;
  if (stem.length === 0) stem = FALLBACK_EXPORT[language];
  return `${stem}.${extension}`;
}

/** The extension of a format's files. */
export function formatExtension(format: string): string {
  return format === "docx" ? "docx" : format;
}

/** The name under which a result is saved from the result view. */
export function resultFileName(title: string, format: string, language: Language = interfaceLanguage()): string {
  const extension = formatExtension(format);
  let stem = wellFormed(title)
    .replace(/[\\/:*?"<>|\u0000-\u001F]/g, " ")
    .replace(/\s+/g, " ")
    .trim();
  stem = withoutLeadingDotsAndBlanks(firstCodePoints(stem, RESULT_STEM_CHARACTERS)).trim();
  stem = withoutLeadingDotsAndBlanks(fitBytes(stem, extension).trim());
  if (stem.length === 0) stem = FALLBACK_RESULT[language];
  return `${stem}.${extension}`;
}
