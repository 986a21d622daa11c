// The sealed envelope on Windows: AES-256-GCM from the system's CNG (BCrypt), same format as elsewhere.
#include "tavik/envelope.hpp"

#include <windows.h>

#include <bcrypt.h>

#include <cstring>

#include "tavik/random.hpp"

namespace tavik {
namespace {

constexpr std::uint8_t kHeader[kEnvelopeHeaderSize] = {'T', 'A', 'V', 'I', 'K', 0x01};

// One AES provider set to GCM for the whole process; CNG handles may be used from any thread.
BCRYPT_ALG_HANDLE gcm_provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&handle, BCRYPT_AES_ALGORITHM, nullptr, 0))) return BCRYPT_ALG_HANDLE{};
    auto* mode = const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM);
    if (!BCRYPT_SUCCESS(::BCryptSetProperty(handle, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(mode),
                                            sizeof(BCRYPT_CHAIN_MODE_GCM), 0))) {
      ::BCryptCloseAlgorithmProvider(handle, 0);
      return BCRYPT_ALG_HANDLE{};
    }
    return handle;
  }();
  return provider;
}

// The key object; CNG keeps the expanded key in memory it owns and clears when the key is destroyed.
class GcmKey {
 public:
  explicit GcmKey(Bytes key) {
    BCRYPT_ALG_HANDLE provider = gcm_provider();
    if (provider == nullptr ||
        !BCRYPT_SUCCESS(::BCryptGenerateSymmetricKey(provider, &key_, nullptr, 0, const_cast<PUCHAR>(key.data()),
                                                     static_cast<ULONG>(key.size()), 0))) {
      key_ = nullptr;
    }
  }
  ~GcmKey() {
    if (key_ != nullptr) ::BCryptDestroyKey(key_);
  }
  GcmKey(const GcmKey&) = delete;
  GcmKey& operator=(const GcmKey&) = delete;
  BCRYPT_KEY_HANDLE get() const { return key_; }

 private:
  BCRYPT_KEY_HANDLE key_ = nullptr;
};

// CNG takes ULONG lengths. Inputs that fit go in one call; longer ones are chained in slices (a multiple of
// the block size) with the tag taken from the last call.
constexpr std::size_t kSlice = std::size_t{1} << 30;

bool run_gcm(BCRYPT_KEY_HANDLE key, const std::uint8_t* nonce, Bytes aad, const std::uint8_t* in, std::size_t size,
             std::uint8_t* out, std::uint8_t* tag, bool encrypt) {
  if (aad.size() > 0xffffffffu) return false;
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = const_cast<PUCHAR>(nonce);
  info.cbNonce = static_cast<ULONG>(kEnvelopeNonceSize);
  info.pbAuthData = const_cast<PUCHAR>(aad.data());
  info.cbAuthData = static_cast<ULONG>(aad.size());
  info.pbTag = tag;
  info.cbTag = static_cast<ULONG>(kEnvelopeTagSize);
  std::uint8_t mac_context[kEnvelopeTagSize] = {};
  std::uint8_t chain_iv[16] = {};
  const bool chained = size > kSlice;
  if (chained) {
    info.pbMacContext = mac_context;
    info.cbMacContext = sizeof mac_context;
    info.dwFlags = BCRYPT_AUTH_MODE_CHAIN_CALLS_FLAG;
  }
  std::size_t off = 0;
  do {
    const std::size_t n = std::min(kSlice, size - off);
    const bool last = off + n == size;
    if (chained && last) info.dwFlags &= ~ULONG{BCRYPT_AUTH_MODE_CHAIN_CALLS_FLAG};
    ULONG done = 0;
    auto* input = const_cast<PUCHAR>(in + off);
    const NTSTATUS status =
        encrypt ? ::BCryptEncrypt(key, input, static_cast<ULONG>(n), &info, chained ? chain_iv : nullptr,
                                  chained ? sizeof chain_iv : 0, out + off, static_cast<ULONG>(n), &done, 0)
                : ::BCryptDecrypt(key, input, static_cast<ULONG>(n), &info, chained ? chain_iv : nullptr,
                                  chained ? sizeof chain_iv : 0, out + off, static_cast<ULONG>(n), &done, 0);
    if (!BCRYPT_SUCCESS(status) || done != n) return false;
    off += n;
  } while (off < size);
  return true;
}

}  // namespace

Result<ByteBuffer> seal_envelope(Bytes plaintext, Bytes key, Bytes associated_data) {
  if (key.size() != kStoreKeySize) return fail(errors::KEYCHAIN_UNAVAILABLE);
  const GcmKey gcm(key);
  if (gcm.get() == nullptr) return fail(errors::STORE_ENCRYPT);
  std::uint8_t nonce[kEnvelopeNonceSize];
  if (!fill_random(nonce)) return fail(errors::KEYCHAIN_UNAVAILABLE);
  if (plaintext.size() > kGcmMaxPlaintext) return fail(errors::STORE_ENCRYPT);

  ByteBuffer out(plaintext.size() + kEnvelopeOverhead);
  std::memcpy(out.data(), kHeader, kEnvelopeHeaderSize);
  std::memcpy(out.data() + kEnvelopeHeaderSize, nonce, kEnvelopeNonceSize);
  std::uint8_t* body = out.data() + kEnvelopeHeaderSize + kEnvelopeNonceSize;
  if (!run_gcm(gcm.get(), nonce, associated_data, plaintext.data(), plaintext.size(), body, body + plaintext.size(),
               true)) {
    return fail(errors::STORE_ENCRYPT);
  }
  return out;
}

Result<SecretBytes> open_envelope(Bytes envelope, Bytes key, Bytes associated_data) {
  if (envelope.size() < kEnvelopeOverhead || std::memcmp(envelope.data(), kHeader, kEnvelopeHeaderSize) != 0) {
    return fail(errors::STORE_INVALID);
  }
  if (key.size() != kStoreKeySize) return fail(errors::KEYCHAIN_UNAVAILABLE);
  const GcmKey gcm(key);
  if (gcm.get() == nullptr) return fail(errors::STORE_AUTHENTICATION);
  const std::uint8_t* nonce = envelope.data() + kEnvelopeHeaderSize;
  const std::uint8_t* body = nonce + kEnvelopeNonceSize;
  const std::size_t n = envelope.size() - kEnvelopeOverhead;
  if (n > kGcmMaxPlaintext) return fail(errors::STORE_AUTHENTICATION);
  std::uint8_t tag[kEnvelopeTagSize];
  std::memcpy(tag, body + n, kEnvelopeTagSize);

  // CNG compares the tag itself; a mismatch releases nothing: the buffer is zeroed by its allocator when it
  // goes out of scope.
  SecretBytes plaintext(n);
  if (!run_gcm(gcm.get(), nonce, associated_data, body, n, plaintext.data(), tag, false)) {
    return fail(errors::STORE_AUTHENTICATION);
  }
  return plaintext;
}

}  // namespace tavik
