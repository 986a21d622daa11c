#pragma once
// Quitting from the tray while workspace saves have not reached the disk. The program quits at once when none
// is pending. It waits for saves that are running; when a window's save was turned away because another program
// holds Tavik's files (its page keeps trying), it says so in a question and what would be lost, and quits by
// itself as soon as the pages' next tries have stored the work, unless the user quits at once.

#include <string>
#include <vector>

#include "lib/save_watch.hpp"
#include "tavik/platform/windowing.hpp"

namespace tavik::windows {

// The question's text and its answers (the first, waiting, is the default), in the text language.
std::string unsaved_work_text(const SaveWatch::Backlog& backlog, bool english);
std::vector<std::string> unsaved_work_answers(bool english);

class QuitGuard {
 public:
  // Follows the watch from now on (it takes the watch's one listener).
  QuitGuard(platform::WindowSystem& windows, SaveWatch& saves);
  QuitGuard(const QuitGuard&) = delete;
  QuitGuard& operator=(const QuitGuard&) = delete;

  // The tray's quit, on the main thread: ends the event loop with the code now, or once the saves are stored.
  void quit(int code);

 private:
  void check();  // main thread
  void ask(const SaveWatch::Backlog& backlog);

  platform::WindowSystem& windows_;
  SaveWatch& saves_;
  bool quitting_ = false;  // a quit waits for the saves
  int code_ = 0;
  bool asked_ = false;     // this quit's question was shown
  bool asking_ = false;    // and is still open
};

}  // namespace tavik::windows
