// Failures of the cloud client whose text exists in both languages; `message` is the one of the language
// current when the failure was made.
import { pickText, type LocalizedText } from "../shell/language";

export class CloudError extends Error {
  readonly texts: LocalizedText;

  constructor(texts: LocalizedText) {
    super(pickText(texts));
    this.name = "CloudError";
    this.texts = texts;
  }
}

// The one-language form for texts that exist only in German.
export function sameText(text: string): LocalizedText {
  return { de: text, en: text };
}

// The abort reason of a cancellation by the user.
export function abortError(): DOMException {
  return new DOMException(pickText({ de: "Abgebrochen", en: "Canceled" }), "AbortError");
}

export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
