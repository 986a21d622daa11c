// The settings record as the pages send it, and the rule for the Supabase public key.
#include <gtest/gtest.h>

#include <sodium.h>

#include "shell_commands/settings.hpp"

namespace tavik::shell {
namespace {

// Only for text known to be valid JSON, since the result is dereferenced without a check.
json::Json parse(std::string_view text) { return *json::parse(text); }

// Builds a three-part token around the given claims. The first and last parts can be fixed,
// because the rule decides by the middle one: the cases below also accept "h" as the first part
// and a token with no third part.
std::string token_with_claims(std::string_view claims) {
  std::string encoded(sodium_base64_ENCODED_LEN(claims.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(claims.data()),
                    claims.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // The length macro counts the terminating zero, which would otherwise end up inside the token
  // before the second dot.
  encoded.resize(std::strlen(encoded.c_str()));
  return "eyJhbGciOiJIUzI1NiJ9." + encoded + ".signature";
}

TEST(NativeSettingsReading, ObjectTakesKnownKeysAndDefaultsTheRest) {
  auto defaults = read_native_settings(parse("{}"));
  ASSERT_TRUE(defaults.ok());
  EXPECT_TRUE(defaults->alwaysOnTop);
  EXPECT_EQ(defaults->shortcut, "CommandOrControl+Shift+D");
  EXPECT_EQ(defaults->localRetentionDays, 0);
  EXPECT_EQ(defaults->apiUrl, "");

  auto full = read_native_settings(parse(
      R"({"alwaysOnTop":false,"apiUrl":"https://api.example.com","theme":"dark","Locale":"xx","locale":"en",
          "localRetentionDays":30,"shortcut":"Alt+F5"})"));
  ASSERT_TRUE(full.ok());
  EXPECT_FALSE(full->alwaysOnTop);
  EXPECT_EQ(full->apiUrl, "https://api.example.com");
  EXPECT_EQ(full->locale, "en");  // keys match exactly; unknown ones are ignored
  EXPECT_EQ(full->localRetentionDays, 30);
  EXPECT_EQ(full->shortcut, "Alt+F5");

  // A list is read by position, here alwaysOnTop, apiUrl and supabaseUrl; fields past its end take
  // their defaults.
  auto list = read_native_settings(parse(R"([false,"","https://p.supabase.co"])"));
  ASSERT_TRUE(list.ok());
  EXPECT_FALSE(list->alwaysOnTop);
  EXPECT_EQ(list->supabaseUrl, "https://p.supabase.co");
  EXPECT_EQ(list->shortcut, "CommandOrControl+Shift+D");
}

TEST(NativeSettingsReading, RefusalsNameTheProblem) {
  struct Case {
    const char* json;
    const char* reason;  // a part of the reason
  };
  // The type is checked before the value. 300, -1, 7.5 and null do not fit an unsigned byte and
  // are refused as such, while 5 fits and fails only the rule on allowed days. A list with an
  // eighth element is refused as a whole.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"apiUrl":null})", "expected a string"},
           {R"({"alwaysOnTop":"yes"})", "expected a boolean"},
           {R"({"localRetentionDays":5})", "localRetentionDays must be 0, 7, 30 or 90"},
           {R"({"localRetentionDays":300})", "u8"},
           {R"({"localRetentionDays":-1})", "u8"},
           {R"({"localRetentionDays":7.5})", "u8"},
           {R"({"localRetentionDays":null})", "u8"},
           {R"([true,"","","","",0,"",1])", "struct NativeSettings"},
           {R"("settings")", "struct NativeSettings"},
           {"null", "struct NativeSettings"},
       }) {
    auto read = read_native_settings(parse(c.json));
    ASSERT_FALSE(read.ok()) << c.json;
    EXPECT_NE(read.error().find(c.reason), std::string::npos) << c.json << ": " << read.error();
  }
  for (const char* days : {"0", "7", "30", "90"}) {
    EXPECT_TRUE(read_native_settings(parse(std::string(R"({"localRetentionDays":)") + days + "}")).ok()) << days;
  }
}

TEST(PublicKeyRule, PublishableKeysAndAnonTokensOnly) {
  struct Case {
    std::string key;
    const char* code;  // nullptr: accepted
  };
  // The length limit comes first: 8193 characters give CONFIG_INVALID even behind a good prefix,
  // while 8192 are still judged by content. The prefix "sb_publishable_" is 15 characters long,
  // hence the subtraction. It needs its last underscore, and nothing after it is examined. In a
  // token the role has to be exactly "anon" inside an object, and the middle part has to be
  // unpadded URL-safe base64, so "=" or "+" is refused.
  const std::vector<Case> cases = {
      {"", nullptr},
      {"sb_publishable_", nullptr},
      {"sb_publishable_anything at all", nullptr},
      {token_with_claims(R"({"role":"anon","iss":"supabase"})"), nullptr},
      {token_with_claims(R"({"role":"service_role"})"), "PUBLIC_KEY_REQUIRED"},
      {token_with_claims(R"({"role":"Anon"})"), "PUBLIC_KEY_REQUIRED"},
      {token_with_claims(R"(["anon"])"), "PUBLIC_KEY_REQUIRED"},
      {token_with_claims("not json"), "PUBLIC_KEY_REQUIRED"},
      // {"role":"anon"} with "=" padding.
      {"h.eyJyb2xlIjoiYW5vbiJ9=.s", "PUBLIC_KEY_REQUIRED"},
      {"h.eyJyb2xlIjoiYW5vbiJ9.s", nullptr},
      {"h.eyJyb2xlIjoiYW5vbiJ9", nullptr},
      {"h.eyJyb2xlIjoiYW5vbiJ9+.s", "PUBLIC_KEY_REQUIRED"},
      {"sb_secret_abcdef", "PUBLIC_KEY_REQUIRED"},
      {"sb_publishable", "PUBLIC_KEY_REQUIRED"},
      {std::string(8192, 'a'), "PUBLIC_KEY_REQUIRED"},
      {"sb_publishable_" + std::string(8192 - 15, 'a'), nullptr},
      {std::string(8193, 'a'), "CONFIG_INVALID"},
      {"sb_publishable_" + std::string(8193 - 15, 'a'), "CONFIG_INVALID"},
  };
  for (const auto& c : cases) {
    const auto checked = check_public_key(c.key);
    if (c.code == nullptr) {
      // Keys run to more than 8000 characters, so a failure message shows only the first 60.
      EXPECT_TRUE(checked.ok()) << c.key.substr(0, 60);
    } else {
      // Stops the test here, because the next line reads an error that exists only after a
      // refusal.
      ASSERT_FALSE(checked.ok()) << c.key.substr(0, 60);
      EXPECT_EQ(checked.error().code, c.code) << c.key.substr(0, 60);
    }
  }
}

}  // namespace
}  // namespace tavik::shell
