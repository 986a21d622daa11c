// The GTK dialogs on a real (virtual) display, answered by xdotool the way a user would: run it under
// scripts/harness/with-display. A worker thread asks, the main thread runs the event loop, a third thread
// plays the user. The player sends keys only once the dialog is in the state that takes them, and looks at
// that state on the main thread: on a busy machine the dialog takes its time, and a key sent too early is lost.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tavik/platform/file_dialogs.hpp"
#include "tavik/platform/windowing.hpp"

namespace tavik::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Only guards against a hang: a step that does not come within it fails the test instead of the watchdog.
constexpr auto kHangGuard = 3min;

// What GTK and GLib reported at critical level while the dialogs ran. Such a report is a fault of the
// program even when the dialog still answers.
std::mutex criticals_lock;
std::vector<std::string> criticals;

GLogWriterOutput note_criticals(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  if ((level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) != 0) {
    std::string domain, message;
    for (gsize i = 0; i < count; ++i) {
      if (fields[i].length >= 0) continue;  // not text
      const std::string_view key = fields[i].key;
      if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
      if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
    }
    const std::string text = domain + ": " + message;
    const std::scoped_lock hold(criticals_lock);
    criticals.push_back(text);
  }
  return g_log_writer_default(level, fields, count, data);
}

// The dialog titled `title` as the player sees it.
struct DialogState {
  bool shown = false;
  bool typing_goes_to_entry = false;  // the keyboard focus is in a text field that is on screen
  std::string entry_text;
};

DialogState look_at(const std::string& title) {
  DialogState state;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    const gchar* name = gtk_window_get_title(window);
    if (name == nullptr || title != name || !gtk_widget_get_mapped(GTK_WIDGET(window))) continue;
    state.shown = true;
    GtkWidget* focus = gtk_window_get_focus(window);
    if (focus != nullptr && GTK_IS_ENTRY(focus) && gtk_widget_get_mapped(focus) && gtk_widget_has_focus(focus)) {
      state.typing_goes_to_entry = true;
      state.entry_text = gtk_entry_get_text(GTK_ENTRY(focus));
    }
  }
  g_list_free(toplevels);
  return state;
}

// Plays the user of one dialog from its own thread.
class Player {
 public:
  // `answered` turns true once the asking thread has its answer and ends the event loop.
  Player(WindowSystem& windows, const std::atomic<bool>& answered, std::string title)
      : windows_(windows), answered_(answered), title_(std::move(title)) {}

  // Waits until the dialog is on screen and has the keyboard.
  bool find_and_focus() {
    if (!wait_until([](const DialogState& s) { return s.shown; }, "to be shown")) return false;
    return run("id=$(timeout 180 xdotool search --sync --name '^" + title_ +
               "$' | head -n1) && [ -n \"$id\" ] && xdotool windowactivate --sync \"$id\"");
  }

  // Waits until the keys go to a text field on screen: after Ctrl+L the chooser's location field slides in.
  bool wait_for_entry() {
    return wait_until([](const DialogState& s) { return s.typing_goes_to_entry; }, "to focus a text field");
  }

  // Types `text` over what the field holds until it holds `text`. Keys that reach the field before it takes them
  // are lost on a busy machine (one run waited three minutes for a text that had lost its keys and then hung with
  // the dialog open): the text is typed again over the whole field, after a wait that doubles each time.
  bool type_until_entry_holds(const std::string& text) {
    const auto holds = [&](const DialogState& s) { return s.typing_goes_to_entry && s.entry_text == text; };
    const auto end = std::chrono::steady_clock::now() + kHangGuard;
    std::chrono::steady_clock::duration patience = 10s;
    for (bool first = true; std::chrono::steady_clock::now() < end; first = false, patience *= 2) {
      if (!first) {
        std::fprintf(stderr, "%s: the field holds \"%s\": typing again\n", title_.c_str(), look().entry_text.c_str());
        if (!run("xdotool key ctrl+a")) return false;
      }
      if (!run("xdotool type --delay 20 '" + text + "'")) return false;
      if (reached_within(holds, std::min(patience, end - std::chrono::steady_clock::now()))) return true;
    }
    ADD_FAILURE() << "waited in vain for " << title_ << " to hold the typed text";
    return false;
  }

  // Presses `key` until the dialog is gone: the path completion of the location field can take a Return.
  bool press_until_gone(const std::string& key) {
    const auto end = std::chrono::steady_clock::now() + kHangGuard;
    for (int presses = 1; std::chrono::steady_clock::now() < end; ++presses) {
      if (presses > 1) std::fprintf(stderr, "%s still open: %s again\n", title_.c_str(), key.c_str());
      if (!run("xdotool key " + key)) return false;
      const auto retry = std::chrono::steady_clock::now() + 3s;
      while (std::chrono::steady_clock::now() < retry) {
        if (!look().shown) return true;
        std::this_thread::sleep_for(50ms);
      }
    }
    ADD_FAILURE() << title_ << " did not close on " << key;
    return false;
  }

