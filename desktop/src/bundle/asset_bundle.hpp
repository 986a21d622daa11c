#pragma once
// The web user interface, embedded in the program as a bundle of brotli-compressed files, and the rule by which
// it is served to the windows' pages on our own origin.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavik::bundle {

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // e.g. {"Content-Security-Policy", ...}
  std::shared_ptr<const std::string> body;                   // never null
};

// path: the path of a request on our own origin, e.g. "/index.html", "/assets/x.js", "/" (no query; a query or
// fragment that is still attached is dropped). Tries the path, the path + ".html", the path + "/index.html",
// then "/index.html", so a path that names no file gets the main page. HTML answers carry the page policy
// with the bundle's script hashes. Status 500 with a plain-text body only when not even the main page exists.
AssetResponse serve_asset(std::string_view path);

// Asset lookup: the decompressed bytes of the file at exactly this path ("/index.html"), or nothing.
// Decompresses anew on every call.
std::optional<std::string> asset_bytes(std::string_view path);

// Every path of the bundle, in byte order.
std::vector<std::string_view> asset_paths();

// "'sha256-...'" of every JavaScript file of the bundle, sorted: what the page policy adds to script-src.
std::span<const std::string_view> script_hashes();

// The content type sent for a file, chosen from its name (and, for a name without a known extension, whether
// its bytes are text).
std::string content_type_for(std::string_view path, std::string_view bytes);

}  // namespace tavik::bundle
