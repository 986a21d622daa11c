// Web addresses: an accepted address, serialised and read again, gives the same address, and the public-HTTPS
// rule gives the same verdict for both texts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "store/address_rule.hpp"
#include "tavik/url.hpp"

using tavik::Url;

namespace {

bool same(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.username == b.username && a.password == b.password && a.host == b.host &&
         a.host_kind == b.host_kind && a.port == b.port && a.path == b.path && a.query == b.query &&
         a.fragment == b.fragment;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto parsed = tavik::parse_url(input);
  const bool public_https = tavik::store::check_public_https_url(input).ok();
  if (!parsed) {
    // The rule reads addresses with the same parser: nothing it cannot parse passes (the empty text is "none").
    TAVIK_FUZZ_CHECK(!public_https || input.empty());
    return 0;
  }
  const std::string href = parsed->href();
  const auto again = tavik::parse_url(href);
  TAVIK_FUZZ_CHECK(again.ok());
  TAVIK_FUZZ_CHECK(same(*parsed, *again));
  TAVIK_FUZZ_CHECK(again->href() == href);
  TAVIK_FUZZ_CHECK(again->origin() == parsed->origin());
  TAVIK_FUZZ_CHECK(tavik::store::check_public_https_url(href).ok() == public_https);
  if (public_https) {
    const auto origin = tavik::store::supabase_origin_of(input);
    TAVIK_FUZZ_CHECK(origin.has_value() && *origin == parsed->origin());
  }
  return 0;
}
