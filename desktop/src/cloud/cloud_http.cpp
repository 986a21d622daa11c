/*
 * Relays one request to a configured cloud service and returns status, selected headers and body
 * as JSON text. cloud_request checks size, route, origin and headers before it sends, then reads
 * the reply piece by piece under a byte limit. The client builder and the JSON writer also serve
 * the configuration bootstrap, so a change to either affects both paths. A client is built for
 * each request and not kept.
 */
#include "cloud/cloud_http.hpp"

#include <algorithm>

#include "cloud/cloud_errors.hpp"
#include "cloud/cloud_policy.hpp"
#include "tavik/json.hpp"
#include "tavik/secret.hpp"
#include "tavik/utf8.hpp"

namespace tavik::cloud {
namespace {

// Expects upper case; "get" gives no method, so callers convert first.
std::optional<net::HttpMethod> method_of(std::string_view upper) {
  if (upper == "GET") return net::HttpMethod::Get;
  if (upper == "POST") return net::HttpMethod::Post;
  if (upper == "PUT") return net::HttpMethod::Put;
  if (upper == "PATCH") return net::HttpMethod::Patch;
  if (upper == "DELETE") return net::HttpMethod::Delete;
  if (upper == "HEAD") return net::HttpMethod::Head;
  return std::nullopt;
}

}  // namespace

Result<net::HttpClient> build_cloud_http_client(const CloudTimeouts& timeouts,
                                                std::optional<std::chrono::milliseconds> total) {
  net::HttpClientSettings settings;
  settings.local = false;
  settings.connect_timeout = timeouts.connect;
  settings.read_timeout = timeouts.read;
  // A caller with its own deadline passes it as total, as the bootstrap does; otherwise the
  // regular total applies.
  settings.total_timeout = total.value_or(timeouts.total);
  settings.user_agent = std::string(kCloudUserAgent);
  auto client = net::HttpClient::create(std::move(settings));
  if (!client) return fail(errors::NETWORK_SETUP);
  return std::move(*client);
}

// The body becomes a JSON string, not nested JSON: a reply of {} appears as "body":"{}". Callers
// check beforehand that it is valid UTF-8.
std::string write_cloud_response_json(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                                      std::string_view body) {
  json::Writer out;
  out.begin_object().key("status").integer(status).key("headers").begin_object();
  for (const auto& [name, value] : headers) out.key(name).string(value);
  out.end_object().key("body").string(body).end_object();
  return out.take();
}

Result<std::string> cloud_request(NativeState& state, const CloudTimeouts& timeouts, CloudRequestInput input) {
  // 2-7: size, snapshot, method, route, origin and the response limit.
  if (input.body && input.body->size() > MAX_CLOUD_REQUEST_BYTES) return fail(errors::REQUEST_SIZE);
  // One snapshot serves the whole call, so the route is resolved against a single set of settings.
  auto settings = cloud_settings_snapshot(state);
  if (!settings) return unexpected(settings.error());
  std::string method = input.method;
  // Changes ASCII letters only. It must come before the route lookup, the export test and
  // method_of, which all work on the upper-case form: "get" becomes "GET".
  std::transform(method.begin(), method.end(), method.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  auto url = resolve_cloud_route(*settings, input.service, input.path, method);
  if (!url) return unexpected(url.error());
  // Stops before a client exists, so a request meant for another origin sends nothing.
  if (auto origin = check_expected_origin(*url, input.expected_origin); !origin) return unexpected(origin.error());
  // The path has to match exactly; with a query added, the regular response limit applies.
  const bool export_route = input.service == "api" && method == "GET" && input.path == "/v1/account/export";
  const std::size_t limit = export_route ? MAX_ACCOUNT_EXPORT_BYTES : MAX_CLOUD_RESPONSE_BYTES;
  const ErrorKind& size_error = export_route ? errors::ACCOUNT_EXPORT_SIZE : errors::RESPONSE_SIZE;

  // 8-11: the client and the request.
  auto client = build_cloud_http_client(timeouts);
  if (!client) return unexpected(client.error());
  const auto verb = method_of(method);
  if (!verb) return fail(errors::ROUTE_DENIED);  // the route table admits only the methods above
  net::HttpRequest request;
  request.method = *verb;
  request.url = std::move(*url);
  for (auto& [name, value] : input.headers) {
    // The first refused header ends the call before sending; none is silently dropped.
    if (auto allowed = check_cloud_request_header(name, value); !allowed) return unexpected(allowed.error());
    request.headers.emplace_back(std::move(name), std::move(value));
  }
  request.body = std::move(input.body);

  // 12-16: send, the announced length, the headers, the body within the limit, its text.
  auto sent = client->send(request, nullptr);
  // Wipes the header values, which may carry credentials, as soon as send returns. It stands
  // before the error check so that a failed send clears them too.
  for (auto& header : request.headers) secure_zero(header.second.data(), header.second.size());
  if (!sent) return fail(errors::NETWORK_ERROR);
  net::HttpResponse& response = **sent;
  // A HEAD reply announces the length of a body it does not carry.
  if (const auto announced = response.announced_length();
      *verb != net::HttpMethod::Head && announced && *announced > limit) {
    return fail(size_error);
  }
  // Only the picked headers reach the caller; the rest of the reply's headers stay here.
  const auto headers = pick_cloud_response_headers(response.headers());
  std::string body;
  while (true) {
    auto piece = response.next_piece(nullptr);
    if (!piece) return fail(errors::NETWORK_ERROR);
    if (!piece->has_value()) break;
    // Needed besides the announced length, which may be absent. Testing before appending keeps
    // body within the limit, and a body of exactly that size passes.
    if (body.size() + (*piece)->size() > limit) return fail(size_error);
    body += **piece;
  }
  // Tested on the whole body, because a piece may end in the middle of a multi-byte character.
  if (!is_valid_utf8(body)) return fail(errors::RESPONSE_FORMAT);
  return write_cloud_response_json(response.status(), headers, body);
}

}  // namespace tavik::cloud
