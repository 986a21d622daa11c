/*
 * Turns the updater section of the plug-in settings JSON into origins, endpoints and a key, or
 * into the single error UPDATE_CONFIG_INVALID. load_updater_section reads every known setting with
 * its type first, then applies the policy to the flags, then decodes the key and last reduces each
 * endpoint to its origin through check_update_endpoint. load_updater_config takes the same path
 * and keeps only the origins. A result has three outcomes: an error, success holding nothing when
 * updates are not configured, and success holding a value, so callers must test both layers.
 * Nothing is cached: each call parses the text again.
 */
#include "config/updater_config.hpp"

#include <algorithm>

#include "config/app_config.hpp"
#include "store/address_rule.hpp"
#include "store/text_checks.hpp"
#include "tavik/url.hpp"
#include "tavik/base64.hpp"
#include "tavik/json.hpp"
#include "tavik/text_lines.hpp"

namespace tavik::config {

namespace {

using json::Json;

// A key of the section, accepted in camelCase and in kebab-case. Both spellings at once are refused, as two
// values for one setting.
Expected<const Json*, bool> member(const Json& section, std::string_view camel, std::string_view kebab) {
  const auto a = section.find(std::string(camel));
  // An empty kebab name marks a setting with one spelling; searching for it would let a key named
  // "" count as a second spelling.
  const auto b = kebab.empty() ? section.end() : section.find(std::string(kebab));
  if (a != section.end() && b != section.end()) return unexpected(false);
  if (a != section.end()) return &*a;
  if (b != section.end()) return &*b;
  // Success with a null pointer means absent, as distinct from the refusal above; a non-null
  // pointer leads into the section, which must outlive it.
  return static_cast<const Json*>(nullptr);
}

// Absent counts as false; any other type than a boolean is a section that does not read.
Expected<bool, bool> flag(const Json& section, std::string_view camel, std::string_view kebab) {
  const auto value = member(section, camel, kebab);
  if (!value) return unexpected(false);
  if (*value == nullptr) return false;
  if (!(*value)->is_boolean()) return unexpected(false);
  return (*value)->get<bool>();
}

// Decodes one UTF-8 code point at the start (forward) or end (backward) of the text; 0 bytes when malformed.
std::pair<char32_t, std::size_t> first_code_point(std::string_view s) {
  const auto c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) return {c, 1};
  const std::size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || s.size() < n) return {0, 0};
  // The mask strips the length bits: for two bytes 0x7F >> 2 is 0x1F, so C2 A0 gives 2, then 2 <<
  // 6 | 0x20 = 0xA0, a no-break space.
  char32_t cp = c & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return {cp, n};
}

bool is_unicode_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Whether the text is empty or only Unicode white space.
bool is_blank(std::string_view text) {
  while (!text.empty()) {
    const auto [cp, n] = first_code_point(text);
    // Leaving on n == 0 also ends the loop, which could not advance by removing 0 bytes.
    if (n == 0 || !is_unicode_white_space(cp)) return false;
    text.remove_prefix(n);
  }
  return true;
}

}  // namespace

