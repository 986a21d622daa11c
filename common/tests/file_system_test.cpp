// The no-follow opens of files others could have put in place: a link is refused and its target untouched;
// files are made private; a log file is appended to or emptied.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "tavik/file_system.hpp"

namespace tavik {
namespace {

namespace fs = std::filesystem;

class NoFollowOpens : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavik-no-follow-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void write(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }
  static void put(const UniqueFd& fd, std::string_view text) {
    ASSERT_EQ(::write(fd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  fs::path dir_;
};

TEST_F(NoFollowOpens, ALinkInPlaceIsRefusedAndItsTargetLeftAlone) {
  const fs::path target = dir_ / "target";
  write(target, "kept");
  fs::create_directory(dir_ / "folder");
  fs::create_symlink(target, dir_ / "folder" / "file");
  fs::create_directory_symlink(dir_ / "folder", dir_ / "linked-folder");
  const UniqueFd folder = open_folder_no_follow(dir_ / "folder");
  ASSERT_TRUE(folder.ok());

  const std::function<UniqueFd()> opens[] = {
      [&] { return open_private_file_in(folder.get(), "file", WriteStart::append); },
      [&] { return open_private_file_in(folder.get(), "file", WriteStart::truncate); },
      [&] { return open_private_file_no_follow(dir_ / "folder" / "file"); },
      [&] { return open_folder_no_follow(dir_ / "linked-folder"); },
  };
  for (std::size_t i = 0; i < std::size(opens); ++i) {
    errno = 0;
    EXPECT_FALSE(opens[i]().ok()) << i;
    EXPECT_EQ(errno, i == 3 ? ENOTDIR : ELOOP) << i;
  }
  EXPECT_EQ(read(target), "kept");
  EXPECT_FALSE(open_folder_no_follow(target).ok());
}

TEST_F(NoFollowOpens, NewFilesArePrivateAndTheLogIsAppendedOrEmptied) {
  const mode_t old_mask = ::umask(0);
  const UniqueFd folder = open_folder_no_follow(dir_);
  ASSERT_TRUE(folder.ok());
  {
    const UniqueFd log = open_private_file_in(folder.get(), "log", WriteStart::append);
    ASSERT_TRUE(log.ok());
    put(log, "one\n");
  }
  {
    const UniqueFd log = open_private_file_in(folder.get(), "log", WriteStart::append);
    put(log, "two\n");
  }
  EXPECT_EQ(read(dir_ / "log"), "one\ntwo\n");
  EXPECT_TRUE(open_private_file_in(folder.get(), "log", WriteStart::truncate).ok());
  EXPECT_EQ(read(dir_ / "log"), "");

  const UniqueFd lock = open_private_file_no_follow(dir_ / "lock");
  ASSERT_TRUE(lock.ok());
  // Read and write: a lock file an earlier run left is taken as it is.
  put(lock, "x");
  EXPECT_TRUE(open_private_file_no_follow(dir_ / "lock").ok());
  EXPECT_EQ(read(dir_ / "lock"), "x");
  ::umask(old_mask);
  for (const char* name : {"log", "lock"}) {
    EXPECT_EQ(fs::status(dir_ / name).permissions(), fs::perms::owner_read | fs::perms::owner_write) << name;
  }
}

}  // namespace
}  // namespace tavik