  bool run(const std::string& command) {
    if (std::system(command.c_str()) == 0) return true;
    ADD_FAILURE() << "failed: " << command;
    return false;
  }

 private:
  // The dialog as the main thread sees it; not shown once the answer is in (the event loop may have ended).
  DialogState look() {
    auto state = std::make_shared<std::promise<DialogState>>();
    auto seen = state->get_future();
    if (!windows_.post([state, title = title_] { state->set_value(look_at(title)); })) return {};
    const auto end = std::chrono::steady_clock::now() + kHangGuard;
    while (std::chrono::steady_clock::now() < end) {
      if (seen.wait_for(50ms) == std::future_status::ready) return seen.get();
      if (answered_) return {};
    }
    ADD_FAILURE() << "the main thread did not answer";
    return {};
  }

  bool reached_within(const std::function<bool(const DialogState&)>& reached, std::chrono::steady_clock::duration limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (reached(look())) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  bool wait_until(const std::function<bool(const DialogState&)>& reached, const char* what) {
    if (reached_within(reached, kHangGuard)) return true;
    ADD_FAILURE() << "waited in vain for " << title_ << " " << what;
    return false;
  }

  WindowSystem& windows_;
  const std::atomic<bool>& answered_;
  std::string title_;
};

// Runs `ask` on a worker while the main thread runs the event loop; `user` plays the user meanwhile.
template <class T>
T ask_while_user_answers(std::function<T(FileDialogs&)> ask,
                         std::function<void(WindowSystem&, const std::atomic<bool>&)> user) {
  auto windows = make_gtk_window_system();
  const auto error = windows->initialise();
  EXPECT_FALSE(error.has_value()) << *error;
  auto dialogs = make_gtk_file_dialogs(*windows);
  T result{};
  std::atomic<bool> answered = false;
  std::thread asker, player;
  windows->run_event_loop([&] {
    asker = std::thread([&] {
      result = ask(*dialogs);
      answered = true;
      windows->exit(0);
    });
    player = std::thread([&] { user(*windows, answered); });
  });
  asker.join();
  player.join();
  return result;
}

class GtkDialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { g_log_set_writer_func(note_criticals, nullptr, nullptr); }
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (scripts/harness/with-display)";
    char pattern[] = "/tmp/tavik-dialogs-XXXXXX";
    folder = ::mkdtemp(pattern);
  }
  void TearDown() override {
    {
      const std::scoped_lock hold(criticals_lock);
      EXPECT_EQ(criticals, std::vector<std::string>{});
      criticals.clear();
    }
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
      [&](WindowSystem& windows, const std::atomic<bool>& answered) {
        // Ctrl+L opens the location field; the path typed into it and Return choose the file.
        Player user(windows, answered, "Open probe");
        if (!(user.find_and_focus() && user.run("xdotool key ctrl+l") && user.wait_for_entry() &&
              user.type_until_entry_holds(file.string()) && user.press_until_gone("Return")))
          user.press_until_gone("Escape");
      });
  ASSERT_EQ(result.outcome, DialogOutcome::Chosen);
  ASSERT_EQ(result.paths.size(), 1u);
  EXPECT_EQ(result.paths[0], file.string());
}

TEST_F(GtkDialogs, SaveDialogAppendsTheDefaultExtensionAndCancelIsCancel) {
  const auto saved = ask_while_user_answers<SaveDialogResult>(
      [](FileDialogs& d) { return d.save_file({"Save probe", "Ergebnis.md", {{"MD", {"md"}}}}); },
      [&](WindowSystem& windows, const std::atomic<bool>& answered) {
        // The name field has the focus from the start: a path typed over the proposed name saves there.
        Player user(windows, answered, "Save probe");
        if (!(user.find_and_focus() && user.wait_for_entry() && user.run("xdotool key ctrl+a") &&
              user.type_until_entry_holds((folder / "result").string()) && user.press_until_gone("Return")))
          user.press_until_gone("Escape");
      });
  ASSERT_EQ(saved.outcome, DialogOutcome::Chosen);
  EXPECT_EQ(saved.path, (folder / "result.md").string());

  const auto cancelled = ask_while_user_answers<SaveDialogResult>(
      [](FileDialogs& d) { return d.save_file({"Save probe", "Ergebnis.md", {{"MD", {"md"}}}}); },
      [&](WindowSystem& windows, const std::atomic<bool>& answered) {
        Player user(windows, answered, "Save probe");
        (void)(user.find_and_focus() && user.press_until_gone("Escape"));
      });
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
