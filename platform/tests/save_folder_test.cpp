// Where the save dialog starts: the last save's folder while it exists, else documents, else home; never
// something that is not an existing folder (the dialog would fall back to the working directory).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "tavik/platform/save_folder.hpp"

namespace tavik::platform {
namespace {

namespace fs = std::filesystem;

class SaveFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tavik-save-folder-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    for (const char* name : {"last", "documents", "home"}) fs::create_directories(root_ / name);
    std::ofstream(root_ / "a-file") << "x";
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string at(const char* name) const { return name[0] == '\0' ? std::string() : (root_ / name).string(); }
  fs::path root_;
};

TEST_F(SaveFolderTest, PicksTheFirstExistingFolderOfLastSaveDocumentsHome) {
  struct Case {
    const char* last;
    const char* documents;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"last", "documents", "home", "last"},
      {"", "documents", "home", "documents"},
      {"gone", "documents", "home", "documents"},  // the last save's folder was removed since
      {"a-file", "documents", "home", "documents"},  // a file is no folder
      {"", "", "home", "home"},
      {"", "missing-documents", "home", "home"},
      {"gone", "missing-documents", "missing-home", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.last) + " | " + c.documents + " | " + c.home);
    EXPECT_EQ(save_dialog_start_folder(at(c.last), at(c.documents), at(c.home)), at(c.expected));
  }
}

}  // namespace
}  // namespace tavik::platform
