/*
 * Encrypts bytes with AES-256-GCM into an envelope of fixed header, random nonce, ciphertext and
 * tag, and opens such envelopes again. seal_envelope and open_envelope handle a whole buffer in
 * one call. EnvelopeSealer and EnvelopeOpener do the same work in pieces: start() sets key, nonce
 * and associated data, the pieces follow in order, and finish() makes or checks the tag. Both ways
 * run through feed_aad and crypt, and the OpenSSL context carries the state from step to step.
 */
#include "tavik/envelope.hpp"

#include <climits>
#include <cstring>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "tavik/random.hpp"

namespace tavik {

// The context holds the expanded key; EVP_CIPHER_CTX_free overwrites it before release. Named outside the file's
// own namespace: the sealer's context (declared in the header) holds one.
struct EnvelopeCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using EnvelopeCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, EnvelopeCtxFree>;

namespace {

// Written at the front when sealing and compared whole when opening: changing a byte makes
// envelopes sealed earlier fail with STORE_INVALID.
constexpr std::uint8_t kHeader[kEnvelopeHeaderSize] = {'T', 'A', 'V', 'I', 'K', 0x01};

// EVP takes int lengths, so long inputs go through in slices.
constexpr std::size_t kSlice = std::size_t{1} << 30;

// A null output pointer is what tells EVP that the input is associated data. It has to go in after
// the nonce and before the first byte of text; empty data makes no call.
bool feed_aad(EVP_CIPHER_CTX* ctx, Bytes aad, bool encrypt) {
  for (std::size_t off = 0; off < aad.size(); off += kSlice) {
    // With 2.5 GiB the slices are 1 GiB, 1 GiB and 0.5 GiB, each within int.
    const int n = static_cast<int>(std::min(kSlice, aad.size() - off));
    int out_len = 0;
    const int ok = encrypt ? EVP_EncryptUpdate(ctx, nullptr, &out_len, aad.data() + off, n)
                           : EVP_DecryptUpdate(ctx, nullptr, &out_len, aad.data() + off, n);
    if (ok != 1) return false;
  }
  return true;
}

// GCM gives out one byte for each byte taken in, so input and output share one offset, and a count
// other than n is a failure.
bool crypt(EVP_CIPHER_CTX* ctx, const std::uint8_t* in, std::size_t size, std::uint8_t* out, bool encrypt) {
  for (std::size_t off = 0; off < size; off += kSlice) {
    const int n = static_cast<int>(std::min(kSlice, size - off));
    int out_len = 0;
    const int ok = encrypt ? EVP_EncryptUpdate(ctx, out + off, &out_len, in + off, n)
                           : EVP_DecryptUpdate(ctx, out + off, &out_len, in + off, n);
    if (ok != 1 || out_len != n) return false;
  }
  return true;
}

}  // namespace

Result<ByteBuffer> seal_envelope(Bytes plaintext, Bytes key, Bytes associated_data) {
  if (key.size() != kStoreKeySize) return fail(errors::KEYCHAIN_UNAVAILABLE);
  EnvelopeCipherCtx ctx(EVP_CIPHER_CTX_new());
  // Sets cipher and key only. The nonce follows in a second init whose null cipher and key keep
  // these.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nullptr) != 1) {
    return fail(errors::STORE_ENCRYPT);
  }
  std::uint8_t nonce[kEnvelopeNonceSize];
  // A fresh nonce for each envelope: GCM loses both secrecy and authenticity when one is used
  // twice under the same key. No IV length is set on the context, so kEnvelopeNonceSize has to be
  // GCM's default of 12.
  if (!fill_random(nonce)) return fail(errors::KEYCHAIN_UNAVAILABLE);
  if (plaintext.size() > kGcmMaxPlaintext) return fail(errors::STORE_ENCRYPT);

