#include "cloud/cloud_policy.hpp"

#include <algorithm>

#include "cloud/cloud_errors.hpp"
#include "store/address_rule.hpp"
#include "tavik/url.hpp"
#include "tavik/uuid.hpp"

namespace tavik::cloud {
namespace {

using tavik::parse_url;
using tavik::percent_decode;

bool is_ascii_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

// "/v1/documents/" followed by exactly one UUID and nothing else.
bool uuid_route(std::string_view path, std::string_view prefix, std::string_view suffix) {
  if (!path.starts_with(prefix) || !path.ends_with(suffix) || path.size() < prefix.size() + suffix.size()) return false;
  return is_uuid_text(path.substr(prefix.size(), path.size() - prefix.size() - suffix.size()));
}

bool api_route(std::string_view method, std::string_view path) {
  if (method == "POST") return path == "/v1/tasks" || uuid_route(path, "/v1/tasks/", "/cancel");
  if (method == "GET") {
    return path == "/v1/usage" || path == "/v1/config" || path == "/health" || path == "/v1/documents" ||
           path == "/v1/account/export" || path == "/v1/account/retention" || uuid_route(path, "/v1/documents/", "");
  }
  if (method == "PUT") return path == "/v1/account/retention" || uuid_route(path, "/v1/documents/", "");
  if (method == "DELETE") return path == "/v1/account/data";
  return false;
}

bool supabase_route(std::string_view method, std::string_view path) {
  const auto listed = [](const auto& list, auto test) { return std::any_of(list.begin(), list.end(), test); };
  return listed(SUPABASE_METHODS, [&](std::string_view m) { return m == method; }) &&
         listed(SUPABASE_PATH_PREFIXES, [&](std::string_view p) { return path.starts_with(p); });
}

// The URL standard's preparation of an input: tabs and newlines removed, C0 controls and spaces trimmed.
std::string prepared_reference(std::string_view path) {
  std::string out;
  for (const char c : path) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  const auto trimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!out.empty() && trimmed(out.back())) out.pop_back();
  std::size_t start = 0;
  while (start < out.size() && trimmed(out[start])) ++start;
  return out.substr(start);
}

}  // namespace

bool is_uuid_text(std::string_view text) {
  if (text.size() == 34 && text.front() == '{' && text.back() == '}') return parse_uuid(text.substr(1, 32)).has_value();
  return parse_uuid(text).has_value();
}

Result<NativeSettings> cloud_settings_snapshot(NativeState& state) {
  auto settings = state.settings.lock();
  if (!settings) return unexpected(settings.error());
  return NativeSettings(**settings);
}

Result<std::string> resolve_cloud_route(const NativeSettings& settings, std::string_view service,
                                        std::string_view path, std::string_view method) {
  // 1-3: the service and its base address.
  const std::string* base = nullptr;
  if (service == "api") {
    base = &settings.apiUrl;
  } else if (service == "supabase") {
    base = &settings.supabaseUrl;
  } else {
    return fail(errors::SERVICE_DENIED);
  }
  if (base->empty()) return fail(errors::NOT_CONFIGURED);
  if (auto rule = store::check_public_https_url(*base); !rule) return unexpected(rule.error());

  // 4-5: the path's form and its segments; a query never decides. A control character anywhere is refused
  // first: the URL standard drops tabs and newlines and trims the others at the ends, which would let ".\t."
  // pass the segment check below and then resolve as "..".
  if (std::any_of(path.begin(), path.end(), is_ascii_control)) return fail(errors::PATH_DENIED);
  if (path.empty() || path.front() != '/' || path.starts_with("//")) return fail(errors::PATH_DENIED);
  if (path.find_first_of("\\#") != std::string_view::npos) return fail(errors::PATH_DENIED);
  const std::string_view route = path.substr(0, path.find('?'));
  if (route.find('%') != std::string_view::npos) return fail(errors::PATH_DENIED);
  for (std::size_t at = 0; at <= route.size();) {
    std::size_t end = route.find('/', at);
    if (end == std::string_view::npos) end = route.size();
    const std::string_view piece = route.substr(at, end - at);
    if (piece == "." || piece == "..") return fail(errors::PATH_DENIED);
    at = end + 1;
  }

  // 6: the route table.
  if (service == "api" ? !api_route(method, route) : !supabase_route(method, route)) {
    return fail(errors::ROUTE_DENIED);
  }

  // 7: the path resolved against the base address by the URL standard. A reference that begins with a
  // single "/" keeps the base's scheme, host and port; one that turns into "//" names a host of its own.
  auto base_url = parse_url(*base);
  if (!base_url) return fail(tavik::errors::HTTPS_REQUIRED);
  const std::string reference = prepared_reference(path);
  const bool names_host = reference.size() >= 2 && (reference[1] == '/' || reference[1] == '\\');
  auto joined = parse_url(names_host ? base_url->scheme + ":" + reference : base_url->origin() + reference);
  if (!joined) return fail(tavik::errors::HTTPS_REQUIRED);
  if (joined->scheme != base_url->scheme || joined->host != base_url->host || joined->port != base_url->port) {
    return fail(tavik::errors::HTTPS_REQUIRED);
  }
  // The request goes to the parsed path, so that is what the route must hold for: the parser may only have
  // percent-encoded it (the text has no "%" of its own), never dropped, trimmed or resolved a part of it.
  if (percent_decode(joined->path) != route) return fail(errors::PATH_DENIED);
  if (service == "supabase" && !supabase_route(method, joined->path)) return fail(errors::ROUTE_DENIED);
  return joined->href();
}

Status check_expected_origin(std::string_view url, const std::optional<std::string>& expected_origin) {
  if (!expected_origin) return fail(errors::NATIVE_ORIGIN_MISMATCH);
  auto parsed = parse_url(url);
  if (!parsed || parsed->origin() != *expected_origin) return fail(errors::NATIVE_ORIGIN_MISMATCH);
  return {};
}

Status check_cloud_request_header(std::string_view name, std::string_view value) {
  const std::string lower = lower_ascii(name);
  if (std::find(CLOUD_REQUEST_HEADERS.begin(), CLOUD_REQUEST_HEADERS.end(), lower) == CLOUD_REQUEST_HEADERS.end()) {
    return fail(errors::HEADER_DENIED);
  }
  if (value.size() > MAX_HEADER_VALUE_BYTES || value.find_first_of("\r\n") != std::string_view::npos) {
    return fail(errors::HEADER_DENIED);
  }
  return {};
}

bool is_plain_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x20 && byte <= 0x7e) || byte == '\t';
  });
}

std::optional<std::string> first_header(const std::vector<std::pair<std::string, std::string>>& head,
                                        std::string_view lower_name) {
  const auto found =
      std::find_if(head.begin(), head.end(), [&](const auto& h) { return lower_ascii(h.first) == lower_name; });
  if (found == head.end()) return std::nullopt;
  return found->second;
}

std::vector<std::pair<std::string, std::string>> pick_cloud_response_headers(
    const std::vector<std::pair<std::string, std::string>>& head) {
  std::vector<std::pair<std::string, std::string>> picked;
  for (const std::string_view wanted : CLOUD_RESPONSE_HEADERS) {
    const auto value = first_header(head, wanted);
    if (value && is_plain_header_value(*value)) picked.emplace_back(std::string(wanted), *value);
  }
  return picked;
}

}  // namespace tavik::cloud
