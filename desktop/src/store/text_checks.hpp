#pragma once
// Checks of texts handed to or read by the store: UTF-8 (tavik::is_valid_utf8), and well-formed JSON in one
// streaming pass.

#include <cstddef>
#include <optional>
#include <string_view>

#include "tavik/utf8.hpp"

namespace tavik::store {

// One JSON value with nothing but white space after it. With a cap, arrays and objects nested more than
// max_depth deep are refused. No tree is built, so a large text costs one pass and little memory.
bool is_well_formed_json(std::string_view text, std::optional<std::size_t> max_depth = std::nullopt);

}  // namespace tavik::store
