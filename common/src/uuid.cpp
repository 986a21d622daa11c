/*
 * Makes random version 4 UUIDs, prints them as lower-case hyphenated text and parses several
 * spellings back. The accepted forms, plain, hyphenated, braced or with a URN prefix, all end in
 * the same 32-digit parser, which takes either letter case.
 */
#include "tavik/uuid.hpp"

#include "tavik/random.hpp"

namespace tavik {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Uuid> parse_simple(std::string_view hex) {
  if (hex.size() != 32) return std::nullopt;
  Uuid uuid;
  for (std::size_t i = 0; i < 16; ++i) {
    const int hi = hex_value(hex[2 * i]);
    const int lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Two digits make one byte: "a7" gives 10 * 16 + 7 = 167.
    uuid.bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return uuid;
}

std::optional<Uuid> parse_hyphenated(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  char hex[32];
  std::size_t digits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
    // Fails both on a missing hyphen and on a stray one, so exactly 32 characters reach hex.
    if (dash_place != (text[i] == '-')) return std::nullopt;
    if (!dash_place) hex[digits++] = text[i];
  }
  return parse_simple(std::string_view(hex, sizeof hex));
}

}  // namespace

std::optional<Uuid> new_uuid_v4() {
  Uuid uuid;
  if (!fill_random(uuid.bytes)) return std::nullopt;
  // The high four bits of byte 6 hold the version, 4; the top two bits of byte 8 hold the variant,
  // binary 10.
  uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
  uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
  return uuid;
}

std::string to_string(const Uuid& uuid) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kDigits[uuid.bytes[i] >> 4]);
    out.push_back(kDigits[uuid.bytes[i] & 0x0F]);
  }
  return out;
}

std::optional<Uuid> parse_uuid(std::string_view text) {
  static constexpr std::string_view kUrn = "urn:uuid:";
  if (text.starts_with(kUrn)) return parse_hyphenated(text.substr(kUrn.size()));
  // 38 is the 36 hyphenated characters plus two braces.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') return parse_hyphenated(text.substr(1, 36));
  if (text.size() == 32) return parse_simple(text);
  return parse_hyphenated(text);
}

}  // namespace tavik
