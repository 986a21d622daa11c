import { useSyncExternalStore } from "react";

import { currentLanguage, onLanguageChange, type Language } from "./language";

// Re-renders the calling component whenever the language changes.
export function useLanguage(): Language {
  return useSyncExternalStore(onLanguageChange, currentLanguage, currentLanguage);
}
