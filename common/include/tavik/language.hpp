#pragma once
// The language of the native side's own texts (titles, tray items, dialogs, fallback names).
// Error messages are German whatever this says.

#include <functional>
#include <string_view>

namespace tavik {

enum class LanguageOverride : unsigned char { None = 0, German = 1, English = 2 };

// True when native texts are to be English.
bool use_english();
// The system's user-interface language (on Windows the user's display language), computed once per process:
// true when it is not German.
bool system_language_english();
// From the locale environment: LANGUAGE (its first entry), then LC_ALL, LC_MESSAGES, LANG.
bool system_language_english_from(const std::function<const char*(const char*)>& getenv_fn);

// The language a locale text chooses: German or English, or None when it chooses neither.
LanguageOverride language_of_locale(std::string_view locale);
// Sets the override from a locale (falling back to the system language); true when use_english() changed.
bool set_language_from_locale(std::string_view locale);
LanguageOverride language_override();

// Picks the German or English text by use_english().
inline std::string_view pick_text(std::string_view german, std::string_view english) {
  return use_english() ? english : german;
}

}  // namespace tavik
