#pragma once
// The built-in configuration of the tavik program: identity, page security policies, development settings,
// updater settings and package information. Fixed when the program is built; nothing here is read from a file
// at run time.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavik::config {

inline constexpr std::string_view kProductName = "Tavik";
inline constexpr std::string_view kVersion = "1.1.1";
// Also the credential-store service and the name of the data and log folders.
inline constexpr std::string_view kIdentifier = "com.tavik.desktop";

// The folder of the built web user interface, relative to the desktop program's folder in the source tree.
// Embedded as the asset bundle.
inline constexpr std::string_view kFrontendDist = "../dist";

// Development builds load the pages from this server instead of the bundle.
inline constexpr std::string_view kDevServerUrl = "http://localhost:1420/";
inline constexpr std::string_view kDevServerHttpOrigin = "http://localhost:1420";
inline constexpr std::string_view kDevServerWsOrigin = "ws://localhost:1420";

// The origin under which the pages reach the command channel.
inline constexpr std::string_view kIpcOrigin = "ipc://localhost";

// Capabilities enabled by the configuration, in this order (their contents: permissions.hpp).
inline constexpr std::array<std::string_view, 6> kEnabledCapabilities = {
    "tavik-local",      "tavik-updates",     "tavik-avatar-state",
    "tavik-cloud-bootstrap", "tavik-widget-drop", "tavik-diagnostics"};

// Package icons, relative to the desktop folder; used only when the program is packaged.
inline constexpr std::array<std::string_view, 5> kPackageIcons = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico", "icons/icon.icns"};

// ---- Content-security policies ----

struct CspDirective {
  std::string_view name;
  std::string sources;  // blank-separated
};

// The eleven directives of the pages' policy, in order.
std::array<CspDirective, 11> csp_directives();
// The same for development builds: connect-src also lists the development server's HTTP and WebSocket origins.
std::array<CspDirective, 11> development_csp_directives();

// "name sources; name sources; ..." with nothing after the last directive.
std::string serialize_csp(std::span<const CspDirective> directives);
std::string content_security_policy();
std::string development_content_security_policy();

// The policy sent with an HTML page: the configured policy with the given hashes ("'sha256-...'") appended to
// its script-src directive; every other directive stays as configured.
std::string page_content_security_policy(std::span<const std::string_view> script_hashes);

// ---- Updater ----

// The updater plug-in's settings as JSON text, keys in this order: allowDowngrades, endpoints, pubkey,
// requireSignedVersion, windows.
std::string updater_section_json();
// The plug-in settings map {"updater": {...}}: the only plug-in with settings.
std::string plugins_json();

// ---- Package information ----

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string_view pre_release;
  std::string_view build_metadata;

  bool operator==(const SemanticVersion&) const = default;
};

struct PackageInfo {
  std::string_view name;
  SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

const PackageInfo& package_info();
// "1.1.1": the running version that app_info and the update status report.
std::string package_version();

}  // namespace tavik::config
