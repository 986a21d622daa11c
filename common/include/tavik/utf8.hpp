#pragma once
// UTF-8: validity, one scalar value at a time, and encoding.

#include <cstddef>
#include <string>
#include <string_view>

namespace tavik {

// True when the whole text is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);
// Length of the well-formed sequence that starts at text[i] (1 to 4), or 0 when none starts there.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i);
// The scalar value at text[i], advancing i past it; a byte that starts no well-formed sequence gives
// U+FFFD and advances by one.
char32_t decode_utf8(std::string_view text, std::size_t& i);
void append_utf8(std::string& out, char32_t cp);

// Unicode White_Space.
bool is_white_space(char32_t cp);
// Unicode white space removed at both ends / at the front, of valid UTF-8 text.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_front(std::string_view text);
// True when the text holds a character that is not Unicode white space.
bool has_non_white_space(std::string_view text);

}  // namespace tavik
