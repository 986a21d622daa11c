// Reading and writing the sealed store files: what is refused before it is read, and what a read reports.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/store_errors.hpp"
#include "tavik/file_system.hpp"
#include "store_fixture.hpp"

namespace tavik::store {
namespace {

using testing::StoreTest;

class StoreFilesTest : public StoreTest {};

TEST_F(StoreFilesTest, WriteThenReadGivesTheTextWithPrivateModes) {
  ASSERT_TRUE(write_store_file("workspace.enc", "{\"a\":\"ä\"}", files_).ok());
  auto text = read_store_file("workspace.enc", files_);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(**text, "{\"a\":\"ä\"}");
  struct stat file {}, folder {};
  ASSERT_EQ(::stat(path("workspace.enc").c_str(), &file), 0);
  ASSERT_EQ(::stat(folder_.c_str(), &folder), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  // The file name is the associated data: the same bytes under another name do not open.
  std::filesystem::copy_file(path("workspace.enc"), path("session.enc"));
  EXPECT_EQ(read_store_file("session.enc", files_).error().code, "STORE_AUTHENTICATION");
}

TEST_F(StoreFilesTest, MissingFileIsNoneAndMakesNoKey) {
  auto text = read_store_file("session.enc", files_);
  ASSERT_TRUE(text.ok());
  EXPECT_FALSE(text->has_value());
  EXPECT_TRUE(credentials_->entries.empty());
  EXPECT_TRUE(delete_session_file(files_).ok());
}

TEST_F(StoreFilesTest, RefusesLinksDirectoriesAndOversizeFilesBeforeReading) {
  ASSERT_TRUE(write_store_file("workspace.enc", "{}", files_).ok());
  const auto sized = [&](std::uint64_t size) {
    const int fd = ::open(path("session.enc").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
  };
  const struct {
    const char* what;
    std::function<void()> make;
    std::string_view code;
  } cases[] = {
      {"link to a good file", [&] { std::filesystem::create_symlink(path("workspace.enc"), path("session.enc")); },
       "STORE_SIZE"},
      {"dangling link", [&] { std::filesystem::create_symlink(root_ / "nowhere", path("session.enc")); }, "STORE_SIZE"},
      {"directory", [&] { std::filesystem::create_directory(path("session.enc")); }, "STORE_SIZE"},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(path("session.enc").c_str(), 0600), 0); }, "STORE_SIZE"},
      {"one byte over the cap", [&] { sized(kMaxStoreFileBytes + 1); }, "STORE_SIZE"},
      // Exactly at the cap the file is read, and fails only as an envelope.
      {"exactly the cap", [&] { sized(kMaxStoreFileBytes); }, "STORE_INVALID"},
      {"shorter than an envelope", [&] { sized(33); }, "STORE_INVALID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path("session.enc"));
    c.make();
    auto text = read_store_file("session.enc", files_);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().code, c.code);
  }
  std::filesystem::remove_all(path("session.enc"));
}

TEST_F(StoreFilesTest, ReportsKeyEnvelopeAndTextFaults) {
  plant("workspace.enc", "{}", /*with_store_key=*/false);
  EXPECT_EQ(read_store_file("workspace.enc", files_).error().code, "KEYCHAIN_UNAVAILABLE");  // no key yet
  (void)files_.key(true);
  EXPECT_EQ(read_store_file("workspace.enc", files_).error().code, "STORE_AUTHENTICATION");  // another key
  plant("workspace.enc", std::string("{\"a\":\"\xC3\x28\"}"));
  auto bad = read_store_file("workspace.enc", files_);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, "STORE_DATA_INVALID");
  EXPECT_EQ(bad.error().message, "Der gespeicherte Entwurf enthält ungültige Daten.");
  credentials_->locked = true;
  EXPECT_EQ(read_store_file("workspace.enc", files_).error().code, "KEYCHAIN_UNAVAILABLE");
  EXPECT_EQ(write_store_file("workspace.enc", "{}", files_).error().code, "KEYCHAIN_UNAVAILABLE");
}

TEST_F(StoreFilesTest, UnresolvableFolderIsFileIo) {
  files_.folder = [] { return std::optional<std::filesystem::path>(); };
  EXPECT_EQ(read_store_file("session.enc", files_).error().code, "FILE_IO");
  EXPECT_EQ(write_store_file("session.enc", "{}", files_).error().code, "FILE_IO");
  EXPECT_EQ(delete_session_file(files_).error().code, "FILE_IO");
}

// Another user who can still pass through a folder above the data folder renames the data folder away after the
// start and puts a link to a folder of theirs in its place. With the folder held since the start, every later
// save, lock and removal goes on in the renamed folder; opened by its name, the link is refused. Nothing ever
// lands in the other folder.
TEST_F(StoreFilesTest, AFolderSwappedAfterTheStartRedirectsNothing) {
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "held since the start" : "opened by its name");
    std::filesystem::remove_all(root_ / "moved");
    std::filesystem::remove_all(root_ / "theirs");
    std::filesystem::remove_all(folder_);
    ASSERT_TRUE(write_store_file(kWorkspaceFile, "{\"v\":1}", files_).ok());
    ASSERT_TRUE(write_store_file(kSessionFile, "{}", files_).ok());
    const UniqueFd claimed = open_folder_no_follow(folder_);
    ASSERT_TRUE(claimed.ok());
    StoreFiles files = files_;
    if (held) files.held_folder = [&claimed] { return UniqueFd(::dup(claimed.get())); };

    const std::filesystem::path moved = root_ / "moved", theirs = root_ / "theirs";
    std::filesystem::rename(folder_, moved);
    std::filesystem::create_directory(theirs);
    std::filesystem::create_directory_symlink(theirs, folder_);

    const auto saved = write_store_file(kWorkspaceFile, "{\"v\":2}", files);
    const auto locked = lock_store_folder(files);
    const auto deleted = delete_session_file(files);
    const auto read = read_store_file(kWorkspaceFile, files);
    EXPECT_TRUE(std::filesystem::is_empty(theirs));
    if (held) {
      EXPECT_TRUE(saved.ok());
      EXPECT_TRUE(locked.ok());
      EXPECT_TRUE(deleted.ok());
      ASSERT_TRUE(read.ok());
      EXPECT_EQ(**read, "{\"v\":2}");
      EXPECT_TRUE(std::filesystem::is_regular_file(moved / "store.lock"));
      EXPECT_FALSE(std::filesystem::exists(moved / std::string(kSessionFile)));
    } else {
      EXPECT_FALSE(saved.ok());
      EXPECT_FALSE(locked.ok());
      EXPECT_FALSE(read.ok());
    }
    // The held folder's file is the one saved: the one in the moved folder, read by its own path.
    std::filesystem::remove(folder_);
    std::filesystem::rename(moved, folder_);
    auto again = read_store_file(kWorkspaceFile, files_);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(**again, held ? "{\"v\":2}" : "{\"v\":1}");
  }
}

// The program's own store files wait 10 s for another program's hold on the store lock before a save gives up:
// long enough for another save to end, short enough that a stuck holder is reported. Written out here, since the
// test of the bounded wait gives its files a patience of their own.
TEST(SystemStoreFiles, WaitTenSecondsForTheStoreLock) {
  EXPECT_EQ(system_store_files().lock_patience.count(), 10'000) << "milliseconds";
}

}  // namespace
}  // namespace tavik::store
