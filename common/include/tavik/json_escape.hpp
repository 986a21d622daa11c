#pragma once
// The escapes of a JSON string, for readers that take a string from text of their own.

#include <optional>

namespace tavik::json {

// The character that one escape of a JSON string stands for, read after its backslash: `next(char&)` gives the
// text's following characters, false at its end. None for an unknown escape, a \u without four hex digits, or
// a surrogate other than a high one followed by an escaped low one.
template <class Next>
std::optional<char32_t> decode_escape(Next&& next) {
  char c = 0;
  if (!next(c)) return std::nullopt;
  switch (c) {
    case '"':
    case '\\':
    case '/': return static_cast<char32_t>(c);
    case 'b': return U'\b';
    case 'f': return U'\f';
    case 'n': return U'\n';
    case 'r': return U'\r';
    case 't': return U'\t';
    case 'u': break;
    default: return std::nullopt;
  }
  const auto hex4 = [&next]() -> std::optional<char32_t> {
    char32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      char digit = 0;
      if (!next(digit)) return std::nullopt;
      value <<= 4;
      if (digit >= '0' && digit <= '9') {
        value |= static_cast<char32_t>(digit - '0');
      } else if (digit >= 'a' && digit <= 'f') {
        value |= static_cast<char32_t>(digit - 'a' + 10);
      } else if (digit >= 'A' && digit <= 'F') {
        value |= static_cast<char32_t>(digit - 'A' + 10);
      } else {
        return std::nullopt;
      }
    }
    return value;
  };
  const auto code = hex4();
  if (!code || (*code >= 0xDC00 && *code <= 0xDFFF)) return std::nullopt;
  if (*code < 0xD800 || *code > 0xDBFF) return code;
  char slash = 0, u = 0;
  if (!next(slash) || slash != '\\' || !next(u) || u != 'u') return std::nullopt;
  const auto low = hex4();
  if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
  return 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
}

}  // namespace tavik::json
