// The sealed envelope: no input opens unless it was sealed with the key and the same associated data, and
// sealing then opening gives the plaintext back.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.hpp"
#include "tavik/envelope.hpp"

namespace {

constexpr std::array<std::uint8_t, tavik::kStoreKeySize> kKey = {
    0x5a, 0x11, 0x07, 0x9c, 0xe2, 0x3b, 0x48, 0x90, 0x0d, 0x6f, 0xa4, 0x21, 0x77, 0xc8, 0x3e, 0x15,
    0x92, 0x4d, 0xb0, 0x66, 0x1a, 0xf3, 0x08, 0x5c, 0xe9, 0x2f, 0x71, 0xad, 0x34, 0x80, 0xd7, 0x42};
constexpr std::array<std::uint8_t, tavik::kStoreKeySize> kOtherKey = {
    0x01, 0x11, 0x07, 0x9c, 0xe2, 0x3b, 0x48, 0x90, 0x0d, 0x6f, 0xa4, 0x21, 0x77, 0xc8, 0x3e, 0x15,
    0x92, 0x4d, 0xb0, 0x66, 0x1a, 0xf3, 0x08, 0x5c, 0xe9, 0x2f, 0x71, 0xad, 0x34, 0x80, 0xd7, 0x42};

bool same(const tavik::SecretBytes& a, std::span<const std::uint8_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tavik::Bytes input(data, size);
  const tavik::Bytes key(kKey);
  const auto use = tavik::as_bytes("workspace");

  // Input the fuzzer made was never sealed with the key: it never opens, whatever it looks like.
  TAVIK_FUZZ_CHECK(!tavik::open_envelope(input, key, use).ok());

  auto sealed = tavik::seal_envelope(input, key, use);
  TAVIK_FUZZ_CHECK(sealed.ok());
  TAVIK_FUZZ_CHECK(sealed->size() == size + tavik::kEnvelopeOverhead);
  const tavik::Bytes envelope(sealed->data(), sealed->size());
  const auto opened = tavik::open_envelope(envelope, key, use);
  TAVIK_FUZZ_CHECK(opened.ok() && same(*opened, input));

  // The same envelope under another key or another use, cut short, or with one bit changed does not open.
  TAVIK_FUZZ_CHECK(!tavik::open_envelope(envelope, tavik::Bytes(kOtherKey), use).ok());
  TAVIK_FUZZ_CHECK(!tavik::open_envelope(envelope, key, tavik::as_bytes("session")).ok());
  TAVIK_FUZZ_CHECK(!tavik::open_envelope(envelope.first(envelope.size() - 1), key, use).ok());
  tavik::ByteBuffer changed(sealed->begin(), sealed->end());
  const std::size_t at = size == 0 ? 0 : data[0] % changed.size();
  changed[at] ^= static_cast<std::uint8_t>(1U << (size > 1 ? data[1] % 8 : 0));
  TAVIK_FUZZ_CHECK(!tavik::open_envelope(tavik::Bytes(changed.data(), changed.size()), key, use).ok());
  return 0;
}
