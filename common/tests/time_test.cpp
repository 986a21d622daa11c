/*
 * Checks both directions between SystemTime and RFC 3339 text. format_rfc3339 is tried at three
 * precisions, and parse_rfc3339 on accepted and refused texts, with emphasis on offsets, leap
 * seconds and the limits of the clock's range.
 */
#include <gtest/gtest.h>

#include "tavik/time.hpp"

namespace tavik {
namespace {

using namespace std::chrono;

TEST(Rfc3339, FormatsUtcWithTheAskedPrecision) {
  // 42,500 microseconds are 42.5 milliseconds, and the millisecond form shows .042: the half is
  // not rounded up.
  const SystemTime t = sys_days{year{2026} / 12 / 13} + hours{13} + minutes{5} + seconds{9} + microseconds{42'500};
  EXPECT_EQ(format_rfc3339(t), "2026-12-13T13:05:09Z");
  EXPECT_EQ(format_rfc3339(t, TimePrecision::Millis), "2026-12-13T13:05:09.042Z");
  EXPECT_EQ(format_rfc3339(t, TimePrecision::Micros), "2026-12-13T13:05:09.042500Z");
  EXPECT_EQ(format_rfc3339(SystemTime{}), "1970-01-01T00:00:00Z");
}

TEST(Rfc3339, ParsesOffsetsAndFractionsAndRefusesMalformedText) {
  const SystemTime base = sys_days{year{2026} / 12 / 13} + hours{13};
  // An offset is subtracted to reach UTC: 14:30 at +01:30 is 13:00. Digits after the ninth decimal
  // place are dropped, and second 60 maps to the last nanosecond before the next minute.
  const std::pair<std::string_view, SystemTime> good[] = {
      {"2026-12-13T13:00:00Z", base},
      {"2026-12-13t13:00:00z", base},
      {"2026-12-13T14:30:00+01:30", base},
      {"2026-12-13T12:00:00-01:00", base},
      {"2026-12-13T13:00:00.25Z", base + milliseconds{250}},
      // The ends of what the clock holds.
      {"2262-04-11T23:47:15.999999999Z", sys_days{year{2262} / 4 / 11} + hours{23} + minutes{47} + seconds{15} +
                                             nanoseconds{999'999'999}},
      {"1677-09-21T01:12:45+01:00", sys_days{year{1677} / 9 / 21} + minutes{12} + seconds{45}},
      {"2026-12-13x13:00:00Z", base},
      {"2026-12-13 13:00:00.1234567891Z", base + nanoseconds{123'456'789}},
      // A leap second is the last instant of a month in UTC.
      {"2026-12-31T23:59:60Z", sys_days{year{2027} / 1 / 1} - nanoseconds{1}},
      {"2027-01-01T01:29:60+01:30", sys_days{year{2027} / 1 / 1} - nanoseconds{1}},
  };
  for (const auto& [text, expected] : good) {
    const auto parsed = parse_rfc3339(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(*parsed, expected) << text;
  }
  // Leap seconds are judged after conversion to UTC: 23:59:60+01:00 is 22:59:60 UTC, not the end
  // of a month, so it is refused. The 2262 and 1677 entries lie less than a second outside a
  // signed 64-bit count of nanoseconds.
  for (const std::string_view bad : {"", "2026-12-13", "2026-12-13T13:00:00", "2026-02-30T00:00:00Z",
                                     "2026-12-13T24:00:00Z", "2026-12-13T13:00:00.Z", "2026-12-13T13:00:00+0100",
                                     "2026-12-13T13:00:00Zjunk", "2744-12-01T10:00:00.5+02:00",
                                     "2262-04-11T23:47:17Z", "1677-09-21T00:12:43Z", "0000-01-01T00:00:00Z",
                                     "9999-12-31T23:59:60-23:59", "2026-12-13T13:00:60Z",
                                     "2026-12-31T23:59:60+01:00", "2026-12-30T23:59:60Z"}) {
    EXPECT_FALSE(parse_rfc3339(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace tavik
