#pragma once
// The policy every cloud request shares: the two services and their base addresses, the allowed methods and
// paths, the absolute request address, the proof that the calling window knows the current address, and the
// request and response headers that may pass.

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/native_state.hpp"
#include "tavik/error.hpp"

namespace tavik::cloud {

inline constexpr std::array<std::string_view, 2> CLOUD_ROUTE_SERVICES{"api", "supabase"};
inline constexpr std::array<std::string_view, 6> SUPABASE_METHODS{"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD"};
inline constexpr std::array<std::string_view, 3> SUPABASE_PATH_PREFIXES{"/auth/v1/", "/rest/v1/", "/storage/v1/"};
inline constexpr std::array<std::string_view, 7> CLOUD_REQUEST_HEADERS{
    "authorization", "apikey", "content-type", "accept", "prefer", "x-client-info", "x-supabase-api-version"};
inline constexpr std::array<std::string_view, 4> CLOUD_RESPONSE_HEADERS{"content-type", "retry-after",
                                                                        "content-range", "x-request-id"};
inline constexpr std::size_t MAX_HEADER_VALUE_BYTES = 8192;

// Any text form of a UUID: 32 hexadecimal digits, the hyphenated form, either in braces, or the hyphenated
// form after "urn:uuid:"; digits in either case.
bool is_uuid_text(std::string_view text);

// A copy of the current settings (NATIVE_STATE when the lock is poisoned); a request uses only its copy.
Result<NativeSettings> cloud_settings_snapshot(NativeState& state);

// The absolute request address of a service, path (with its query) and upper-case method.
Result<std::string> resolve_cloud_route(const NativeSettings& settings, std::string_view service,
                                        std::string_view path, std::string_view method);

// The request address's origin must equal expectedOrigin byte for byte; absent is a mismatch.
Status check_expected_origin(std::string_view url, const std::optional<std::string>& expected_origin);

// A caller's header: an allowed name (any letter case) and a value of at most 8192 bytes without CR or LF.
Status check_cloud_request_header(std::string_view name, std::string_view value);

// The first value of a response header (name compared without ASCII case).
std::optional<std::string> first_header(const std::vector<std::pair<std::string, std::string>>& head,
                                        std::string_view lower_name);
// Every byte a visible ASCII character, a space or a tab.
bool is_plain_header_value(std::string_view value);

// The response headers handed back: the first value of each allowed one whose bytes are all visible ASCII,
// space or tab.
std::vector<std::pair<std::string, std::string>> pick_cloud_response_headers(
    const std::vector<std::pair<std::string, std::string>>& head);

}  // namespace tavik::cloud
