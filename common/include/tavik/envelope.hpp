#pragma once
// The sealed envelope: "TAVIK", version 0x01, a 12-byte nonce, the AES-256-GCM ciphertext and the 16-byte tag.
// The associated data names the use and is never stored.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tavik/error.hpp"
#include "tavik/secret.hpp"

namespace tavik {

inline constexpr std::size_t kEnvelopeHeaderSize = 6;
inline constexpr std::size_t kEnvelopeNonceSize = 12;
inline constexpr std::size_t kEnvelopeTagSize = 16;
inline constexpr std::size_t kEnvelopeOverhead = kEnvelopeHeaderSize + kEnvelopeNonceSize + kEnvelopeTagSize;
inline constexpr std::uint64_t kGcmMaxPlaintext = (std::uint64_t{1} << 36) - 32;
inline constexpr std::size_t kStoreKeySize = 32;

using Bytes = std::span<const std::uint8_t>;

inline Bytes as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Result<ByteBuffer> seal_envelope(Bytes plaintext, Bytes key, Bytes associated_data);
Result<SecretBytes> open_envelope(Bytes envelope, Bytes key, Bytes associated_data);

}  // namespace tavik
