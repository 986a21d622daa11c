#pragma once
// RFC 3339 time stamps in UTC.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tavik {

using SystemTime = std::chrono::system_clock::time_point;

enum class TimePrecision { Seconds, Millis, Micros };

// "2026-12-13T13:16:13Z", with a fraction of 3 or 6 digits when asked for.
std::string format_rfc3339(SystemTime time, TimePrecision precision = TimePrecision::Seconds);
std::string rfc3339_now(TimePrecision precision = TimePrecision::Seconds);
// Accepts any one byte between date and time ("T", "t", a blank, ...), any fraction (digits past the ninth
// ignored), and "Z", "z" or a numeric offset. A second of 60 is taken only as the leap second at the end of a
// month in UTC. Instants the clock cannot hold (before 1678 or after 2262) are refused.
std::optional<SystemTime> parse_rfc3339(std::string_view text);

}  // namespace tavik
