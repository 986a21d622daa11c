#pragma once
// Provider keys in the credential store and the status record of all providers.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "local_ai/providers/provider_table.hpp"
#include "tavik/platform/credentials.hpp"
#include "tavik/error.hpp"
#include "tavik/secret.hpp"

namespace tavik::local_ai {

inline constexpr std::size_t kMinAiKeyBytes = 16;
inline constexpr std::size_t kMaxAiKeyBytes = 256;
inline constexpr std::string_view kAiStatusEvent = "tavik:ai-status";

// Opens the credential entry of an account; the error text when the store cannot be had.
using OpenCredentialEntry = std::function<Expected<CredentialEntry, std::string>(std::string_view account)>;

// True when a byte is outside A-Z a-z 0-9 . _ - (false for the empty text).
bool has_invalid_key_char(std::string_view text);

// No account: no entry. An entry that cannot be built: KEYCHAIN_UNAVAILABLE.
Result<std::optional<CredentialEntry>> open_ai_key_entry(const OpenCredentialEntry& open,
                                                         std::optional<std::string_view> account);
// The stored key of an account, or nothing when there is none or it is unusable (length, characters).
Result<std::optional<SecretString>> read_ai_key(const OpenCredentialEntry& open,
                                                std::optional<std::string_view> account);

// A pasted key: blanks at both ends dropped, then at most one pair of enclosing double (or else single)
// quotes, then blanks again.
SecretString normalize_ai_key(std::string_view pasted);

// The AiStatus record as JSON text: configured, provider, model, providers [{id, label, configured, local}].
std::string build_ai_status(const OpenCredentialEntry& open);

}  // namespace tavik::local_ai
