#include "store/address_rule.hpp"

#include "tavik/url.hpp"

namespace tavik::store {
namespace {

// Four dot-separated runs of digits: an IPv4 address as text (a host with extra trailing dots is a name to the
// parser, but still an address once the dots are gone).
bool dotted_ipv4_text(std::string_view host) {
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = host.find('.', start);
    const std::string_view part = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
    }
    ++parts;
    if (dot == std::string_view::npos) return parts == 4;
    start = dot + 1;
  }
}

}  // namespace

Status check_public_https_url(std::string_view text) {
  if (text.empty()) return {};
  auto parsed = parse_url(text);
  if (!parsed) return fail(errors::HTTPS_REQUIRED);
  const Url& url = *parsed;
  // Parsing has already lower-cased scheme and host and dropped an explicit default port.
  if (url.scheme != "https" || !url.username.empty() || !url.password.empty() || url.query || url.fragment ||
      url.port) {
    return fail(errors::HTTPS_REQUIRED);
  }
  if (url.host_kind != HostKind::Domain) return fail(errors::HTTPS_REQUIRED);
  std::string_view host = url.host;
  while (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty() || host == "localhost" || host.ends_with(".localhost") || host.ends_with(".local") ||
      host.ends_with(".internal") || host.find('.') == std::string_view::npos || dotted_ipv4_text(host)) {
    return fail(errors::HTTPS_REQUIRED);
  }
  return {};
}

std::optional<std::string> supabase_origin_of(std::string_view address) {
  if (address.empty() || !check_public_https_url(address)) return std::nullopt;
  auto parsed = parse_url(address);
  if (!parsed) return std::nullopt;
  return parsed->origin();
}

}  // namespace tavik::store
