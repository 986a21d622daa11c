/*
 * Turns a version text into numbers and identifiers, and orders two such values. parse_version
 * cuts off the build and pre-release parts, splits what is left at the dots and checks the pieces
 * with the character helpers; one bad piece rejects the whole text. compare_versions relies on
 * those checks, since its shortcut for numeric identifiers holds only without leading zeros.
 */
#include "updates/semver.hpp"

#include <algorithm>

namespace tavik::updates {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool is_numeric(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

// At most 19 digits are accepted: the largest such number, 9999999999999999999, still fits an
// unsigned 64-bit value, so the loop cannot overflow.
std::optional<unsigned long long> number(std::string_view s) {
  if (!is_numeric(s) || (s.size() > 1 && s[0] == '0') || s.size() > 19) return std::nullopt;
  unsigned long long value = 0;
  for (const char c : s) value = value * 10 + static_cast<unsigned>(c - '0');
  return value;
}

// Empty pieces are kept, so "1..2" gives "1", "" and "2", and an empty text gives one empty piece;
// parse_version rejects these. The views point into the caller's text.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  std::string_view core = text;
  std::string_view pre;
  std::string_view build;
  bool has_pre = false;
  bool has_build = false;
  // The build part is cut first because it may hold hyphens: in "1.0.0+a-b" the hyphen must not
  // start a pre-release.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  const auto numbers = split(core, '.');
  if (numbers.size() != 3) return std::nullopt;
  Version v;
  const auto major = number(numbers[0]);
  const auto minor = number(numbers[1]);
  const auto patch = number(numbers[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  if (has_pre) {
    for (const auto id : split(pre, '.')) {
      if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return std::nullopt;
      if (is_numeric(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
      v.pre_release.emplace_back(id);
    }
  }
  if (has_build) {
    // Build identifiers are checked but not stored, and may have leading zeros, unlike numeric
    // pre-release ones.
    for (const auto id : split(build, '.')) {
      if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return std::nullopt;
    }
  }
  return v;
}

int compare_versions(const Version& a, const Version& b) {
  const auto three_way = [](unsigned long long x, unsigned long long y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (const int c = three_way(a.major, b.major)) return c;
  if (const int c = three_way(a.minor, b.minor)) return c;
  if (const int c = three_way(a.patch, b.patch)) return c;
  // A version without pre-release identifiers ranks above one with them.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    return a.pre_release.empty() == b.pre_release.empty() ? 0 : a.pre_release.empty() ? 1 : -1;
  }
  const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& x = a.pre_release[i];
    const std::string& y = b.pre_release[i];
    const bool xn = is_numeric(x);
    const bool yn = is_numeric(y);
    // Comparing digits as text avoids converting identifiers of unbounded length: "9" is below
    // "10" by length alone.
    if (xn && yn) {
      // Same digits count: the longer number is larger; otherwise compare as text.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (const int c = x.compare(y)) return c < 0 ? -1 : 1;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else if (const int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // All shared identifiers are equal here, so the longer list ranks higher: 1.0.0-alpha is below
  // 1.0.0-alpha.1.
  return three_way(a.pre_release.size(), b.pre_release.size());
}

}  // namespace tavik::updates
