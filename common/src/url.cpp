/*
 * Parses absolute http and https URLs into normalised parts, following the URL Standard, and
 * writes them back as text. The input is cleaned of control characters first, then one position
 * moves forward through scheme, authority, path, query and fragment. The host takes its own route:
 * percent-decoding, conversion to ASCII, a check for forbidden characters, then a decision between
 * IPv4 and a name, while bracketed text goes straight to the IPv6 parser. Parts are stored already
 * encoded, so joining them again needs no further escaping.
 */
#include "tavik/url.hpp"

#include "tavik/utf8.hpp"

#ifdef _WIN32
#include <windows.h>

#include "tavik/wide_text.hpp"
#else
#include <unicode/uidna.h>
#endif

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace tavik {
namespace {

// Lies outside the byte range 0 to 255, so the parsers can look ahead past the end without a
// bounds test at every step.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// Needs a character that is_hex accepts; other input gives a meaningless number.
int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  return lower(static_cast<char>(c)) - 'a' + 10;
}

// The percent-encode sets of the standard, from the smallest up.
enum class EncodeSet { Fragment, Query, SpecialQuery, Path, Userinfo };

// Bytes above 0x7E count too, so a non-ASCII character is encoded byte by byte: "ü" is C3 BC in
// UTF-8 and becomes "%C3%BC".
bool in_c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7E; }

