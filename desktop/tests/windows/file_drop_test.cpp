#include "windows/file_drop.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

#include "recording_emitter.hpp"
#include "tavik/json.hpp"

namespace tavik::windows {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class DropFolder {
 public:
  DropFolder() {
    std::string pattern = (fs::temp_directory_path() / "tavik-drop-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = fs::canonical(pattern);
  }
  ~DropFolder() { fs::remove_all(root_); }
  std::string file(const std::string& name) {
    std::ofstream(root_ / name) << "x";
    return (root_ / name).string();
  }
  std::string folder(const std::string& name) {
    fs::create_directory(root_ / name);
    return (root_ / name).string();
  }
  std::string path(const std::string& name) const { return (root_ / name).string(); }

 private:
  fs::path root_;
};

TEST(FileDrop, GrantsTheFirstTwelveRegularFilesUnderTheirCanonicalPaths) {
  DropFolder d;
  std::vector<std::string> dropped;
  // Formatted names: GCC 12 at -O3 reports a false overlap (-Wrestrict) for "f" + std::to_string(i).
  for (int i = 0; i < 16; ++i) dropped.push_back(d.file(fmt::format("f{}", i)));
  // Among the first twelve, one is gone and one is a folder: the files after them fill the twelve, and the
  // sixteenth is never looked at.
  std::filesystem::remove(dropped[3]);
  std::filesystem::remove(dropped[7]);
  dropped[7] = d.folder("sub");
  NativeState state;
  const auto registered = register_dropped_paths(state, dropped);
  ASSERT_EQ(registered.size(), 12u);
  EXPECT_EQ(registered.front(), dropped[0]);
  EXPECT_EQ(registered.back(), dropped[13]);
  auto grants = state.dropped_paths.lock();
  ASSERT_TRUE(grants);
  EXPECT_EQ((*grants)->size(), 12u);
  EXPECT_EQ((*grants)->count(dropped[13]), 1u);
  EXPECT_EQ((*grants)->count(dropped[14]), 0u);
  EXPECT_EQ((*grants)->count(dropped[7]), 0u);
}

TEST(FileDrop, FoldersLinksAndMissingPaths) {
  DropFolder d;
  const std::string real = d.file("real.txt");
  std::filesystem::create_symlink(real, d.path("link.txt"));
  const std::string link = d.path("link.txt");
  const std::string folder = d.folder("sub");
  const std::string dotted = folder + "/../real.txt";
  NativeState state;
  const auto registered = register_dropped_paths(state, {folder, link, d.path("missing"), dotted, ""});
  // Announced as dropped; granted once, under the canonical path.
  EXPECT_EQ(registered, (std::vector<std::string>{link, dotted}));
  auto grants = state.dropped_paths.lock();
  ASSERT_EQ((*grants)->size(), 1u);
  EXPECT_EQ((*grants)->begin()->first, real);
}

TEST(FileDrop, PurgesGrantsOfTwoMinutesAndRenewsADroppedFileAgain) {
  DropFolder d;
  const std::string a = d.file("a");
  const std::string b = d.file("b");
  const std::string c = d.file("c");
  NativeState state;
  const auto t0 = Clock::now();
  register_dropped_paths(state, {a}, [&] { return t0; });
  register_dropped_paths(state, {b}, [&] { return t0 + std::chrono::seconds(1); });
  // 120 s after a, 119 s after b.
  const auto t1 = t0 + std::chrono::seconds(120);
  register_dropped_paths(state, {c, c}, [&] { return t1; });
  auto grants = state.dropped_paths.lock();
  ASSERT_TRUE(grants);
  EXPECT_EQ((*grants)->count(a), 0u);
  EXPECT_EQ((*grants)->count(b), 1u);
  ASSERT_EQ((*grants)->count(c), 1u);
  EXPECT_EQ((*grants)->at(c), t1);
}

TEST(FileDrop, AnnouncesToTheWorkspaceOnlyAlsoWhenEmpty) {
  DropFolder d;
  const std::string a = d.file("a \"quoted\".txt");
  NativeState state;
  testing::RecordingEmitter events;
  on_workspace_drag_drop(state, events, {a, d.folder("only-a-folder")});
  on_workspace_drag_drop(state, events, {d.path("gone")});
  const auto sent = events.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].label, "workspace");
  EXPECT_EQ(sent[0].event, "tavik:file-drop");
  EXPECT_EQ(sent[0].payload, R"({"paths":[)" + std::string("\"") + d.path("a \\\"quoted\\\".txt") + "\"]}");
  EXPECT_EQ(sent[1].payload, R"({"paths":[]})");
}

