// The address parser and the public-HTTPS rule against a table taken from Node's URL (fixtures/url_cases.json,
// written by fixtures/make_url_cases.mjs).
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "store/address_rule.hpp"
#include "tavik/url.hpp"
#include "tavik/json.hpp"

namespace tavik::store {
namespace {

// Returns a plain value, so it can only use EXPECT: gtest's ASSERT macros need a function that
// returns void. On a parse failure the test is marked failed and gets an empty array, which the
// callers' size check then turns into a stop.
json::Json load_cases() {
  std::ifstream in(std::string(TAVIK_STORE_FIXTURES) + "/url_cases.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = json::parse(text.str());
  EXPECT_TRUE(parsed.ok());
  return parsed.ok() ? (*parsed)["cases"] : json::Json::array();
}

std::string optional_text(const json::Json& value) { return value.is_null() ? "<none>" : value.get<std::string>(); }
std::string optional_text(const std::optional<std::string>& value) { return value ? *value : "<none>"; }

TEST(UrlTable, ParsesAsNodeDoes) {
  const json::Json cases = load_cases();
  // Without this floor an empty table would run the loop zero times and pass.
  ASSERT_GT(cases.size(), 100u);
  for (const auto& c : cases) {
    const std::string input = c["input"];
    SCOPED_TRACE("input: " + input);
    const auto ours = parse_url(input);
    const json::Json& node = c["parsed"];
    if (node.is_null()) {
      // The streamed href is evaluated only when the expectation fails, which is when ours does
      // hold an address.
      EXPECT_FALSE(ours.ok()) << "parsed to " << ours->href();
      continue;
    }
    const std::string protocol = node["protocol"];
    // Node parses other schemes too. Here they must be refused, and with the error that names the
    // scheme rather than a general parse error.
    if (protocol != "http:" && protocol != "https:") {
      ASSERT_FALSE(ours.ok());
      EXPECT_EQ(ours.error(), UrlError::UnsupportedScheme);
      continue;
    }
    ASSERT_TRUE(ours.ok());
    EXPECT_EQ(ours->href(), node["href"].get<std::string>());
    EXPECT_EQ(ours->origin(), node["origin"].get<std::string>());
    EXPECT_EQ(ours->scheme + ":", protocol);
    EXPECT_EQ(ours->username, node["username"].get<std::string>());
    EXPECT_EQ(ours->password, node["password"].get<std::string>());
    EXPECT_EQ(ours->host, node["hostname"].get<std::string>());
    // An absent port is compared as the empty string, which is also what Node gives for a scheme's
    // default port, such as 443 under https.
    EXPECT_EQ(ours->port ? std::to_string(*ours->port) : "", node["port"].get<std::string>());
    EXPECT_EQ(ours->path, node["pathname"].get<std::string>());
    EXPECT_EQ(optional_text(ours->query), optional_text(node["query"]));
    EXPECT_EQ(optional_text(ours->fragment), optional_text(node["fragment"]));
  }
}

TEST(UrlTable, PublicHttpsRuleAgreesWithTable) {
  const json::Json cases = load_cases();
  ASSERT_GT(cases.size(), 100u);
  for (const auto& c : cases) {
    const std::string input = c["input"];
    const bool expected = c["publicHttps"];
    const Status status = check_public_https_url(input);
    EXPECT_EQ(status.ok(), expected) << "input: " << input;
    if (!status.ok()) {
      // One code and one message cover every refusal, whichever part of the rule the address
      // broke.
      EXPECT_EQ(status.error().code, "HTTPS_REQUIRED");
      EXPECT_EQ(status.error().message, "Konfiguriere eine öffentliche HTTPS-Adresse ohne Zugangsdaten, Query oder Fragment.");
    }
  }
}

// The bidi rule for labels of a name that holds right-to-left text: a label that starts with a left-to-right
// letter or a digit may not hold a right-to-left letter. (Node's URL lets these two through; the standard's
// CheckBidi does not.)
TEST(UrlTable, BidiRuleRefusesMixedLabels) {
  for (const char* input : {"https://a\u05d0.example", "https://1\u05d0.example"}) {
    EXPECT_FALSE(parse_url(input).ok()) << input;
  }
  // A label wholly of right-to-left letters passes, and the host is held in its ASCII form.
  EXPECT_EQ(parse_url("https://\u05d0\u05d1.example")->host, "xn--4dbc.example");
}

// A path is allowed and cut off, upper case is lowered and the default port 443 is dropped. Port
// 8443 is refused, and so is a bare "?", although the query after it is empty.
TEST(SupabaseOrigin, IsTheAsciiOriginOfAPassingAddress) {
  const struct {
    const char* address;
    std::optional<std::string> origin;
  } cases[] = {
      {"", std::nullopt},
      {"https://Project.Supabase.CO/", "https://project.supabase.co"},
      {"https://project.supabase.co:443/rest/v1", "https://project.supabase.co"},
      {"https://bücher.example/x", "https://xn--bcher-kva.example"},
      {"http://project.supabase.co", std::nullopt},
      {"https://project.supabase.co:8443", std::nullopt},
      {"https://project.supabase.co/?", std::nullopt},
      {"https://localhost", std::nullopt},
      {"not an address", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(supabase_origin_of(c.address), c.origin) << c.address;
}

// The field must fit the writer's comma state in both places: no comma before it as the first
// member, one before it after "a". 255 must come out as that decimal number; through a signed
// 8-bit type it would turn into -1.
TEST(VersionField, WritesAnUnsignedMemberAfterOthers) {
  json::Writer first;
  first.begin_object();
  json::write_version_field(first, 1);
  first.key("a").string("b").end_object();
  EXPECT_EQ(first.take(), R"({"version":1,"a":"b"})");

  json::Writer later;
  later.begin_object().key("a").string("b");
  json::write_version_field(later, 255);
  later.end_object();
  EXPECT_EQ(later.take(), R"({"a":"b","version":255})");
}

}  // namespace
}  // namespace tavik::store
