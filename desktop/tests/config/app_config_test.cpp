// The built-in configuration's fixed values.

#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "tavik/base64.hpp"
#include "tavik/json.hpp"

namespace tavik::config {
namespace {

// Pins the values built into the program: the content security policies, the product identity and
// version, and the updater section. The policy is checked both as one text and as a list of
// directives, and the updater's public key is unpacked layer by layer down to its first bytes. The
// expected values are mostly literals, so a wanted change to the configuration has to be repeated
// here.
TEST(BuiltInConfiguration, PoliciesAreTheElevenDirectivesInOrder) {
  EXPECT_EQ(content_security_policy(),
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' blob: data:; font-src 'self' data:; connect-src 'self' ipc: " +
                std::string(kIpcOrigin) +
                "; worker-src 'self' blob:; object-src 'none'; frame-src 'none'; base-uri 'none'; "
                "form-action 'none'");

  // The development policy differs only in connect-src.
  const auto production = csp_directives();
  const auto development = development_csp_directives();
  for (std::size_t i = 0; i < production.size(); ++i) {
    EXPECT_EQ(production[i].name, development[i].name);
    if (production[i].name == "connect-src") {
      // The local http and ws addresses are appended, so what production may connect to stays
      // allowed in development.
      EXPECT_EQ(development[i].sources, production[i].sources + " http://localhost:1420 ws://localhost:1420");
    } else {
      EXPECT_EQ(development[i].sources, production[i].sources);
    }
  }

  const std::array<std::string_view, 2> hashes = {"'sha256-a'", "'sha256-b'"};
  const auto page = page_content_security_policy(hashes);
  // The hashes come with their own quotes and go to the end of script-src in the order given. The
  // searched text runs on through style-src, so a hash added there would be noticed.
  EXPECT_NE(page.find("; script-src 'self' 'wasm-unsafe-eval' 'sha256-a' 'sha256-b'; style-src 'self' 'unsafe-inline';"),
            std::string::npos)
      << page;
  // Without hashes the result must equal the plain policy, with no stray space.
  EXPECT_EQ(page_content_security_policy({}), content_security_policy());
}

TEST(BuiltInConfiguration, IdentityAndPackage) {
  EXPECT_EQ(kProductName, "Tavik");
  EXPECT_EQ(kIdentifier, "com.tavik.desktop");
  // A new version number changes three expectations: this one, package_version() and the numbers
  // in info.version.
  EXPECT_EQ(kVersion, "1.1.1");
  EXPECT_EQ(package_version(), "1.1.1");
  const auto& info = package_info();
  EXPECT_EQ(info.version, (SemanticVersion{1, 1, 1, {}, {}}));
  EXPECT_EQ(info.name, "Tavik");
  EXPECT_EQ(info.authors, "");
  EXPECT_EQ(info.description, "Tavik native student document assistant");
  EXPECT_EQ(info.package_name, "tavik-desktop");
}

TEST(BuiltInConfiguration, UpdaterSectionKeyByKey) {
  const auto parsed = json::parse(updater_section_json());
  ASSERT_TRUE(parsed) << parsed.error();
  const auto& section = *parsed;
  ASSERT_TRUE(section.is_object());
  EXPECT_EQ(section.size(), 5u);
  // Searched in the raw text, because lookups in the parsed object do not show the order of the
  // keys.
  EXPECT_EQ(updater_section_json().find("{\"allowDowngrades\":false,\"endpoints\":"), 0u) << "keys in order";
  EXPECT_EQ(section["allowDowngrades"], false);
  EXPECT_EQ(section["requireSignedVersion"], true);
  EXPECT_EQ(section["windows"], (json::Json{{"installMode", "passive"}}));
  // The prefix catches the camel-case and the hyphenated spellings alike.
  for (const auto& [key, value] : section.items()) EXPECT_FALSE(key.starts_with("dangerous")) << key;

  ASSERT_TRUE(section["endpoints"].is_array());
  ASSERT_EQ(section["endpoints"].size(), 1u);
  const auto endpoint = section["endpoints"][0].get<std::string>();
  EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
  EXPECT_TRUE(endpoint.ends_with("/update/{{target}}/{{arch}}/{{current_version}}")) << endpoint;
  EXPECT_EQ(endpoint.find_first_of("@?#"), std::string::npos);
  // The colon of "https:" is at index 5, so a search from 6 would find the one before a port.
  EXPECT_EQ(endpoint.find(':', 6), std::string::npos) << "no port";

  // The key: Base64 of a 113-byte minisign public-key file (comment line, key line of "Ed", id and key).
  const auto pubkey = section["pubkey"].get<std::string>();
  // 113 bytes make 38 groups of three, the last one padded, and 38 * 4 = 152 characters.
  EXPECT_EQ(pubkey.size(), 152u);
  const auto file = base64_decode(pubkey);
  ASSERT_TRUE(file);
  const std::string text(file->begin(), file->end());
  ASSERT_EQ(text.size(), 113u);
  const auto newline = text.find('\n');
  EXPECT_TRUE(text.starts_with("untrusted comment: minisign public key "));
  EXPECT_TRUE(text.ends_with("\n"));
  // Takes the second line without its line feed. With the first line feed at 55 the length is 113
  // - 55 - 2 = 56 characters, which decode to 56 / 4 * 3 = 42 bytes: 2 for "Ed", 8 for the id and
  // 32 for the key.
  const auto key = base64_decode(text.substr(newline + 1, text.size() - newline - 2));
  ASSERT_TRUE(key);
  ASSERT_EQ(key->size(), 42u);
  EXPECT_EQ((*key)[0], 'E');
  EXPECT_EQ((*key)[1], 'd');

  const auto plugins = json::parse(plugins_json());
  ASSERT_TRUE(plugins);
  EXPECT_EQ(plugins->size(), 1u);
  // The plugin configuration must carry the same section, so that the two texts cannot drift
  // apart.
  EXPECT_EQ((*plugins)["updater"], section);
}

}  // namespace
}  // namespace tavik::config
