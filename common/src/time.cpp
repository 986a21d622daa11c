/*
 * Converts between system clock times and RFC 3339 text. Formatting writes UTC with a trailing Z
 * at a chosen precision. Parsing works from left to right through fixed-position date and time
 * fields, an optional fraction and a mandatory zone, then computes the instant in whole seconds
 * and adds the fraction last. Malformed, impossible or unrepresentable input gives an empty
 * result.
 */
#include "tavik/time.hpp"

#include <fmt/format.h>

namespace tavik {
namespace {

using namespace std::chrono;

// Reads exactly count decimal digits, without sign or blanks. The bounds test comes first, and
// value is meaningful only when the result is true.
bool digits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::string format_rfc3339(SystemTime time, TimePrecision precision) {
  // floor rounds towards the past, so the time within the day is not negative even before 1970:
  // one microsecond before the epoch gives 1969-12-31 and 23:59:59.999999. Finer digits are cut
  // off, not rounded.
  auto day_point = floor<days>(time);
  const year_month_day ymd{day_point};
  const auto in_day = duration_cast<microseconds>(time - day_point).count();
  const long long secs = in_day / 1'000'000;
  const long long micros = in_day % 1'000'000;
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), secs / 3600,
                                (secs / 60) % 60, secs % 60);
  switch (precision) {
    case TimePrecision::Seconds:
      break;
    case TimePrecision::Millis:
      out += fmt::format(".{:03}", micros / 1000);
      break;
    case TimePrecision::Micros:
      out += fmt::format(".{:06}", micros);
      break;
  }
  out.push_back('Z');
  return out;
}

std::string rfc3339_now(TimePrecision precision) { return format_rfc3339(system_clock::now(), precision); }

std::optional<SystemTime> parse_rfc3339(std::string_view text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // The size test precedes the direct indexing. Twenty characters is the shortest complete form,
  // "2024-01-01T00:00:00Z".
  if (!digits(text, 0, 4, y) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-' ||
      !digits(text, 8, 2, d))
    return std::nullopt;
  // text[10] separates date and time; any byte is taken there.
  if (!digits(text, 11, 2, h) || text[13] != ':' || !digits(text, 14, 2, mi) || text[16] != ':' ||
      !digits(text, 17, 2, s))
    return std::nullopt;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  std::size_t pos = 19;
  nanoseconds fraction{0};
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    long long value = 0;
    int scale = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Digits after the ninth are read but dropped, which also keeps value from overflowing.
      if (scale < 9) {
        value = value * 10 + (text[pos] - '0');
        ++scale;
      }
      ++pos;
    }
    if (pos == start) return std::nullopt;
    // Pads to nanoseconds: ".5" has value 5 and scale 1, and eight more factors of ten make
    // 500000000.
    for (; scale < 9; ++scale) value *= 10;
    fraction = nanoseconds{value};
  }
  if (pos >= text.size()) return std::nullopt;
  minutes offset{0};
  if (text[pos] == 'Z' || text[pos] == 'z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    int oh = 0, om = 0;
    if (!digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
        !digits(text, pos + 4, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    // The offset is how far local time is ahead of UTC, so it is subtracted below: 01:00+02:00 is
    // 23:00Z on the previous day.
    offset = minutes{(oh * 60 + om) * (text[pos] == '-' ? -1 : 1)};
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  // A leap second stands for the last instant before midnight UTC at the end of a month: it is read as
  // 59.999999999 and must fall there once the offset is applied.
  const bool leap_second = s == 60;
  if (leap_second) {
    s = 59;
    fraction = nanoseconds{999'999'999};
  }
  // In whole seconds first: the clock's own unit (nanoseconds) spans only the years 1678 to 2262, and a time
  // stamp outside them is refused instead of overflowing.
  const sys_seconds instant = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s} - offset;
  // The spare second leaves room for the fraction, which is added after the range check.
  constexpr seconds kLimit = duration_cast<seconds>(system_clock::duration::max()) - seconds{1};
  if (instant.time_since_epoch() > kLimit || instant.time_since_epoch() < -kLimit) return std::nullopt;
  if (leap_second) {
    const sys_days utc_day = floor<days>(instant);
    const year_month_day utc_date{utc_day};
    const bool month_end = utc_date.day() == year_month_day_last{utc_date.year() / utc_date.month() / last}.day();
    // "2017-01-01T00:59:60+01:00" passes: it is read as 00:59:59, and removing the hour gives
    // 23:59:59 on 31 December.
    if (!month_end || instant - utc_day != hours{23} + minutes{59} + seconds{59}) return std::nullopt;
  }
  return time_point_cast<system_clock::duration>(instant) + fraction;
}

}  // namespace tavik
