// The texts of the local tasks, German first.
import type { TwoLanguageText } from "../documents/language";

export const LOCAL_TASK_TEXTS = {
  mergeNeedsTwo: { de: "Zum Zusammenfügen braucht Tavik mindestens zwei PDFs.", en: "To merge, Tavik needs at least two PDFs." },
  mergeUnreadable: {
    de: "„{name}“ ist geschützt oder beschädigt und kann nicht zusammengefügt werden.",
    en: "“{name}” is protected or damaged and can't be merged.",
  },
  mergedName: { de: "Zusammengefügt.pdf", en: "Merged.pdf" },
  aborted: { de: "Abgebrochen", en: "Canceled" },
  nothingToConvert: { de: "Es ist nichts zum Umwandeln ausgewählt.", en: "Nothing is selected to convert." },
} satisfies Record<string, TwoLanguageText>;

export function withName(text: TwoLanguageText, name: string): TwoLanguageText {
  return { de: text.de.replace("{name}", name), en: text.en.replace("{name}", name) };
}
