/*
 * Checks valid_event_name against sample names: accepted ones have the tavik: prefix and
 * lower-case words or digits joined by single hyphens, while empty, doubled or trailing parts are
 * refused.
 */
#include <gtest/gtest.h>

#include "lib/events.hpp"

namespace tavik {
namespace {

TEST(EventNames, PrefixAndKebabCaseWords) {
  for (const std::string_view good : {"tavik:file-drop", "tavik:local-ai", "tavik:bar-activated", "tavik:x2"}) {
    EXPECT_TRUE(valid_event_name(good)) << good;
  }
  for (const std::string_view bad : {"", "tavik:", "file-drop", "tavik:File-Drop", "tavik:file--drop", "tavik:-x",
                                     "tavik:x-", "tavik:file_drop", "tavik:a b"}) {
    EXPECT_FALSE(valid_event_name(bad)) << bad;
  }
}

}  // namespace
}  // namespace tavik
