// The language of the web user interface: every text is a {de, en} pair, German first, and this module picks
// the side of the current language. It has no view code and no framework imports, so the background document
// worker runs its own copy: there `document` and `localStorage` do not exist and the worker adopts the page's
// language through `setLanguage`.

export type Language = "de" | "en";
export type LanguageChoice = "system" | "de" | "en";

export interface LocalizedText {
  readonly de: string;
  readonly en: string;
}

// Where both windows keep the user's choice (they load their pages from one origin, so they share it).
export const LANGUAGE_STORAGE_KEY = "tavik.language";

// Shown in the language choice as they are, in either language.
export const LANGUAGE_NAMES: Readonly<Record<Language, string>> = Object.freeze({ de: "Deutsch", en: "English" });

function primarySubtag(tag: string): string {
  return tag.toLowerCase().split(/[-_]/, 1)[0] ?? "";
}

function browserLanguageTags(): readonly string[] {
  const nav = (globalThis as { navigator?: Navigator }).navigator;
  if (!nav) return [];
  if (Array.isArray(nav.languages) && nav.languages.length > 0) return nav.languages;
  return typeof nav.language === "string" && nav.language !== "" ? [nav.language] : [];
}

// The first tag whose primary subtag is German or English decides; without one, English.
export function detectSystemLanguage(tags?: readonly string[]): Language {
  for (const tag of tags ?? browserLanguageTags()) {
    const primary = primarySubtag(tag);
    if (primary === "de" || primary === "en") return primary;
  }
  return "en";
}

// "de" and "en" stay; "system", nothing and anything unknown follow the browser's languages, read now.
export function resolveLanguage(choice?: unknown): Language {
  return choice === "de" || choice === "en" ? choice : detectSystemLanguage();
}

function webStorage(): Storage | undefined {
  // Reading the property itself throws where storage is blocked.
  return (globalThis as { localStorage?: Storage }).localStorage;
}

export function readLanguageChoice(): LanguageChoice | undefined {
  try {
    const value = webStorage()?.getItem(LANGUAGE_STORAGE_KEY);
    return value === "de" || value === "en" || value === "system" ? value : undefined;
  } catch {
    return undefined;
  }
}

export function storeLanguageChoice(choice: LanguageChoice): void {
  try {
    webStorage()?.setItem(LANGUAGE_STORAGE_KEY, choice);
  } catch {
    // A blocked or full storage leaves the choice unstored; the settings decide once the workspace is loaded.
  }
}

type LanguageListener = (language: Language) => void;

let current: Language = resolveLanguage(readLanguageChoice());
const listeners = new Set<LanguageListener>();

export function currentLanguage(): Language {
  return current;
}

export function setLanguage(language: Language): void {
  const doc = (globalThis as { document?: Document }).document;
  if (doc?.documentElement) doc.documentElement.lang = language;
  if (language === current) return;
  current = language;
  for (const listener of [...listeners]) listener(language);
}

export function onLanguageChange(listener: LanguageListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function pickText(text: LocalizedText): string {
  return text[current];
}

// A frozen table whose properties give the text of the language current at the moment they are read.
export function localizedTable<K extends string>(pairs: Readonly<Record<K, LocalizedText>>): Readonly<Record<K, string>> {
  const table = {} as Record<K, string>;
  for (const key of Object.keys(pairs) as K[]) {
    const pair = pairs[key];
    Object.defineProperty(table, key, { enumerable: true, get: () => pickText(pair) });
  }
  return Object.freeze(table);
}

export function localeTag(language: Language = current): "de-DE" | "en-US" {
  return language === "de" ? "de-DE" : "en-US";
}

type TimeValue = Date | string | number;

function toDate(value: TimeValue): Date | undefined {
  const date = value instanceof Date ? value : new Date(value);
  return Number.isNaN(date.getTime()) ? undefined : date;
}

// Hours and minutes, two digits each. A time that cannot be read gives the empty text.
export function formatTime(value: TimeValue): string {
  const date = toDate(value);
  if (!date) return "";
  return new Intl.DateTimeFormat(localeTag(), { hour: "2-digit", minute: "2-digit" }).format(date);
}

const DEFAULT_DATE_FORMAT: Intl.DateTimeFormatOptions = { day: "numeric", month: "long", year: "numeric" };

// A date (a text is read as a date first). A date that cannot be read gives the empty text.
export function formatDate(
  value: TimeValue,
  options: Intl.DateTimeFormatOptions = DEFAULT_DATE_FORMAT,
  language: Language = current,
): string {
  const date = toDate(value);
  if (!date) return "";
  return new Intl.DateTimeFormat(localeTag(language), options).format(date);
}

export function formatNumber(value: number, options?: Intl.NumberFormatOptions): string {
  return new Intl.NumberFormat(localeTag(), options).format(value);
}

// How long ago an RFC 3339 time was, rounded at every step: minutes, then hours, then days. Times in the
// future count as just now; a time that cannot be read gives the empty text.
export function formatRelative(time: string, now: Date = new Date()): string {
  const then = toDate(time);
  if (!then) return "";
  const minutes = Math.round((now.getTime() - then.getTime()) / 60_000);
  if (minutes < 1) return pickText({ de: "gerade eben", en: "just now" });
  if (minutes < 60) return pickText({ de: `vor ${minutes} Min.`, en: `${minutes} min ago` });
  const hours = Math.round(minutes / 60);
  if (hours < 24) return pickText({ de: `vor ${hours} Std.`, en: `${hours} h ago` });
  const days = Math.round(hours / 24);
  if (days === 1) return pickText({ de: "gestern", en: "yesterday" });
  return pickText({ de: `vor ${days} Tagen`, en: `${days} days ago` });
}

// "1 Datei", "3 Dateien": the singular for exactly one, else the plural.
export function countLabel(count: number, singular: LocalizedText, plural: LocalizedText): string {
  return `${count} ${pickText(count === 1 ? singular : plural)}`;
}

// Names under which other parts of the interface know the same functions.
export const uiLanguage = currentLanguage;
export const countText = countLabel;
