/*
 * Decides whether the program speaks German or English. An explicit choice sits in one
 * process-wide atomic and wins over the system language, which comes from the Windows display
 * language or, elsewhere, from the locale environment variables. Locale names given by the caller
 * and those found in the environment go through the same reduction to a two-letter primary tag.
 * German has to be recognised, and an unknown or absent system locale counts as English.
 */
#include "tavik/language.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tavik {
namespace {

// Relaxed access is enough because this byte stands alone: no other data is published through it.
std::atomic<unsigned char> g_override{static_cast<unsigned char>(LanguageOverride::None)};

// Needs i < s.size(). On true, len is the byte length of the space sequence; lookahead past the
// end reads as 0, so a truncated sequence does not match.
bool is_unicode_space_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto c = static_cast<unsigned char>(s[i]);
  len = 1;
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return true;
  auto next = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  if (c == 0xC2 && (next(1) == 0x85 || next(1) == 0xA0)) {
    len = 2;
    return true;
  }
  if (c == 0xE1 && next(1) == 0x9A && next(2) == 0x80) {  // U+1680
    len = 3;
    return true;
  }
  if (c == 0xE2) {
    const unsigned b1 = next(1), b2 = next(2);
    // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F
    if ((b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) ||
        (b1 == 0x81 && b2 == 0x9F)) {
      len = 3;
      return true;
    }
  }
  if (c == 0xE3 && next(1) == 0x80 && next(2) == 0x80) {  // U+3000
    len = 3;
    return true;
  }
  return false;
}

std::string_view trim_unicode_space(std::string_view s) {
  std::size_t len = 0;
  while (!s.empty() && is_unicode_space_at(s, 0, len)) s.remove_prefix(len);
  // From the end: look back up to three bytes for a space sequence that ends exactly at the end.
  bool trimmed = true;
  while (!s.empty() && trimmed) {
    trimmed = false;
    for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
      // The length must equal back, or a space followed by other text would match: for "a b", back
      // = 2 finds the space, but its len is 1, so nothing is cut.
      if (is_unicode_space_at(s, s.size() - back, len) && len == back) {
        s.remove_suffix(back);
        trimmed = true;
        break;
      }
    }
  }
  return s;
}

// Only a is lower-cased, so b has to be given in lower case.
bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

LanguageOverride language_of_locale(std::string_view locale) {
  const std::string_view trimmed = trim_unicode_space(locale);
  if (trimmed.empty() || trimmed.size() > 64) return LanguageOverride::None;
  // "de_DE.UTF-8" is cut at the underscore and leaves "de". Without a separator cut is npos and
  // the whole text is kept, so "deu" fails the length test below.
  const std::size_t cut = trimmed.find_first_of("-_.@");
  const std::string_view primary = trimmed.substr(0, cut);
  if (primary.size() != 2) return LanguageOverride::None;
  if (equals_ascii_ci(primary, "de")) return LanguageOverride::German;
  if (equals_ascii_ci(primary, "en")) return LanguageOverride::English;
  return LanguageOverride::None;
}

bool system_language_english_from(const std::function<const char*(const char*)>& getenv_fn) {
  // LANGUAGE is a colon-separated priority list; the first entry names the user-interface language.
  std::string value;
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = getenv_fn(name);
    if (v != nullptr && *v != '\0') {
      value = v;
      // "de:en" becomes "de". A value such as ":en" becomes empty, and the loop then moves on to
      // LC_ALL.
      if (std::string_view(name) == "LANGUAGE") value = value.substr(0, value.find(':'));
      if (!value.empty()) break;
    }
  }
  return language_of_locale(value) != LanguageOverride::German;
}

#ifdef _WIN32
// Windows: the user's display language, whatever the environment says.
bool system_language_english() {
  static const bool english = PRIMARYLANGID(::GetUserDefaultUILanguage()) != LANG_GERMAN;
  return english;
}
#else
bool system_language_english() {
  // Evaluated once, on the first call; later changes to the environment have no effect.
  static const bool english = system_language_english_from([](const char* name) { return std::getenv(name); });
  return english;
}
#endif

LanguageOverride language_override() { return static_cast<LanguageOverride>(g_override.load(std::memory_order_relaxed)); }

bool use_english() {
  switch (language_override()) {
    case LanguageOverride::German:
      return false;
    case LanguageOverride::English:
      return true;
    case LanguageOverride::None:
      break;
  }
  return system_language_english();
}

// Returns whether the language in effect changed, not whether the stored value did. Storing German
// on a German system that had no override therefore returns false.
bool set_language_from_locale(std::string_view locale) {
  const bool before = use_english();
  LanguageOverride chosen = language_of_locale(locale);
  if (chosen == LanguageOverride::None) {
    // An unrecognised locale is resolved to the system language here, so None is not stored again
    // after the first call.
    chosen = system_language_english() ? LanguageOverride::English : LanguageOverride::German;
  }
  g_override.store(static_cast<unsigned char>(chosen), std::memory_order_relaxed);
  return use_english() != before;
}

}  // namespace tavik
