/*
 * Turns a typed address into one GET and the reply into a JSON text of status, content type and
 * body. Caller and address are checked before anything is sent; status, type and announced length
 * are checked before the body is read; encoding and JSON are checked once the body is whole. The
 * first check that fails ends the call with an error, and no state is kept between calls.
 */
#include "cloud/cloud_bootstrap.hpp"

#include <algorithm>

#include "cloud/cloud_errors.hpp"
#include "cloud/cloud_policy.hpp"
#include "lib/events.hpp"
#include "store/address_rule.hpp"
#include "tavik/url.hpp"
#include "tavik/json.hpp"
#include "tavik/utf8.hpp"

namespace tavik::cloud {
namespace {

using tavik::parse_url;

// Tests code points, not bytes: "Ä" is C3 84 in UTF-8, and a byte test would take the 84 for a
// control character. decode_utf8 moves i on, so the loop has no step of its own.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = decode_utf8(text, i);
    if (c <= 0x1f || (c >= 0x7f && c <= 0x9f)) return true;
  }
  return false;
}

}  // namespace

bool is_json_content_type(std::string_view value) {
  // Without a ";" find gives npos, and substr then keeps the whole value.
  std::string_view type = value.substr(0, value.find(';'));
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  std::string lower(type);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (lower == "application/json") return true;
  constexpr std::string_view kPrefix = "application/";
  constexpr std::string_view kSuffix = "+json";
  // The length test demands at least one character between prefix and suffix: "application/+json"
  // has 12 + 5 = 17 characters and is refused, "application/problem+json" goes on.
  if (!lower.starts_with(kPrefix) || !lower.ends_with(kSuffix) || lower.size() <= kPrefix.size() + kSuffix.size()) {
    return false;
  }
  // The range still includes "+json", which passes because "+" is among the token characters. A
  // second "/" or an inner space fails here.
  return std::all_of(lower.begin() + static_cast<std::ptrdiff_t>(kPrefix.size()), lower.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || TCHAR_PUNCTUATION.find(c) != std::string_view::npos;
  });
}

Result<std::string> read_cloud_bootstrap(std::string_view window_label, std::string_view api_url,
                                         const CloudTimeouts& timeouts) {
  // 1-2: the caller, then the client; its total bound is the command's deadline.
  if (window_label != kWorkspaceLabel) return fail(errors::BOOTSTRAP_DENIED);
  auto client = build_cloud_http_client(timeouts, timeouts.bootstrap);
  if (!client) return unexpected(client.error());
  // 3-6: the address and the configuration route at its root.
  if (api_url.empty() || api_url.size() > MAX_BOOTSTRAP_URL_BYTES || has_control_character(api_url)) {
    return fail(tavik::errors::HTTPS_REQUIRED);
  }
  if (auto rule = store::check_public_https_url(api_url); !rule) return unexpected(rule.error());
  auto base = parse_url(api_url);
  if (!base) return fail(tavik::errors::HTTPS_REQUIRED);
  if (base->path != "/") return fail(errors::BOOTSTRAP_ORIGIN_REQUIRED);
  // Built from the origin alone, so nothing the user typed after it reaches the request.
  auto config = parse_url(base->origin() + "/v1/config");
  if (!config) return fail(tavik::errors::HTTPS_REQUIRED);

  // 7-8: the request within the deadline.
  net::HttpRequest request;
  request.method = net::HttpMethod::Get;
  request.url = config->href();
  request.headers.emplace_back("Accept", "application/json");
  auto sent = client->send(request, nullptr);
  if (!sent) return fail(errors::NETWORK_ERROR);
  net::HttpResponse& response = **sent;

  // 9-12: status, type and announced size.
  const int status = response.status();
  // Only 3xx is refused. A 404 or 500 with a JSON body is passed on, and the caller must look at
  // the status in the result.
  if (status >= 300 && status <= 399) return fail(errors::BOOTSTRAP_REDIRECT);
  const auto type = first_header(response.headers(), "content-type");
  if (!type || !is_plain_header_value(*type) || !is_json_content_type(*type)) {
    return fail(errors::BOOTSTRAP_CONTENT_TYPE);
  }
  const std::string content_type = *type;
  // Spares reading a body already known to be too large. A reply without an announced length
  // passes and is bounded by the loop below.
  if (const auto announced = response.announced_length(); announced && *announced > MAX_BOOTSTRAP_BYTES) {
    return fail(errors::BOOTSTRAP_SIZE);
  }

  // 13-15: the body, its text and its JSON.
  std::string body;
  while (true) {
    auto piece = response.next_piece(nullptr);
    if (!piece) return fail(errors::NETWORK_ERROR);
    if (!piece->has_value()) break;
    // Checked before appending, so body never grows past the limit; exactly 32768 bytes are still
    // accepted.
    if (body.size() + (*piece)->size() > MAX_BOOTSTRAP_BYTES) return fail(errors::BOOTSTRAP_SIZE);
    body += **piece;
  }
  if (!is_valid_utf8(body)) return fail(errors::BOOTSTRAP_TEXT_INVALID);
  json::ParseOptions options;
  options.reject_duplicate_keys = false;
  // The parsed value is dropped: parsing only decides whether the body is passed on, and the
  // caller gets the text as received.
  if (!json::parse(body, options)) return fail(errors::BOOTSTRAP_JSON_INVALID);
  return write_cloud_response_json(status, {{"content-type", content_type}}, body);
}

}  // namespace tavik::cloud
