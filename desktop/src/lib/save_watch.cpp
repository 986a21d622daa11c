/*
 * Keeps the count of running saves and the waiting windows under one mutex, so backlog returns a
 * matching pair of both.
 */
#include "lib/save_watch.hpp"

#include <utility>

namespace tavik {

void SaveWatch::started() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++running_;
}

void SaveWatch::ended(std::string_view window, bool turned_away) {
  std::function<void()> listener;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_ > 0) --running_;
    if (!turned_away) {
      if (auto found = waiting_.find(window); found != waiting_.end()) waiting_.erase(found);
    } else if (waiting_.find(window) == waiting_.end()) {
      // Reached when the window is not listed yet, so repeated refusals keep the first time.
      waiting_.emplace(std::string(window), std::chrono::system_clock::now());
    }
    // Copied under the lock and called after its release, so the listener can call backlog without
    // deadlocking.
    listener = listener_;
  }
  if (listener) listener();
}

SaveWatch::Backlog SaveWatch::backlog() const {
  std::lock_guard<std::mutex> lock(mutex_);
  Backlog backlog;
  backlog.running = running_;
  for (const auto& [window, since] : waiting_) backlog.waiting.push_back({window, since});
  return backlog;
}

void SaveWatch::on_change(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  listener_ = std::move(listener);
}

}  // namespace tavik
