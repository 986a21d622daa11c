// Seal and open of 64 MiB through the envelope, next to raw EVP AES-256-GCM on the same buffer, measured
// in alternating rounds of the same run. Target: the envelope at no less than 0.8x the raw throughput.
//
// Both sides write into a fresh output buffer each round, as the envelope must: at this size every fresh
// buffer is new memory from the kernel, and faulting it in costs about as much as the cipher itself.
// Each round's output is released outside the timed region (for an opened plaintext that release includes
// its zeroing, which belongs to the holder, not to the open).

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_timing.hpp"
#include "tavik/envelope.hpp"
#include "tavik/random.hpp"

namespace {


using tavik::bench::seconds;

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
  std::printf("envelope seal %8.1f MiB/s   raw EVP encrypt %8.1f MiB/s   ratio %.2f\n", mib / seal_s,
              mib / raw_enc_s, raw_enc_s / seal_s);
  std::printf("envelope open %8.1f MiB/s   raw EVP decrypt %8.1f MiB/s   ratio %.2f\n", mib / open_s,
              mib / raw_dec_s, raw_dec_s / open_s);
  std::printf("target: ratio >= 0.80 for both\n");
  return 0;
}
