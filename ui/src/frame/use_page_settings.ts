// The effects of the settings on the page: theme and text size, language, and `configure` to the native side.

import { useEffect, useRef, useSyncExternalStore } from "react";

import { invokeCommand, isDesktop } from "../shell/command_client";
import { resolveLanguage, setLanguage, storeLanguageChoice, type Language } from "../shell/language";
import { applyAppearance, configureKey, configureSettings } from "../settings/appearance";
import type { AppSettings } from "../workspace/record";

const DARK_QUERY = "(prefers-color-scheme: dark)";

function subscribeDark(listener: () => void): () => void {
  const query = window.matchMedia(DARK_QUERY);
  query.addEventListener("change", listener);
  return () => query.removeEventListener("change", listener);
}

export function useSystemPrefersDark(): boolean {
  return useSyncExternalStore(subscribeDark, () => window.matchMedia(DARK_QUERY).matches);
}

export function usePageSettings(options: {
  settings: AppSettings;
  loaded: boolean;
  language: Language;
  reportError(error: unknown): void;
}): void {
  const { settings, loaded, reportError } = options;
  // Once loaded the page's language is the setting's (the effect below makes it so before the next render);
  // using it here at once spares the native side a first call with the language of before.
  const language = loaded ? resolveLanguage(settings.language) : options.language;
  const prefersDark = useSystemPrefersDark();

  useEffect(() => {
    applyAppearance(document.documentElement, settings, prefersDark);
  }, [settings.theme, settings.textScale, prefersDark]);

  // Once loaded, and whenever the setting changes: the page's language follows it and the choice is stored.
  useEffect(() => {
    if (!loaded) return;
    setLanguage(resolveLanguage(settings.language));
    storeLanguageChoice(settings.language === "de" || settings.language === "en" ? settings.language : "system");
  }, [loaded, settings.language]);

  // The native side learns the settings once after loading, after every change of them and of the language.
  const report = useRef(reportError);
  report.current = reportError;
  const key = loaded && isDesktop ? configureKey(settings, language) : "";
  useEffect(() => {
    if (key === "") return;
    invokeCommand("configure", { settings: configureSettings(settings, language) }).catch((error: unknown) => report.current(error));
  }, [key]);
}
