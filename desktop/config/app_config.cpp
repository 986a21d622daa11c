/*
 * Builds the program's fixed settings as text: the pages' security policy, the updater settings as
 * JSON, and the package version. Both policy variants come from one directive table and differ in
 * connect-src alone; serialize_csp turns a table into the header text. The updater settings are
 * written as their own JSON object and then embedded in the plug-in map. Nothing here changes
 * after start-up, so the functions need no order of calls.
 */
#include "config/app_config.hpp"

#include <string>

#include "tavik/app_identifier.hpp"
#include "tavik/json.hpp"

namespace tavik::config {

static_assert(kIdentifier == kAppIdentifier, "the identifier names the credential service and the data folders");

namespace {

// Our update service. The updater fills in the three placeholders.
constexpr std::string_view kUpdateEndpoint =
    "https://updates.tavik.app/update/{{target}}/{{arch}}/{{current_version}}";
// Base64 of the minisign public-key file (comment line and key line, each ending in a line feed) of the key
// that signs our updates.
constexpr std::string_view kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMDcwRjk4OTFFN0Q3NDA2MwpSV1JqUU5mbmtaZ1BCNGNUZit3TUgy"
    "clVHUFFubGQvWnBJODQvcWgyVThqd25lckJrdjdwVmNqdQo=";

// The one table behind both policies, so a directive changed here changes for release and
// development builds alike. Names are views of string literals and stay valid; the sources are
// owned strings because connect-src is put together at run time.
std::array<CspDirective, 11> directives_with_connect(std::string connect_sources) {
  return {{
      {"default-src", "'self'"},
      {"script-src", "'self' 'wasm-unsafe-eval'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"img-src", "'self' blob: data:"},
      {"font-src", "'self' data:"},
      {"connect-src", std::move(connect_sources)},
      {"worker-src", "'self' blob:"},
      {"object-src", "'none'"},
      {"frame-src", "'none'"},
      {"base-uri", "'none'"},
      {"form-action", "'none'"},
  }};
}

}  // namespace

std::array<CspDirective, 11> csp_directives() {
  return directives_with_connect("'self' ipc: " + std::string(kIpcOrigin));
}

std::array<CspDirective, 11> development_csp_directives() {
  return directives_with_connect("'self' ipc: " + std::string(kIpcOrigin) + " " + std::string(kDevServerHttpOrigin) +
                                 " " + std::string(kDevServerWsOrigin));
}

// The separator goes in front of every directive but the first, which leaves none at the end. A
// directive with empty sources is written as its bare name, without a trailing blank.
std::string serialize_csp(std::span<const CspDirective> directives) {
  std::string out;
  for (const auto& directive : directives) {
    if (!out.empty()) out += "; ";
    out += directive.name;
    if (!directive.sources.empty()) {
      out += ' ';
      out += directive.sources;
    }
  }
  return out;
}

std::string content_security_policy() { return serialize_csp(csp_directives()); }

std::string development_content_security_policy() { return serialize_csp(development_csp_directives()); }

std::string page_content_security_policy(std::span<const std::string_view> script_hashes) {
  // A fresh copy for each call, so hashes of one page never reach the policy of another. They are
  // appended as given and must already carry their single quotes: one hash yields "script-src
  // 'self' 'wasm-unsafe-eval' 'sha256-...'".
  auto directives = csp_directives();
  for (auto& directive : directives) {
    if (directive.name != "script-src") continue;
    for (const auto hash : script_hashes) {
      directive.sources += ' ';
      directive.sources += hash;
    }
  }
  return serialize_csp(directives);
}

std::string updater_section_json() {
  json::Writer w;
  w.begin_object();
  w.key("allowDowngrades").boolean(false);
  w.key("endpoints").begin_array().string(kUpdateEndpoint).end_array();
  w.key("pubkey").string(kUpdatePublicKey);
  w.key("requireSignedVersion").boolean(true);
  w.key("windows").begin_object().key("installMode").string("passive").end_object();
  w.end_object();
  return w.take();
}

std::string plugins_json() {
  json::Writer w;
  // raw embeds the section as an object; string would quote it and turn it into one long text
  // value.
  w.begin_object().key("updater").raw(updater_section_json()).end_object();
  return w.take();
}

const PackageInfo& package_info() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  // The version numbers repeat kVersion field by field, and a new version has to be entered in
  // both places.
  static const PackageInfo info{
      .name = kProductName,
      .version = SemanticVersion{.major = 1, .minor = 1, .patch = 1, .pre_release = {}, .build_metadata = {}},
      .authors = "",
      .description = "Tavik native student document assistant",
      .package_name = "tavik-desktop",
  };
  return info;
}

std::string package_version() {
  const auto& v = package_info().version;
  std::string out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre_release.empty()) out += "-" + std::string(v.pre_release);
  if (!v.build_metadata.empty()) out += "+" + std::string(v.build_metadata);
  return out;
}

}  // namespace tavik::config
