// How the settings take effect in the page (theme, text size, reduced motion) and what reaches the native
// side with `configure`. The record itself, its defaults and its normalisation live with the workspace record.

import type { Language } from "../shell/language";
import { DEFAULT_SETTINGS, type AppSettings } from "../workspace/record";

export { DEFAULT_SETTINGS, type AppSettings };

// The text sizes the settings offer (normal, large, very large).
export const TEXT_SCALES = [1, 1.15, 1.3] as const;

export type ThemeAttribute = "light" | "dark";

// "dark" for the dark setting, or for "system" while the system prefers the dark scheme; anything else is light.
export function themeAttribute(theme: unknown, systemPrefersDark: boolean): ThemeAttribute {
  if (theme === "dark") return "dark";
  if (theme === "system" && systemPrefersDark) return "dark";
  return "light";
}

// The argument `settings` of `configure`: the whole record plus the page's current language as `locale`.
// The native side takes the keys it knows and ignores the rest.
export function configureSettings(settings: AppSettings, language: Language): Record<string, unknown> {
  return { ...settings, locale: language };
}

// The text of `configure`'s argument, to send only when it changed since the last sending.
export function configureKey(settings: AppSettings, language: Language): string {
  return JSON.stringify(configureSettings(settings, language));
}

// Applies the appearance settings to the document element. The bar keeps its transparent dark look whatever
// the setting (its style sheet says so); it still gets the attribute so that shared components match.
export function applyAppearance(root: HTMLElement, settings: Pick<AppSettings, "theme" | "textScale">, systemPrefersDark: boolean): void {
  root.dataset.theme = themeAttribute(settings.theme, systemPrefersDark);
  root.style.setProperty("--text-scale", String(settings.textScale));
}

// ---- the shortcut's two forms ----

const DISPLAY_NAMES: Readonly<Record<string, { de: string; en: string } | string>> = {
  CommandOrControl: { de: "Strg", en: "Ctrl" },
  CmdOrCtrl: { de: "Strg", en: "Ctrl" },
  Control: { de: "Strg", en: "Ctrl" },
  Ctrl: { de: "Strg", en: "Ctrl" },
  Shift: { de: "Umschalt", en: "Shift" },
  Alt: "Alt",
  Super: "Win",
};

const MAC_NAMES: Readonly<Record<string, string>> = {
  CommandOrControl: "⌘",
  CmdOrCtrl: "⌘",
  Super: "⌘",
  Shift: "⇧",
  Alt: "⌥",
};

// Whether the browser runs on a Mac: its platform text, or its agent text when the platform text is empty.
export function isMacPlatform(platform: string, userAgent: string): boolean {
  return (platform !== "" ? platform : userAgent).toLowerCase().includes("mac");
}

export function shortcutDisplay(shortcut: string, language: Language, mac: boolean): string {
  return shortcut
    .split("+")
    .map((part) => {
      if (mac && Object.hasOwn(MAC_NAMES, part)) return MAC_NAMES[part]!;
      const name = Object.hasOwn(DISPLAY_NAMES, part) ? DISPLAY_NAMES[part]! : part;
      return typeof name === "string" ? name : name[language];
    })
    .join(" + ");
}

const INPUT_NAMES: Readonly<Record<string, string>> = {
  strg: "CommandOrControl",
  ctrl: "CommandOrControl",
  cmd: "CommandOrControl",
  "⌘": "CommandOrControl",
  umschalt: "Shift",
  shift: "Shift",
  "⇧": "Shift",
  alt: "Alt",
  "⌥": "Alt",
  option: "Alt",
  win: "Super",
};

export function shortcutInput(text: string): string {
  return text
    .split("+")
    .map((part) => part.trim())
    .filter((part) => part !== "")
    .map((part) => {
      const lower = part.toLowerCase();
      return Object.hasOwn(INPUT_NAMES, lower) ? INPUT_NAMES[lower]! : part.toUpperCase();
    })
    .join("+");
}
