/*
 * Runs the atomic file writer on real files and checks both halves of its promise: the target
 * holds either the old or the new contents, and no temporary file stays behind. The fixture gives
 * each test a fresh folder under /tmp, and leftovers() counts the temporary files below it.
 * Failures are forced through the system itself: a folder in the target's place, a size limit in a
 * forked child, a lock held on a temporary file. Further tests cover the sweep of stale files, the
 * recognition of temporary names and the permissions of the result.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <iterator>

#include "tavik/atomic_file.hpp"

namespace tavik {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tavik-atomic-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }
  // Looks into subfolders too, since a target may lie deeper than dir_. It matches prefix and
  // suffix alone, so a temporary file with a malformed middle part would still be counted.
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
  // Empty contents are a valid write: the target ends up with zero bytes instead of keeping its
  // old text.
  ASSERT_TRUE(write_file_atomically(target, {}).ok());
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_EQ(leftovers(), 0);
  // Without a FileMode argument the file is readable and writable by its owner alone (0600). The
  // mask drops the set-id and sticky bits before the comparison.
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

// Written in steps, the target changes only at the commit: a writer dropped before it, however far it got,
// leaves the old contents and no temporary file.
TEST_F(AtomicFile, StepwiseWriterReplacesOnlyAtItsCommit) {
  const fs::path target = dir_ / "workspace.enc";
  ASSERT_TRUE(write_file_atomically(target, bytes_of("old")).ok());
  for (const bool synced : {false, true}) {
    SCOPED_TRACE(synced ? "synced" : "written");
    auto writer = AtomicFileWriter::begin(target);
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(writer->write(bytes_of("new ")).ok());
    ASSERT_TRUE(writer->write(bytes_of("contents")).ok());
    if (synced) {
      ASSERT_TRUE(writer->sync().ok());
    }
    // The writer of this round owns the one temporary file. A count of 1 in the second round also
    // shows that the destructor removed the file of the first.
    EXPECT_EQ(leftovers(), 1);
    EXPECT_EQ(read(target), "old");
  }
  EXPECT_EQ(leftovers(), 0);
  EXPECT_EQ(read(target), "old");

  auto writer = AtomicFileWriter::begin(target);
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE(writer->write(bytes_of("new ")).ok());
  ASSERT_TRUE(writer->write(bytes_of("contents")).ok());
  ASSERT_TRUE(writer->commit().ok());
  EXPECT_EQ(read(target), "new contents");
  EXPECT_EQ(leftovers(), 0);
  // A refused rename (a folder in the target's place) removes the temporary file.
  const fs::path occupied = dir_ / "occupied";
  fs::create_directories(occupied / "inside");
  // begin() and write() succeed although the target is a folder; the refusal comes at the commit.
  auto refused = AtomicFileWriter::begin(occupied);
  ASSERT_TRUE(refused.ok());
  ASSERT_TRUE(refused->write(bytes_of("x")).ok());
  EXPECT_EQ(refused->commit().error().code, "FILE_IO");
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(AtomicFile, PathsWithoutAParentOrFileNameAreFileIo) {
  // The root has no file name, the bare name has no parent, and the path ending in a separator has
  // an empty file name.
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
    // Passing the size limit raises SIGXFSZ, which kills the process by default. Once it is
    // ignored, write() returns an error that the code under test can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are both four bytes, so the 1 MiB written below cannot fit. The limit is
    // set after the fork and leaves the parent's own files alone.
    rlimit limit{4, 4};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The child answers through its exit code, 0 for the expected FILE_IO. It leaves with _exit,
    // because a normal return would run the fixture's teardown and delete the folder the parent
    // still checks.
    const auto result = write_file_atomically(target, std::vector<std::uint8_t>(1 << 20, 'n'));
    ::_exit(!result.ok() && result.error().code == "FILE_IO" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child killed by a signal has no exit code to read, so a normal exit is established first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read(target), "old contents");
  EXPECT_EQ(leftovers(), 0);
}

// What a save killed before its rename leaves goes at the next sweep; nothing else in the folder does.
TEST_F(AtomicFile, SweepRemovesOnlyOurUnheldTemporaryFiles) {
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const std::string other_uuid = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  fs::create_directories(dir_ / "outside");
  std::ofstream(dir_ / "outside" / "target.txt") << "keep";
  // One entry in the swept folder: make creates it under the given name, and removed says whether
  // the sweep has to take it.
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    bool removed;
  };
  auto plain = [](const fs::path& p) { std::ofstream(p) << "left over by a killed save"; };
  const Case cases[] = {
      {".tavik-" + uuid + ".tmp", plain, true},
      {".tavik-" + other_uuid + ".tmp", plain, true},
      {".tavik-0F8FAD5B-D9CB-469F-A165-70867728950E.tmp", plain, false},  // not a name we give
      {".tavik-" + uuid.substr(0, 35) + ".tmp", plain, false},
      {".tavik-" + uuid + ".tmp.bak", plain, false},
      {"tavik-" + uuid + ".tmp", plain, false},
      {"workspace.enc", plain, false},
      {".tavik-a1b2c3d4-0000-4000-8000-000000000001.tmp",
       [&](const fs::path& p) { fs::create_symlink(dir_ / "outside" / "target.txt", p); }, false},
      {".tavik-a1b2c3d4-0000-4000-8000-000000000002.tmp", [](const fs::path& p) { fs::create_directory(p); },
       false},
  };
  for (const auto& c : cases) c.make(dir_ / c.name);
  // A save that is still writing holds its file locked.
  const fs::path running = dir_ / ".tavik-a1b2c3d4-0000-4000-8000-000000000003.tmp";
  std::ofstream(running) << "half";
  // flock belongs to the open file description, so this lock also conflicts with a descriptor that
  // the same process opens separately. It lasts until the descriptor is closed.
  const int held = ::open(running.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  remove_stale_temporary_files(dir_);
  // symlink_status looks at the link itself; following it would test outside/target.txt instead of
  // the entry in the folder.
  for (const auto& c : cases) EXPECT_EQ(!fs::exists(fs::symlink_status(dir_ / c.name)), c.removed) << c.name;
  EXPECT_TRUE(fs::exists(running)) << "a running save lost its file";
  EXPECT_EQ(read(dir_ / "outside" / "target.txt"), "keep");
  ::close(held);
  remove_stale_temporary_files(dir_);
  EXPECT_FALSE(fs::exists(running)) << "an unheld leftover stayed";
  // A folder that does not exist is no failure.
  remove_stale_temporary_files(dir_ / "missing");
}

// The names of our temporary files are recognised, and only those.
TEST_F(AtomicFile, TemporaryNamesAreRecognised) {
  EXPECT_TRUE(is_atomic_temporary_name(".tavik-0f8fad5b-d9cb-469f-a165-70867728950e.tmp"));
  // In turn: no UUID, a cut suffix, an x where the first hyphen belongs, and a g, which is no hex
  // digit.
  for (const char* name : {".tavik-.tmp", ".tavik-0f8fad5b-d9cb-469f-a165-70867728950e.tm",
                           ".tavik-0f8fad5bxd9cb-469f-a165-70867728950e.tmp", ".tavik-0f8fad5b-d9cb-469f-a165-70867728950g.tmp"}) {
    EXPECT_FALSE(is_atomic_temporary_name(name)) << name;
  }
}

TEST_F(AtomicFile, UserFilesFollowTheUmaskOrKeepThePermissionsOfWhatTheyReplace) {
  // The umask belongs to the whole process, so it is fixed for the test and put back afterwards.
  // With 022 a new user file gets 0666 without the write bits of group and others, which is 0644.
  const mode_t old = ::umask(022);
  const fs::path target = dir_ / "Ergebnis.pdf";
  ASSERT_TRUE(write_file_atomically(target, bytes_of("%PDF"), FileMode::User).ok());
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // This file is narrowed to 0600 before it is replaced. A result of 0644 would mean that the
  // umask rule for new files had opened up a private one.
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
