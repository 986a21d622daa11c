#pragma once
// Semantic versions 2.0.0: reading and precedence (build metadata is ignored when comparing).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::updates {

struct Version {
  unsigned long long major = 0;
  unsigned long long minor = 0;
  unsigned long long patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
};

// MAJOR.MINOR.PATCH with optional -pre-release and +build; no leading zeros in numbers; nothing else.
std::optional<Version> parse_version(std::string_view text);
// Negative, zero or positive as a has lower, equal or higher precedence than b.
int compare_versions(const Version& a, const Version& b);

}  // namespace tavik::updates
