#pragma once
// Small text helpers for the AI code: UTF-8 cuts and ASCII case (the UTF-8 check and white space are in
// tavik/utf8.hpp).

#include <string>
#include <string_view>

#include "tavik/utf8.hpp"

namespace tavik::local_ai {

// The first max_chars characters (code points) of valid UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t max_chars);
std::string ascii_lower(std::string_view text);
// True when a provider's lower-cased error text says that the request exceeds the model's context.
bool mentions_context_limit(std::string_view lower);

}  // namespace tavik::local_ai
