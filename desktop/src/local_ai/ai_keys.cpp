/*
 * Reads provider keys from the credential store, cleans pasted ones and reports which providers
 * are ready. Store access goes through the opener that the caller passes in, so nothing here is
 * tied to one store. Opening an entry, reading it and checking the key's length and characters
 * build on each other, and the status record runs that chain for the table rows that need a key. A
 * missing key is an empty optional, while an unreachable store is an error.
 */
#include "local_ai/ai_keys.hpp"

#include <algorithm>

#include "local_ai/text.hpp"
#include "tavik/json.hpp"

namespace tavik::local_ai {

bool has_invalid_key_char(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
             c == '-');
  });
}

Result<std::optional<CredentialEntry>> open_ai_key_entry(const OpenCredentialEntry& open,
                                                         std::optional<std::string_view> account) {
  if (!account) return std::optional<CredentialEntry>();
  auto entry = open(*account);
  if (!entry) return fail(tavik::errors::KEYCHAIN_UNAVAILABLE);
  return std::optional<CredentialEntry>(std::move(*entry));
}

Result<std::optional<SecretString>> read_ai_key(const OpenCredentialEntry& open,
                                                std::optional<std::string_view> account) {
  auto entry = open_ai_key_entry(open, account);
  if (!entry) return unexpected(std::move(entry).error());
  if (!entry->has_value()) return std::optional<SecretString>();
  platform::CredentialRead read = (*entry)->read_password();
  switch (read.status) {
    case platform::CredentialStatus::NoEntry:
      return std::optional<SecretString>();
    case platform::CredentialStatus::Unavailable:
      return fail(tavik::errors::KEYCHAIN_UNAVAILABLE);
    case platform::CredentialStatus::Found:
      break;
  }
  // The view borrows the password buffer, so the checks make no second copy of the key; the buffer
  // is moved out after they pass.
  const std::string_view key(read.password.data(), read.password.size());
  if (key.size() < kMinAiKeyBytes || key.size() > kMaxAiKeyBytes || has_invalid_key_char(key)) {
    return std::optional<SecretString>();
  }
  return std::optional<SecretString>(std::move(read.password));
}

SecretString normalize_ai_key(std::string_view pasted) {
  std::string_view key = trim_white_space(pasted);
  // The break limits this to one pair: "'abc'" loses its double quotes and keeps the single ones,
  // which the character check refuses later. A lone quote stays, because the size test stops it
  // from being matched with itself.
  for (const char quote : {'"', '\''}) {
    if (key.size() >= 2 && key.front() == quote && key.back() == quote) {
      key = trim_white_space(key.substr(1, key.size() - 2));
      break;
    }
  }
  return SecretString(key.begin(), key.end());
}

std::string build_ai_status(const OpenCredentialEntry& open) {
  bool zai_configured = false;
  json::Writer items;
  items.begin_array();
  for (const AiProvider& row : AI_PROVIDERS) {
    bool configured = true;
    if (!row.local && row.auth != AiAuthKind::hosted) {
      // A store that cannot be read counts as not configured here.
      auto key = read_ai_key(open, row.key_account);
      // An error and an empty optional both give false, so one failing entry does not keep the
      // other rows out of the record.
      configured = key && key->has_value();
    }
    // Stays false when no row has the default id.
    if (row.id == kDefaultAiProviderId) zai_configured = configured;
    items.begin_object()
        .member("id", [&](json::Writer& w) { w.string(row.id); })
        .member("label", [&](json::Writer& w) { w.string(row.label); })
        .member("configured", [&](json::Writer& w) { w.boolean(configured); })
        .member("local", [&](json::Writer& w) { w.boolean(row.local); })
        .end_object();
  }
  items.end_array();
  json::Writer out;
  out.begin_object()
      .member("configured", [&](json::Writer& w) { w.boolean(zai_configured); })
      .member("provider", [](json::Writer& w) { w.string("GLM Coding Plan"); })
      .member("model", [](json::Writer& w) { w.string("glm-5.3"); })
      .member("providers", [&](json::Writer& w) { w.raw(items.buffer()); })
      .end_object();
  return out.take();
}

}  // namespace tavik::local_ai
