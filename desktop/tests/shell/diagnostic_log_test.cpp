/*
 * Exercises the diagnostic log from the cleaning of message text and the time stamp up to whole
 * lines on disk. The tests that write files share a fixture that gives each a new root folder and
 * clears the log's process-wide state before and after. They store a folder, or leave it unset to
 * reach the fallback, write lines and read the files back. Rotation is tested twice, first as a
 * plain decision on sizes and then with real files.
 */
#include "lib/diagnostic_log.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace tavik {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh folder per test, stored as the log folder.
class LogFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stored folder and version last for the whole process and the first value wins, so
    // without a reset a test would write into the folder of an earlier one.
    testing_only::reset_log_state();
    char pattern[] = "/tmp/tavik-log-test.XXXXXX";
    root_ = ::mkdtemp(pattern);
    // Neither level exists yet, so storing the folder has to create both.
    folder_ = root_ / "state" / "logs";
  }
  void TearDown() override {
    testing_only::reset_log_state();
    fs::remove_all(root_);
  }
  fs::path root_, folder_;
};

TEST(SanitizeLogText, ReplacesControlsAndQuotesAndCutsAt240Characters) {
  struct Case {
    std::string input, expected;
  };
  // The limit counts characters, not bytes: 240 euro signs take 720 bytes and are kept whole.
  // Exactly 240 characters stay as they are, while 241 become 240 and an ellipsis.
  const std::string a240(240, 'a');
  std::string three_byte_1000;
  for (int i = 0; i < 1000; ++i) three_byte_1000 += "\u20AC";
  std::string three_byte_240;
  for (int i = 0; i < 240; ++i) three_byte_240 += "\u20AC";
  // In the control character row the NUL is added as a char because a literal would end there for
  // std::string, and the literal is split after \x7F because the escape would otherwise take in
  // the "f".
  const Case cases[] = {
      {"", ""},
      {a240, a240},
      {a240 + "b", a240 + "\u2026"},
      {three_byte_1000, three_byte_240 + "\u2026"},
      {std::string("a\tb\rc\nd") + '\0' + "e\x7F" "f\u0085g\"h", "a b c d e f g h"},
      {"back\\slash \u2028 \u00A0 stay", "back\\slash \u2028 \u00A0 stay"},
      {"bad \xFF byte", "bad \uFFFD byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_log_text(c.input), c.expected) << c.input.substr(0, 40);
}

TEST(LogTimeStamp, NanosecondsWithoutTrailingZeros) {
  using namespace std::chrono;
  const sys_days day = 2026y / December / 13d;
  EXPECT_EQ(log_time_stamp(day + 13h + 16min + 13s), "2026-12-13T13:16:13Z");
  // 1,234,500 ns are 0.0012345 s: leading zeros stay and trailing ones go. With no fraction, as
  // above, the point goes too.
  EXPECT_EQ(log_time_stamp(day + 1s + 1234500ns), "2026-12-13T00:00:01.0012345Z");
}

TEST_F(LogFolder, LineFormatBeforeAndAfterSetUpStoredItsItems) {
  // Before set-up: the private fallback folder and the fixed version.
  ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::replace);
  auto early = write_log_line("startup", "error=\"boom\"");
  ASSERT_TRUE(early);
  EXPECT_EQ(*early, root_ / "com.tavik.desktop" / "logs" / "tavik.log");
  const std::regex line(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?Z startup tavik=1\.1\.1 os=linux arch=\w+ error="boom"\n)");
  EXPECT_TRUE(std::regex_match(read_all(*early), line)) << read_all(*early);
  EXPECT_EQ(fs::status(early->parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

  store_log_app_version("9.9.9");
  store_log_folder(folder_);
  // Second calls change nothing: the line below still carries 9.9.9 and lands in folder_.
  store_log_app_version("ignored");
  store_log_folder(root_ / "ignored");
  auto later = write_log_line("panic", "thread=main");
  ASSERT_TRUE(later);
  EXPECT_EQ(*later, folder_ / "tavik.log");
  EXPECT_NE(read_all(*later).find(" panic tavik=9.9.9 os=linux arch="), std::string::npos);
}

TEST_F(LogFolder, FallbackIsNeverAFolderOthersCanEnter) {
  // The runtime folder is set but open to others, so the fallback has to pass it over and take the
  // cache folder.
  fs::permissions(root_, fs::perms::all, fs::perm_options::replace);  // world-writable like /tmp
  ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
  auto folder = fallback_log_folder();
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, root_ / "cache" / "com.tavik.desktop" / "logs");
  ::unsetenv("XDG_CACHE_HOME");
}

TEST(LogRotation, OnlyANonEmptyLogThatTheLineWouldTakePast256KiB) {
  struct Case {
    std::uintmax_t existing;
    std::size_t line;
    bool due;
  };
  // The bound is 262,144 bytes and may be reached: 262,000 + 144 fits, one byte more does not. An
  // empty log takes even a line of 300,000 bytes, since moving it aside would gain nothing.
  const Case cases[] = {{262'000, 144, false}, {262'000, 145, true}, {262'000, 200, true},
                        {0, 300'000, false},   {262'144, 1, true},   {1, 262'143, false}};
  for (const auto& c : cases) EXPECT_EQ(log_rotation_due(c.existing, c.line), c.due) << c.existing << "+" << c.line;
}

TEST_F(LogFolder, RotationMovesTheFullLogAsideReplacingTheOlderOne) {
  store_log_folder(folder_);
  ASSERT_TRUE(fs::is_directory(folder_)) << "made when stored";
  const auto log = folder_ / "tavik.log";
  const auto old = folder_ / "tavik.log.1";
  // The time stamp's fraction varies in length, so the sizes keep a margin around the bound.
  struct Case {
    std::size_t existing, message;
    bool rotates;
  };
  // From 262,000 there are 144 bytes left. A message of 40 leaves 104 for the prefix and the
  // newline, while one of 200 is too long by itself.
  const Case cases[] = {{262'000, 40, false}, {262'000, 200, true}, {0, 300, false}};
  for (const auto& c : cases) {
    { std::ofstream(log, std::ios::binary | std::ios::trunc) << std::string(c.existing, 'x'); }
    { std::ofstream(old, std::ios::binary | std::ios::trunc) << "older"; }
    ASSERT_TRUE(write_log_line("panic", std::string(c.message, 'm')));
    const auto text = read_all(log);
    if (c.rotates) {
      EXPECT_EQ(fs::file_size(old), c.existing);
      // The first "x" in the file is the one that ends "linux", so none of the filler is left
      // before it.
      EXPECT_EQ(text.find('x'), text.find("linux") + 4);  // only the new line is left
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    } else {
      EXPECT_EQ(read_all(old), "older");
      EXPECT_EQ(text.substr(0, c.existing), std::string(c.existing, 'x'));
      EXPECT_EQ(text.back(), '\n');
    }
  }
}

TEST_F(LogFolder, EmptiesTheLogWhenTheMoveFails) {
  store_log_folder(folder_);
  ASSERT_TRUE(fs::create_directories(folder_ / "tavik.log.1" / "busy"));  // a non-empty folder blocks the move
  { std::ofstream(folder_ / "tavik.log", std::ios::binary) << std::string(262'144, 'x'); }
  // The log is exactly at the bound, so a line of whatever length makes rotation due.
  auto path = write_log_line("panic", "after");
  ASSERT_TRUE(path);
  const auto text = read_all(*path);
  // Four in a row are searched for because "linux" in the new line has an "x" of its own.
  EXPECT_EQ(text.find("xxxx"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 6), "after\n");
}

TEST_F(LogFolder, RefusesLinksAndFoldersThatCannotBeMade) {
  store_log_folder(folder_);
  ASSERT_TRUE(fs::is_directory(folder_)) << "made when stored";
  const auto target = root_ / "elsewhere";
  // The link's target does not exist, so a writer that followed the link would create it; the
  // check below shows that none did.
  fs::create_symlink(target, folder_ / "tavik.log");
  EXPECT_FALSE(write_log_line("panic", "x"));
  EXPECT_FALSE(fs::exists(target));

  // Without the reset the folder stored first would stay in force and the second case would not be
  // reached.
  testing_only::reset_log_state();
  { std::ofstream(root_ / "file") << "x"; }
  // A regular file stands where the parent folder should be, so the folder cannot be made, and the
  // write fails rather than going elsewhere.
  store_log_folder(root_ / "file" / "logs");
  EXPECT_FALSE(write_log_line("panic", "x"));
}

// The log folder is held from the start on: the folders above it renamed away, and a link to someone else's
// folder put in their place, get no line; the lines go on in the folder that was stored.
TEST_F(LogFolder, AFolderSwappedAfterTheStartGetsNoLine) {
  store_log_folder(folder_);
  ASSERT_TRUE(write_log_line("startup", "error=\"first\""));
  const fs::path moved = root_ / "moved", theirs = root_ / "theirs";
  struct Swap {
    const char* name;
    fs::path renamed;  // the folder renamed away and replaced by a link to theirs
  };
  const Swap swaps[] = {{"the log folder", folder_}, {"a folder above it", folder_.parent_path()}};
  for (const auto& swap : swaps) {
    SCOPED_TRACE(swap.name);
    fs::create_directory(theirs);
    fs::rename(swap.renamed, moved);
    fs::create_directory_symlink(theirs, swap.renamed);
    const auto written = write_log_line("panic", swap.name);
    // Checked before the layout is put back, since the folder is deleted two lines on.
    EXPECT_TRUE(fs::is_empty(theirs));
    fs::remove(swap.renamed);
    fs::remove_all(theirs);
    fs::rename(moved, swap.renamed);
    // Asserted only after the renames are undone, so the next round starts from the original
    // layout and the log is found under its old path.
    ASSERT_TRUE(written);
    EXPECT_NE(read_all(folder_ / "tavik.log").find(swap.name), std::string::npos);
  }
}

TEST_F(LogFolder, ConcurrentWritersProduceWholeLines) {
  store_log_folder(folder_);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      // Each thread repeats a letter of its own, "a" to "h", so mixed output shows up as different
      // letters in one message.
      for (int i = 0; i < 50; ++i) (void)write_log_line("panic", std::string(200, static_cast<char>('a' + t)));
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream lines(read_all(folder_ / "tavik.log"));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // The message is the last 200 characters of a line. Torn or joined lines would break the run
    // of one letter or the count of 8 × 50 = 400.
    const auto message = line.substr(line.size() - 200);
    EXPECT_EQ(message, std::string(200, message[0]));
  }
  EXPECT_EQ(count, 400);
}

}  // namespace
}  // namespace tavik
