/*
 * Checks the texts of the fatal error box and the way panics and start failures reach the log, the
 * message box and stderr. The fixture gives each test its own temporary log folder and replaces
 * the message box presenter with one that records the text and the name of the thread showing it.
 * The tests then raise failures on named, unnamed and main threads, or in a child process, and
 * read the log file back to compare its fields.
 */
#include "lib/fatal_errors.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <regex>

#include "lib/diagnostic_log.hpp"
#include "lib/panic.hpp"

namespace tavik {
namespace {

namespace fs = std::filesystem;

TEST(FatalErrorText, KindsLanguagesAndLogNote) {
  const fs::path log = "/home/u/.local/state/com.tavik.desktop/logs/tavik.log";
  EXPECT_EQ(fatal_error_text(FatalKind::StartFailure, false, log),
            "Tavik konnte nicht gestartet werden.\n\nPrüfe, ob WebKitGTK installiert ist, und starte Tavik dann "
            "erneut.\n\nEin Protokoll ohne Dokumentinhalte liegt hier:\n" + log.string());
  EXPECT_EQ(fatal_error_text(FatalKind::StartFailure, true, std::nullopt),
            "Tavik could not start.\n\nMake sure WebKitGTK is installed, then start Tavik again.\n\n"
            "The log could not be saved.");
  EXPECT_EQ(fatal_error_text(FatalKind::UnexpectedError, false, std::nullopt),
            "Tavik ist auf einen unerwarteten Fehler gestoßen und wird beendet.\n\nStarte Tavik erneut.\n\n"
            "Das Protokoll konnte nicht gespeichert werden.");
  // The byte FF cannot occur in UTF-8, so the box text carries U+FFFD in its place and stays valid
  // text.
  EXPECT_EQ(fatal_error_text(FatalKind::UnexpectedError, true, fs::path("/a/\xFF/tavik.log")),
            "Tavik ran into an unexpected error and has to close.\n\nPlease start Tavik again.\n\n"
            "A log without document contents is saved here:\n/a/\uFFFD/tavik.log");
}

// Panics reported through the hook: the log line's fields and the box shown from its own thread.
class PanicHook : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_only::reset_log_state();
    char pattern[] = "/tmp/tavik-panic-test.XXXXXX";
    // mkdtemp writes the folder's real name over the X characters, so the pattern has to be a
    // writable array.
    root_ = ::mkdtemp(pattern);
    store_log_folder(root_);
    mark_main_thread();
    set_message_box_presenter([this](const std::string& text) {
      // The presenter runs on the box's own thread, hence the lock around the shared list.
      std::lock_guard<std::mutex> l(mutex_);
      boxes_.push_back({text, current_thread_name()});
    });
  }
  void TearDown() override {
    // The presenter captures this fixture, so it has to be gone before the fixture is destroyed.
    set_message_box_presenter(nullptr);
    testing_only::reset_log_state();
    fs::remove_all(root_);
  }
  std::vector<std::string> log_lines() {
    // If the log does not exist, the loop reads nothing and the result is empty, so a missing log
    // shows up as a wrong line count.
    std::ifstream in(root_ / "tavik.log");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  fs::path root_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> boxes_;  // text, thread that showed it
};

TEST_F(PanicHook, ThreadNamesLocationsAndTexts) {
  // Each thread is joined before the next one starts; this fixes the order of the log lines, which
  // are checked by index.
  std::thread named = spawn_thread("tavik-widget-hover", [] { panic("hover \"lost\"\nline two"); });
  named.join();
  std::thread unnamed = spawn_thread("", [] { throw std::runtime_error(std::string(300, 'z')); });
  unnamed.join();
  // An int is no std::exception and has no text to offer, so the logged message is empty.
  std::thread odd = spawn_thread("odd", [] { throw 42; });
  odd.join();
  try {
    panic("on main");
  } catch (...) {
    // No spawn_thread wrapper catches on this thread, so the test calls the hook itself, inside
    // the handler while the exception is still the current one.
    panic_hook(describe_current_panic());
  }

  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 4u);
  // Each quote and each line break in the message becomes one space. This keeps the entry on one
  // line and its quoted field intact, and explains the double spaces around "lost".
  EXPECT_TRUE(std::regex_search(
      lines[0], std::regex(R"( panic tavik=1\.1\.1 os=linux arch=\w+ thread=tavik-widget-hover at=\S+fatal_errors_test\.cpp:\d+:\d+ message="hover  lost  line two"$)")))
      << lines[0];
  EXPECT_NE(lines[1].find("thread=unnamed at=unknown message=\"" + std::string(240, 'z') + "\u2026\""),
            std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find("thread=odd at=unknown message=\"\""), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("thread=main at="), std::string::npos) << lines[3];

  ASSERT_EQ(boxes_.size(), 4u);
  for (const auto& [text, thread] : boxes_) {
    EXPECT_EQ(thread, "tavik-message-box");
    // The language is read off the box itself, so the check does not depend on the locale the test
    // runs in.
    EXPECT_EQ(text, fatal_error_text(FatalKind::UnexpectedError, text.rfind("Tavik ran", 0) == 0, root_ / "tavik.log"));
  }
}

TEST_F(PanicHook, StartFailureLogsPrintsShowsAndExitsWithOne) {
  // The statement runs in a child process whose stderr is matched against the pattern. Its memory
  // is lost with it, so only the log file, not boxes_, can be checked afterwards.
  EXPECT_EXIT(
      {
        report_startup_failure("no \"display\"");
      },
      ::testing::ExitedWithCode(1), "Tavik: .*\n\n.*tavik\\.log");
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" startup tavik=1.1.1 os=linux arch="), std::string::npos);
  EXPECT_NE(lines[0].find(" error=\"no  display \""), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace tavik
