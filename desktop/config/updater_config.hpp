#pragma once
// The policy on the updater section of the built-in configuration: before any update operation the section is
// read again and every setting that would weaken the update's security is refused. The result is also the list
// of origins from which an update file may be downloaded.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/error.hpp"

namespace tavik::config {

inline constexpr ErrorKind UPDATE_CONFIG_INVALID{
    "UPDATE_CONFIG_INVALID",
    "Die Update-Konfiguration ist unvollständig oder nicht sicher. Verwende eine offizielle Tavik-Version."};

inline constexpr std::size_t kMaxUpdateEndpoints = 3;
inline constexpr std::size_t kMaxUpdaterPubkeyBytes = 8192;
inline constexpr std::size_t kMaxUpdateUrlBytes = 2048;

// The distinct origins of the configured endpoints (ASCII serialisation, e.g. "https://updates.example.org"),
// in the order of first appearance; 1 to 3 entries.
using UpdateEndpoints = std::vector<std::string>;

// A signature public key: the 8-byte key id and the 32-byte Ed25519 key.
struct UpdateKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

// The key from the text of a signature public-key file: a comment line, then the Base64 of the two-byte
// algorithm identifier "Ed", the key id and the key; line ends LF or CRLF, the last one optional. Nothing when
// the text is not one.
std::optional<UpdateKey> parse_update_key(std::string_view key_file_text);

// The checked section as the updater uses it.
struct UpdaterSection {
  UpdateEndpoints origins;
  std::vector<std::string> endpoints;  // as configured, with their placeholders
  UpdateKey key;
};

// The same checks as load_updater_config, giving the whole section.
Result<std::optional<UpdaterSection>> load_updater_section(std::string_view plugins_json);

// plugins_json: the plug-in settings map ({"updater": {...}}). Nothing when updates are not configured (no
// section, or no endpoints and a blank key); UPDATE_CONFIG_INVALID when a rule is broken.
Result<std::optional<UpdateEndpoints>> load_updater_config(std::string_view plugins_json);
// The same on this program's built-in configuration.
Result<std::optional<UpdateEndpoints>> load_updater_config();

// An endpoint or download address: https, no user or password, no fragment, at most 2048 bytes, on a public
// host. Gives the address's origin.
Result<std::string> check_update_endpoint(std::string_view url);

}  // namespace tavik::config
