#include "tavik/envelope.hpp"

#include <climits>
#include <cstring>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "tavik/random.hpp"

namespace tavik {
namespace {

constexpr std::uint8_t kHeader[kEnvelopeHeaderSize] = {'T', 'A', 'V', 'I', 'K', 0x01};

// The context holds the expanded key; EVP_CIPHER_CTX_free overwrites it before release.
struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// EVP takes int lengths, so long inputs go through in slices.
constexpr std::size_t kSlice = std::size_t{1} << 30;

bool feed_aad(EVP_CIPHER_CTX* ctx, Bytes aad, bool encrypt) {
  for (std::size_t off = 0; off < aad.size(); off += kSlice) {
    const int n = static_cast<int>(std::min(kSlice, aad.size() - off));
    int out_len = 0;
    const int ok = encrypt ? EVP_EncryptUpdate(ctx, nullptr, &out_len, aad.data() + off, n)
                           : EVP_DecryptUpdate(ctx, nullptr, &out_len, aad.data() + off, n);
    if (ok != 1) return false;
  }
  return true;
}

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
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nullptr) != 1) {
    return fail(errors::STORE_ENCRYPT);
  }
  std::uint8_t nonce[kEnvelopeNonceSize];
  if (!fill_random(nonce)) return fail(errors::KEYCHAIN_UNAVAILABLE);
  if (plaintext.size() > kGcmMaxPlaintext) return fail(errors::STORE_ENCRYPT);

  ByteBuffer out(plaintext.size() + kEnvelopeOverhead);
  std::memcpy(out.data(), kHeader, kEnvelopeHeaderSize);
  std::memcpy(out.data() + kEnvelopeHeaderSize, nonce, kEnvelopeNonceSize);
  std::uint8_t* body = out.data() + kEnvelopeHeaderSize + kEnvelopeNonceSize;
  int final_len = 0;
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
  if (envelope.size() < kEnvelopeOverhead || std::memcmp(envelope.data(), kHeader, kEnvelopeHeaderSize) != 0) {
    return fail(errors::STORE_INVALID);
  }
  if (key.size() != kStoreKeySize) return fail(errors::KEYCHAIN_UNAVAILABLE);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nullptr) != 1) {
    return fail(errors::STORE_AUTHENTICATION);
  }
  const std::uint8_t* nonce = envelope.data() + kEnvelopeHeaderSize;
  const std::uint8_t* body = nonce + kEnvelopeNonceSize;
  const std::size_t n = envelope.size() - kEnvelopeOverhead;
  if (n > kGcmMaxPlaintext) return fail(errors::STORE_AUTHENTICATION);
  std::uint8_t tag[kEnvelopeTagSize];
  std::memcpy(tag, body + n, kEnvelopeTagSize);

  SecretBytes plaintext(n);
  int final_len = 0;
  // OpenSSL compares the tag in constant time in the final step; a mismatch releases nothing: the
  // buffer is zeroed by its allocator when it goes out of scope.
  if (EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, nonce) != 1 ||
      !feed_aad(ctx.get(), associated_data, false) || !crypt(ctx.get(), body, n, plaintext.data(), false) ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kEnvelopeTagSize), tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + n, &final_len) != 1) {
    return fail(errors::STORE_AUTHENTICATION);
  }
  return plaintext;
}

}  // namespace tavik
