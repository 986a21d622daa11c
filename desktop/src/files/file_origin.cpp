/*
 * Resolves paths to a comparable form and turns a file's origin into a sealed token and back.
 * Sealing goes from the checked path through JSON and the envelope to Base64; opening runs the
 * same steps backwards and checks the values again. Both directions need the same store key and
 * label. The functions keep no state between calls.
 */
#include "files/file_origin.hpp"

#include <openssl/evp.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "files/file_errors.hpp"
#include "store/address_rule.hpp"
#include "tavik/base64.hpp"
#include "tavik/json.hpp"
#include "tavik/secret.hpp"

namespace tavik::files {

// A NUL is refused first, since c_str() would silently cut the path there and resolve a different
// one. realpath allocates the result with malloc, hence the release with free.
Expected<std::string, int> canonical_path(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return unexpected(EINVAL);
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return unexpected(errno);
  return std::string(resolved.get());
}

// If /tmp/link points to /srv/data, the missing target /tmp/link/new.csv becomes
// /srv/data/new.csv. The folder itself must resolve. A bare file name has no folder part and fails
// when it does not exist yet.
Result<std::string> canonical_target_path(const std::string& path) {
  auto direct = canonical_path(path);
  if (direct) return std::move(*direct);
  if (direct.error() != ENOENT && direct.error() != EACCES) return fail(errors::FILE_IO);
  const std::filesystem::path target(path);
  const std::filesystem::path name = target.filename();
  const std::filesystem::path folder = target.parent_path();
  if (name.empty() || name == "." || name == ".." || folder.empty()) return fail(errors::FILE_IO);
  auto canonical_folder = canonical_path(folder.string());
  if (!canonical_folder) return fail(errors::FILE_IO);
  return (std::filesystem::path(*canonical_folder) / name).string();
}


// One call for bytes already in memory; original_unchanged computes the same digest piece by piece
// from a file.
Sha256 sha256_of(Bytes bytes) {
  Sha256 digest{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
  return digest;
}

void write_file_origin_json(const FileOrigin& origin, std::string& out) {
  // Room for the longest escaping of the path, so the text never moves while it is written.
  out.reserve(out.size() + origin.canonical_path.size() * 6 + 256);
  json::Writer writer;
  // The writer works in the caller's memory, and the swap at the end hands it back. Without that,
  // the text would be lost with the writer.
  writer.buffer().swap(out);
  writer.begin_object();
  json::write_version_field(writer, origin.version);
  writer.key("canonicalPath").string(origin.canonical_path);
  writer.key("sha256").begin_array();
  for (const std::uint8_t b : origin.sha256) writer.unsigned_integer(b);
  writer.end_array();
  writer.key("byteLength").unsigned_integer(origin.byte_length);
  writer.end_object();
  writer.buffer().swap(out);
}

namespace {

// Applied both before sealing and after opening, so a token cannot carry a path that could not
// have been sealed.
bool path_within_rules(std::string_view path) {
  return !path.empty() && path.size() <= kMaxCanonicalPathBytes && path.front() == '/' &&
         path.find('\0') == std::string_view::npos && is_valid_utf8(path);
}

// The JSON library keeps signed and unsigned integers as different kinds; both are accepted when
// not negative. A fraction such as 1.0 is refused.
std::optional<std::uint64_t> unsigned_value(const json::Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

// The version must be 1, the digest exactly 32 numbers up to 255, and the length from 1 to
// MAX_IMPORT_BYTES. The digest's size is tested before its elements are indexed.
std::optional<FileOrigin> origin_from(const json::Json& version, const json::Json& path, const json::Json& digest,
                                      const json::Json& length) {
  FileOrigin origin;
  const auto v = unsigned_value(version);
  if (!v || *v != 1) return std::nullopt;
  if (!path.is_string() || !path_within_rules(path.get_ref<const std::string&>())) return std::nullopt;
  origin.canonical_path = path.get<std::string>();
  if (!digest.is_array() || digest.size() != origin.sha256.size()) return std::nullopt;
  for (std::size_t i = 0; i < origin.sha256.size(); ++i) {
    const auto b = unsigned_value(digest[i]);
    if (!b || *b > 255) return std::nullopt;
    origin.sha256[i] = static_cast<std::uint8_t>(*b);
  }
  const auto n = unsigned_value(length);
  if (!n || *n < 1 || *n > MAX_IMPORT_BYTES) return std::nullopt;
  origin.byte_length = *n;
  return origin;
}

}  // namespace

std::optional<FileOrigin> read_file_origin_json(std::string_view text) {
  // The parser refuses repeated keys and anything after the value; it allows white space around it.
  auto parsed = json::parse(text, {.max_depth = 3, .reject_duplicate_keys = true});
  if (!parsed) return std::nullopt;
  const json::Json& value = *parsed;
  if (value.is_array()) {
    if (value.size() != 4) return std::nullopt;
    return origin_from(value[0], value[1], value[2], value[3]);
  }
  // Exactly four members, with all four names found below, leaves no room for an unknown key.
  if (!value.is_object() || value.size() != 4) return std::nullopt;
  const auto version = value.find("version");
  const auto path = value.find("canonicalPath");
  const auto digest = value.find("sha256");
  const auto length = value.find("byteLength");
  if (version == value.end() || path == value.end() || digest == value.end() || length == value.end()) {
    return std::nullopt;
  }
  return origin_from(*version, *path, *digest, *length);
}

Result<std::string> make_origin_token(const FileOrigin& origin, Bytes store_key) {
  if (!path_within_rules(origin.canonical_path)) return fail(SOURCE_ORIGIN_INVALID);
  std::string plaintext;
  write_file_origin_json(origin, plaintext);
  auto sealed = seal_envelope(as_bytes(plaintext), store_key, as_bytes(kOriginTokenLabel));
  // The plaintext is cleared over its whole capacity, whatever the sealing gave.
  plaintext.resize(plaintext.capacity());
  // Growing to the capacity does not reallocate, so this wipes the very memory the path was
  // written to, including any unused tail.
  secure_zero(plaintext.data(), plaintext.size());
  if (!sealed) return unexpected(std::move(sealed).error());
  std::string token = base64_encode(*sealed);
  // 8192 Base64 characters hold at most 6144 sealed bytes, so a path within its own limit can
  // still be refused when escaping makes it much longer.
  if (token.empty() || token.size() > kMaxOriginTokenChars) return fail(SOURCE_ORIGIN_INVALID);
  return token;
}

// The length is tested before decoding, which bounds the work an oversized text can cause.
Result<FileOrigin> open_origin_token(std::string_view token, Bytes store_key) {
  if (token.empty() || token.size() > kMaxOriginTokenChars) return fail(SOURCE_ORIGIN_INVALID);
  const auto sealed = base64_decode(token);
  if (!sealed) return fail(SOURCE_ORIGIN_INVALID);
  auto opened = open_envelope(*sealed, store_key, as_bytes(kOriginTokenLabel));
  if (!opened) return fail(SOURCE_ORIGIN_INVALID);
  // `opened` clears itself when released.
  auto origin = read_file_origin_json(
      std::string_view(reinterpret_cast<const char*>(opened->data()), opened->size()));
  if (!origin) return fail(SOURCE_ORIGIN_INVALID);
  return std::move(*origin);
}

}  // namespace tavik::files
