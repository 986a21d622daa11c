#pragma once
// The one rule for every address the user configures or the program is told to contact: a plain public
// HTTPS address without credentials, query or fragment, and not a local name or a numeric address.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavik/error.hpp"
#include "tavik/json.hpp"

namespace tavik::store {

// The empty text passes (nothing configured). Every refusal is HTTPS_REQUIRED.
Status check_public_https_url(std::string_view text);

// The origin ("https://" and the lower-case ASCII host) of an address that passes the rule; none for the
// empty text or an address the rule refuses.
std::optional<std::string> supabase_origin_of(std::string_view address);

}  // namespace tavik::store
