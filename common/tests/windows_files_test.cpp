// The Windows file pieces: atomic replace through wide-character paths, the sweep of leftovers next to a
// running save, and the application data folder read from APPDATA as UTF-16.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tavik/atomic_file.hpp"
#include "tavik/paths.hpp"
#include "tavik/uuid.hpp"

namespace tavik {
namespace {

namespace fs = std::filesystem;

// Going through char8_t makes the path constructor decode the text as UTF-8. A plain char string
// would be read in the ANSI code page on Windows.
fs::path utf8_path(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

// A view without a copy: the text must outlive the call that uses the span.
std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Binary mode matters here: text mode would turn CR LF into LF and stop at byte 0x1A.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compares wide names, so nothing is lost in a conversion, and lists direct children only. The set
// makes directory order irrelevant.
std::set<std::wstring> names_in(const fs::path& folder) {
  std::set<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().native());
  return names;
}

// Gives each test its own folder, made unique by a UUID. The folder name holds non-ASCII letters,
// so every path in these tests depends on wide-character handling.
class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / utf8_path("tavik-Pr\xc3\xbc" "fung \xc5\x81\xc3\xb3" "d\xc5\xba-" + to_string(*new_uuid_v4()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(folder_, ec);
  }
  fs::path folder_;
};

TEST_F(WindowsFiles, ReplacesThroughWideNamesAndLeavesOnlyTheTarget) {
  // A name outside the ANSI code page: narrow conversions would turn it into question marks.
  const fs::path target = folder_ / utf8_path("\xce\xb1\xce\xb2 Notizen.json");
  ASSERT_TRUE(write_file_atomically(target, bytes("first\n\x1a\r\n")).ok());
  // The length 9 is needed to carry the NUL: six letters, NUL, line feed and 0x1A. The second
  // write also covers replacing an existing file.
  ASSERT_TRUE(write_file_atomically(target, bytes(std::string_view("second\0\n\x1a", 9))).ok());
  EXPECT_EQ(read_all(target), std::string("second\0\n\x1a", 9));
  EXPECT_EQ(names_in(folder_), std::set<std::wstring>{target.filename().native()});
  EXPECT_EQ(target.filename().native(), L"\u03b1\u03b2 Notizen.json");
}

TEST_F(WindowsFiles, FailuresLeaveTheTargetAndNoTemporaryFile) {
  const fs::path blocker = folder_ / L"plain file";
  ASSERT_TRUE(write_file_atomically(blocker, bytes("x")).ok());
  const fs::path existing_folder = folder_ / L"a folder";
  fs::create_directory(existing_folder);
  // Three ways to fail: the parent is a file, the target is a folder, and the path has no folder
  // part at all.
  for (const fs::path& target : {blocker / L"below a file.json", existing_folder, fs::path(L"no-folder.json")}) {
    const Status written = write_file_atomically(target, bytes("data"));
    ASSERT_FALSE(written.ok()) << target.string();
    EXPECT_EQ(written.error().code, "FILE_IO");
  }
  EXPECT_EQ(read_all(blocker), "x");
  EXPECT_EQ(names_in(folder_), (std::set<std::wstring>{L"a folder", L"plain file"}));
}

TEST_F(WindowsFiles, SweepRemovesLeftoversButNotARunningSaveOrOtherNames) {
  const std::wstring leftover = L".tavik-0b9f0e7c-2a41-4f7a-9d0e-1c2b3a4d5e6f.tmp";
  const std::wstring running = L".tavik-1b9f0e7c-2a41-4f7a-9d0e-1c2b3a4d5e6f.tmp";
  const std::wstring as_folder = L".tavik-2b9f0e7c-2a41-4f7a-9d0e-1c2b3a4d5e6f.tmp";
  const std::wstring upper = L".tavik-3B9F0E7C-2A41-4F7A-9D0E-1C2B3A4D5E6F.tmp";
  for (const auto& name : {leftover, running, upper, std::wstring(L"notes.tmp")}) {
    // The temporary stream closes at the end of the statement, so no handle from the setup is open
    // when the sweep runs.
    std::ofstream(folder_ / name) << "left";
  }
  fs::create_directory(folder_ / as_folder);
  // A save in another process holds its file the way write_file_atomically does.
  const HANDLE save = ::CreateFileW((folder_ / running).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(save, INVALID_HANDLE_VALUE);
  remove_stale_temporary_files(folder_);
  // The open handle shares delete access, so an ordinary delete of the running file would be
  // allowed; its survival shows that the sweep tests for a save in progress. The folder stays
  // despite its matching name, and so does the upper-case name.
  EXPECT_EQ(names_in(folder_), (std::set<std::wstring>{running, as_folder, upper, L"notes.tmp"}));
  ::CloseHandle(save);
  // With the handle closed, the same file counts as a leftover and goes.
  remove_stale_temporary_files(folder_);
  EXPECT_EQ(names_in(folder_), (std::set<std::wstring>{as_folder, upper, L"notes.tmp"}));
}

TEST(WindowsPaths, DataFolderComesFromAppDataReadAsUtf16) {
  const auto saved = app_data_folder();
  const wchar_t* roaming = L"C:\\users\\\u0141ukasz \u03a9\\AppData\\Roaming";
  const std::pair<const wchar_t*, std::optional<std::wstring>> cases[] = {
      {roaming, std::wstring(roaming) + L"\\com.tavik.desktop"},
      {L"relative\\folder", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    // A null value removes the variable, which covers the case of APPDATA not being set. A
    // relative value is expected to give no folder, just like a missing one.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"APPDATA", value));
    const auto folder = app_data_folder();
    ASSERT_EQ(folder.has_value(), expected.has_value());
    if (expected) {
      EXPECT_EQ(folder->native(), *expected);
    }
  }
  // app_data_folder returns APPDATA with the identifier appended, so the parent of the saved path
  // is the value to put back.
  if (saved) ::SetEnvironmentVariableW(L"APPDATA", saved->parent_path().c_str());
}

}  // namespace
}  // namespace tavik
