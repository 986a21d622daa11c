#pragma once
// The window-drop watcher: a thread of its own that polls the pointer, the Escape key, the active window and
// the stacking list every 100 ms, recognises another program's window dragged by its title bar onto the bar,
// tells the bar while it hovers there (tavik:window-drag, tavik:window-drag-point) and, when it is released over
// the bar, stores a one-time offer and sends its token (tavik:window-offer).
//
// X has no "this window is being moved" state: a window counts as moving while button 1 is held, it is the
// active window, and its rectangle differs from where it was when the press began.
//
// At rest (no button held, nothing tracked or shown, the windows just scanned) the thread does not cycle: it
// waits on the display, which reports presses of the first button and changes of the top-level windows. While
// nothing changed, the last scan still tells where every window is, so its candidates count as seen at the end
// of each wait; a press ends the wait at once and the next cycle takes the snapshot, and a change is looked at
// by the cycle after the wait. A full cycle runs at least every REST_FULL_CYCLE all the same, for what the
// display does not report (a window's own properties).

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "lib/events.hpp"
#include "tavik/platform/foreign_windows.hpp"
#include "tavik/platform/window_shape.hpp"
#include "window_drop/window_drop_state.hpp"

namespace tavik::window_drop {

inline constexpr std::string_view kWindowDropThreadName = "tavik-window-drop";
inline constexpr std::string_view kWindowDragEvent = "tavik:window-drag";
inline constexpr std::string_view kWindowDragPointEvent = "tavik:window-drag-point";
inline constexpr std::string_view kWindowOfferEvent = "tavik:window-offer";

inline constexpr auto WATCHER_INTERVAL = std::chrono::milliseconds(100);
inline constexpr int REST_FULL_CYCLE = 20;  // waits at rest between two full cycles
inline constexpr auto PRESS_WINDOW = std::chrono::milliseconds(250);
inline constexpr auto SCAN_TIME = std::chrono::milliseconds(50);
inline constexpr std::size_t kScanWindows = 1024;
inline constexpr std::size_t kScanCandidates = 256;
inline constexpr std::size_t kScanGroup = 64;  // windows asked about together
inline constexpr int kMoveThreshold = 12;

// What one watcher works with; the connections belong to the watcher's thread.
struct WatcherServices {
  platform::ForeignWindows& windows;
  platform::PointerProbe& pointer;
  platform::NativeHandle bar = 0;
  // The bar's scale factor (1 on a 96 DPI screen); nothing while it is unknown.
  std::function<std::optional<double>()> bar_scale;
  EventEmitter& events;
  WindowDropState& state;
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

class WindowDropWatcher {
 public:
  explicit WindowDropWatcher(WatcherServices services) : s_(std::move(services)) {}
  // One cycle; false when the watcher ends (the bar is gone, or tavik:window-drag cannot be sent).
  bool cycle();
  // Whether the last cycle left the watcher at rest: the button up, nothing tracked or shown, and the
  // candidates those of that cycle's scan.
  bool resting() const;
  // One wait at rest of at most `interval`; true when the next cycle is due now (a press, or a change to look at).
  bool rest(std::chrono::milliseconds interval);

 private:
  enum class Tracking { Untracked, Tracked, Resized };
  struct Candidate {
    WindowTarget target;
    platform::ScreenRect rect;
    std::chrono::steady_clock::time_point seen_at;
  };
  struct MovingReport {
    bool failed = false;
    std::optional<WindowTarget> window;
    bool capturable = false;
  };

  MovingReport moving_window(bool button_down);
  std::optional<platform::ScreenRect> reference_rect(const WindowTarget& target, const platform::ScreenRect& now);
  bool try_drop(bool over);
  void make_offer();
  std::optional<std::vector<Candidate>> scan(std::chrono::steady_clock::time_point started,
                                             const std::optional<std::vector<platform::ForeignWindow>>& clients);
  std::optional<int> bar_dpi();
  bool in_drop_zone(const platform::InputState& input);
  std::optional<std::pair<double, double>> drag_point(const platform::InputState& input);

  WatcherServices s_;
  std::vector<Candidate> candidates_;
  std::optional<std::vector<Candidate>> snapshot_;
  // Where windows not in the snapshot were when this press first saw them.
  std::vector<std::pair<WindowTarget, platform::ScreenRect>> press_seen_;
  bool blocked_ = false;
  bool searched_ = false;
  Tracking tracking_ = Tracking::Untracked;
  WindowTarget tracked_{};
  platform::ScreenRect start_{};
  int current_left_ = 0;
  int current_top_ = 0;
  bool drag_shown_ = false;
  std::optional<std::pair<double, double>> last_point_;
  bool button_was_down_ = false;
  bool scanned_ = false;
};

// The thread body: cycles every `interval` until the stop flag is set (read before the first cycle and after
// every sleep or wait) or the watcher ends; at rest it waits instead (see above).
void window_drop_watcher(WindowDropWatcher& watcher, const std::shared_ptr<std::atomic<bool>>& stop,
                         std::chrono::milliseconds interval = WATCHER_INTERVAL);

// What set-up starts the watcher with: display connections of its own (handed to its thread) and the bar's
// scale factor.
struct WatcherSetup {
  std::function<std::unique_ptr<platform::ForeignWindows>()> open_windows;
  std::function<std::unique_ptr<platform::PointerProbe>()> open_pointer;
  std::function<std::optional<double>()> bar_scale;
};

// Starts the thread "tavik-window-drop". WINDOW_DROP_EXPIRED when the display cannot be reached or the thread
// cannot be started.
Status start_window_drop_watcher(const WatcherSetup& setup, platform::NativeHandle bar, EventEmitter& events,
                                 WindowDropState& state, std::shared_ptr<std::atomic<bool>> stop);

}  // namespace tavik::window_drop