std::optional<UpdateKey> parse_update_key(std::string_view key_file_text) {
  const auto lines = text_lines(key_file_text);
  if (lines.size() != 2 || !lines[0].starts_with("untrusted comment: ")) return std::nullopt;
  const auto raw = base64_decode(lines[1]);
  // 42 is 2 + 8 + 32: the identifier at 0, the key id from 2, the key from 10. The copies below
  // rely on this size.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return std::nullopt;
  UpdateKey key;
  std::copy_n(raw->begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(raw->begin() + 10, key.public_key.size(), key.public_key.begin());
  return key;
}

Result<std::string> check_update_endpoint(std::string_view text) {
  const auto url = parse_url(text);
  // The length limit holds for the text as given and for its serialised form, since the two can
  // differ; exactly 2048 bytes still passes.
  if (!url || url->scheme != "https" || !url->username.empty() || !url->password.empty() || url->fragment ||
      text.size() > kMaxUpdateUrlBytes || url->href().size() > kMaxUpdateUrlBytes) {
    return fail(UPDATE_CONFIG_INVALID);
  }
  auto origin = url->origin();
  if (!store::check_public_https_url(origin)) return fail(UPDATE_CONFIG_INVALID);
  return origin;
}

Result<std::optional<UpdaterSection>> load_updater_section(std::string_view plugins_json) {
  const auto plugins = json::parse(plugins_json);
  if (!plugins || !plugins->is_object()) return fail(UPDATE_CONFIG_INVALID);
  const auto found = plugins->find("updater");
  if (found == plugins->end()) return std::optional<UpdaterSection>{};
  const Json& section = *found;
  if (!section.is_object()) return fail(UPDATE_CONFIG_INVALID);

  // Read the section as the plug-in's record: known keys must have their types; endpoints must parse.
  const auto insecure_transport =
      flag(section, "dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol");
  const auto invalid_certs = flag(section, "dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs");
  const auto invalid_hostnames =
      flag(section, "dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames");
  const auto require_signed = flag(section, "requireSignedVersion", "require-signed-version");
  const auto downgrades = flag(section, "allowDowngrades", "allow-downgrades");
  const auto endpoints_value = member(section, "endpoints", "");
  const auto pubkey_value = member(section, "pubkey", "");
  // Passing this test makes the outer dereferences below valid; the two inner pointers may still
  // be null, for an absent key.
  if (!insecure_transport || !invalid_certs || !invalid_hostnames || !require_signed || !downgrades ||
      !endpoints_value || !pubkey_value) {
    return fail(UPDATE_CONFIG_INVALID);
  }
  std::vector<std::string> endpoints;
  if (*endpoints_value != nullptr) {
    if (!(*endpoints_value)->is_array()) return fail(UPDATE_CONFIG_INVALID);
    for (const auto& endpoint : **endpoints_value) {
      if (!endpoint.is_string() || !parse_url(endpoint.get<std::string>())) return fail(UPDATE_CONFIG_INVALID);
      endpoints.push_back(endpoint.get<std::string>());
    }
  }
  std::string pubkey;
  if (*pubkey_value != nullptr) {
    if (!(*pubkey_value)->is_string()) return fail(UPDATE_CONFIG_INVALID);
    pubkey = (*pubkey_value)->get<std::string>();
  }

  // flag reads an absent key as false, so requireSignedVersion must be written out as true while
  // the other four may be missing. This comes before the unconfigured case: an empty section {} is
  // refused here, and one with only requireSignedVersion true goes on to give nothing.
  if (*insecure_transport || *invalid_certs || *invalid_hostnames || *downgrades || !*require_signed) {
    return fail(UPDATE_CONFIG_INVALID);
  }
  if (endpoints.empty()) {
    if (is_blank(pubkey)) return std::optional<UpdaterSection>{};
    return fail(UPDATE_CONFIG_INVALID);
  }
  if (endpoints.size() > kMaxUpdateEndpoints || pubkey.empty() || pubkey.size() > kMaxUpdaterPubkeyBytes) {
    return fail(UPDATE_CONFIG_INVALID);
  }
  // The setting is the Base64 of a whole key file whose second line is Base64 again, hence two
  // decodings. key_text below borrows the bytes of key_file.
  const auto key_file = base64_decode(pubkey);
  if (!key_file) return fail(UPDATE_CONFIG_INVALID);
  const std::string_view key_text(reinterpret_cast<const char*>(key_file->data()), key_file->size());
  const auto key = is_valid_utf8(key_text) ? parse_update_key(key_text) : std::nullopt;
  if (!key) return fail(UPDATE_CONFIG_INVALID);

  UpdateEndpoints origins;
  for (const auto& endpoint : endpoints) {
    auto origin = check_update_endpoint(endpoint);
    if (!origin) return unexpected(origin.error());
    // Three endpoints with one origin leave a single entry here, while endpoints keeps all three.
    if (std::find(origins.begin(), origins.end(), *origin) == origins.end()) origins.push_back(std::move(*origin));
  }
  return std::optional<UpdaterSection>(UpdaterSection{std::move(origins), std::move(endpoints), *key});
}

Result<std::optional<UpdateEndpoints>> load_updater_config(std::string_view plugins_json) {
  auto section = load_updater_section(plugins_json);
  if (!section) return unexpected(std::move(section).error());
  if (!*section) return std::optional<UpdateEndpoints>{};
  return std::optional<UpdateEndpoints>(std::move((*section)->origins));
}

Result<std::optional<UpdateEndpoints>> load_updater_config() { return load_updater_config(plugins_json()); }

}  // namespace tavik::config
