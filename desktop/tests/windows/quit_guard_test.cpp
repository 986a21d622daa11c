// Quitting from the tray while workspace saves have not reached the disk: at once when none is pending, after
// the running saves, and with a question saying what would be lost when another program's hold on Tavik's files
// turned a save away; the program then quits by itself once the work is stored, or at once when asked to.
#include "windows/quit_guard.hpp"

#include <gtest/gtest.h>

#include <ctime>

#include "fake_window_system.hpp"
#include "scoped_variable.hpp"
#include "tavik/language.hpp"

namespace tavik::windows {
namespace {

TEST(QuitGuard, QuitsWhenTheWorkIsStoredOrWhenTheUserSaysSo) {
  struct Row {
    const char* name;
    std::function<void(SaveWatch&)> before;  // what is pending at the quit
    bool quits_at_once;
    bool asks;
  };
  const Row rows[] = {
      {"nothing pending", [](SaveWatch&) {}, true, false},
      {"a save running", [](SaveWatch& s) { s.started(); }, false, false},
      {"a save turned away",
       [](SaveWatch& s) {
         s.started();
         s.ended("workspace", true);
       },
       false, true},
  };
  for (const Row& row : rows) {
    for (const int answer : {-2, -1, 0, 1}) {  // -2: the question is left open
      SCOPED_TRACE(::testing::Message() << row.name << ", answer " << answer);
      platform::FakeWindowSystem windows;
      SaveWatch saves;
      QuitGuard guard(windows, saves);
      row.before(saves);
      guard.quit(0);
      if (row.quits_at_once) {
        EXPECT_EQ(windows.exit_code, 0);
        EXPECT_TRUE(windows.questions.empty());
        continue;
      }
      EXPECT_FALSE(windows.exit_code);
      ASSERT_EQ(windows.questions.size(), row.asks ? 1u : 0u);
      if (!row.asks) {
        // The running save is turned away too: now the question comes.
        saves.ended("bar", true);
        ASSERT_EQ(windows.questions.size(), 1u);
      }
      const auto& question = windows.questions[0];
      EXPECT_EQ(question.title, "Tavik");
      if (answer >= -1) question.on_answer(answer);
      if (answer == 1) {
        EXPECT_EQ(windows.exit_code, 0) << "quit now";
        continue;
      }
      EXPECT_FALSE(windows.exit_code);
      // Another try that is turned away again asks nothing more; the tries that land end the program.
      saves.started();
      saves.ended(row.asks ? "workspace" : "bar", true);
      EXPECT_EQ(windows.questions.size(), 1u);
      EXPECT_FALSE(windows.exit_code);
      saves.started();
      saves.ended(row.asks ? "workspace" : "bar", false);
      EXPECT_EQ(windows.exit_code, 0);
    }
  }
}

TEST(QuitGuard, AQuitAskedForAgainAsksAgainAndALaterQuitFindsNothingLeft) {
  platform::FakeWindowSystem windows;
  SaveWatch saves;
  QuitGuard guard(windows, saves);
  saves.started();
  saves.ended("bar", true);
  guard.quit(0);
  ASSERT_EQ(windows.questions.size(), 1u);
  guard.quit(0);  // the question is still open
  EXPECT_EQ(windows.questions.size(), 1u);
  windows.questions[0].on_answer(0);
  guard.quit(0);
  EXPECT_EQ(windows.questions.size(), 2u);
  EXPECT_FALSE(windows.exit_code);
  // Saves of other windows, landed or not, keep the bar's work pending.
  saves.started();
  saves.ended("workspace", false);
  EXPECT_FALSE(windows.exit_code);
}

TEST(QuitGuard, TheQuestionSaysWhatIsLostAndSince) {
  const tavik::testing::ScopedVariable utc("TZ", "UTC");
  ::tzset();
  const auto at = [](int hour, int minute) {
    return std::chrono::system_clock::from_time_t(1774008000 + hour * 3600 + minute * 60);  // 2026-03-20 12:00 UTC
  };
  SaveWatch::Backlog workspace{0, {{"workspace", at(2, 2)}}};
  SaveWatch::Backlog both{1, {{"bar", at(2, 5)}, {"workspace", at(1, 58)}}};
  SaveWatch::Backlog bar{0, {{"bar", at(-1, 0)}}};
  EXPECT_EQ(unsaved_work_text(workspace, false),
            "Tavik hat deine letzten Änderungen noch nicht gespeichert: Ein anderes Programm verwendet gerade die "
            "Dateien von Tavik.\n\nTavik beendet sich, sobald sie gespeichert sind. Wenn du jetzt beendest, gehen die "
            "Änderungen im Arbeitsbereich seit 14:02 Uhr verloren.");
  EXPECT_NE(unsaved_work_text(both, false).find("die Änderungen im Arbeitsbereich und in der Leiste seit 13:58 Uhr"),
            std::string::npos);
  EXPECT_NE(unsaved_work_text(bar, false).find("die Änderungen in der Leiste seit 11:00 Uhr"), std::string::npos);
  EXPECT_EQ(unsaved_work_text(both, true),
            "Tavik hasn't saved your latest changes yet: another program is using Tavik's files.\n\nTavik quits as "
            "soon as they are saved. If you quit now, the changes in the workspace and the bar since 13:58 will be "
            "lost.");
  EXPECT_EQ(unsaved_work_answers(false), (std::vector<std::string>{"Warten", "Jetzt beenden"}));
  EXPECT_EQ(unsaved_work_answers(true), (std::vector<std::string>{"Wait", "Quit now"}));
}

}  // namespace
}  // namespace tavik::windows
