// Packing at build time: one stream per distinct content, hashes of scripts and inline scripts, and a packed
// bundle that serves its files back unchanged.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

}  // namespace
}  // namespace tavik::bundle
