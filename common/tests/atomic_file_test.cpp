#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tavik/atomic_file.hpp"

namespace tavik {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavik-atomic-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }
  int leftovers() const {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      const auto name = e.path().filename().string();
      if (name.starts_with(".tavik-") && name.ends_with(".tmp")) ++n;
    }
    return n;
  }
  fs::path dir_;
};

TEST_F(AtomicFile, CreatesMissingFoldersAndReplacesWithoutLeftovers) {
  const fs::path target = dir_ / "a" / "b" / "workspace.enc";
  ASSERT_TRUE(write_file_atomically(target, bytes_of("first")).ok());
  EXPECT_EQ(read(target), "first");
  ASSERT_TRUE(write_file_atomically(target, bytes_of("second, longer")).ok());
  EXPECT_EQ(read(target), "second, longer");
  ASSERT_TRUE(write_file_atomically(target, {}).ok());
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_EQ(leftovers(), 0);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(AtomicFile, RefusedReplacementLeavesTargetAndNoTemporaryFile) {
  // A folder in the target's place cannot be replaced by a file.
  const fs::path target = dir_ / "occupied";
  fs::create_directories(target / "inside");
  const auto result = write_file_atomically(target, bytes_of("new"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, "FILE_IO");
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(AtomicFile, PathsWithoutAParentOrFileNameAreFileIo) {
  for (const fs::path& bad : {fs::path("/"), fs::path("plain-name"), dir_ / ""}) {
    const auto result = write_file_atomically(bad, bytes_of("x"));
    ASSERT_FALSE(result.ok()) << bad;
    EXPECT_EQ(result.error().code, "FILE_IO");
  }
  // A parent that is a file cannot be created as a folder.
  std::ofstream(dir_ / "file") << "x";
  EXPECT_EQ(write_file_atomically(dir_ / "file" / "child", bytes_of("x")).error().code, "FILE_IO");
}

TEST_F(AtomicFile, WriteErrorMidwayKeepsTheOldContents) {
  const fs::path target = dir_ / "session.enc";
  ASSERT_TRUE(write_file_atomically(target, bytes_of("old contents")).ok());
  // In a child process, cap the file size so that the write of the temporary file fails like a full disk.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4, 4};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto result = write_file_atomically(target, std::vector<std::uint8_t>(1 << 20, 'n'));
    ::_exit(!result.ok() && result.error().code == "FILE_IO" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read(target), "old contents");
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(AtomicFile, UserFilesFollowTheUmaskOrKeepThePermissionsOfWhatTheyReplace) {
  const mode_t old = ::umask(022);
  const fs::path target = dir_ / "Ergebnis.pdf";
  ASSERT_TRUE(write_file_atomically(target, bytes_of("%PDF"), FileMode::User).ok());
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  const fs::path private_original = dir_ / "Tagebuch.md";
  std::ofstream(private_original) << "old";
  fs::permissions(private_original, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(write_file_atomically(private_original, bytes_of("new"), FileMode::User).ok());
  ::umask(old);
  EXPECT_EQ(fs::status(private_original).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read(private_original), "new");
}

}  // namespace
}  // namespace tavik
