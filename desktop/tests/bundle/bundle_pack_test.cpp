// Packing at build time: one stream per distinct content, hashes of scripts and inline scripts, and a packed
// bundle that serves its files back unchanged.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "bundle/bundle_data.hpp"
#include "bundle/bundle_pack.hpp"

namespace tavik::bundle {
namespace {

// Serves a packed bundle the way the embedded one is served.
struct Served {
  explicit Served(const PackedBundle& packed) {
    std::vector<std::size_t> offsets;
    for (const auto& stream : packed.streams) {
      offsets.push_back(blob.size());
      blob += stream;
    }
    for (const auto& e : packed.entries) {
      entries.push_back({e.path, offsets[e.stream], packed.streams[e.stream].size(), e.size});
    }
    for (const auto& h : packed.script_hashes) hashes.push_back(h);
  }
  BundleData data() const {
    return {entries, hashes, {},
            std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(blob.data()), blob.size())};
  }
  std::string blob;
  std::vector<BundleEntry> entries;
  std::vector<std::string_view> hashes;
};

TEST(BundlePacking, IdenticalFilesShareOneStreamAndComeBackUnchanged) {
  std::string binary(70000, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 7919) % 251);
  const std::vector<SourceFile> files = {
      {"/ocr/notices/tesseract/LICENSE", "Apache License 2.0\n"},
      {"/index.html", "<!doctype html><html lang=\"de\"><div id=\"root\"></div></html>"},
      {"/ocr/notices/tessdata_fast/LICENSE", "Apache License 2.0\n"},
      {"/assets/a.js", "export const a = 1;\n"},
      {"/assets/w.mjs", "self.onmessage = () => {};\n"},
      {"/assets/picture.png", binary},
      {"/empty.txt", ""},
  };
  const auto packed = pack_files(files);
  ASSERT_TRUE(packed) << packed.error();
  EXPECT_EQ(packed->entries.size(), 7u);
  EXPECT_EQ(packed->streams.size(), 6u);
  EXPECT_TRUE(std::is_sorted(packed->entries.begin(), packed->entries.end(),
                             [](const PackedEntry& a, const PackedEntry& b) { return a.path < b.path; }));
  EXPECT_EQ(packed->script_hashes.size(), 2u);
  ASSERT_EQ(packed->pages.size(), 1u);
  EXPECT_TRUE(packed->pages[0].inline_script_hashes.empty());

  const Served served(*packed);
  for (const auto& file : files) {
    EXPECT_EQ(lookup_asset(served.data(), file.path), std::optional<std::string>(file.bytes)) << file.path;
  }
}

TEST(BundlePacking, RefusesDuplicateAndRelativePaths) {
  EXPECT_FALSE(pack_files({{"/a.js", "1"}, {"/a.js", "2"}}));
  EXPECT_FALSE(pack_files({{"a.js", "1"}}));
}

