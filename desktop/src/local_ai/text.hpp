#pragma once
// Small text helpers for the AI code: UTF-8 cuts, white space, ASCII case (the UTF-8 check is tavik::is_valid_utf8).

#include <string>
#include <string_view>

#include "tavik/utf8.hpp"

namespace tavik::local_ai {

// The first max_chars characters (code points) of valid UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t max_chars);
// Unicode White_Space at both ends removed / at the front removed.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_front(std::string_view text);
// True when the text holds a character that is not Unicode white space.
bool has_non_white_space(std::string_view text);
std::string ascii_lower(std::string_view text);
// True when a provider's lower-cased error text says that the request exceeds the model's context.
bool mentions_context_limit(std::string_view lower);

}  // namespace tavik::local_ai
