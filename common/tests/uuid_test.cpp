/*
 * Checks that new_uuid_v4 yields distinct, well-marked values and that parse_uuid accepts exactly
 * the listed spellings while refusing near misses. to_string serves as the common canonical form
 * in both tests.
 */
#include <gtest/gtest.h>

#include <set>

#include "tavik/uuid.hpp"

namespace tavik {
namespace {

TEST(Uuid, FreshValuesAreVersion4InLowerCaseHyphenatedForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const auto id = new_uuid_v4();
    ASSERT_TRUE(id.has_value());
    const std::string text = to_string(*id);
    ASSERT_EQ(text.size(), 36u);
    // In the 36-character form, index 14 holds the version digit and index 19 the variant digit,
    // whose top two bits are 10, hence 8, 9, a or b.
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
    EXPECT_EQ(text.find_first_of("ABCDEF"), std::string::npos);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Uuid, ParsesTheFourTextForms) {
  const std::string canonical = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  for (const std::string_view form :
       {"67e55044-10b1-426f-9247-bb680e5fe0c8", "67E55044-10B1-426F-9247-BB680E5FE0C8",
        "67e5504410b1426f9247bb680e5fe0c8", "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
        "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"}) {
    const auto id = parse_uuid(form);
    ASSERT_TRUE(id.has_value()) << form;
    EXPECT_EQ(to_string(*id), canonical);
  }
  // Hyphens must sit at the standard places or be absent altogether. The sixth text has the right
  // length and four hyphens, but in the wrong positions, and the URN form is refused without
  // hyphens.
  for (const std::string_view bad :
       {"", "67e55044-10b1-426f-9247-bb680e5fe0c", "67e55044_10b1_426f_9247_bb680e5fe0c8",
        "{67e55044-10b1-426f-9247-bb680e5fe0c8", "67e55044-10b1-426f-9247-bb680e5fe0cg",
        "67e5504410b1-426f-9247-bb680e5fe0c8-", "urn:uuid:67e5504410b1426f9247bb680e5fe0c8"}) {
    EXPECT_FALSE(parse_uuid(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace tavik