  ByteBuffer out(plaintext.size() + kEnvelopeOverhead);
  std::memcpy(out.data(), kHeader, kEnvelopeHeaderSize);
  std::memcpy(out.data() + kEnvelopeHeaderSize, nonce, kEnvelopeNonceSize);
  std::uint8_t* body = out.data() + kEnvelopeHeaderSize + kEnvelopeNonceSize;
  int final_len = 0;
  // The order is fixed: nonce, associated data, text, final step, and only then the tag, stored
  // right behind the ciphertext. The final step writes no bytes in GCM, so it may point at the
  // tag's place.
  if (EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, nonce) != 1 ||
      !feed_aad(ctx.get(), associated_data, true) ||
      !crypt(ctx.get(), plaintext.data(), plaintext.size(), body, true) ||
      EVP_EncryptFinal_ex(ctx.get(), body + plaintext.size(), &final_len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kEnvelopeTagSize),
                          body + plaintext.size()) != 1) {
    return fail(errors::STORE_ENCRYPT);
  }
  return out;
}

Result<SecretBytes> open_envelope(Bytes envelope, Bytes key, Bytes associated_data) {
  // The length is tested first, so the comparison stays inside the envelope and the subtraction
  // for n below cannot wrap. An envelope of exactly kEnvelopeOverhead bytes holds an empty
  // plaintext.
  if (envelope.size() < kEnvelopeOverhead || std::memcmp(envelope.data(), kHeader, kEnvelopeHeaderSize) != 0) {
    return fail(errors::STORE_INVALID);
  }
  if (key.size() != kStoreKeySize) return fail(errors::KEYCHAIN_UNAVAILABLE);
  EnvelopeCipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nullptr) != 1) {
    return fail(errors::STORE_AUTHENTICATION);
  }
  const std::uint8_t* nonce = envelope.data() + kEnvelopeHeaderSize;
  const std::uint8_t* body = nonce + kEnvelopeNonceSize;
  const std::size_t n = envelope.size() - kEnvelopeOverhead;
  if (n > kGcmMaxPlaintext) return fail(errors::STORE_AUTHENTICATION);
  std::uint8_t tag[kEnvelopeTagSize];
  // Copied because the control call takes a pointer to non-const data.
  std::memcpy(tag, body + n, kEnvelopeTagSize);

  SecretBytes plaintext(n);
  int final_len = 0;
  // OpenSSL compares the tag in constant time in the final step; a mismatch releases nothing: the
  // buffer is zeroed by its allocator when it goes out of scope.
  if (EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, nonce) != 1 ||
      !feed_aad(ctx.get(), associated_data, false) || !crypt(ctx.get(), body, n, plaintext.data(), false) ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kEnvelopeTagSize), tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + n, &final_len) != 1) {
    // A wrong key, changed bytes and different associated data all end here and cannot be told
    // apart.
    return fail(errors::STORE_AUTHENTICATION);
  }
  return plaintext;
}

struct CipherContext {
  EnvelopeCipherCtx ctx;
};

// plaintext_size is only compared with the GCM limit. seal() keeps no count, so the caller's
// pieces must not add up to more than was announced.
Result<EnvelopeSealer> EnvelopeSealer::start(Bytes key, Bytes associated_data, std::uint64_t plaintext_size) {
  if (key.size() != kStoreKeySize) return fail(errors::KEYCHAIN_UNAVAILABLE);
  EnvelopeSealer sealer;
  sealer.ctx_ = std::make_unique<CipherContext>(CipherContext{EnvelopeCipherCtx(EVP_CIPHER_CTX_new())});
  EVP_CIPHER_CTX* ctx = sealer.ctx_->ctx.get();
  if (ctx == nullptr || EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nullptr) != 1) {
    return fail(errors::STORE_ENCRYPT);
  }
  // Drawn straight into head_, which then holds the header and nonce that EnvelopeOpener::start()
  // reads back.
  std::uint8_t* nonce = sealer.head_.data() + kEnvelopeHeaderSize;
  if (!fill_random({nonce, kEnvelopeNonceSize})) return fail(errors::KEYCHAIN_UNAVAILABLE);
  if (plaintext_size > kGcmMaxPlaintext) return fail(errors::STORE_ENCRYPT);
  std::memcpy(sealer.head_.data(), kHeader, kEnvelopeHeaderSize);
  if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce) != 1 || !feed_aad(ctx, associated_data, true)) {
    return fail(errors::STORE_ENCRYPT);
  }
  return sealer;
}

