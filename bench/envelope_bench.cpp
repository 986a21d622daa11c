// Seal and open of 64 MiB next to the limit, measured in alternating rounds of the same run: raw AES-256-GCM of
// the same library (EVP on Linux, CNG on Windows) over warm memory of the same size (input and output buffers
// touched before the clock starts). Target: the envelope at no less than 0.7x the peer's throughput.
//
// Two ways of the envelope are measured:
//  - in pieces (EnvelopeSealer / EnvelopeOpener over one 256 KiB buffer, as the store files are sealed into
//    their file write and opened as they are read; Linux, where the store lives): no buffer of the whole size is
//    ever touched afresh;
//  - in one call (seal_envelope / open_envelope), which returns a fresh buffer of the whole size: its pages
//    are faulted in as it is written (the buffers are advised for huge pages, so once per 2 MiB where the
//    system gives them). For reference, the same raw EVP call into a fresh buffer is printed beside it.
// Each round's output is released outside the timed region (for an opened plaintext that release includes
// its zeroing, which belongs to the holder, not to the open). On Linux `openssl speed -evp aes-256-gcm` on
// 16 KiB blocks is printed beside the figures when openssl is on the PATH.

#ifdef _WIN32
#include <windows.h>

#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_timing.hpp"
#include "tavik/envelope.hpp"
#include "tavik/random.hpp"

namespace {

using tavik::bench::seconds;

constexpr std::size_t kPiece = std::size_t{256} << 10;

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

// `openssl speed`'s throughput of AES-256-GCM on 16 KiB blocks in MiB/s, or a negative number.
double openssl_speed_mib() {
  std::FILE* pipe = ::popen("openssl speed -seconds 1 -bytes 16384 -evp aes-256-gcm 2>/dev/null", "r");
  if (pipe == nullptr) return -1;
  std::string last;
  std::array<char, 512> line{};
  while (std::fgets(line.data(), static_cast<int>(line.size()), pipe) != nullptr) {
    if (std::strncmp(line.data(), "AES-256-GCM", 11) == 0 || std::strncmp(line.data(), "aes-256-gcm", 11) == 0) {
      last = line.data();
    }
  }
  ::pclose(pipe);
  // "AES-256-GCM   2845123.45k": thousands of bytes per second.
  const auto k = last.rfind('k');
  const auto blank = last.rfind(' ', k);
  if (k == std::string::npos || blank == std::string::npos) return -1;
  return std::strtod(last.c_str() + blank + 1, nullptr) * 1000.0 / (1024.0 * 1024.0);
}

#endif

}  // namespace

