// Padded standard Base64 without table look-ups or branches on the data, so that key bytes take the same
// time whatever they are. Only the length and the padding (which the length of the result shows anyway)
// choose a path. Decoding accepts only the canonical form: no white space, no other alphabet, padding
// exactly where the length needs it and zero bits under it.
#include "tavik/base64.hpp"

namespace tavik {
namespace {

// All ones when the condition holds, else zero; arguments below 2^16.
constexpr unsigned mask_less(unsigned a, unsigned b) { return 0u - ((a - b) >> 31); }
constexpr unsigned mask_equal(unsigned a, unsigned b) { return 0u - (((a ^ b) - 1u) >> 31); }
constexpr unsigned mask_in(unsigned c, unsigned low, unsigned high) { return ~mask_less(c, low) & mask_less(c, high + 1); }

constexpr char encode_digit(unsigned v) {
  const unsigned c = (mask_less(v, 26) & (v + 'A')) | (mask_in(v, 26, 51) & (v - 26 + 'a')) |
                     (mask_in(v, 52, 61) & (v - 52 + '0')) | (mask_equal(v, 62) & '+') | (mask_equal(v, 63) & '/');
  return static_cast<char>(c);
}

// The digit's value, or a value with bit 8 set for any character outside the alphabet.
constexpr unsigned decode_digit(unsigned char ch) {
  const unsigned c = ch;
  const unsigned upper = mask_in(c, 'A', 'Z'), lower = mask_in(c, 'a', 'z'), digit = mask_in(c, '0', '9');
  const unsigned plus = mask_equal(c, '+'), slash = mask_equal(c, '/');
  const unsigned value = (upper & (c - 'A')) | (lower & (c - 'a' + 26)) | (digit & (c - '0' + 52)) | (plus & 62u) |
                         (slash & 63u);
  const unsigned valid = upper | lower | digit | plus | slash;
  return value | (~valid & 0x100u);
}

static_assert(encode_digit(0) == 'A' && encode_digit(25) == 'Z' && encode_digit(26) == 'a' && encode_digit(51) == 'z' &&
              encode_digit(52) == '0' && encode_digit(61) == '9' && encode_digit(62) == '+' && encode_digit(63) == '/');
static_assert(decode_digit('A') == 0 && decode_digit('/') == 63 && decode_digit('=') > 0xff && decode_digit(0xc3) > 0xff);

template <class Out>
std::optional<Out> decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return Out{};
  const std::size_t padding = text[text.size() - 1] != '=' ? 0 : text[text.size() - 2] != '=' ? 1 : 2;
  Out out(text.size() / 4 * 3 - padding);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t full = text.size() / 4 - (padding != 0 ? 1 : 0);
  unsigned bad = 0;
  std::size_t o = 0;
  for (std::size_t g = 0; g < full; ++g, in += 4) {
    const unsigned a = decode_digit(in[0]), b = decode_digit(in[1]), c = decode_digit(in[2]), d = decode_digit(in[3]);
    bad |= a | b | c | d;
    const unsigned word = (a << 18) | (b << 12) | (c << 6) | d;
    out[o++] = static_cast<std::uint8_t>(word >> 16);
    out[o++] = static_cast<std::uint8_t>(word >> 8);
    out[o++] = static_cast<std::uint8_t>(word);
  }
  if (padding == 1) {  // "xyz=": two bytes, the last two bits of z zero
    const unsigned a = decode_digit(in[0]), b = decode_digit(in[1]), c = decode_digit(in[2]);
    bad |= a | b | c | ((c & 0x3u) << 8);
    out[o++] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
    out[o++] = static_cast<std::uint8_t>((b << 4) | (c >> 2));
  } else if (padding == 2) {  // "xy==": one byte, the last four bits of y zero
    const unsigned a = decode_digit(in[0]), b = decode_digit(in[1]);
    bad |= a | b | ((b & 0xfu) << 8);
    out[o++] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
  }
  // A value with bit 8 set marks a character outside the alphabet (an '=' before the padding included).
  if ((bad & 0xf00u) != 0) {
    secure_zero(out.data(), out.size());
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::size_t base64_encoded_size(std::size_t byte_count) { return (byte_count + 2) / 3 * 4; }

void base64_encode_append(std::span<const std::uint8_t> bytes, std::string& out) {
  if (bytes.empty()) return;
  const std::size_t start = out.size();
  out.resize(start + base64_encoded_size(bytes.size()));
  char* p = out.data() + start;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned word = (unsigned{bytes[i]} << 16) | (unsigned{bytes[i + 1]} << 8) | bytes[i + 2];
    *p++ = encode_digit(word >> 18);
    *p++ = encode_digit((word >> 12) & 63u);
    *p++ = encode_digit((word >> 6) & 63u);
    *p++ = encode_digit(word & 63u);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    const unsigned word = (unsigned{bytes[i]} << 16) | (rest == 2 ? unsigned{bytes[i + 1]} << 8 : 0u);
    *p++ = encode_digit(word >> 18);
    *p++ = encode_digit((word >> 12) & 63u);
    *p++ = rest == 2 ? encode_digit((word >> 6) & 63u) : '=';
    *p++ = '=';
  }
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
