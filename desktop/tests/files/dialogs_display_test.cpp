// The GTK dialogs on a real (virtual) display, answered by xdotool the way a user would: run it under
// scripts/harness/with-display. A worker thread asks, the main thread runs the event loop, a third thread
// plays the user.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "tavik/platform/file_dialogs.hpp"
#include "tavik/platform/windowing.hpp"

namespace tavik::platform {
namespace {

namespace fs = std::filesystem;

// Waits for the dialog titled `title`, focuses it and sends the keys.
void user_answers(const std::string& title, const std::string& keys) {
  const std::string command = "id=$(xdotool search --sync --name '^" + title +
                              "$' | head -n1) && sleep 0.5 && xdotool windowactivate --sync \"$id\" && " + keys;
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << "xdotool could not answer " << title;
}

// Runs `ask` on a worker while the main thread runs the event loop; `user` plays the user meanwhile.
template <class T>
T ask_while_user_answers(std::function<T(FileDialogs&)> ask, std::function<void()> user) {
  auto windows = make_gtk_window_system();
  const auto error = windows->initialise();
  EXPECT_FALSE(error.has_value()) << *error;
  auto dialogs = make_gtk_file_dialogs(*windows);
  T result{};
  std::thread asker, player;
  windows->run_event_loop([&] {
    asker = std::thread([&] {
      result = ask(*dialogs);
      windows->exit(0);
    });
    player = std::thread(user);
  });
  asker.join();
  player.join();
  return result;
}

class GtkDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (scripts/harness/with-display)";
    char pattern[] = "/tmp/tavik-dialogs-XXXXXX";
    folder = ::mkdtemp(pattern);
  }
  void TearDown() override {
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
  }
  fs::path folder;
};

TEST_F(GtkDialogs, OpenDialogGivesTheChosenPath) {
  const fs::path file = folder / "Notes.TXT";  // the filter matches any letter case
  std::ofstream(file) << "x";
  const auto result = ask_while_user_answers<OpenDialogResult>(
      [](FileDialogs& d) {
        return d.open_files({"Open probe", true, {{"Documents", {"txt", "md"}}, {"Pictures", {"png"}}}});
      },
      [&] { user_answers("Open probe", "xdotool key ctrl+l && xdotool type --delay 20 '" + file.string() + "' && sleep 0.3 && xdotool key Return"); });
  ASSERT_EQ(result.outcome, DialogOutcome::Chosen);
  ASSERT_EQ(result.paths.size(), 1u);
  EXPECT_EQ(result.paths[0], file.string());
}

TEST_F(GtkDialogs, SaveDialogAppendsTheDefaultExtensionAndCancelIsCancel) {
  const auto saved = ask_while_user_answers<SaveDialogResult>(
      [](FileDialogs& d) { return d.save_file({"Save probe", "Ergebnis.md", {{"MD", {"md"}}}}); },
      [&] {
        user_answers("Save probe", "xdotool key ctrl+a && xdotool type --delay 20 '" + (folder / "result").string() +
                                       "' && sleep 0.3 && xdotool key Return");
      });
  ASSERT_EQ(saved.outcome, DialogOutcome::Chosen);
  EXPECT_EQ(saved.path, (folder / "result.md").string());

  const auto cancelled = ask_while_user_answers<SaveDialogResult>(
      [](FileDialogs& d) { return d.save_file({"Save probe", "Ergebnis.md", {{"MD", {"md"}}}}); },
      [&] { user_answers("Save probe", "xdotool key Escape"); });
  EXPECT_EQ(cancelled.outcome, DialogOutcome::Cancelled);
}

TEST_F(GtkDialogs, TheMainThreadItselfIsRefused) {
  auto windows = make_gtk_window_system();
  ASSERT_FALSE(windows->initialise().has_value());
  auto dialogs = make_gtk_file_dialogs(*windows);
  // Waiting here would block the very loop that has to show the dialog.
  EXPECT_EQ(dialogs->save_file({"Save probe", "a.md", {}}).outcome, DialogOutcome::Failed);
}

TEST_F(GtkDialogs, TestBuildsCanAnswerWithoutShowingADialog) {
  auto windows = make_gtk_window_system();
  auto dialogs = make_gtk_file_dialogs(*windows);
  ::setenv("TAVIK_TEST_DIALOG_ANSWER", "/tmp/a.txt\n/tmp/b.md", 1);
  const auto opened = dialogs->open_files({"Open probe", true, {}});
  const auto saved = dialogs->save_file({"Save probe", "a.md", {}});
  ::setenv("TAVIK_TEST_DIALOG_ANSWER", "", 1);
  const auto cancelled = dialogs->open_files({"Open probe", true, {}});
  ::unsetenv("TAVIK_TEST_DIALOG_ANSWER");
  ASSERT_EQ(opened.outcome, DialogOutcome::Chosen);
  EXPECT_EQ(opened.paths, (std::vector<std::optional<std::string>>{"/tmp/a.txt", "/tmp/b.md"}));
  EXPECT_EQ(saved.path, "/tmp/a.txt");
  EXPECT_EQ(cancelled.outcome, DialogOutcome::Cancelled);
}

TEST_F(GtkDialogs, TestBuildsAnswerSuccessiveDialogsInTurn) {
  auto windows = make_gtk_window_system();
  auto dialogs = make_gtk_file_dialogs(*windows);
  // Open a file, cancel a save, save, and every later dialog takes the last answer.
  ::setenv("TAVIK_TEST_DIALOG_ANSWER", "/tmp/in.pdf\x1e\x1e/tmp/out.pdf", 1);
  const auto opened = dialogs->open_files({"Open probe", false, {}});
  const auto cancelled = dialogs->save_file({"Save probe", "a.pdf", {}});
  const auto saved = dialogs->save_file({"Save probe", "a.pdf", {}});
  const auto again = dialogs->save_file({"Save probe", "a.pdf", {}});
  // A new value starts from its first answer.
  ::setenv("TAVIK_TEST_DIALOG_ANSWER", "/tmp/x.md\n/tmp/y.md\x1e/tmp/z.md", 1);
  const auto fresh = dialogs->open_files({"Open probe", true, {}});
  ::unsetenv("TAVIK_TEST_DIALOG_ANSWER");
  EXPECT_EQ(opened.paths, (std::vector<std::optional<std::string>>{"/tmp/in.pdf"}));
  EXPECT_EQ(cancelled.outcome, DialogOutcome::Cancelled);
  EXPECT_EQ(saved.path, "/tmp/out.pdf");
  EXPECT_EQ(again.path, "/tmp/out.pdf");
  EXPECT_EQ(fresh.paths, (std::vector<std::optional<std::string>>{"/tmp/x.md", "/tmp/y.md"}));
}

}  // namespace
}  // namespace tavik::platform
