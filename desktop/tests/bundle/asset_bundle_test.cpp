// The embedded bundle against the web build it was made from (dist/), and the serving rule.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

#include "bundle/asset_bundle.hpp"
#include "bundle/bundle_data.hpp"
#include "bundle/bundle_pack.hpp"
#include "config/app_config.hpp"

namespace tavik::bundle {
namespace {

namespace fs = std::filesystem;

// An unreadable file becomes a marker text, so the tests see it as a content mismatch and never
// dereference an empty optional.
std::string read_file(const fs::path& path) { return read_whole_file(path).value_or("<unreadable>"); }

// Each pair holds the path the bundle is asked for and the file on disk: assets/a.js below the
// build directory becomes "/assets/a.js". The directory iterator promises no order, so callers
// compare counts and sets or look up each path.
std::vector<std::pair<std::string, fs::path>> dist_files() {
  std::vector<std::pair<std::string, fs::path>> files;
  for (const auto& item : fs::recursive_directory_iterator(TAVIK_WEB_DIST)) {
    if (item.is_regular_file()) {
      std::string path = "/";
      path += item.path().lexically_relative(TAVIK_WEB_DIST).generic_string();
      files.emplace_back(std::move(path), item.path());
    }
  }
  return files;
}

// Takes the first header whose name matches exactly, case included. A missing header and an empty
// value both come back as an empty string.
std::string header(const AssetResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return {};
}

// The sources of one directive of a policy, split at blanks.
std::vector<std::string> directive_sources(const std::string& policy, std::string_view name) {
  std::istringstream directives(policy);
  std::string directive;
  while (std::getline(directives, directive, ';')) {
    std::istringstream words(directive);
    std::string word;
    // Extraction skips the blank that follows a ';', so " script-src 'self'" still yields
    // "script-src" as its first word.
    words >> word;
    if (word != name) continue;
    std::vector<std::string> sources;
    while (words >> word) sources.push_back(word);
    // The first directive of that name decides. An empty result means either that it lists no
    // sources or that the policy lacks it.
    return sources;
  }
  return {};
}

TEST(EmbeddedBundle, EveryBuiltFileComesBackByteIdentical) {
  const auto files = dist_files();
  ASSERT_FALSE(files.empty());
  // The loop below proves that each built file is in the bundle; the equal count adds that the
  // bundle has no further paths.
  EXPECT_EQ(asset_paths().size(), files.size());
  for (const auto& [path, file] : files) {
    const auto response = serve_asset(path);
    ASSERT_NE(response.body, nullptr) << path;
    EXPECT_EQ(response.status, 200) << path;
    // Status 200 alone proves little, because a path that names no file is also answered with 200
    // and the main page. Only the comparison of bytes shows that the right file came back.
    EXPECT_TRUE(*response.body == read_file(file)) << path;
    EXPECT_TRUE(asset_bytes(path) == read_file(file)) << path;
  }
}

// Byte-identical built files, among them the engine's and the models' licence, are stored as one stream.
TEST(EmbeddedBundle, IdenticalFilesAreStoredOnce) {
  const auto& bundle = embedded_bundle();
  const auto* engine = find_entry(bundle, "/ocr/notices/tesseract/LICENSE");
  const auto* models = find_entry(bundle, "/ocr/notices/tessdata_fast/LICENSE");
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(models, nullptr);
  // Equal offsets mean that both entries point at the same stream in the blob.
  EXPECT_EQ(engine->offset, models->offset);
  const auto licence = asset_bytes("/ocr/notices/tesseract/LICENSE");
  ASSERT_TRUE(licence && !licence->empty());
  EXPECT_EQ(asset_bytes("/ocr/notices/tessdata_fast/LICENSE"), licence);

  // The same rule for the whole build: distinct contents must equal distinct offsets. Three files
  // of which two are identical give two contents and must give two streams.
  std::set<std::string> contents;
  for (const auto& [path, file] : dist_files()) contents.insert(read_file(file));
  std::set<std::size_t> streams;
  for (const auto& entry : bundle.entries) streams.insert(entry.offset);
  EXPECT_EQ(streams.size(), contents.size());
}

TEST(EmbeddedBundle, PolicyOfTheMainPageListsOneHashPerScriptAsOpensslComputesIt) {
  std::set<std::string> expected;
  std::size_t scripts = 0;
  for (const auto& [path, file] : dist_files()) {
    if (!path.ends_with(".js") && !path.ends_with(".mjs")) continue;
    ++scripts;
    // The digest comes from a separate program, so the bundle's hashes are not checked against its
    // own code. Option -w0 keeps base64 from wrapping or ending the line, so the output can go
    // straight between the quotes.
    const std::string command = "openssl dgst -sha256 -binary '" + file.string() + "' | base64 -w0";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[128] = {};
    const auto read = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    ASSERT_EQ(pclose(pipe), 0) << command;
    expected.insert("'sha256-" + std::string(buffer, read) + "'");
  }
  ASSERT_GT(scripts, 0u);

  const auto response = serve_asset("/index.html");
  const auto policy = header(response, "Content-Security-Policy");
  const auto sources = directive_sources(policy, "script-src");
  // Must stop the test when it fails: the hashes are taken from begin() + 2, which needs at least
  // two sources.
  ASSERT_GE(sources.size(), 2u) << policy;
  EXPECT_EQ(sources[0], "'self'");
  EXPECT_EQ(sources[1], "'wasm-unsafe-eval'");
  const std::vector<std::string> hashes(sources.begin() + 2, sources.end());
  // Compared with the number of scripts, not with expected.size(): two byte-identical scripts give
  // one element in the set but must still give two hashes in the policy.
  EXPECT_EQ(hashes.size(), scripts);
  EXPECT_EQ(std::set<std::string>(hashes.begin(), hashes.end()), expected);
  EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
  // 53 characters: 8 for the opening quote and "sha256-", 44 for the base64 of a 32-byte digest, 1
  // for the closing quote.
  for (const auto& hash : hashes) EXPECT_EQ(hash.size(), 53u) << hash;

  // Every other directive is sent as configured.
  std::vector<std::string_view> hash_views(hashes.begin(), hashes.end());
  // Rebuilds the policy from the hashes just read out of it and compares the whole text, so order
  // and spacing count too. The views borrow from hashes, which must stay unchanged until here.
  EXPECT_EQ(policy, config::page_content_security_policy(hash_views));
  EXPECT_EQ(directive_sources(policy, "style-src"), (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
}

TEST(EmbeddedBundle, MainPageFollowsThePageRules) {
  const auto page = asset_bytes("/index.html");
  ASSERT_TRUE(page);
  for (const std::string_view needle :
       {"<html lang=\"de\">", "<meta charset=\"UTF-8\"", "content=\"width=device-width, initial-scale=1.0\"",
        "name=\"color-scheme\" content=\"light dark\"", "<title>Tavik — Dein Raum zum Verstehen</title>",
        "<div id=\"root\"></div>"}) {
    EXPECT_NE(page->find(needle), std::string::npos) << needle;
  }
  EXPECT_EQ(page->find("<style"), std::string::npos);
  // The leading blank limits the match to an attribute named style; "data-style=" would not trip
  // it.
  EXPECT_EQ(page->find(" style="), std::string::npos);
  std::size_t module_scripts = 0;
  // Searching on from at + 1 steps past the current match. Closing tags are not found, since
  // "</script" does not contain "<script".
  for (auto at = page->find("<script"); at != std::string::npos; at = page->find("<script", at + 1)) {
    const auto tag = page->substr(at, page->find('>', at) - at);
    // An inline script has no src and fails here, as does one loaded from outside /assets/.
    EXPECT_NE(tag.find(" src=\"/assets/"), std::string::npos) << tag;
    if (tag.find("type=\"module\"") != std::string::npos) ++module_scripts;
  }
  EXPECT_EQ(module_scripts, 1u);
}

TEST(ServingRule, PathsThatNameNoFileGetTheMainPage) {
  const auto main_page = asset_bytes("/index.html");
  ASSERT_TRUE(main_page);
  for (const std::string_view path :
       {"/", "", "/index.html", "/index.html?window=bar", "/index.html?window=workspace", "/?window=workspace",
        "/settings", "/assets/missing-1234abcd.js", "/INDEX.HTML", "/index", "/index.html#top", "/assets/"}) {
    // Queries, fragments, other letter case, directories and even a missing script all get the
    // main page with 200, not a 404.
    const auto response = serve_asset(path);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.content_type, "text/html; charset=utf-8") << path;
    ASSERT_NE(response.body, nullptr);
    EXPECT_TRUE(*response.body == *main_page) << path;
    EXPECT_FALSE(header(response, "Content-Security-Policy").empty()) << path;
  }
}

TEST(ServingRule, OnlyHtmlAnswersCarryThePolicy) {
  for (const auto path : asset_paths()) {
    const auto response = serve_asset(path);
    // Comparing two booleans checks both directions: an HTML file without the policy fails, and so
    // does any other file with it.
    EXPECT_EQ(path.ends_with(".html"), !header(response, "Content-Security-Policy").empty()) << path;
  }
}

TEST(ServingRule, ContentTypesFromTheName) {
  struct Case {
    std::string_view path;
    std::string_view bytes;
    std::string_view type;
  };
  // Rows with a known extension are typed by name even when the bytes are empty; the rest depend
  // on content, where valid UTF-8 is text and a zero byte or Latin-1 is binary. The blob needs its
  // explicit length because a C string would end at the first zero. Literals are split before "e"
  // because a hex escape would swallow that letter.
  for (const auto& c : std::initializer_list<Case>{
           {"/index.html", "<!doctype html>", "text/html; charset=utf-8"},
           {"/assets/index-x.js", "", "text/javascript; charset=utf-8"},
           {"/assets/pdf.worker.min-x.mjs", "", "text/javascript; charset=utf-8"},
           {"/assets/index-x.css", "", "text/css; charset=utf-8"},
           {"/ocr/provenance.json", "{}", "application/json"},
           {"/assets/tavik-static-x.png", "\x89PNG", "image/png"},
           {"/assets/Inter-Regular-x.ttf", "", "font/ttf"},
           {"/ocr/lang/deu.traineddata.gz", "\x1f\x8b", "application/gzip"},
           {"/x.wasm", "", "application/wasm"},
           {"/ocr/notices/tesseract/LICENSE", "Apache License\n  Version 2.0\n", "text/plain; charset=utf-8"},
           {"/ocr/notices/x/AUTHORS", "Gr\xc3\xbc\xc3\x9f" "e\n", "text/plain; charset=utf-8"},
           {"/blob", std::string_view("\x00\x01\x02", 3), "application/octet-stream"},
           {"/latin1", "Gr\xfc\xdf" "e", "application/octet-stream"},
       }) {
    EXPECT_EQ(content_type_for(c.path, c.bytes), c.type) << c.path;
  }
}

// A record of our own: a bundle without a main page, and a damaged stream.
TEST(ServingRule, WithoutAMainPageTheAnswerIs500) {
  static constexpr unsigned char kBlob[] = {0x8f, 0x00, 0x80, 'h', 'i', 0x03};  // brotli stream of "hi"
  // Both entries start at offset 0 and unpack to 2 bytes, but the second claims only 3 of the 6
  // stored bytes, so its stream breaks off.
  static constexpr BundleEntry kEntries[] = {{"/a.txt", 0, sizeof kBlob, 2}, {"/b.txt", 0, 3, 2}};
  const BundleData bundle{kEntries, {}, {}, kBlob};

  EXPECT_EQ(lookup_asset(bundle, "/a.txt"), std::optional<std::string>("hi"));
  EXPECT_EQ(lookup_asset(bundle, "/b.txt"), std::nullopt) << "a cut stream gives nothing";
  EXPECT_EQ(lookup_asset(bundle, "/c.txt"), std::nullopt);

  const auto found = serve_asset(bundle, "/a.txt");
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(*found.body, "hi");

  // Three ways to the same end: the main page itself, an unknown path, and an entry that exists
  // but cannot be unpacked. Each falls back to the main page, which this bundle lacks.
  for (const std::string_view path : {"/", "/missing", "/b.txt"}) {
    const auto response = serve_asset(bundle, path);
    EXPECT_EQ(response.status, 500) << path;
    EXPECT_EQ(response.content_type, "text/plain; charset=utf-8");
    ASSERT_NE(response.body, nullptr);
    EXPECT_FALSE(response.body->empty());
    EXPECT_TRUE(response.headers.empty());
  }
}

}  // namespace
}  // namespace tavik::bundle
