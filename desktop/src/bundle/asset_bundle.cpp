#include "bundle/asset_bundle.hpp"

#include <algorithm>
#include <array>

#include <brotli/decode.h>

#include "bundle/bundle_data.hpp"
#include "config/app_config.hpp"

namespace tavik::bundle {

namespace {

constexpr std::string_view kMainPage = "/index.html";

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string_view extension_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view{} : name.substr(dot + 1);
}

bool looks_like_text(std::string_view bytes) {
  // UTF-8 without NUL and without C0 controls other than tab, line feed, carriage return and form feed.
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
      ++i;
      continue;
    }
    std::size_t extra = 0;
    if ((c & 0xE0) == 0xC0 && c >= 0xC2) extra = 1;
    else if ((c & 0xF0) == 0xE0) extra = 2;
    else if ((c & 0xF8) == 0xF0 && c <= 0xF4) extra = 3;
    else return false;
    if (i + extra >= bytes.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

std::shared_ptr<const std::string> shared_text(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

}  // namespace

const BundleEntry* find_entry(const BundleData& bundle, std::string_view path) {
  const auto it = std::lower_bound(bundle.entries.begin(), bundle.entries.end(), path,
                                   [](const BundleEntry& entry, std::string_view p) { return entry.path < p; });
  return it != bundle.entries.end() && it->path == path ? &*it : nullptr;
}

std::optional<std::span<const unsigned char>> stored_stream(const BundleData& bundle, std::string_view path) {
  const auto* entry = find_entry(bundle, path);
  if (entry == nullptr || entry->offset > bundle.blob.size() ||
      entry->stored_size > bundle.blob.size() - entry->offset) {
    return std::nullopt;
  }
  return bundle.blob.subspan(entry->offset, entry->stored_size);
}

std::optional<std::string> lookup_asset(const BundleData& bundle, std::string_view path) {
  const auto* entry = find_entry(bundle, path);
  const auto stream = stored_stream(bundle, path);
  if (entry == nullptr || !stream) return std::nullopt;
  // The decompressed size is known from the build: one pass straight into a buffer of exactly that size.
  std::string out(entry->size, '\0');
  std::size_t decoded = out.size();
  const auto result = BrotliDecoderDecompress(stream->size(), stream->data(), &decoded,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry->size) return std::nullopt;
  return out;
}

AssetResponse serve_asset(const BundleData& bundle, std::string_view path) {
  path = path.substr(0, std::min(path.find('?'), path.find('#')));
  std::string served;
  std::optional<std::string> bytes;
  for (const auto& candidate : std::array<std::string, 4>{std::string(path), std::string(path) + ".html",
                                                           std::string(path) + "/index.html", std::string(kMainPage)}) {
    if (find_entry(bundle, candidate) == nullptr) continue;
    bytes = lookup_asset(bundle, candidate);
    served = candidate;
    break;
  }
  AssetResponse response;
  if (!bytes) {
    response.status = 500;
    response.content_type = "text/plain; charset=utf-8";
    response.body = shared_text(served.empty() ? "asset not found: " + std::string(path)
                                               : "asset could not be decompressed: " + served);
    return response;
  }
  response.content_type = content_type_for(served, *bytes);
  if (ends_with(served, ".html")) {
    std::vector<std::string_view> hashes(bundle.script_hashes.begin(), bundle.script_hashes.end());
    for (const auto& page : bundle.pages) {
      if (page.path == served) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
    }
    response.headers.emplace_back("Content-Security-Policy", config::page_content_security_policy(hashes));
  }
  response.body = shared_text(std::move(*bytes));
  return response;
}

AssetResponse serve_asset(std::string_view path) { return serve_asset(embedded_bundle(), path); }

std::optional<std::string> asset_bytes(std::string_view path) { return lookup_asset(embedded_bundle(), path); }

std::vector<std::string_view> asset_paths() {
  std::vector<std::string_view> paths;
  for (const auto& entry : embedded_bundle().entries) paths.push_back(entry.path);
  return paths;
}

std::span<const std::string_view> script_hashes() { return embedded_bundle().script_hashes; }

std::string content_type_for(std::string_view path, std::string_view bytes) {
  struct Type {
    std::string_view extension;
    std::string_view content_type;
  };
  static constexpr std::array<Type, 18> kTypes = {{
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"wasm", "application/wasm"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"webp", "image/webp"},
      {"ttf", "font/ttf"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"gz", "application/gzip"},
      {"txt", "text/plain; charset=utf-8"},
  }};
  const auto extension = extension_of(path);
  for (const auto& type : kTypes) {
    if (type.extension == extension) return std::string(type.content_type);
  }
  return looks_like_text(bytes) ? "text/plain; charset=utf-8" : "application/octet-stream";
}

}  // namespace tavik::bundle
