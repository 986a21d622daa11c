#pragma once
// Build-time packing of the web user interface into the asset bundle: every file is compressed as one brotli
// stream (quality 11, 22-bit window), byte-identical files share one stream, and the SHA-256 hashes that the
// pages' policy needs are computed from the uncompressed files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/result.hpp"

namespace tavik::bundle {

struct SourceFile {
  std::string path;  // "/assets/index-x.js": relative to the built folder, "/" separators, leading "/"
  std::string bytes;
};

struct PackedEntry {
  std::string path;
  std::size_t stream = 0;  // index into PackedBundle::streams
  std::size_t size = 0;    // uncompressed size
};

struct PackedPage {
  std::string path;
  std::vector<std::string> inline_script_hashes;  // sorted
};

struct PackedBundle {
  std::vector<PackedEntry> entries;  // sorted by path (byte order)
  std::vector<std::string> streams;  // brotli streams
  std::vector<std::string> script_hashes;  // "'sha256-...'" of every .js/.mjs file, sorted
  std::vector<PackedPage> pages;           // every .html file, sorted by path
};

// "'sha256-" + padded Base64 of the SHA-256 digest + "'".
std::string csp_hash(std::string_view bytes);

// The contents of the inline <script> elements (those without a src attribute) of an HTML page.
std::vector<std::string> inline_scripts(std::string_view html);

// The whole content of a file; nothing when it cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Packs the files (in any order). Fails on a duplicate path or a failed compression. With a cache folder, each
// compressed stream is kept there under its content's digest and taken from there the next time, so that the builds
// of one checkout pack the same pages once.
Expected<PackedBundle, std::string> pack_files(std::vector<SourceFile> files,
                                               const std::optional<std::filesystem::path>& cache = std::nullopt);

// Reads every regular file under the folder. Fails when the folder is missing, has no index.html, or holds
// anything other than regular files and folders (links are refused).
Expected<std::vector<SourceFile>, std::string> read_folder(const std::filesystem::path& folder);

}  // namespace tavik::bundle
