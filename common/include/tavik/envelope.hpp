#pragma once
// The sealed envelope: "TAVIK", version 0x01, a 12-byte nonce, the AES-256-GCM ciphertext and the 16-byte tag.
// The associated data names the use and is never stored.

#include <array>
#include <cstdint>
#include <memory>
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

inline constexpr std::size_t kEnvelopeHeadSize = kEnvelopeHeaderSize + kEnvelopeNonceSize;

struct CipherContext;

// The same envelope made in pieces, for a large plaintext that goes straight to a file: no buffer of the whole
// envelope is needed. The checks and their errors are those of seal_envelope, in the same order.
class EnvelopeSealer {
 public:
  // Checks the key, expands it, draws the nonce and checks the length of the plaintext to come.
  static Result<EnvelopeSealer> start(Bytes key, Bytes associated_data, std::uint64_t plaintext_size);
  EnvelopeSealer(EnvelopeSealer&&) noexcept;
  EnvelopeSealer& operator=(EnvelopeSealer&&) noexcept;
  ~EnvelopeSealer();  // the expanded key is overwritten with zeros

  // The envelope's first bytes: header and nonce.
  std::span<const std::uint8_t, kEnvelopeHeadSize> head() const { return head_; }
  // Encrypts the next piece of the plaintext into out, which has room for piece.size() bytes.
  Status seal(Bytes piece, std::uint8_t* out);
  // The tag that ends the envelope, once the whole plaintext went through seal.
  Result<std::array<std::uint8_t, kEnvelopeTagSize>> finish();

 private:
  EnvelopeSealer() = default;
  std::unique_ptr<CipherContext> ctx_;
  std::array<std::uint8_t, kEnvelopeHeadSize> head_{};
};

// An envelope opened in pieces as it is read. What comes out of open() is not authenticated until finish()
// succeeds: the caller keeps it to itself until then and discards it (zeroed) when finish fails.
class EnvelopeOpener {
 public:
  // For an envelope of at least kEnvelopeOverhead bytes whose first kEnvelopeHeadSize bytes are head: the
  // header check (STORE_INVALID), the key check and its expansion, as open_envelope does them.
  static Result<EnvelopeOpener> start(Bytes head, Bytes key, Bytes associated_data);
  EnvelopeOpener(EnvelopeOpener&&) noexcept;
  EnvelopeOpener& operator=(EnvelopeOpener&&) noexcept;
  ~EnvelopeOpener();

  // Decrypts the next piece of the ciphertext into out, which has room for piece.size() bytes.
  Status open(Bytes piece, std::uint8_t* out);
  // Checks the length and the envelope's last kEnvelopeTagSize bytes: STORE_AUTHENTICATION when either fails.
  Status finish(Bytes tag);

 private:
  EnvelopeOpener() = default;
  std::unique_ptr<CipherContext> ctx_;
  std::uint64_t opened_ = 0;
};

}  // namespace tavik
