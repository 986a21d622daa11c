// Failures of the cloud client whose text exists in both languages; `message` is the one of the language
// current when the failure was made.
import { errorText } from "../shell/error_text";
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

// The text of a failure as the views show it: its own message, else the fallback of the action (also for an
// answer that failed its check, whose message is no text for people).
export function failureText(error: unknown, fallback: LocalizedText): string {
  if (error instanceof Error && error.name === "ZodError") return pickText(fallback);
  const message = error instanceof Error || isObject(error) ? (error as { message?: unknown }).message : error;
  if (typeof message !== "string" || message.trim() === "") return pickText(fallback);
  return errorText(error);
}