// Defaulted here, where CipherContext is complete, because destroying the owned context needs its
// full type.
EnvelopeSealer::EnvelopeSealer(EnvelopeSealer&&) noexcept = default;
EnvelopeSealer& EnvelopeSealer::operator=(EnvelopeSealer&&) noexcept = default;
EnvelopeSealer::~EnvelopeSealer() = default;

// Writes piece.size() bytes to out. Where the text is cut does not change the ciphertext or the
// tag, but the order of the pieces does.
Status EnvelopeSealer::seal(Bytes piece, std::uint8_t* out) {
  if (!crypt(ctx_->ctx.get(), piece.data(), piece.size(), out, true)) return fail(errors::STORE_ENCRYPT);
  return {};
}

// Call once, after the last piece; the tag covers the associated data and all pieces sealed.
Result<std::array<std::uint8_t, kEnvelopeTagSize>> EnvelopeSealer::finish() {
  std::array<std::uint8_t, kEnvelopeTagSize> tag{};
  int final_len = 0;
  if (EVP_EncryptFinal_ex(ctx_->ctx.get(), tag.data(), &final_len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx_->ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kEnvelopeTagSize), tag.data()) !=
          1) {
    return fail(errors::STORE_ENCRYPT);
  }
  return tag;
}

Result<EnvelopeOpener> EnvelopeOpener::start(Bytes head, Bytes key, Bytes associated_data) {
  if (head.size() != kEnvelopeHeadSize || std::memcmp(head.data(), kHeader, kEnvelopeHeaderSize) != 0) {
    return fail(errors::STORE_INVALID);
  }
  if (key.size() != kStoreKeySize) return fail(errors::KEYCHAIN_UNAVAILABLE);
  EnvelopeOpener opener;
  opener.ctx_ = std::make_unique<CipherContext>(CipherContext{EnvelopeCipherCtx(EVP_CIPHER_CTX_new())});
  EVP_CIPHER_CTX* ctx = opener.ctx_->ctx.get();
  if (ctx == nullptr || EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, head.data() + kEnvelopeHeaderSize) != 1 ||
      !feed_aad(ctx, associated_data, false)) {
    return fail(errors::STORE_AUTHENTICATION);
  }
  return opener;
}

EnvelopeOpener::EnvelopeOpener(EnvelopeOpener&&) noexcept = default;
EnvelopeOpener& EnvelopeOpener::operator=(EnvelopeOpener&&) noexcept = default;
EnvelopeOpener::~EnvelopeOpener() = default;

// What lands in out is not yet authenticated: act on it only once finish() has succeeded.
Status EnvelopeOpener::open(Bytes piece, std::uint8_t* out) {
  // Counted before the check, so a total past the limit makes finish() refuse as well.
  opened_ += piece.size();
  if (opened_ > kGcmMaxPlaintext || !crypt(ctx_->ctx.get(), piece.data(), piece.size(), out, false)) {
    return fail(errors::STORE_AUTHENTICATION);
  }
  return {};
}

Status EnvelopeOpener::finish(Bytes tag) {
  if (tag.size() != kEnvelopeTagSize || opened_ > kGcmMaxPlaintext) return fail(errors::STORE_AUTHENTICATION);
  std::uint8_t copy[kEnvelopeTagSize];
  std::memcpy(copy, tag.data(), kEnvelopeTagSize);
  // Only a valid place to point at; GCM's final step writes nothing there.
  std::uint8_t none[1];
  int final_len = 0;
  // OpenSSL compares the tag in constant time in the final step.
  if (EVP_CIPHER_CTX_ctrl(ctx_->ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kEnvelopeTagSize), copy) != 1 ||
      EVP_DecryptFinal_ex(ctx_->ctx.get(), none, &final_len) != 1) {
    return fail(errors::STORE_AUTHENTICATION);
  }
  return {};
}

}  // namespace tavik
