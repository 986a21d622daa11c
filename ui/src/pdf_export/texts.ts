// Fixed texts of the PDF producer: errors and warnings, German first.
import type { TwoLanguageText } from "../documents/language";

export const PDF_TEXTS = {
  invalidFont: {
    de: "Die lokale PDF-Schrift ist keine gültige statische TrueType-Schrift.",
    en: "The local PDF font is not a valid static TrueType font.",
  },
  noEmbedding: {
    de: "Die PDF-Schrift erlaubt keine vollständige Einbettung.",
    en: "The PDF font does not permit full embedding.",
  },
  unsupportedSequence: {
    de: "Diese Zeichenfolge benötigt eine PDF-Schriftformung, die Tavik noch nicht unterstützt. Bitte DOCX oder Markdown exportieren.",
    en: "This character sequence needs PDF text shaping that Tavik does not support yet. Please export as DOCX or Markdown.",
  },
  tooManyIds: {
    de: "Der PDF-Export enthält zu viele unterschiedliche Zeichenfolgen. Bitte DOCX oder Markdown exportieren.",
    en: "The PDF export contains too many different character sequences. Please export as DOCX or Markdown.",
  },
  fullEmbeddingOnly: {
    de: "Tavik bettet PDF-Schriften vollständig ein.",
    en: "Tavik always embeds PDF fonts in full.",
  },
  invalidEmbedding: { de: "Ungültige PDF-Schrifteinbettung.", en: "Invalid PDF font embedding." },
  incompleteEmbedding: {
    de: "Die PDF-Schrift wurde nicht vollständig eingebettet.",
    en: "The PDF font was not embedded completely.",
  },
  fontLoad: {
    de: "Die lokale PDF-Schrift konnte nicht geladen werden.",
    en: "The local PDF font could not be loaded.",
  },
  tooManyPages: { de: "Der PDF-Export überschreitet 500 Seiten.", en: "The PDF export exceeds 500 pages." },
} satisfies Record<string, TwoLanguageText>;

export function missingGlyphText(character: string): TwoLanguageText {
  return {
    de: `Die PDF-Schrift unterstützt das Zeichen „${character}“ nicht. Bitte DOCX oder Markdown exportieren.`,
    en: `The PDF font does not support the character “${character}”. Please export as DOCX or Markdown.`,
  };
}

export function missingCharactersWarning(characters: readonly string[]): TwoLanguageText {
  const list = characters.slice(0, 6).join(" ");
  return {
    de: `Einige Zeichen kann die PDF-Schrift nicht darstellen (${list}). Im Word-Export bleiben sie erhalten.`,
    en: `The PDF font cannot display some characters (${list}). The Word export keeps them.`,
  };
}
