/*
 * Decides whether a downloaded file was signed with the configured key for the announced version.
 * verify_update_signature decodes the text in two Base64 layers, then checks the signature over
 * the file, then the one over the trusted comment, and only then reads the version from that
 * comment. Each step depends on the one before it, so the order must stay.
 */
#include "updates/signature.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "tavik/base64.hpp"
#include "tavik/text_lines.hpp"
#include "tavik/utf8.hpp"

namespace tavik::updates {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::string_view kVersionTag = "version:";

// The static local runs sodium_init once, even with concurrent callers, and keeps its result; a
// return of 1 means already initialised and counts as ready.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The value of the one "version:" field among the comment's fields (separated by tabs or blanks).
Expected<std::string_view, SignatureFailure> signed_version(std::string_view comment) {
  std::optional<std::string_view> found;
  // Neighbouring separators give empty fields, which match nothing. An empty "version:" still sets
  // found, so a second field after it is Invalid, not VersionMissing.
  while (!comment.empty()) {
    const auto end = comment.find_first_of("\t ");
    const auto field = comment.substr(0, end);
    if (field.starts_with(kVersionTag)) {
      if (found) return unexpected(SignatureFailure::Invalid);  // two signed versions
      found = field.substr(kVersionTag.size());
    }
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  if (!found || found->empty()) return unexpected(SignatureFailure::VersionMissing);
  return *found;
}

}  // namespace

Expected<void, SignatureFailure> verify_update_signature(const UpdateKey& key, std::string_view signature_base64,
                                                          std::span<const std::uint8_t> file,
                                                          std::string_view announced_version) {
  const auto decoded = base64_decode(signature_base64);
  if (!decoded) return unexpected(SignatureFailure::NotBase64);
  const std::string_view text(reinterpret_cast<const char*>(decoded->data()), decoded->size());
  if (!is_valid_utf8(text)) return unexpected(SignatureFailure::NotUtf8);
  if (!sodium_ready()) return unexpected(SignatureFailure::Invalid);

  const auto lines = text_lines(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return unexpected(SignatureFailure::Invalid);
  }
  const auto signature = base64_decode(lines[1]);
  const auto global = base64_decode(lines[3]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature. The fixed size
  // keeps the pointers below inside the buffer.
  if (!signature || signature->size() != 74 || !global || global->size() != crypto_sign_BYTES) {
    return unexpected(SignatureFailure::Invalid);
  }
  const std::uint8_t* algorithm = signature->data();
  const std::uint8_t* key_id = algorithm + 2;
  const std::uint8_t* sig = key_id + 8;
  const bool prehashed = algorithm[0] == 'E' && algorithm[1] == 'D';
  const bool legacy = algorithm[0] == 'E' && algorithm[1] == 'd';
  if ((!prehashed && !legacy) || std::memcmp(key_id, key.key_id.data(), 8) != 0) {
    return unexpected(SignatureFailure::Invalid);
  }

  bool file_ok = false;
  // The algorithm bytes select what was signed: the 64-byte BLAKE2b hash for "ED", the file's own
  // bytes for "Ed".
  if (prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), file.data(), file.size(), nullptr, 0);
    file_ok = crypto_sign_verify_detached(sig, hash.data(), hash.size(), key.public_key.data()) == 0;
  } else {
    file_ok = crypto_sign_verify_detached(sig, file.data(), file.size(), key.public_key.data()) == 0;
  }
  if (!file_ok) return unexpected(SignatureFailure::Invalid);

  // The global signature binds the trusted comment to this signature.
  const std::string_view comment = lines[2].substr(kTrusted.size());
  // The signed message is the 64 raw signature bytes followed by the comment text without its
  // "trusted comment: " prefix.
  std::vector<std::uint8_t> signed_text(sig, sig + crypto_sign_BYTES);
  signed_text.insert(signed_text.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_text.data(), signed_text.size(), key.public_key.data()) != 0) {
    return unexpected(SignatureFailure::Invalid);
  }
  const auto version = signed_version(comment);
  if (!version) return unexpected(version.error());
  // The match is on exact text, so "1.2.0+a" does not satisfy an announced "1.2.0".
  if (*version != announced_version) return unexpected(SignatureFailure::VersionMismatch);
  return {};
}

}  // namespace tavik::updates
