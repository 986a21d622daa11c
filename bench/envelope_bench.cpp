// Seal and open of 64 MiB through the envelope, next to raw AES-256-GCM of the same library on the same buffer
// (EVP on Linux, CNG on Windows), measured in alternating rounds of the same run. Target: the envelope at no
// less than 0.8x the raw throughput.
//
// Both sides write into a fresh output buffer each round, as the envelope must: at this size every fresh
// buffer is new memory from the kernel, and faulting it in costs about as much as the cipher itself.
// Each round's output is released outside the timed region (for an opened plaintext that release includes
// its zeroing, which belongs to the holder, not to the open).

#ifdef _WIN32
#include <windows.h>

#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_timing.hpp"
#include "tavik/envelope.hpp"
#include "tavik/random.hpp"

namespace {


using tavik::bench::seconds;

#ifdef _WIN32
constexpr const char* kPeer = "raw CNG";

bool raw_gcm(bool encrypt, const std::uint8_t* in, std::size_t size, std::uint8_t* out, const std::uint8_t* key,
             const std::uint8_t* nonce, std::uint8_t* tag) {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_KEY_HANDLE handle = nullptr;
  auto* mode = const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM);
  bool ok = BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&alg, BCRYPT_AES_ALGORITHM, nullptr, 0)) &&
            BCRYPT_SUCCESS(::BCryptSetProperty(alg, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(mode),
                                               sizeof(BCRYPT_CHAIN_MODE_GCM), 0)) &&
            BCRYPT_SUCCESS(::BCryptGenerateSymmetricKey(alg, &handle, nullptr, 0, const_cast<PUCHAR>(key), 32, 0));
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = const_cast<PUCHAR>(nonce);
  info.cbNonce = 12;
  info.pbAuthData = reinterpret_cast<PUCHAR>(const_cast<char*>("workspace.enc"));
  info.cbAuthData = 13;
  info.pbTag = tag;
  info.cbTag = 16;
  ULONG done = 0;
  const auto n = static_cast<ULONG>(size);
  ok = ok && BCRYPT_SUCCESS(encrypt ? ::BCryptEncrypt(handle, const_cast<PUCHAR>(in), n, &info, nullptr, 0, out, n, &done, 0)
                                    : ::BCryptDecrypt(handle, const_cast<PUCHAR>(in), n, &info, nullptr, 0, out, n, &done, 0));
  if (handle != nullptr) ::BCryptDestroyKey(handle);
  if (alg != nullptr) ::BCryptCloseAlgorithmProvider(alg, 0);
  return ok && done == n;
}
#else
constexpr const char* kPeer = "raw EVP";

bool raw_gcm(bool encrypt, const std::uint8_t* in, std::size_t size, std::uint8_t* out, const std::uint8_t* key,
             const std::uint8_t* nonce, std::uint8_t* tag) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  const auto aad = reinterpret_cast<const std::uint8_t*>("workspace.enc");
  bool ok = (encrypt ? EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce)
                     : EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce)) == 1;
  ok = ok && (encrypt ? EVP_EncryptUpdate(ctx, nullptr, &len, aad, 13) : EVP_DecryptUpdate(ctx, nullptr, &len, aad, 13));
  ok = ok && (encrypt ? EVP_EncryptUpdate(ctx, out, &len, in, static_cast<int>(size))
                      : EVP_DecryptUpdate(ctx, out, &len, in, static_cast<int>(size)));
  if (encrypt) {
    ok = ok && EVP_EncryptFinal_ex(ctx, out + len, &len) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
  } else {
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag) == 1 &&
         EVP_DecryptFinal_ex(ctx, out + len, &len) == 1;
  }
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}
#endif

}  // namespace

int main() {
  constexpr std::size_t kSize = 64u << 20;
  constexpr int kRounds = 9;
  std::vector<std::uint8_t> data(kSize), key(32), nonce(12);
  if (!tavik::fill_random(data) || !tavik::fill_random(key) || !tavik::fill_random(nonce)) return 1;
  const auto aad = tavik::as_bytes("workspace.enc");

  double seal_s = 1e9, open_s = 1e9, raw_enc_s = 1e9, raw_dec_s = 1e9;
  bool ok = true;
  for (int round = 0; round < kRounds; ++round) {
    tavik::ByteBuffer sealed;
    seal_s = std::min(seal_s, seconds([&] { sealed = *tavik::seal_envelope(data, key, aad); }));
    tavik::SecretBytes opened;
    open_s = std::min(open_s, seconds([&] { opened = *tavik::open_envelope(sealed, key, aad); }));
    ok = ok && std::equal(opened.begin(), opened.end(), data.begin(), data.end());

    std::uint8_t tag[16];
    tavik::ByteBuffer cipher, plain;
    raw_enc_s = std::min(raw_enc_s, seconds([&] {
                           cipher.resize(kSize);
                           ok = ok && raw_gcm(true, data.data(), kSize, cipher.data(), key.data(), nonce.data(), tag);
                         }));
    raw_dec_s = std::min(raw_dec_s, seconds([&] {
                           plain.resize(kSize);
                           ok = ok && raw_gcm(false, cipher.data(), kSize, plain.data(), key.data(), nonce.data(), tag);
                         }));
    ok = ok && std::equal(plain.begin(), plain.end(), data.begin(), data.end());
  }
  if (!ok) {
    std::fprintf(stderr, "round trip failed\n");
    return 1;
  }

  const double mib = static_cast<double>(kSize) / (1024.0 * 1024.0);
  std::printf("envelope seal %8.1f MiB/s   %s encrypt %8.1f MiB/s   ratio %.2f\n", mib / seal_s, kPeer,
              mib / raw_enc_s, raw_enc_s / seal_s);
  std::printf("envelope open %8.1f MiB/s   %s decrypt %8.1f MiB/s   ratio %.2f\n", mib / open_s, kPeer,
              mib / raw_dec_s, raw_dec_s / open_s);
  std::printf("target: ratio >= 0.80 for both\n");
  return 0;
}
