#pragma once
// The policy on the updater section of the built-in configuration: before any update operation the section is
// read again and every setting that would weaken the update's security is refused. The result is also the list
// of origins from which an update file may be downloaded.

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

// The checked section as the updater uses it.
struct UpdaterSection {
  UpdateEndpoints origins;
  std::vector<std::string> endpoints;  // as configured, with their placeholders
  std::string key_file;                // the decoded public-key file text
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