// The percent sign is in none of these sets. Escapes already present in the input therefore pass
// through unchanged, and "%20" does not turn into "%2520".
bool in_set(unsigned char c, EncodeSet set) {
  if (in_c0_control_set(c)) return true;
  switch (set) {
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return in_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
      // The caret stays literal in paths, as browsers keep it.
      return in_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

void percent_encode(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (in_set(c, set)) {
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0x0F]);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

}  // namespace

// Decodes in a single pass: "%2541" gives "%41", not "A". A percent sign without two hex digits
// after it is kept as it is. The result can hold any byte, including NUL and broken UTF-8, so
// callers must check it.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
      out.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

namespace {

// Returns at least one part, even for empty input, which is why callers may use back() without a
// test. Empty parts are kept: "a..b" gives three. The views point into the text behind s and must
// not outlive it.
std::vector<std::string_view> split_on_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// An IPv4 number; values that do not fit in 64 bits saturate (they fail the range tests anyway).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  if (in.empty()) return std::nullopt;
  int radix = 10;
  // The prefix picks the base: "0x10" is 16, "010" is 8 and "10" is 10. A lone "0" is too short
  // for either prefix and is read as decimal.
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  // Only a prefix was there: "0x" counts as zero.
  if (in.empty()) return 0;
  // Above 2^32, the largest limit parse_ipv4 tests against, so a saturated value is still refused.
  // It is also small enough that multiplying by 16 and adding a digit stays within 64 bits.
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (const char c : in) {
    int digit = -1;
    if (radix == 16 && is_hex(c)) digit = hex_value(c);
    if (radix == 10 && is_digit(c)) digit = c - '0';
    if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
    if (digit < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > kSaturated) value = kSaturated;
  }
  return value;
}

// Decides whether a host must be an IPv4 address. One trailing dot is ignored, so "1.2.3.4." still
// counts as numeric.
bool ends_in_a_number(std::string_view in) {
  auto parts = split_on_dots(in);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool all_digits = true;
    for (const char c : last) all_digits = all_digits && is_digit(c);
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view in) {
  auto parts = split_on_dots(in);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number's room shrinks with the count: one number may use 32 bits, two leave it 24,
  // and four leave it 8, a limit of 256.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  // Earlier numbers take the top bytes in order. For "127.1", 127 is shifted by 24 bits and added
  // to 1.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out.push_back('.');
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

// Takes the address without its brackets and returns the shortened form with them. piece_index
// counts the 16-bit pieces filled so far, and compress remembers the index just after a "::",
// which may occur once.
std::optional<std::string> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto at = [&](std::size_t k) -> int { return k < in.size() ? static_cast<unsigned char>(in[k]) : kEof; };
  if (at(p) == ':') {
    // A leading colon is valid only as part of "::".
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // The piece before a leading "::" stays zero and counts as filled.
    ++piece_index;
    compress = piece_index;
  }
  while (at(p) != kEof) {
    // Eight pieces are full but input is left.
    if (piece_index == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits were read as hex but belong to a decimal IPv4 tail, so step back and read them
      // again.
      p -= static_cast<std::size_t>(length);
      // The IPv4 tail fills two pieces, so it can start at index 6 at the latest.
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            // A second digit after a leading zero is refused, so "01" is not taken here, unlike in
            // parse_ipv4.
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share one piece: 192 then 168 give 0xC0 and then 0xC0A8. The index
        // moves on after the second and the fourth.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon at the end is an error. With "1::" the next character is the second colon,
      // which the top of the loop handles.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    // Moves the pieces read after "::" to the end, the last one first, and leaves zeros in the
    // gap. For "1::2", compress is 2 and one piece follows it, so address[2] is swapped with
    // address[7].
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }

  // Serialise: the first longest run of two or more zero pieces is compressed.
  std::size_t best_start = 8, best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    // Skips the rest of the compressed run; the first piece that is not zero ends it.
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      // The piece before the run has already written its own colon, so one more completes "::". At
      // index 0 there is none, and both are written.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (address[i] >> shift) & 0xF;
      // Drops leading zeros but keeps the last digit, so zero is written as "0".
      if (piece.empty() && digit == 0 && shift != 0) continue;
      piece.push_back(kHex[digit]);
    }
    out += piece;
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

bool forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>':
    case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Applied to the host after decoding. A percent sign still present then came from a malformed or
// doubly encoded escape, and it is refused.
bool forbidden_domain_code_point(unsigned char c) {
  return forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

#ifdef _WIN32
// Windows: the system's IdnToAscii (IDNA with the UTS #46 mapping), without the STD3 rules, unassigned code
// points refused. Its checks are the system's, which differ from ICU's in corner cases.
std::optional<std::string> uts46_to_ascii(const std::string& domain) {
  const auto wide = utf16_from_utf8(domain);
  // The size cap keeps the cast to int below in range.
  if (!wide || wide->size() > 0x10000) return std::nullopt;
  wchar_t out[256];  // IdnToAscii's limit for a name
  const int length = ::IdnToAscii(0, wide->c_str(), static_cast<int>(wide->size()), out, 256);
  if (length <= 0) return std::nullopt;
  return utf8_from_utf16(std::wstring_view(out, static_cast<std::size_t>(length)));
}
#else
// UTS #46 ToASCII as the URL Standard calls it: CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off,
// CheckBidi and CheckJoiners on, non-transitional processing. An ASCII name without "xn--" labels is only
// lower-cased, as the standard allows. ICU's UTS #46 reports the checks the standard turns off as error bits
// of their own, which are let through; every other error refuses the name.
const UIDNA* url_idna() {
  // Opened once on first use and kept for the life of the process. If opening fails, the null
  // pointer is kept as well, and uts46_to_ascii then refuses every name.
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* made = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status);
    return U_SUCCESS(status) ? made : nullptr;
  }();
  return idna;
}

constexpr std::uint32_t kChecksTheStandardTurnsOff =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |  // CheckHyphens
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;  // VerifyDnsLength

// The name's ASCII form; nothing when a check refuses it.
std::optional<std::string> uts46_to_ascii(const std::string& domain) {
  const UIDNA* idna = url_idna();
  if (idna == nullptr) return std::nullopt;
  // Each code point becomes at most a few dozen ASCII characters; the buffer grows once when ICU asks.
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                  out.data(), static_cast<int32_t>(out.size()), &info, &status);
    // On overflow ICU reports the length it needs, and the second attempt uses a buffer of that
    // size. A second overflow counts as a failure below.
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    // Two separate channels: status tells whether the call itself worked, info.errors what is
    // wrong with the name.
    if (U_FAILURE(status) || (info.errors & ~kChecksTheStandardTurnsOff) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}
#endif

// Returns the lower-case ASCII form of a decoded host name. Plain ASCII skips the IDNA step, while
// non-ASCII text and names with an "xn--" label go through it, so that existing punycode is
// validated too. An empty result is refused.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = true;
  for (const char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string lowered;
  lowered.reserve(domain.size());
  for (const char c : domain) lowered.push_back(lower(c));
  bool punycode_label = false;
  if (ascii) {
    for (const auto label : split_on_dots(lowered)) punycode_label = punycode_label || label.starts_with("xn--");
  }
  if (domain.find('\0') != std::string::npos) return std::nullopt;  // forbidden in any host
  std::string result;
  if (ascii && !punycode_label) {
    result = std::move(lowered);
  } else {
    if (!is_valid_utf8(domain) || domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::nullopt;
    auto converted = uts46_to_ascii(domain);
    if (!converted) return std::nullopt;
    result = std::move(*converted);
    for (char& c : result) c = lower(c);
  }
  if (result.empty()) return std::nullopt;
  return result;
}

struct Host {
  std::string text;
  HostKind kind = HostKind::Domain;
};

// The order matters. Decoding comes before the character check, so an escaped delimiter such as
// "%2F" is caught as "/". The number test comes last, on the ASCII form, so digits that only
// appear through decoding or IDNA mapping are still recognised as an IPv4 address.
std::optional<Host> parse_host(std::string_view input) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return std::nullopt;
    auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) return std::nullopt;
    return Host{std::move(*v6), HostKind::Ipv6};
  }
  const std::string domain = percent_decode(input);
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  for (const char c : *ascii) {
    if (forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  if (ends_in_a_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return std::nullopt;
    return Host{std::move(*v4), HostKind::Ipv4};
  }
  return Host{std::move(*ascii), HostKind::Domain};
}

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Segments arrive here percent-encoded, and existing escapes are left alone, so the escaped
// spellings of a dot have to be compared as text.
bool single_dot_segment(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// Covers "..", ".%2e", "%2e." and "%2e%2e", with the hex letter in either case.
bool double_dot_segment(std::string_view s) {
  if (s.size() == 2) return s == "..";
  std::string l;
  for (const char c : s) l.push_back(lower(c));
  return l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

}  // namespace

// Scheme, host and port only, without user information or path. The default port does not show up
// for a parsed URL, because parse_url leaves port unset then.
std::string Url::origin() const {
  std::string out = scheme + "://" + host;
  if (port) {
    out.push_back(':');
    out += std::to_string(*port);
  }
  return out;
}

// Joins the stored parts as they are, without encoding anything. Query and fragment are optional,
// so a present but empty query still writes its "?", while an absent one writes nothing. A
// password without a user name gives ":password@".
std::string Url::href() const {
  std::string out = scheme + "://";
  if (!username.empty() || !password.empty()) {
    out += username;
    if (!password.empty()) {
      out.push_back(':');
      out += password;
    }
    out.push_back('@');
  }
  out += host;
  if (port) {
    out.push_back(':');
    out += std::to_string(*port);
  }
  out += path;
  if (query) {
    out.push_back('?');
    out += *query;
  }
  if (fragment) {
    out.push_back('#');
    out += *fragment;
  }
  return out;
}

// Accepts absolute URLs only; there is no base to resolve against. Anything malformed gives
// Invalid, and a well-formed scheme other than http and https gives UnsupportedScheme. Each step
// leaves p on the character that ended its part, and the next step starts from there.
Expected<Url, UrlError> parse_url(std::string_view raw) {
  if (!is_valid_utf8(raw)) return unexpected(UrlError::Invalid);
  // Leading and trailing C0 controls and spaces go, then every tab and newline.
  while (!raw.empty() && is_c0_or_space(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && is_c0_or_space(raw.back())) raw.remove_suffix(1);
  std::string in;
  in.reserve(raw.size());
  for (const char c : raw) {
    // Tabs and newlines vanish before any parsing, so one in the middle of the scheme or host does
    // not split it.
    if (c != '\t' && c != '\n' && c != '\r') in.push_back(c);
  }
  const std::size_t n = in.size();
  const auto at = [&](std::size_t k) -> int { return k < n ? static_cast<unsigned char>(in[k]) : kEof; };

  // Scheme.
  Url url;
  std::size_t p = 0;
  if (!is_alpha(at(p))) return unexpected(UrlError::Invalid);
  while (is_alpha(at(p)) || is_digit(at(p)) || at(p) == '+' || at(p) == '-' || at(p) == '.') {
    url.scheme.push_back(lower(in[p]));
    ++p;
  }
  if (at(p) != ':') return unexpected(UrlError::Invalid);
  ++p;
  if (url.scheme != "http" && url.scheme != "https") return unexpected(UrlError::UnsupportedScheme);

  // Special authority slashes: any run of "/" and "\" is skipped.
  while (at(p) == '/' || at(p) == '\\') ++p;

  // Authority: everything up to the end of the host and port; the last "@" ends the user information.
  const auto ends_authority = [](int c) { return c == kEof || c == '/' || c == '?' || c == '#' || c == '\\'; };
  std::size_t end = p;
  while (!ends_authority(at(end))) ++end;
  const std::string_view authority = std::string_view(in).substr(p, end - p);
  std::string_view host_and_port = authority;
  if (const auto at_sign = authority.rfind('@'); at_sign != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at_sign);
    host_and_port = authority.substr(at_sign + 1);
    bool password_seen = false;
    for (const char c : userinfo) {
      // The first colon separates name and password; later ones belong to the password and are
      // encoded as "%3A".
      if (c == ':' && !password_seen) {
        password_seen = true;
        continue;
      }
      // Earlier "@" characters belong to the user information and are encoded like the rest.
      percent_encode(password_seen ? url.password : url.username, static_cast<unsigned char>(c),
                     EncodeSet::Userinfo);
    }
    if (host_and_port.empty()) return unexpected(UrlError::Invalid);
  }
  p = end;

  // Host, then an optional port. A ":" inside brackets belongs to the host.
  std::size_t colon = std::string_view::npos;
  bool inside_brackets = false;
  for (std::size_t k = 0; k < host_and_port.size(); ++k) {
    const char c = host_and_port[k];
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
    if (c == ':' && !inside_brackets) {
      colon = k;
      break;
    }
  }
  // Without a colon, npos makes this the whole text.
  const std::string_view host_text = host_and_port.substr(0, colon);
  if (host_text.empty()) return unexpected(UrlError::Invalid);
  auto host = parse_host(host_text);
  if (!host) return unexpected(UrlError::Invalid);
  url.host = std::move(host->text);
  url.host_kind = host->kind;
  if (colon != std::string_view::npos) {
    const std::string_view port_text = host_and_port.substr(colon + 1);
    std::uint32_t value = 0;
    for (const char c : port_text) {
      if (!is_digit(c)) return unexpected(UrlError::Invalid);
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      // Tested after every digit, so value cannot overflow however long the port text is, and
      // leading zeros do no harm.
      if (value > 65535) return unexpected(UrlError::Invalid);
    }
    const std::uint32_t default_port = url.scheme == "https" ? 443 : 80;
    if (!port_text.empty() && value != default_port) url.port = static_cast<std::uint16_t>(value);
  }

  // Path: segments split on "/" and "\", dot segments resolved.
  std::vector<std::string> segments;
  // Skips the slash that opens the path. A URL without a path still runs the loop once and gets
  // one empty segment, so its path becomes "/".
  if (at(p) == '/' || at(p) == '\\') ++p;
  std::string buffer;
  while (true) {
    const int c = at(p);
    if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
      const bool slash = c == '/' || c == '\\';
      // "/a/b/../c" collects a and b, drops b, then adds c and yields "/a/c". Going up from the
      // root is ignored.
      if (double_dot_segment(buffer)) {
        if (!segments.empty()) segments.pop_back();
        // A dot segment at the end leaves an empty segment, which keeps the trailing slash:
        // "/a/b/.." becomes "/a/".
        if (!slash) segments.emplace_back();
      } else if (single_dot_segment(buffer)) {
        if (!slash) segments.emplace_back();
      } else {
        segments.push_back(buffer);
      }
      buffer.clear();
      // Leaves before p moves on, so p still stands on the "?" or "#" that the steps below test
      // for.
      if (!slash) break;
    } else {
      percent_encode(buffer, static_cast<unsigned char>(c), EncodeSet::Path);
    }
    ++p;
  }
  for (const auto& segment : segments) url.path += "/" + segment;

  // Query, then fragment.
  if (at(p) == '?') {
    ++p;
    std::string query;
    while (at(p) != kEof && at(p) != '#') {
      percent_encode(query, static_cast<unsigned char>(in[p]), EncodeSet::SpecialQuery);
      ++p;
    }
    // Set even when empty, so href can tell "/a?" from "/a".
    url.query = std::move(query);
  }
  if (at(p) == '#') {
    ++p;
    std::string fragment;
    while (at(p) != kEof) {
      // A further "#" is not in the fragment set and stays literal.
      percent_encode(fragment, static_cast<unsigned char>(in[p]), EncodeSet::Fragment);
      ++p;
    }
    url.fragment = std::move(fragment);
  }
  return url;
}

}  // namespace tavik
