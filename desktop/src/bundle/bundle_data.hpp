#pragma once
// The embedded bundle's record as the build lays it out, and the lookup and serving rules over any such record
// (tests hand in small records of their own).

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bundle/asset_bundle.hpp"

namespace tavik::bundle {

struct BundleEntry {
  std::string_view path;
  std::size_t offset;       // of the stream in the blob
  std::size_t stored_size;  // compressed
  std::size_t size;         // decompressed
};

struct PageHashes {
  std::string_view path;
  std::span<const std::string_view> hashes;  // of the page's inline scripts
};

struct BundleData {
  std::span<const BundleEntry> entries;  // sorted by path
  std::span<const std::string_view> script_hashes;  // sorted
  std::span<const PageHashes> pages;
  std::span<const unsigned char> blob;
};

// The bundle built into this program (generated at build time).
const BundleData& embedded_bundle();

const BundleEntry* find_entry(const BundleData& bundle, std::string_view path);
// The stored brotli stream of a path.
std::optional<std::span<const unsigned char>> stored_stream(const BundleData& bundle, std::string_view path);
// The decompressed file, or nothing for a missing path or a stream that does not decompress to its end.
std::optional<std::string> lookup_asset(const BundleData& bundle, std::string_view path);
AssetResponse serve_asset(const BundleData& bundle, std::string_view path);

}  // namespace tavik::bundle
