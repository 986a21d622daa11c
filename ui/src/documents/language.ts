// The interface language as the document module sees it. The application frame registers its own
// language source at start; until then (and in the document worker) the stored choice and the
// browser languages decide, as the frame itself does.

export type Language = "de" | "en";

export interface TwoLanguageText {
  de: string;
  en: string;
}

let source: (() => Language) | null = null;

export function setInterfaceLanguageSource(next: (() => Language) | null): void {
  source = next;
}

function primaryIsSupported(tag: string): Language | null {
  const primary = tag.split(/[-_]/)[0]?.toLowerCase();
  return primary === "de" || primary === "en" ? primary : null;
}

function fallbackLanguage(): Language {
  try {
    const stored = globalThis.localStorage?.getItem("tavik.language");
    if (stored === "de" || stored === "en") return stored;
  } catch {
    // Storage can be unavailable (workers, privacy settings): fall through to the browser languages.
  }
  const languages = globalThis.navigator?.languages ?? [];
  for (const tag of languages) {
    const found = primaryIsSupported(tag);
    if (found) return found;
  }
  return "en";
}

export function interfaceLanguage(): Language {
  return source ? source() : fallbackLanguage();
}

export function textIn(text: TwoLanguageText, language: Language = interfaceLanguage()): string {
  return text[language];
}

/** An error whose message exists in both languages; `message` holds the one of the interface language. */
export class DocumentError extends Error {
  readonly texts: TwoLanguageText;

  constructor(texts: TwoLanguageText, language: Language = interfaceLanguage()) {
    super(texts[language]);
    this.name = "DocumentError";
    this.texts = texts;
  }
}
