#pragma once
// Web addresses of the schemes http and https, parsed and serialised as the WHATWG URL Standard does it
// (the same results a browser's URL gives): tab and newline removal, trimming, backslashes, percent-encoding,
// host lower-casing, international names, the IPv4 shorthand forms, IPv6, default ports, and an empty query
// or fragment told apart from none. Other schemes are recognised as such and not parsed further.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavik/result.hpp"

namespace tavik {

enum class HostKind { Domain, Ipv4, Ipv6 };

struct Url {
  std::string scheme;    // "http" or "https"
  std::string username;  // percent-encoded; empty when none
  std::string password;  // percent-encoded; empty when none
  std::string host;      // serialised: an ASCII domain, dotted IPv4, or "[...]" IPv6
  HostKind host_kind = HostKind::Domain;
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  std::string path;                   // serialised, always beginning with "/"
  std::optional<std::string> query;     // without the "?"; "" for a bare "?"
  std::optional<std::string> fragment;  // without the "#"; "" for a bare "#"

  // The whole address in its serialised form.
  std::string href() const;
  // The ASCII serialisation of the origin: scheme, "://", host and a non-default port.
  std::string origin() const;
};

enum class UrlError {
  Invalid,            // not an absolute address by the standard
  UnsupportedScheme,  // a valid scheme other than http or https; not parsed further
};

// Every "%" followed by two hexadecimal digits replaced by the byte they name; everything else kept.
std::string percent_decode(std::string_view text);

// Parses an absolute address (no base address). The input is UTF-8; input that is not is refused.
Expected<Url, UrlError> parse_url(std::string_view input);

}  // namespace tavik
