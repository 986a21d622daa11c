#include "windows/quit_guard.hpp"

#include <ctime>

#include "tavik/language.hpp"

namespace tavik::windows {
namespace {

// The local time of day as "14:02".
std::string clock_time(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  char text[16] = {};
  if (::localtime_r(&seconds, &local) == nullptr || std::strftime(text, sizeof text, "%H:%M", &local) == 0) return "?";
  return text;
}

}  // namespace

std::string unsaved_work_text(const SaveWatch::Backlog& backlog, bool english) {
  bool bar = false, workspace = false;
  auto since = std::chrono::system_clock::time_point::max();
  for (const auto& waiting : backlog.waiting) {
    (waiting.window == "bar" ? bar : workspace) = true;
    if (waiting.since < since) since = waiting.since;
  }
  std::string where;
  if (english) {
    where = workspace && bar ? "in the workspace and the bar" : bar ? "in the bar" : "in the workspace";
    return "Tavik hasn't saved your latest changes yet: another program is using Tavik's files.\n\nTavik quits as soon "
           "as they are saved. If you quit now, the changes " +
           where + " since " + clock_time(since) + " will be lost.";
  }
  where = workspace && bar ? "im Arbeitsbereich und in der Leiste" : bar ? "in der Leiste" : "im Arbeitsbereich";
  return "Tavik hat deine letzten Änderungen noch nicht gespeichert: Ein anderes Programm verwendet gerade die Dateien "
         "von Tavik.\n\nTavik beendet sich, sobald sie gespeichert sind. Wenn du jetzt beendest, gehen die Änderungen " +
         where + " seit " + clock_time(since) + " Uhr verloren.";
}

std::vector<std::string> unsaved_work_answers(bool english) {
  if (english) return {"Wait", "Quit now"};
  return {"Warten", "Jetzt beenden"};
}

QuitGuard::QuitGuard(platform::WindowSystem& windows, SaveWatch& saves) : windows_(windows), saves_(saves) {
  // A save ends on a blocking thread; what follows is decided on the main thread.
  saves_.on_change([this] { (void)windows_.post([this] { check(); }); });
}

void QuitGuard::quit(int code) {
  code_ = code;
  quitting_ = true;
  asked_ = false;  // a quit asked for again asks again
  check();
}

void QuitGuard::check() {
  if (!quitting_) return;
  const auto backlog = saves_.backlog();
  if (backlog.empty()) {
    windows_.exit(code_);
    return;
  }
  // Saves that are running are waited for without a word; a save turned away is said once per quit.
  if (!backlog.waiting.empty() && !asked_ && !asking_) ask(backlog);
}

void QuitGuard::ask(const SaveWatch::Backlog& backlog) {
  asked_ = true;
  asking_ = true;
  const bool english = use_english();
  windows_.show_question_dialog("Tavik", unsaved_work_text(backlog, english), unsaved_work_answers(english),
                                [this](int answer) {
                                  asking_ = false;
                                  // Waiting (or closing the question) keeps the quit for when the work is stored.
                                  if (answer == 1) windows_.exit(code_);
                                });
}

}  // namespace tavik::windows