TEST(BundlePacking, HashesAreTheBase64Sha256InPolicyForm) {
  // SHA-256 of "abc", as `printf abc | openssl dgst -sha256 -binary | base64` prints it.
  EXPECT_EQ(csp_hash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  EXPECT_EQ(csp_hash("abc").size(), 53u);
}

TEST(BundlePacking, InlineScriptsAreThoseWithoutSrc) {
  const std::string html =
      "<head><script type=\"module\" crossorigin src=\"/assets/a.js\"></script>"
      "<SCRIPT>console.log(1)</SCRIPT>"
      "<script type=\"module\" data-src=\"x\">run()</script>"
      "<scripts>not a script</scripts>"
      "<script\n  src='/b.js'></script></head>";
  EXPECT_EQ(inline_scripts(html), (std::vector<std::string>{"console.log(1)", "run()"}));
  EXPECT_TRUE(inline_scripts("<div id=\"root\"></div>").empty());

  const auto packed = pack_files({{"/index.html", html}});
  ASSERT_TRUE(packed);
  ASSERT_EQ(packed->pages.size(), 1u);
  EXPECT_EQ(packed->pages[0].inline_script_hashes.size(), 2u);
}

TEST(BundlePacking, MissingWebBuildIsExplained) {
  const auto dir = std::filesystem::temp_directory_path() / "tavik-bundle-pack-test-missing";
  std::filesystem::remove_all(dir);
  const auto missing = read_folder(dir);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("npm run build"), std::string::npos) << missing.error();

  std::filesystem::create_directories(dir / "assets");
  std::ofstream(dir / "assets" / "a.js") << "1";
  const auto no_page = read_folder(dir);
  ASSERT_FALSE(no_page);
  EXPECT_NE(no_page.error().find("index.html"), std::string::npos);

  std::ofstream(dir / "index.html") << "<!doctype html>";
  std::filesystem::create_symlink("/etc/hostname", dir / "assets" / "link.js");
  const auto with_link = read_folder(dir);
  ASSERT_FALSE(with_link);
  EXPECT_NE(with_link.error().find("assets/link.js"), std::string::npos);

  std::filesystem::remove(dir / "assets" / "link.js");
  const auto good = read_folder(dir);
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->size(), 2u);
  std::filesystem::remove_all(dir);
}

// The builds of one checkout share a cache folder: a stream is compressed once and read back by the next pack, and
// streams that no pack used for a day are removed.
TEST(BundlePacking, ACacheFolderIsReadBackAndKeptToWhatIsUsed) {
  namespace fs = std::filesystem;
  const auto dir = fs::temp_directory_path() / ("tavik-bundle-cache-test-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const auto cached_names = [](const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  };
  std::string binary(70000, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 7919) % 251);
  const std::vector<SourceFile> files = {
      {"/index.html", "<!doctype html><div id=\"root\"></div>"},
      {"/assets/a.js", "export const a = 1;\n"},
      {"/assets/picture.png", binary},
  };
  const auto plain = pack_files(files);
  ASSERT_TRUE(plain) << plain.error();

  // The first pack fills the cache with one stream per content; the second gives the same bundle.
  const auto first = pack_files(files, dir / "cache");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->streams, plain->streams);
  EXPECT_EQ(cached_names(dir / "cache").size(), 3u);
  const auto second = pack_files(files, dir / "cache");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->streams, plain->streams);

  // The stream of a.js is taken from the cache, not compressed again: a different stream put in its place is served.
  const auto alone = pack_files({{"/assets/a.js", "export const a = 1;\n"}}, dir / "one");
  ASSERT_TRUE(alone);
  const auto names = cached_names(dir / "one");
  ASSERT_EQ(names.size(), 1u);
  const auto other = pack_files({{"/assets/a.js", "export const b = 2;\n"}});
  ASSERT_TRUE(other);
  std::ofstream(dir / "cache" / *names.begin(), std::ios::binary | std::ios::trunc) << other->streams[0];
  const auto poisoned = pack_files(files, dir / "cache");
  ASSERT_TRUE(poisoned);
  EXPECT_EQ(lookup_asset(Served(*poisoned).data(), "/assets/a.js"), std::optional<std::string>("export const b = 2;\n"));

  // Pruning: an unused stream older than a day goes, an unused recent one and a used old one stay.
  const auto two_days_ago = fs::file_time_type::clock::now() - std::chrono::hours(48);
  std::ofstream(dir / "cache" / "stale.br") << "x";
  std::ofstream(dir / "cache" / "recent.br") << "x";
  fs::last_write_time(dir / "cache" / "stale.br", two_days_ago);
  fs::last_write_time(dir / "cache" / *names.begin(), two_days_ago);
  ASSERT_TRUE(pack_files(files, dir / "cache"));
  const auto kept = cached_names(dir / "cache");
  EXPECT_FALSE(kept.contains("stale.br"));
  EXPECT_TRUE(kept.contains("recent.br"));
  EXPECT_TRUE(kept.contains(*names.begin()));
  EXPECT_EQ(kept.size(), 4u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavik::bundle
