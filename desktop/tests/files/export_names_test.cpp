#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "files/files_commands.hpp"

// The web interface names produced files itself; every name it can produce for a list of awkward titles
// (reserved device names, separators, dots, emoji, long CJK titles, lone surrogates) is written to
// export_names.txt by its own tests, and each must pass save_export's check here unchanged.
namespace tavik::files {
namespace {

std::vector<std::string> produced_names() {
  std::ifstream file(TAVIK_EXPORT_NAMES_FILE, std::ios::binary);
  std::vector<std::string> names;
  for (std::string line; std::getline(file, line);) names.push_back(line);
  return names;
}

TEST(ExportNames, EveryNameTheWebInterfaceProducesPassesTheCheck) {
  const auto names = produced_names();
  ASSERT_GT(names.size(), 100u) << "missing or short name list: " << TAVIK_EXPORT_NAMES_FILE;
  for (const auto& name : names) {
    const auto extension = check_export_name(name);
    EXPECT_TRUE(static_cast<bool>(extension)) << '"' << name << '"';
    if (extension) {
      EXPECT_EQ(name.substr(name.size() - extension->size() - 1), "." + *extension) << name;
    }
  }
}

TEST(ExportNames, TheListHoldsTheLongestNames) {
  std::size_t longest = 0;
  for (const auto& name : produced_names()) longest = std::max(longest, name.size());
  EXPECT_GE(longest, 170u);
  EXPECT_LE(longest, kMaxExportNameBytes);
}

}  // namespace
}  // namespace tavik::files
