// Cleaning of dropped links and dropped text before they become sources.

import { IntakeError, INTAKE_TEXTS } from "./texts";

export const MAX_LINK_CHARACTERS = 2_048;
export const MAX_TEXT_CHARACTERS = 100_000;

const CONTROL = /[\u0000-\u001f\u007f]/;
const SECRET_PARAMETER = /token|secret|password|session|auth|code|key|jwt|sig/i;

// The link without user name, password, fragment and query parameters whose names suggest a secret.
export function cleanDroppedUrl(value: string, httpsOnly: boolean): string {
  if (value === "" || value.length > MAX_LINK_CHARACTERS || CONTROL.test(value)) throw new IntakeError(INTAKE_TEXTS.linkInvalid);
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw new IntakeError(INTAKE_TEXTS.linkInvalid);
  }
  if (url.protocol !== "https:" && (httpsOnly || url.protocol !== "http:")) throw new IntakeError(INTAKE_TEXTS.linkNotHttps);
  url.username = "";
  url.password = "";
  url.hash = "";
  for (const name of [...new Set(url.searchParams.keys())]) {
    if (SECRET_PARAMETER.test(name)) url.searchParams.delete(name);
  }
  return url.href;
}

export function cleanDroppedText(value: unknown): string {
  if (typeof value !== "string" || value.trim() === "") throw new IntakeError(INTAKE_TEXTS.textEmpty);
  if (value.length > MAX_TEXT_CHARACTERS || value.includes("\u0000")) throw new IntakeError(INTAKE_TEXTS.textInvalid);
  return value.trim();
}

// The first five words of a text, cut to 60 characters.
export function firstWords(text: string): string {
  return text.trim().split(/\s+/).slice(0, 5).join(" ").slice(0, 60);
}
