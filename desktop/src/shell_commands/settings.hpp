#pragma once
// Reading the settings record that the pages send with configure, and the rule for the Supabase public key.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lib/native_settings.hpp"
#include "tavik/error.hpp"
#include "tavik/json.hpp"
#include "tavik/result.hpp"

namespace tavik::shell {

inline constexpr std::size_t kMaxAnonKeyBytes = 8192;
inline constexpr std::size_t kMaxLocaleBytes = 64;
// The prefix with which the Supabase service marks its publishable keys.
inline constexpr std::string_view kPublishableKeyPrefix = "sb_publishable_";
static_assert(kPublishableKeyPrefix.size() == 15);

std::string default_shortcut();

// An object (known keys matched exactly, others ignored, missing ones default) or a list of up to seven
// values in field order. The error is the reason for the argument error.
Expected<NativeSettings, std::string> read_native_settings(const json::Json& value);

// The claims of a token's middle part, or nothing when the bytes are not JSON.
std::optional<json::Json> decode_token_claims(std::string_view bytes);
// True only for an object whose member "role" is the string "anon".
bool claims_role_is_anon(const std::optional<json::Json>& claims);

// CONFIG_INVALID above kMaxAnonKeyBytes; PUBLIC_KEY_REQUIRED unless empty, publishable, or a token whose
// claims carry the role anon.
Status check_public_key(std::string_view key);

}  // namespace tavik::shell
