#pragma once
// Where an imported file came from: its canonical path, length and SHA-256 digest, sealed with the store key
// into an origin token that the page keeps with the source and hands back when a result is saved.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavik/envelope.hpp"
#include "tavik/error.hpp"
#include "tavik/utf8.hpp"
#include "tavik/result.hpp"

namespace tavik::files {

inline constexpr std::uint64_t MAX_IMPORT_BYTES = 26214400;
inline constexpr std::size_t kMaxCanonicalPathBytes = 4096;
inline constexpr std::size_t kMaxOriginTokenChars = 8192;
// The associated data of every origin token; never stored in the token.
inline constexpr std::string_view kOriginTokenLabel = "tavik-origin-1";
static_assert(kOriginTokenLabel.size() == 14);

using Sha256 = std::array<std::uint8_t, 32>;

struct FileOrigin {
  std::uint8_t version = 1;
  std::string canonical_path;
  Sha256 sha256{};
  std::uint64_t byte_length = 0;
};

// The canonical form of a path: absolute, every link resolved, "." and ".." removed. Paths compare in this
// form byte for byte. The error is the errno of the failure (a path holding NUL is EINVAL).
Expected<std::string, int> canonical_path(const std::string& path);

// The canonical form of a save target, which may not exist yet: the canonical path itself, or, when the target
// is missing or not accessible, its canonical folder joined with its file name. FILE_IO otherwise.
Result<std::string> canonical_target_path(const std::string& path);


Sha256 sha256_of(Bytes bytes);

// Compact JSON {"version":1,"canonicalPath":...,"sha256":[...],"byteLength":...} into `out`, whose memory the
// caller clears when done (the text is reserved up front, so no copy of it is left behind by growth).
void write_file_origin_json(const FileOrigin& origin, std::string& out);

// Reads the opened plaintext of a token: the object with the four keys in any order, each once and no other,
// or the array of the four values in declared order; values within their rules. None for anything else.
std::optional<FileOrigin> read_file_origin_json(std::string_view text);

// Seals the origin into a token. SOURCE_ORIGIN_INVALID when the path breaks its rules or the token would be too
// long; the sealing's own errors unchanged.
Result<std::string> make_origin_token(const FileOrigin& origin, Bytes store_key);
// Opens and reads a token. Every failure is SOURCE_ORIGIN_INVALID.
Result<FileOrigin> open_origin_token(std::string_view token, Bytes store_key);

}  // namespace tavik::files
