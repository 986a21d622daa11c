/*
 * Turns a JSON value into a NativeSettings record and decides which public keys may be configured.
 * read_native_settings starts from a default record and passes each value it finds to read_field
 * by its index in kFields, so the object form and the list form share one set of type checks. The
 * first value that fails ends the reading with a reason text, and no partly filled record is
 * returned. check_public_key works apart from that: it cuts the claims out of a token, decodes
 * them and tests their role.
 */
#include "shell_commands/settings.hpp"

#include <sodium.h>

#include <array>
#include <vector>

namespace tavik::shell {
namespace {

constexpr std::string_view kExpecting = "struct NativeSettings";
// The position here is both the index that read_field switches on and the place in the list form,
// so a name added or moved needs the same change in that switch.
constexpr std::array<std::string_view, 7> kFields = {"alwaysOnTop", "apiUrl", "supabaseUrl", "supabaseAnonKey",
                                                    "shortcut", "localRetentionDays", "locale"};

std::string invalid_type(const json::Json& value, std::string_view expected) {
  return "invalid type: " + json::describe(value) + ", expected " + std::string(expected);
}

Expected<std::string, std::string> read_text(const json::Json& value) {
  if (!value.is_string()) return unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Expected<std::int64_t, std::string> read_retention(const json::Json& value) {
  if (!value.is_number_integer()) return unexpected(invalid_type(value, "u8"));
  // Compared in the type the number is held in, because a value above the int64 range could turn
  // negative if converted first. 300 held as unsigned is refused here; 45 passes and fails at the
  // allowed day counts below.
  if (value.is_number_unsigned() ? value.get<std::uint64_t>() > 255 : value.get<std::int64_t>() < 0) {
    return unexpected("invalid value: integer `" + value.dump() + "`, expected u8");
  }
  const auto days = value.get<std::int64_t>();
  if (days != 0 && days != 7 && days != 30 && days != 90) {
    return unexpected(std::string("localRetentionDays must be 0, 7, 30 or 90"));
  }
  return days;
}

// Field `index` of the record from its JSON value.
Expected<void, std::string> read_field(NativeSettings& s, std::size_t index, const json::Json& value) {
  auto store_text = [&value](std::string& field) -> Expected<void, std::string> {
    auto text = read_text(value);
    if (!text) return unexpected(std::move(text).error());
    field = std::move(*text);
    return {};
  };
  switch (index) {
    case 0:
      if (!value.is_boolean()) return unexpected(invalid_type(value, "a boolean"));
      s.alwaysOnTop = value.get<bool>();
      return {};
    case 1: return store_text(s.apiUrl);
    case 2: return store_text(s.supabaseUrl);
    case 3: return store_text(s.supabaseAnonKey);
    case 4: return store_text(s.shortcut);
    case 5: {
      auto days = read_retention(value);
      if (!days) return unexpected(std::move(days).error());
      s.localRetentionDays = *days;
      return {};
    }
    default: return store_text(s.locale);
  }
}

}  // namespace

std::string default_shortcut() { return "CommandOrControl+Shift+D"; }

Expected<NativeSettings, std::string> read_native_settings(const json::Json& value) {
  NativeSettings settings;
  settings.shortcut = default_shortcut();
  if (value.is_object()) {
    // Walks kFields rather than the object's members, so of several bad values the one reported is
    // the first in field order, not in the order sent.
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      const auto it = value.find(std::string(kFields[i]));
      if (it == value.end()) continue;
      if (auto read = read_field(settings, i, *it); !read) return unexpected(std::move(read).error());
    }
    return settings;
  }
  if (value.is_array()) {
    if (value.size() > kFields.size()) {
      return unexpected("invalid length " + std::to_string(value.size()) + ", expected " + std::string(kExpecting) +
                        " with 7 elements");
    }
    // A shorter list fills only the leading fields: two values set alwaysOnTop and apiUrl, and the
    // rest keep their defaults.
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto read = read_field(settings, i, value[i]); !read) return unexpected(std::move(read).error());
    }
    return settings;
  }
  return unexpected(invalid_type(value, kExpecting));
}

std::optional<json::Json> decode_token_claims(std::string_view bytes) {
  auto parsed = json::parse(bytes, json::ParseOptions{json::kDefaultMaxDepth, false});
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

bool claims_role_is_anon(const std::optional<json::Json>& claims) {
  if (!claims || !claims->is_object()) return false;
  const auto role = claims->find("role");
  return role != claims->end() && role->is_string() && role->get_ref<const std::string&>() == "anon";
}

Status check_public_key(std::string_view key) {
  if (key.size() > kMaxAnonKeyBytes) return fail(errors::CONFIG_INVALID);
  if (key.empty()) return {};
  if (key.starts_with(kPublishableKeyPrefix)) return {};
  // A token: header, claims and signature joined by "."; only the claims are read.
  const std::size_t first = key.find('.');
  if (first == std::string_view::npos) return fail(errors::PUBLIC_KEY_REQUIRED);
  std::string_view claims = key.substr(first + 1);
  // From "aa.bb.cc" the first cut gives "bb.cc" and this one "bb"; without a second dot find
  // returns npos and the whole rest is taken.
  claims = claims.substr(0, claims.find('.'));
  std::vector<unsigned char> bytes(claims.size());
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first character outside the alphabet and still
  // reports success, so the comparison with the end of the text is what refuses a half-decoded
  // one.
  if (sodium_base642bin(bytes.data(), bytes.size(), claims.data(), claims.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != claims.data() + claims.size()) {
    return fail(errors::PUBLIC_KEY_REQUIRED);
  }
  const auto decoded = decode_token_claims(std::string_view(reinterpret_cast<const char*>(bytes.data()), length));
  if (!claims_role_is_anon(decoded)) return fail(errors::PUBLIC_KEY_REQUIRED);
  return {};
}

}  // namespace tavik::shell
