#pragma once
// The windows of a window system by their labels: one registry for the GTK window system and the test fake.
// Main thread only, as every window operation.

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/platform/windowing.hpp"

namespace tavik::platform {

template <class W>
class WindowRegistry {
 public:
  bool contains(std::string_view label) const { return windows_.find(label) != windows_.end(); }

  // Keeps the window under its label; a window already kept under that label is replaced.
  void put(std::shared_ptr<W> window) {
    std::string label = window->label();
    windows_.insert_or_assign(std::move(label), std::move(window));
  }

  // The window with the label, else null.
  std::shared_ptr<W> find(std::string_view label) const {
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  }

  // Every window, in the order of their labels.
  std::vector<std::shared_ptr<Window>> all() const {
    std::vector<std::shared_ptr<Window>> windows;
    windows.reserve(windows_.size());
    for (const auto& [label, window] : windows_) windows.push_back(window);
    return windows;
  }

  // Takes the window out of the lookup and hands it back, so that the caller can keep it alive while it
  // finishes with it.
  std::shared_ptr<W> remove(std::string_view label) {
    const auto it = windows_.find(label);
    if (it == windows_.end()) return nullptr;
    std::shared_ptr<W> window = std::move(it->second);
    windows_.erase(it);
    return window;
  }

 private:
  std::map<std::string, std::shared_ptr<W>, std::less<>> windows_;
};

// The labels of the visible windows: written on the main thread whenever a window is shown, hidden or
// destroyed, read on any thread.
class VisibleLabels {
 public:
  void set(std::string_view label, bool visible) {
    std::lock_guard lock(mutex_);
    if (visible) {
      labels_.emplace(label);
    } else if (const auto it = labels_.find(label); it != labels_.end()) {
      labels_.erase(it);
    }
  }
  bool contains(std::string_view label) const {
    std::lock_guard lock(mutex_);
    return labels_.find(label) != labels_.end();
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> labels_;
};

}  // namespace tavik::platform
