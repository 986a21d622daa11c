#pragma once
// A scripted desktop of other programs' windows for tests: tests set the windows, the pointer, the keys and
// the active window between calls, and read what was grabbed and released.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tavik/platform/foreign_windows.hpp"

namespace tavik::platform {

class FakeForeignWindows final : public ForeignWindows {
 public:
  struct Window {
    ForeignWindowFacts facts;
    ScreenRect rect;
    std::optional<std::string> title;
    std::optional<WindowPixels> pixels;  // none: the grab fails
  };

  bool composite = true;
  std::map<ForeignWindow, Window> windows;
  InputState input_state;
  bool input_fails = false;
  std::optional<ForeignWindow> active = ForeignWindow{0};  // none: the property cannot be read
  std::vector<ForeignWindow> stacking_front_to_back;
  PickAnswer pick_answer{PickOutcome::Cancelled, 0};
  std::optional<std::chrono::steady_clock::time_point> pick_deadline;  // what pick() was given
  // Called before each facts() answer (a test can change the desktop as time passes).
  std::function<void()> before_facts;
  // What each wait at rest reports, at once; unset: the default (a sleep, reported as a change).
  std::function<RestReport()> at_rest;
  // Counts of grabs asked for, and of their redirections released.
  int grabs = 0;
  int releases = 0;

  bool composite_available() override { return composite; }

  std::optional<ForeignWindowFacts> facts(ForeignWindow window) override {
    if (before_facts) before_facts();
    auto it = windows.find(window);
    if (it == windows.end()) return std::nullopt;
    return it->second.facts;
  }
  std::optional<ScreenRect> rect(ForeignWindow window) override {
    auto it = windows.find(window);
    if (it == windows.end()) return std::nullopt;
    return it->second.rect;
  }
  std::optional<std::string> title(ForeignWindow window) override {
    auto it = windows.find(window);
    if (it == windows.end()) return std::nullopt;
    return it->second.title;
  }
  Expected<WindowPixels, GrabFailure> grab(ForeignWindow window, std::uint64_t max_pixels) override {
    ++grabs;
    auto it = windows.find(window);
    if (it == windows.end() || !composite) return unexpected(GrabFailure::Failed);
    const auto& r = it->second.rect;
    if (static_cast<std::uint64_t>(r.width) * static_cast<std::uint64_t>(r.height) > max_pixels) {
      return unexpected(GrabFailure::TooLarge);
    }
    ++releases;
    if (!it->second.facts.viewable || !it->second.pixels) return unexpected(GrabFailure::Failed);
    return *it->second.pixels;
  }
  PickAnswer pick(std::chrono::steady_clock::time_point start_deadline) override {
    pick_deadline = start_deadline;
    return pick_answer;
  }
  std::optional<InputState> input() override {
    if (input_fails) return std::nullopt;
    return input_state;
  }
  std::optional<ForeignWindow> active_window() override { return active; }
  std::optional<std::vector<ForeignWindow>> clients_front_to_back() override { return stacking_front_to_back; }
  RestReport wait_at_rest(std::chrono::milliseconds timeout) override {
    return at_rest ? at_rest() : ForeignWindows::wait_at_rest(timeout);
  }
};

}  // namespace tavik::platform
