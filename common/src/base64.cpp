#include "tavik/base64.hpp"

#include <sodium.h>

namespace tavik {
namespace {

template <class Out>
std::optional<Out> decode(std::string_view text) {
  // Padded standard Base64 is always a multiple of four characters.
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return Out{};
  // libsodium takes bytes from 0x80 up for alphabet characters ("\x80g==" gives 0xfe); none is Base64. Checked
  // over the whole text at once, so a key's characters do not choose the time taken.
  unsigned char high = 0;
  for (const char c : text) high |= static_cast<unsigned char>(c);
  if ((high & 0x80u) != 0) return std::nullopt;
  Out out(text.size() / 4 * 3);
  std::size_t written = 0;
  const char* end = nullptr;
  // libsodium refuses missing or extra padding and non-zero trailing bits, so only the canonical form passes.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &written, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(written);
  return out;
}

}  // namespace

std::size_t base64_encoded_size(std::size_t byte_count) { return (byte_count + 2) / 3 * 4; }

void base64_encode_append(std::span<const std::uint8_t> bytes, std::string& out) {
  if (bytes.empty()) return;
  const std::size_t start = out.size();
  const std::size_t encoded = base64_encoded_size(bytes.size());
  out.resize(start + encoded + 1);  // libsodium writes a terminating NUL
  sodium_bin2base64(out.data() + start, encoded + 1, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(start + encoded);
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  base64_encode_append(bytes, out);
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  return decode<std::vector<std::uint8_t>>(text);
}

std::optional<SecretBytes> base64_decode_secret(std::string_view text) { return decode<SecretBytes>(text); }

}  // namespace tavik
