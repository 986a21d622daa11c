#pragma once
// The workspace saves that have not reached the disk yet, for quitting: the saves running now, and for each
// window a save that was turned away because another program held the store's lock (STORE_BUSY) and that the
// window has not yet made again with success (its page keeps trying). Any other end of a window's save, a
// success or another failure, takes the window off the list.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tavik {

class SaveWatch {
 public:
  struct Waiting {
    std::string window;                           // the window's label
    std::chrono::system_clock::time_point since;  // when its first turned-away save ended
  };
  struct Backlog {
    int running = 0;
    std::vector<Waiting> waiting;  // by label
    bool empty() const { return running == 0 && waiting.empty(); }
  };

  // Each started save ends once.
  void started();
  void ended(std::string_view window, bool turned_away);
  Backlog backlog() const;
  // Runs after every end of a save, on the thread that ended it, outside the watch's lock.
  void on_change(std::function<void()> listener);

  // Counts a save from its start to the end of the scope.
  class Running {
   public:
    Running(SaveWatch& watch, std::string_view window) : watch_(watch), window_(window) { watch_.started(); }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    ~Running() { watch_.ended(window_, turned_away_); }
    void turned_away(bool value) { turned_away_ = value; }

   private:
    SaveWatch& watch_;
    std::string window_;
    bool turned_away_ = false;
  };

 private:
  mutable std::mutex mutex_;
  int running_ = 0;
  std::map<std::string, std::chrono::system_clock::time_point, std::less<>> waiting_;
  std::function<void()> listener_;
};

}  // namespace tavik
