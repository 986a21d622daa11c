// The no-follow opens of files others could have put in place: a link is refused and its target untouched;
// files are made private; a log file is appended to or emptied.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tavik/file_system.hpp"
#include "scoped_variable.hpp"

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

// Files we write are the user's alone: one that an earlier run or another tool left open to others is
// narrowed to 0600 when it is opened again.
TEST_F(NoFollowOpens, AFileOpenToOthersIsNarrowedWhenOpenedAgain) {
  const UniqueFd folder = open_folder_no_follow(dir_);
  ASSERT_TRUE(folder.ok());
  const std::function<UniqueFd()> opens[] = {
      [&] { return open_private_file_in(folder.get(), "file", WriteStart::append); },
      [&] { return open_private_file_in(folder.get(), "file", WriteStart::truncate); },
      [&] { return open_private_file_no_follow(dir_ / "file"); },
  };
  for (std::size_t i = 0; i < std::size(opens); ++i) {
    write(dir_ / "file", "x");
    ASSERT_EQ(::chmod((dir_ / "file").c_str(), 0666), 0);
    EXPECT_TRUE(opens[i]().ok()) << i;
    EXPECT_EQ(fs::status(dir_ / "file").permissions(), fs::perms::owner_read | fs::perms::owner_write) << i;
  }
}

using testing::ScopedVariable;

std::uint32_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A folder of the user's is made or narrowed to 0700; a link, a file or a folder of another user in its place
// is refused and left as it was.
TEST_F(NoFollowOpens, PrivateFoldersAreNarrowedOrRefused) {
  struct Row {
    const char* name;
    std::function<void(const fs::path&)> arrange;
    PrivateFolder outcome;
  };
  std::vector<Row> rows = {
      {"missing", [](const fs::path&) {}, PrivateFolder::Ready},
      {"0777",
       [](const fs::path& p) {
         fs::create_directory(p);
         ::chmod(p.c_str(), 0777);
       },
       PrivateFolder::Ready},
      {"0750 with set-group-id",
       [](const fs::path& p) {
         fs::create_directory(p);
         ::chmod(p.c_str(), 02750);
       },
       PrivateFolder::Ready},
      {"a link to a folder",
       [this](const fs::path& p) {
         fs::create_directory(dir_ / "target");
         ::chmod((dir_ / "target").c_str(), 0777);
         fs::create_directory_symlink(dir_ / "target", p);
       },
       PrivateFolder::Link},
      {"a file", [](const fs::path& p) { write(p, "x"); }, PrivateFolder::NotAFolder},
  };
  if (::geteuid() == 0) {
    rows.push_back({"a folder of another user",
                    [](const fs::path& p) {
                      fs::create_directory(p);
                      ::chmod(p.c_str(), 0777);
                      EXPECT_EQ(::chown(p.c_str(), 65534, 65534), 0);
                    },
                    PrivateFolder::OtherOwner});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path folder = dir_ / "folder";
    fs::remove_all(folder);
    fs::remove_all(dir_ / "target");
    row.arrange(folder);
    const std::uint32_t before = mode_of(folder);
    EXPECT_EQ(prepare_private_folder(folder), row.outcome);
    if (row.outcome == PrivateFolder::Ready) {
      EXPECT_EQ(mode_of(folder), 0700u);
    } else {
      EXPECT_EQ(mode_of(folder), before);
      if (fs::exists(dir_ / "target")) {
        EXPECT_EQ(mode_of(dir_ / "target"), 0777u);
      }
    }
  }
}

// The folder of a running program's files is never one in the shared temporary folder: without a runtime
// folder it lies below the user's cache folder, and a name in the temporary folder that someone else took
// first changes nothing. A runtime folder of ours is narrowed; a link in its place is refused.
TEST_F(NoFollowOpens, TheRuntimeFolderIsTheUsersOwn) {
  fs::create_directories(dir_ / "tmp");
  write(dir_ / "tmp" / ("com.tavik.test-" + std::to_string(::geteuid())), "taken");
  const ScopedVariable tmpdir("TMPDIR", (dir_ / "tmp").c_str());
  const ScopedVariable cache("XDG_CACHE_HOME", (dir_ / "cache").c_str());
  {
    const ScopedVariable runtime("XDG_RUNTIME_DIR", nullptr);
    const std::string folder = private_runtime_folder("com.tavik.test");
    EXPECT_EQ(folder, (dir_ / "cache" / "com.tavik.test" / "runtime").string());
    EXPECT_EQ(mode_of(folder), 0700u);
  }
  fs::create_directories(dir_ / "run" / "com.tavik.test");
  ::chmod((dir_ / "run").c_str(), 0700);
  ::chmod((dir_ / "run" / "com.tavik.test").c_str(), 0777);
  const ScopedVariable runtime("XDG_RUNTIME_DIR", (dir_ / "run").c_str());
  EXPECT_EQ(private_runtime_folder("com.tavik.test"), (dir_ / "run" / "com.tavik.test").string());
  EXPECT_EQ(mode_of(dir_ / "run" / "com.tavik.test"), 0700u);
  fs::create_directory(dir_ / "theirs");
  fs::create_directory_symlink(dir_ / "theirs", dir_ / "run" / "com.tavik.link");
  EXPECT_EQ(private_runtime_folder("com.tavik.link"), "");
}

// A runtime folder that is not the user's alone (open to others, or another user's) is not used: the folder
// lies below the user's cache folder instead, and what others made in the shared one is left as it was.
TEST_F(NoFollowOpens, ARuntimeFolderSharedWithOthersIsPassedOver) {
  struct Row {
    const char* name;
    mode_t mode;
    bool theirs;            // the runtime folder belongs to another user (only root can arrange it)
    bool their_tray;        // another user's folder of the name is in it already
  };
  std::vector<Row> rows = {
      {"open to everyone", 0777, false, false},
      {"sticky and open to everyone", 01777, false, false},
      {"open to the group", 0770, false, false},
  };
  if (::geteuid() == 0) {
    rows.push_back({"another user's", 0700, true, false});
    rows.push_back({"shared, with another user's folder of the name", 01777, false, true});
  }
  const ScopedVariable cache("XDG_CACHE_HOME", (dir_ / "cache").c_str());
  const fs::path run = dir_ / "shared-run";
  const ScopedVariable runtime("XDG_RUNTIME_DIR", run.c_str());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(run);
    fs::create_directory(run);
    if (row.their_tray) {
      fs::create_directory(run / "tavik-tray");
      ::chmod((run / "tavik-tray").c_str(), 0777);
      ASSERT_EQ(::chown((run / "tavik-tray").c_str(), 65534, 65534), 0);
    }
    ::chmod(run.c_str(), row.mode);
    if (row.theirs) {
      ASSERT_EQ(::chown(run.c_str(), 65534, 65534), 0);
    }
    const std::string folder = private_runtime_folder("tavik-tray");
    EXPECT_EQ(folder, (dir_ / "cache" / "tavik-tray" / "runtime").string());
    EXPECT_EQ(mode_of(folder), 0700u);
    if (row.their_tray) {
      EXPECT_EQ(mode_of(run / "tavik-tray"), 0777u);
    } else {
      EXPECT_FALSE(fs::exists(run / "tavik-tray"));
    }
  }
}

}  // namespace
}  // namespace tavik