// Local files dropped on the bar go to the bar with the number dropped: the page refuses a drop of more than 12
// or with entries that are not files by comparing it with the granted paths.
TEST(FileDrop, TheBarHearsTheGrantedPathsAndHowManyWereDropped) {
  DropFolder d;
  const std::string a = d.file("a.md");
  const std::string folder = d.folder("Kapitel");
  std::vector<std::string> thirteen;
  for (int i = 0; i < 13; ++i) thirteen.push_back(d.file(fmt::format("f{}.txt", i)));
  NativeState state;
  testing::RecordingEmitter events;
  on_bar_drag_drop(state, events, {a, folder});
  on_bar_drag_drop(state, events, thirteen);
  const auto sent = events.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].label, "bar");
  EXPECT_EQ(sent[0].event, "tavik:file-drop");
  EXPECT_EQ(sent[0].payload, R"({"paths":[")" + a + R"("],"dropped":2})");
  EXPECT_EQ(sent[1].payload, R"({"paths":[],"dropped":13})");
  // Only the file of the first drop was granted; the thirteen were not.
  auto grants = state.dropped_paths.lock();
  ASSERT_TRUE(grants);
  EXPECT_EQ((*grants)->size(), 1u);
  EXPECT_EQ((*grants)->count(a), 1u);
}

// A browser capture dropped on the bar goes to the page as text, never longer than one byte past what the page
// takes, so that the page refuses a longer one by its own size check; what is not UTF-8 becomes U+FFFD.
TEST(FileDrop, TheBarHearsABrowserCaptureAsTextCutOneBytePastTheLimit) {
  const std::string capture = R"({"version":1,"title":"Zelle \"A\"","text":"Die Zelle\n"})";
  const std::string limit(MAX_BROWSER_DROP_BYTES, 'x');
  const struct {
    const char* name;
    std::string dropped;
    std::string text;
  } cases[] = {
      {"a capture", capture, capture},
      {"nothing", "", ""},
      {"exactly the limit", limit, limit},
      {"two megabytes", std::string(2 * MAX_BROWSER_DROP_BYTES, 'x'), limit + "x"},
      // The cut splits a two-byte character: its first byte stands alone, still past the limit.
      {"a character at the cut", limit + "\xC3\xA4", limit + "\xEF\xBF\xBD"},
      {"bytes that are not UTF-8", "a\xFF\xFE", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    testing::RecordingEmitter events;
    on_bar_browser_drop(events, c.dropped);
    const auto sent = events.sent();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].label, "bar") << c.name;
    EXPECT_EQ(sent[0].event, "tavik:browser-drop") << c.name;
    const auto payload = json::parse(sent[0].payload);
    ASSERT_TRUE(payload && payload->is_object() && payload->size() == 1u) << c.name;
    EXPECT_EQ(payload->at("text").get<std::string>(), c.text) << c.name;
  }
}

TEST(FileDrop, APoisonedLockAnnouncesNothing) {
  DropFolder d;
  NativeState state;
  try {
    auto g = state.dropped_paths.lock();
    throw std::runtime_error("unwound while holding the lock");
  } catch (const std::runtime_error&) {
  }
  testing::RecordingEmitter events;
  on_workspace_drag_drop(state, events, {d.file("a")});
  ASSERT_EQ(events.sent().size(), 1u);
  EXPECT_EQ(events.sent()[0].payload, R"({"paths":[]})");
}

TEST(FileDrop, PathsThatAreNotUtf8AreAnnouncedWithReplacementCharacters) {
  DropFolder d;
  const std::string odd = d.file(std::string("caf\xE9.txt"));
  NativeState state;
  const auto registered = register_dropped_paths(state, {odd});
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0], d.path("caf\xEF\xBF\xBD.txt"));
  EXPECT_EQ(paths_json_value(registered), "[\"" + d.path("caf\xEF\xBF\xBD.txt") + "\"]");
}

}  // namespace
}  // namespace tavik::windows
