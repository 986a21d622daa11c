#pragma once
// Update signatures in the minisign format, checked with libsodium. The public key is the text of a public-key
// file (a comment line, then the Base64 of "Ed", the 8-byte key id and the 32-byte Ed25519 key); a signature is
// the Base64 of a signature file: an untrusted comment, the Base64 of the algorithm ("ED": Ed25519 over the
// file's BLAKE2b-512 hash, or the legacy "Ed": over the file itself), the key id and the 64-byte signature, then
// "trusted comment: " with its text, and the Base64 of the global signature over the signature and that text.
// The trusted comment names the signed version as "version:<version>".

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/updater_config.hpp"
#include "tavik/result.hpp"

namespace tavik::updates {

// The key is read with the updater section.
using config::parse_update_key;
using config::UpdateKey;

enum class SignatureFailure {
  NotBase64,        // the signature text is not Base64
  NotUtf8,          // the decoded signature file is not UTF-8 text
  Invalid,          // malformed, another key, or a signature that does not verify
  VersionMissing,   // the trusted comment names no signed version
  VersionMismatch,  // the release was signed for another version than the announced one
};

// Checks the file's bytes against the Base64 signature text, the key and the announced version.
Expected<void, SignatureFailure> verify_update_signature(const UpdateKey& key, std::string_view signature_base64,
                                                          std::span<const std::uint8_t> file,
                                                          std::string_view announced_version);

}  // namespace tavik::updates
