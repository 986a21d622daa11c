#pragma once
// The cloud client's HTTP side: the client every cloud request is built with, the CloudResponse record, and
// the request relay cloud_request.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/native_state.hpp"
#include "net/http_client.hpp"
#include "tavik/error.hpp"

namespace tavik::cloud {

inline constexpr std::string_view kCloudUserAgent = "Tavik/0.1";
inline constexpr std::size_t MAX_CLOUD_REQUEST_BYTES = 2'097'152;
inline constexpr std::size_t MAX_CLOUD_RESPONSE_BYTES = 4'194'304;
inline constexpr std::size_t MAX_ACCOUNT_EXPORT_BYTES = 10'000'000;

struct CloudTimeouts {
  std::chrono::milliseconds connect{10'000};  // CLOUD_CONNECT_TIMEOUT_SECS
  std::chrono::milliseconds read{30'000};     // CLOUD_READ_TIMEOUT_SECS: the longest wait for more bytes
  std::chrono::milliseconds total{120'000};   // CLOUD_REQUEST_TIMEOUT_SECS: sending until the body is read
  std::chrono::milliseconds bootstrap{15'000};  // BOOTSTRAP_TIMEOUT_SECS: the whole configuration read
};

// HTTPS only, no redirects, "Tavik/0.1", the time-outs above (the total bound can be replaced); NETWORK_SETUP
// when the client cannot be built.
Result<net::HttpClient> build_cloud_http_client(const CloudTimeouts& timeouts,
                                                std::optional<std::chrono::milliseconds> total = std::nullopt);

// {"status", "headers", "body"} in this order.
std::string write_cloud_response_json(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                                      std::string_view body);

// What cloud_request is asked for, as decoded from its arguments.
struct CloudRequestInput {
  std::string service;
  std::string path;
  std::string method;
  std::optional<std::string> expected_origin;
  std::optional<std::string> body;
  std::vector<std::pair<std::string, std::string>> headers;  // in the arguments' order
};

// The relay: checks, sends and reads one request under the route and header policy; every status is a reply.
Result<std::string> cloud_request(NativeState& state, const CloudTimeouts& timeouts, CloudRequestInput input);

}  // namespace tavik::cloud
