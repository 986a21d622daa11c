// Small text helpers of the agent: search terms, lower-casing, cutting, numbers and safe one-line texts.
import type { Language } from "../shell/language";

/** Lower-case by German rules. */
export function lowerText(text: string): string {
  return text.toLocaleLowerCase("de-DE");
}

const TERM_RUN = /[\p{L}\p{N}][\p{L}\p{M}\p{N}]*/gu;

/** The distinct runs of at least three letters or digits of the lower-cased text, in order. */
export function termsOf(text: string, options: { limit?: number; skip?: ReadonlySet<string> } = {}): string[] {
  const terms: string[] = [];
  const seen = new Set<string>();
  const limit = options.limit ?? Number.POSITIVE_INFINITY;
  for (const match of lowerText(text).matchAll(TERM_RUN)) {
    if (terms.length >= limit) break;
    const run = match[0];
    if (run.length < 3 || seen.has(run) || options.skip?.has(run)) continue;
    seen.add(run);
    terms.push(run);
  }
  return terms;
}

/** The first `max` UTF-16 units of a text, without leaving half of a surrogate pair at the end. */
export function cut(text: string, max: number): string {
  if (text.length <= max) return text;
  const end = Math.max(0, max);
  const code = text.charCodeAt(end - 1);
  return text.slice(0, code >= 0xd800 && code <= 0xdbff ? end - 1 : end);
}

export function localeOf(language: Language): string {
  return language === "de" ? "de-DE" : "en-US";
}

const numberFormats = new Map<string, Intl.NumberFormat>();

/** A number in the language's form with at most `fractionDigits` fraction digits. */
export function formatNumber(value: number, language: Language, fractionDigits = 10): string {
  const key = `${language}:${fractionDigits}`;
  let format = numberFormats.get(key);
  if (!format) {
    format = new Intl.NumberFormat(localeOf(language), { maximumFractionDigits: fractionDigits });
    numberFormats.set(key, format);
  }
  return format.format(value);
}

const CONTROL = /[\u0000-\u001f\u007f-\u009f]/g;
const INVISIBLE = /[\u200b-\u200f\u202a-\u202e\u2060-\u2064\u2066-\u2069\u061c\ufeff]/g;

/** A text without control, zero-width and direction characters, its white space collapsed to single blanks. */
export function cleanLine(text: string): string {
  return text.replace(CONTROL, " ").replace(INVISIBLE, "").replace(/\s+/g, " ").trim();
}

/** Angle brackets replaced by look-alikes, so that a text cannot open or close an element of a message. */
export function withoutTags(text: string): string {
  return text.replace(/</g, "‹").replace(/>/g, "›");
}

/** A name on one line that cannot open or close an element. */
export function safeName(text: string): string {
  return withoutTags(cleanLine(text));
}

const BLOCKED_LABELS = new Set(["localhost", "local", "internal", "test", "invalid", "example"]);

/**
 * The address of a source when it is a public secure web address: HTTPS, no user name or password, port absent
 * or 443, a host with a dot that is no IP literal and is not (and does not end in) a local or reserved label.
 * The address comes back in its parsed form, cut to 2,048 characters.
 */
export function publicSourceUrl(address: string | undefined): string | undefined {
  if (address === undefined) return undefined;
  let url: URL;
  try {
    url = new URL(address.trim());
  } catch {
    return undefined;
  }
  if (url.protocol !== "https:" || url.username !== "" || url.password !== "" || url.port !== "") return undefined;
  const host = url.hostname.toLowerCase().replace(/\.$/, "");
  if (!host.includes(".") || host.startsWith("[") || /^\d+\.\d+\.\d+\.\d+$/.test(host)) return undefined;
  const last = host.slice(host.lastIndexOf(".") + 1);
  if (BLOCKED_LABELS.has(last)) return undefined;
  return cut(url.href, 2_048);
}
