/*
 * Checks how the interface language is chosen, from single locale texts up to the process-wide
 * setting. language_of_locale maps one text to an override, and system_language_english_from
 * decides from environment variables supplied by a lookup function, so those cases never touch the
 * real environment. The last test changes shared state through set_language_from_locale, and its
 * steps depend on their order.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tavik/language.hpp"

namespace tavik {
namespace {

// The part before the first "-", "_", "." or "@" must equal the language code, ignoring case, so
// "deu" does not pass as "de". Texts over 64 bytes count as no choice, even when they begin with
// "de-".
TEST(Language, LocaleTextsChooseByTheirPrimarySubtag) {
  const std::pair<std::string, LanguageOverride> cases[] = {
      {"de", LanguageOverride::German},
      {"DE", LanguageOverride::German},
      {"de-DE", LanguageOverride::German},
      {"de_AT.UTF-8", LanguageOverride::German},
      {"  de@euro \t", LanguageOverride::German},
      {"\xE3\x80\x80" "de\xC2\xA0", LanguageOverride::German},  // ideographic and no-break spaces trimmed
      {"EN-us", LanguageOverride::English},
      {"en.UTF-8", LanguageOverride::English},
      {"fr-FR", LanguageOverride::None},
      {"deu", LanguageOverride::None},
      {"german", LanguageOverride::None},
      {"", LanguageOverride::None},
      {"de-" + std::string(62, 'x'), LanguageOverride::None},  // 65 bytes
      {"de-" + std::string(61, 'x'), LanguageOverride::German},  // 64 bytes
  };
  for (const auto& [locale, expected] : cases) {
    EXPECT_EQ(language_of_locale(locale), expected) << locale;
  }
}

TEST(Language, SystemLanguageComesFromTheLocaleEnvironment) {
  using Env = std::map<std::string, std::string>;
  // The flag is true when English is expected, which is also the answer for French, "C" and an
  // empty environment. LC_ALL, LC_MESSAGES and LANGUAGE each outrank LANG.
  const std::pair<Env, bool> cases[] = {
      {{{"LANG", "de_DE.UTF-8"}}, false},
      {{{"LANG", "de_CH.UTF-8"}}, false},
      {{{"LANG", "fr_FR.UTF-8"}}, true},
      {{}, true},
      {{{"LANG", "C"}}, true},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}}, false},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "en_GB.UTF-8"}}, true},
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "de:en"}}, false},
  };
  for (const auto& [env, english] : cases) {
    // Returns null for an unset variable, as std::getenv does.
    const bool got = system_language_english_from([&env](const char* name) -> const char* {
      const auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(got, english);
  }
}

TEST(Language, OverrideWinsAndReportsChanges) {
  const bool system_english = system_language_english();
  EXPECT_EQ(use_english(), system_english);  // nothing configured yet
  // The return value tells whether the language in effect changed, not whether an override was
  // stored: choosing English on an English system gives false.
  EXPECT_EQ(set_language_from_locale("EN-us"), !system_english);
  EXPECT_TRUE(use_english());
  EXPECT_FALSE(set_language_from_locale("en"));  // same choice: nothing to re-apply
  EXPECT_TRUE(set_language_from_locale("de-DE"));
  EXPECT_FALSE(use_english());
  EXPECT_EQ(pick_text("Arbeitsbereich", "Workspace"), "Arbeitsbereich");
  // Neither German nor English: back to the system language, and the override never returns to none.
  set_language_from_locale("fr-FR");
  EXPECT_EQ(use_english(), system_english);
  EXPECT_NE(language_override(), LanguageOverride::None);
}

}  // namespace
}  // namespace tavik
