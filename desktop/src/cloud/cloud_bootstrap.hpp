#pragma once
// The configuration bootstrap: one GET of "/v1/config" at the root of an address the user typed and that is
// not configured yet, for the workspace only, with one deadline for the whole read.

#include <string>
#include <string_view>

#include "cloud/cloud_http.hpp"

namespace tavik::cloud {

inline constexpr std::size_t MAX_BOOTSTRAP_BYTES = 32'768;
inline constexpr std::size_t MAX_BOOTSTRAP_URL_BYTES = 2'048;
inline constexpr std::string_view TCHAR_PUNCTUATION = "!#$%&'*+-.^_`|~";

// "application/json" in any case, or "application/<token characters>+json"; parameters after ";" are ignored.
bool is_json_content_type(std::string_view value);

// The CloudResponse {status, headers {"content-type"}, body} as JSON text.
Result<std::string> read_cloud_bootstrap(std::string_view window_label, std::string_view api_url,
                                         const CloudTimeouts& timeouts);

}  // namespace tavik::cloud
