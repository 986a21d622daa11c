#pragma once
// UUIDs: fresh version-4 values and the text forms.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavik {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};
  bool operator==(const Uuid&) const = default;
};

// A random version-4 UUID, or nothing when the random source fails.
std::optional<Uuid> new_uuid_v4();
// The 36-character lower-case hyphenated form 8-4-4-4-12.
std::string to_string(const Uuid& uuid);
// Accepts the simple (32 hex digits), hyphenated, braced ({...}) and "urn:uuid:" forms; hex digits in either case.
std::optional<Uuid> parse_uuid(std::string_view text);

}  // namespace tavik
