// The rules on the updater section, and the built-in section passing them.

#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "config/updater_config.hpp"
#include "tavik/base64.hpp"
#include "tavik/json.hpp"

namespace tavik::config {
namespace {

using json::Json;

// Checks which updater sections are accepted, which count as not configured and which are refused.
// The accepted and refused cases alter a copy of valid_section() and pass it through load(), which
// puts it under the "updater" key and hands it on as text. A result has two layers: the outer one
// tells success from failure, the inner optional is empty when no updater is set up and otherwise
// holds the origins of the endpoints.
const std::string kEndpoint = "https://updates.example.org/update/{{target}}/{{arch}}/{{current_version}}";

// The characters are viewed as bytes without a copy. The length comes from the view, so bytes that
// are not valid text, such as 0xff, are encoded as they are.
std::string encode(std::string_view text) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A well-formed key file: comment line and key line ("Ed", 8-byte id, 32-byte key).
std::string key_file() {
  std::string key = "Ed";
  // 40 = 8 + 32 bytes, id and key in one go. The first 8 match the sixteen hex digits in the
  // comment line.
  key += std::string(40, '\x07');
  return "untrusted comment: minisign public key 0707070707070707\n" + encode(key) + "\n";
}

// Fills the same five keys as the built-in section, so a test can erase or overwrite one of them.
// The braces around kEndpoint make it a list of one; a bare text is refused.
Json valid_section() {
  return Json{{"endpoints", {kEndpoint}}, {"pubkey", encode(key_file())}, {"requireSignedVersion", true},
              {"allowDowngrades", false}, {"windows", {{"installMode", "passive"}}}};
}

// The section is dumped to text, so the loader's own parsing is tested along with the rules.
Result<std::optional<UpdateEndpoints>> load(const Json& section) {
  return load_updater_config(Json{{"updater", section}}.dump());
}

TEST(UpdaterConfig, BuiltInSectionPassesWithOneOrigin) {
  const auto loaded = load_updater_config();
  ASSERT_TRUE(loaded) << loaded.error().message;
  // The line before rules out a failure, this one an empty optional; the reads below need both.
  ASSERT_TRUE(*loaded);
  ASSERT_EQ((*loaded)->size(), 1u);
  EXPECT_TRUE((**loaded)[0].starts_with("https://"));
}

TEST(UpdaterConfig, NotConfigured) {
  EXPECT_EQ(*load_updater_config("{}"), std::nullopt);
  // An empty list with a blank key counts as not configured even though the signature flag is set.
  // The same empty list with a real key is refused.
  EXPECT_EQ(*load(Json{{"endpoints", Json::array()}, {"pubkey", "  "}, {"requireSignedVersion", true}}),
            std::nullopt);
  // The endpoints may also be missing, and U+3000, the wide space, is as blank as the tab.
  EXPECT_EQ(*load(Json{{"pubkey", "\u3000\t"}, {"require-signed-version", true}}), std::nullopt);
}

TEST(UpdaterConfig, AcceptedSections) {
  auto three_on_one_host = valid_section();
  // The host is lowered and :443, the default port of https, is dropped, so three addresses give
  // one origin. A query is allowed.
  three_on_one_host["endpoints"] = {kEndpoint, "https://updates.example.org/other", "https://UPDATES.example.org:443/x?q=1"};
  const auto one = load(three_on_one_host);
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(**one, (UpdateEndpoints{"https://updates.example.org"}));

  auto two_hosts = valid_section();
  two_hosts["endpoints"] = {"https://b.example.org/u", "https://a.example.org/u", "https://b.example.org/v"};
  // Origins keep the order in which they first appear, b before a, and the second address on b
  // adds nothing.
  EXPECT_EQ(**load(two_hosts), (UpdateEndpoints{"https://b.example.org", "https://a.example.org"}));

  auto kebab = valid_section();
  // The camel-case key has to go first, since a section with both spellings is refused.
  kebab.erase("requireSignedVersion");
  kebab["require-signed-version"] = true;
  kebab.erase("allowDowngrades");
  kebab["allow-downgrades"] = false;
  // An unknown key does not make the section invalid.
  kebab["somethingNew"] = 5;
  EXPECT_TRUE(load(kebab));
}

TEST(UpdaterConfig, RefusedSections) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
  };
  // Some rows show more than their name says. The text "false" is refused where a boolean is
  // needed. The four endpoints are one and the same address, so entries are counted before equal
  // origins are merged. One bad endpoint behind a good one refuses the whole section.
  const std::vector<Case> cases = {
      {"requireSignedVersion missing", [](Json& s) { s.erase("requireSignedVersion"); }},
      {"requireSignedVersion false", [](Json& s) { s["requireSignedVersion"] = false; }},
      {"allow-downgrades in kebab-case", [](Json& s) { s["allow-downgrades"] = true; s.erase("allowDowngrades"); }},
      {"allowDowngrades", [](Json& s) { s["allowDowngrades"] = true; }},
      {"insecure transport", [](Json& s) { s["dangerousInsecureTransportProtocol"] = true; }},
      {"invalid certs", [](Json& s) { s["dangerous-accept-invalid-certs"] = true; }},
      {"invalid hostnames", [](Json& s) { s["dangerousAcceptInvalidHostnames"] = true; }},
      {"flag of the wrong type", [](Json& s) { s["allowDowngrades"] = "false"; }},
      {"both spellings", [](Json& s) { s["require-signed-version"] = true; }},
      {"endpoints not a list", [](Json& s) { s["endpoints"] = kEndpoint; }},
      {"endpoint that does not parse", [](Json& s) { s["endpoints"] = {"https://"}; }},
      {"no endpoints, a key", [](Json& s) { s["endpoints"] = Json::array(); }},
      {"four endpoints", [](Json& s) { s["endpoints"] = {kEndpoint, kEndpoint, kEndpoint, kEndpoint}; }},
      {"http", [](Json& s) { s["endpoints"] = {"http://updates.example.org/u"}; }},
      {"user name", [](Json& s) { s["endpoints"] = {"https://me@updates.example.org/u"}; }},
      {"password", [](Json& s) { s["endpoints"] = {"https://:pw@updates.example.org/u"}; }},
      {"fragment", [](Json& s) { s["endpoints"] = {"https://updates.example.org/u#x"}; }},
      {"port 8443", [](Json& s) { s["endpoints"] = {"https://updates.example.org:8443/u"}; }},
      {"localhost", [](Json& s) { s["endpoints"] = {"https://localhost/u"}; }},
      {"IP address", [](Json& s) { s["endpoints"] = {"https://192.168.1.1/u"}; }},
      {"2049 bytes",
       [](Json& s) {
         const std::string base = "https://updates.example.org/";
         // The base is 28 bytes long, so 2,021 letters bring the whole address to 2,049.
         s["endpoints"] = {base + std::string(2049 - base.size(), 'a')};
       }},
      {"second endpoint bad", [](Json& s) { s["endpoints"] = {kEndpoint, "https://x.local/u"}; }},
      {"key of 8193 bytes", [](Json& s) { s["pubkey"] = std::string(8193, 'A'); }},
      {"empty key", [](Json& s) { s["pubkey"] = ""; }},
      {"key not base64", [](Json& s) { s["pubkey"] = "not base64!"; }},
      {"key without padding", [](Json& s) { auto k = encode(key_file()); k.pop_back(); s["pubkey"] = k; }},
      {"base64 of other text", [](Json& s) { s["pubkey"] = encode("hello\nworld\n"); }},
      {"base64 of non-UTF-8", [](Json& s) { s["pubkey"] = encode("\xff\xfe"); }},
      {"key of another algorithm",
       [](Json& s) {
         // The length is that of a good key, 2 + 40 bytes, so the capital D is what gets it
         // refused and not the size.
         std::string key = "ED" + std::string(40, '\x07');
         s["pubkey"] = encode("untrusted comment: x\n" + encode(key) + "\n");
       }},
      {"key cut short",
       [](Json& s) { s["pubkey"] = encode("untrusted comment: x\n" + encode(std::string("Ed") + std::string(10, 'k')) + "\n"); }},
      {"section not an object", [](Json& s) { s = Json::array(); }},
  };
  // The unchanged section must load, otherwise the refusals below could come from the starting
  // point and not from the change.
  ASSERT_TRUE(load(valid_section()));
  for (const auto& c : cases) {
    // A fresh copy for each case keeps the changes from adding up.
    auto section = valid_section();
    c.change(section);
    const auto loaded = load(section);
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(loaded.error().code, "UPDATE_CONFIG_INVALID") << c.name;
    EXPECT_EQ(loaded.error().message,
              "Die Update-Konfiguration ist unvollständig oder nicht sicher. Verwende eine offizielle Tavik-Version.");
  }
}

TEST(UpdaterConfig, DownloadAddressCheck) {
  // The check gives back the origin, without path and query.
  EXPECT_EQ(*check_update_endpoint("https://dl.example.org/tavik.AppImage?sig=1"), "https://dl.example.org");
  EXPECT_FALSE(check_update_endpoint("https://dl.example.internal/x"));
  EXPECT_FALSE(check_update_endpoint("ftp://dl.example.org/x"));
}

}  // namespace
}  // namespace tavik::config