int main() {
  constexpr std::size_t kSize = 64u << 20;
  constexpr int kRounds = 9;
  std::vector<std::uint8_t> data(kSize), key(32), nonce(12);
  if (!tavik::fill_random(data) || !tavik::fill_random(key) || !tavik::fill_random(nonce)) return 1;
  const auto aad = tavik::as_bytes("workspace.enc");
  // The peer's warm buffers, touched once before any round.
  std::vector<std::uint8_t> warm_cipher(kSize, 1), warm_plain(kSize, 1);

  double seal_s = 1e9, open_s = 1e9;
  double warm_enc_s = 1e9, warm_dec_s = 1e9, fresh_enc_s = 1e9, fresh_dec_s = 1e9;
  bool ok = true;
#ifndef _WIN32
  std::vector<std::uint8_t> piece(kPiece, 1);
  double pieces_seal_s = 1e9, pieces_open_s = 1e9;
  volatile std::uint8_t sink = 0;
#endif
  for (int round = 0; round < kRounds; ++round) {
    tavik::ByteBuffer sealed;
    seal_s = std::min(seal_s, seconds([&] { sealed = *tavik::seal_envelope(data, key, aad); }));
    tavik::SecretBytes opened;
    open_s = std::min(open_s, seconds([&] { opened = *tavik::open_envelope(sealed, key, aad); }));
    ok = ok && std::equal(opened.begin(), opened.end(), data.begin(), data.end());

#ifndef _WIN32
    // In pieces: each sealed piece is what the store hands to its file write; opening reads the envelope made
    // above. The last byte of each piece goes to a sink so that nothing is left out.
    pieces_seal_s = std::min(pieces_seal_s, seconds([&] {
                               auto sealer = tavik::EnvelopeSealer::start(key, aad, kSize);
                               ok = ok && sealer.ok();
                               for (std::size_t at = 0; ok && at < kSize; at += kPiece) {
                                 ok = sealer->seal({data.data() + at, kPiece}, piece.data()).ok();
                                 sink = sink ^ piece[kPiece - 1];
                               }
                               ok = ok && sealer->finish().ok();
                             }));
    pieces_open_s = std::min(pieces_open_s, seconds([&] {
                               auto opener = tavik::EnvelopeOpener::start({sealed.data(), tavik::kEnvelopeHeadSize},
                                                                          key, aad);
                               ok = ok && opener.ok();
                               const std::uint8_t* body = sealed.data() + tavik::kEnvelopeHeadSize;
                               for (std::size_t at = 0; ok && at < kSize; at += kPiece) {
                                 ok = opener->open({body + at, kPiece}, piece.data()).ok();
                                 ok = ok && std::memcmp(piece.data(), data.data() + at, 64) == 0;
                               }
                               ok = ok && opener->finish({body + kSize, tavik::kEnvelopeTagSize}).ok();
                             }));
#endif

    std::uint8_t tag[16];
    warm_enc_s = std::min(warm_enc_s, seconds([&] {
                            ok = ok && raw_gcm(true, data.data(), kSize, warm_cipher.data(), key.data(), nonce.data(), tag);
                          }));
    warm_dec_s = std::min(warm_dec_s, seconds([&] {
                            ok = ok && raw_gcm(false, warm_cipher.data(), kSize, warm_plain.data(), key.data(),
                                               nonce.data(), tag);
                          }));
    ok = ok && warm_plain == data;
    tavik::ByteBuffer cipher, plain;
    fresh_enc_s = std::min(fresh_enc_s, seconds([&] {
                             cipher.resize(kSize);
                             ok = ok && raw_gcm(true, data.data(), kSize, cipher.data(), key.data(), nonce.data(), tag);
                           }));
    fresh_dec_s = std::min(fresh_dec_s, seconds([&] {
                             plain.resize(kSize);
                             ok = ok && raw_gcm(false, cipher.data(), kSize, plain.data(), key.data(), nonce.data(), tag);
                           }));
  }
  if (!ok) {
    std::fprintf(stderr, "round trip failed\n");
    return 1;
  }

  const double mib = static_cast<double>(kSize) / (1024.0 * 1024.0);
  std::printf("64 MiB, best of %d rounds; peer: %s AES-256-GCM over warm memory\n", kRounds, kPeer);
  std::printf("  peer encrypt %8.1f MiB/s   decrypt %8.1f MiB/s\n", mib / warm_enc_s, mib / warm_dec_s);
#ifndef _WIN32
  const double speed = openssl_speed_mib();
  if (speed > 0) std::printf("  openssl speed -evp aes-256-gcm, 16 KiB blocks: %8.1f MiB/s\n", speed);
  std::printf("  seal in pieces  %8.1f MiB/s   ratio %.2f (target >= 0.70)\n", mib / pieces_seal_s,
              warm_enc_s / pieces_seal_s);
  std::printf("  open in pieces  %8.1f MiB/s   ratio %.2f (target >= 0.70)\n", mib / pieces_open_s,
              warm_dec_s / pieces_open_s);
#endif
  std::printf("  seal, one call  %8.1f MiB/s   ratio %.2f   (%s into a fresh buffer %8.1f MiB/s)\n", mib / seal_s,
              warm_enc_s / seal_s, kPeer, mib / fresh_enc_s);
  std::printf("  open, one call  %8.1f MiB/s   ratio %.2f   (%s into a fresh buffer %8.1f MiB/s)\n", mib / open_s,
              warm_dec_s / open_s, kPeer, mib / fresh_dec_s);
  std::printf("  before: the one-call seal and open only, about 300 MiB/s, 1.0x a fresh-buffer peer and 0.1x the "
              "warm one\n");
  return 0;
}
