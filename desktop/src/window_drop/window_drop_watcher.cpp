/*
 * Follows the pointer button and other programs' windows, and leaves an offer when a window is
 * dragged onto the bar and released there. While the button is up, a cycle scans the windows into
 * candidates; the press freezes the recent ones as a snapshot, a moving window found in it is
 * tracked, and the release is judged before the snapshot is discarded. The thread loop repeats
 * cycles until the bar is gone, an indicator event cannot be sent or the stop flag is set, and
 * waits more cheaply while nothing happens.
 */
#include "window_drop/window_drop_watcher.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "lib/panic.hpp"
#include "tavik/json.hpp"
#include "tavik/uuid.hpp"

namespace tavik::window_drop {
namespace {

constexpr int kMinDpi = 1;
// 16 times 96, so scales up to 16 are accepted.
constexpr int kMaxDpi = 1536;

bool same_size(const platform::ScreenRect& a, const platform::ScreenRect& b) {
  return a.width == b.width && a.height == b.height;
}

// Reaching the threshold on one axis is enough. The subtraction is done in long long because the
// difference of two far-apart int coordinates may not fit an int.
bool moved_enough(int left, int top, const platform::ScreenRect& start) {
  return std::abs(static_cast<long long>(left) - start.left) >= kMoveThreshold ||
         std::abs(static_cast<long long>(top) - start.top) >= kMoveThreshold;
}

}  // namespace

// Gives the rectangle to compare a window with during this press: the one scanned before the
// press, else the one first seen since. A window met for the first time is recorded and gives
// none, so it counts as still in that cycle: first seen at x 100, it is reported as moving once a
// later cycle finds it at 104.
std::optional<platform::ScreenRect> WindowDropWatcher::reference_rect(const WindowTarget& target,
                                                                      const platform::ScreenRect& now) {
  if (snapshot_) {
    for (const auto& c : *snapshot_) {
      if (c.target == target) return c.rect;
    }
  }
  for (const auto& [seen, rect] : press_seen_) {
    if (seen == target) return rect;
  }
  press_seen_.emplace_back(target, now);
  return std::nullopt;
}

// Separates a question that failed (first member true, which blocks the press) from a window that
// is absent, gone or still in its reference place. Moving means differing from the reference, so a
// dragged window that is held still away from its start is still reported.
WindowDropWatcher::MovingReport WindowDropWatcher::moving_window(bool button_down) {
  if (!button_down) return {};
  const auto active = s_.windows.active_window();
  if (!active) return {true, std::nullopt, false};
  if (*active == 0) return {};
  const auto facts = s_.windows.facts(*active);
  const auto rect = facts ? s_.windows.rect(*active) : std::nullopt;
  if (!rect) return {};  // gone meanwhile
  const WindowTarget target = target_of(*active, *facts);
  const auto reference = reference_rect(target, *rect);
  if (!reference || *reference == *rect) return {};
  return {false, target, is_capturable_window(s_.windows, target)};
}

// The scale as whole dots per inch, 1.25 giving 120. None when the scale is unknown, not finite or
// out of range; the callers then report no zone and no point.
std::optional<int> WindowDropWatcher::bar_dpi() {
  const auto scale = s_.bar_scale ? s_.bar_scale() : std::nullopt;
  if (!scale || !std::isfinite(*scale)) return std::nullopt;
  const double dpi = std::round(*scale * 96.0);
  if (dpi < kMinDpi || dpi > kMaxDpi) return std::nullopt;
  return static_cast<int>(dpi);
}

bool WindowDropWatcher::in_drop_zone(const platform::InputState& input) {
  const auto bar = static_cast<platform::ForeignWindow>(s_.bar);
  const auto facts = s_.windows.facts(bar);
  // The process check guards against the bar's id now belonging to another program's window.
  if (!facts || !facts->viewable || facts->pid != static_cast<std::uint32_t>(::getpid())) return false;
  const auto d = bar_dpi();
  const auto rect = s_.windows.rect(bar);
  if (!d || !rect || rect->width < 1 || rect->height < 1) return false;
  const long long x = input.x;
  const long long y = input.y;
  const long long left = rect->left;
  const long long top = rect->top;
  // The zone spans logical x 10 to 310 and y 0 to 210, cut to the window. Both products are even,
  // so adding 94 before dividing by 96 rounds up: at 120 dpi the right edge is 387.5 and becomes
  // 388, while the left edge, 12.5, is cut to 12.
  const long long right = left + std::min<long long>(rect->width, (310LL * *d + 94) / 96);
  const long long bottom = top + std::min<long long>(rect->height, (210LL * *d + 94) / 96);
  return left + (10LL * *d) / 96 <= x && x < right && top <= y && y < bottom;
}

std::optional<std::pair<double, double>> WindowDropWatcher::drag_point(const platform::InputState& input) {
  const auto d = bar_dpi();
  const auto rect = s_.windows.rect(static_cast<platform::ForeignWindow>(s_.bar));
  if (!d || !rect) return std::nullopt;
  const double scale = *d / 96.0;
  const double width = rect->width / scale;
  const double height = rect->height / scale;
  if (!(width > 0) || !(height > 0)) return std::nullopt;
  // Clamped first, then rounded, so a pointer outside the bar gives a point on its edge. At scale
  // 1.5, a pointer 301 pixels right of the bar's left edge gives 201.
  const double x = std::round(std::min(width, std::max(0.0, (input.x - static_cast<double>(rect->left)) / scale)));
  const double y = std::round(std::min(height, std::max(0.0, (input.y - static_cast<double>(rect->top)) / scale)));
  return std::pair{x, y};
}

void WindowDropWatcher::make_offer() {
  const auto uuid = new_uuid_v4();
  if (!uuid) return;
  const std::string token = to_string(*uuid);
  {
    // The offer is stored before its token is sent, so a page that answers the event at once finds
    // it. It replaces an offer still pending, and the lock is released before the event goes out.
    auto offer = s_.state.offer.lock();
    if (!offer) return;  // a poisoned state makes no offer
    **offer = WindowDropOffer{token, s_.now(), tracked_};
  }
  json::Writer w;
  w.begin_object().key("token").string(token).end_object();
  (void)s_.events.emit_to_window(kBarLabel, kWindowOfferEvent, w.take());  // a failed send is ignored
}

// Judges the release against what earlier cycles left in tracked_ and start_. The window must
// still be active, unchanged in size and moved far enough; it is checked for capture again after
// its rectangle was read, since it may change in between.
bool WindowDropWatcher::try_drop(bool over) {
  if (!snapshot_ || blocked_ || !over) return false;
  const auto active = s_.windows.active_window();
  if (!active || *active != tracked_.window) return false;
  const auto rect = capturable_window_rect(s_.windows, tracked_);
  if (!rect || !same_size(*rect, start_)) return false;
  return moved_enough(rect->left, rect->top, start_) && is_capturable_window(s_.windows, tracked_);
}

// None means there was no window list; a scan stopped by a limit still gives what it found so far.
// Uncapturable windows count as examined too, and the time limit can be overrun by the group in
// progress.
std::optional<std::vector<WindowDropWatcher::Candidate>> WindowDropWatcher::scan(
    std::chrono::steady_clock::time_point started, const std::optional<std::vector<platform::ForeignWindow>>& clients) {
  if (!clients) return std::nullopt;
  std::vector<Candidate> found;
  std::size_t examined = 0;
  // The windows are asked about a group at a time, each question for the whole group at once (one wait for the
  // display's answers instead of one per window); the limits are checked before each window and the time
  // before each group.
  for (std::size_t first = 0; first < clients->size();) {
    if (examined >= kScanWindows || found.size() >= kScanCandidates || s_.now() - started >= SCAN_TIME) break;
    const std::size_t count = std::min({kScanGroup, clients->size() - first, kScanWindows - examined});
    const std::vector<platform::ForeignWindow> group(clients->begin() + static_cast<std::ptrdiff_t>(first),
                                                     clients->begin() + static_cast<std::ptrdiff_t>(first + count));
    first += count;
    const auto facts = s_.windows.facts_of(group);
    std::vector<WindowTarget> targets;
    std::vector<platform::ForeignWindow> capturable;
    for (std::size_t i = 0; i < group.size(); ++i) {
      if (!facts[i]) continue;
      const WindowTarget target = target_of(group[i], *facts[i]);
      // The facts were read just now: they are not asked for a second time for each window of every scan.
      if (is_capturable(target, *facts[i])) {
        targets.push_back(target);
        capturable.push_back(group[i]);
      }
    }
    const auto rects = s_.windows.rects_of(capturable);
    const auto seen_at = s_.now();
    // The capturable windows are a subsequence of the group in the same order, so one index
    // walking along is enough to pair each with its target and rectangle.
    std::size_t next = 0;
    for (std::size_t i = 0; i < group.size(); ++i) {
      if (examined >= kScanWindows || found.size() >= kScanCandidates) break;
      ++examined;
      if (next < capturable.size() && capturable[next] == group[i]) {
        const auto& rect = rects[next];
        if (rect && rect->width >= 1 && rect->height >= 1) found.push_back({targets[next], *rect, seen_at});
        ++next;
      }
    }
  }
  return found;
}

bool WindowDropWatcher::cycle() {
  // 1-2: over the bar, and the button, Escape and the pointer. The hover test's questions go out first, so its
  // answers arrive while the input is asked for on the other connection.
  s_.pointer.prepare(s_.bar);
  const auto input = s_.windows.input();
  // A bar that is gone ends the watcher, an unanswered test counts as not over.
  const auto hover = s_.pointer.test(s_.bar);
  if (hover == platform::HoverAnswer::Gone) return false;
  const bool over = hover == platform::HoverAnswer::Over;

  const bool button = input && input->button1;
  const bool escape = input && input->escape;

  // 3: the press edge keeps the candidates seen in the last 250 ms.
  if (button && !button_was_down_) {
    const auto now = s_.now();
    std::vector<Candidate> kept;
    for (const auto& c : candidates_) {
      if (c.seen_at <= now && now - c.seen_at <= PRESS_WINDOW) kept.push_back(c);
    }
    // These rectangles date from before the press and so give the start of the drag. An empty list
    // still marks a press in progress, unlike no list.
    snapshot_ = std::move(kept);
    candidates_.clear();
    press_seen_.clear();
    blocked_ = false;
    searched_ = false;
  }
  MovingReport moving = moving_window(button);
  // Missing input reads as button up. Without this mark it would look like a release and could
  // make an offer in the middle of a drag.
  if (!input) moving.failed = true;
  const bool window_moving = moving.window && moving.capturable;

  // 4: Escape or an unreadable state blocks the press.
  const bool aborted = escape || moving.failed;
  // Stays set until the next press, so letting go of Escape does not revive the drag.
  if (aborted && snapshot_) blocked_ = true;
  const Tracking previous = aborted ? Tracking::Untracked : tracking_;

  // 5: tracking the moving window.
  if (button && !escape && window_moving && snapshot_ && !blocked_) {
    const auto rect = capturable_window_rect(s_.windows, *moving.window);
    if (!rect) {
      tracking_ = Tracking::Untracked;
      blocked_ = true;
    } else if (previous != Tracking::Untracked) {
      // A second window moving during the same press makes the drag ambiguous, so the whole press
      // is given up.
      if (!(*moving.window == tracked_)) {
        tracking_ = Tracking::Untracked;
        blocked_ = true;
      } else {
        // Resized is kept for the rest of the drag: a window brought back to its starting size
        // stays Resized and can no longer be dropped.
        tracking_ = previous;
        current_left_ = rect->left;
        current_top_ = rect->top;
        if (!same_size(*rect, start_)) tracking_ = Tracking::Resized;
      }
    } else if (!searched_) {
      for (const auto& c : *snapshot_) {
        if (c.target == *moving.window) {
          tracked_ = c.target;
          start_ = c.rect;
          current_left_ = rect->left;
          current_top_ = rect->top;
          tracking_ = same_size(*rect, start_) ? Tracking::Tracked : Tracking::Resized;
          break;
        }
      }
      // The snapshot is searched once per press. A window not found then, or lost later, is not
      // picked up again before the next press.
      searched_ = true;
    } else {
      tracking_ = Tracking::Untracked;
    }
  } else {
    // 6: the first cycle without tracking is the only one that can drop.
    tracking_ = Tracking::Untracked;
    if (previous == Tracking::Tracked && !aborted && !button && !escape && !moving.window && try_drop(over)) {
      make_offer();
    }
  }

  // 7: candidates are collected while the button is up and nothing moves.
  if (!button) {
    // Must come after the drop test above, which needs the snapshot to be present.
    snapshot_.reset();
    press_seen_.clear();
    bool scanned = false;
    if (!escape && !moving.failed && !moving.window) {
      // The fresh input and the list of windows to scan in one wait.
      const auto started = s_.now();
      const auto [fresh, clients] = s_.windows.input_and_clients();
      if (fresh && !fresh->button1) {
        auto result = scan(started, clients);
        // A press during the scan may have begun moving a window, so its rectangles cannot serve
        // as starting places and the result is discarded.
        const auto after = s_.windows.input();
        if (result && after && !after->button1) {
          candidates_ = std::move(*result);
          scanned = true;
        }
      }
    }
    if (!scanned) candidates_.clear();
    scanned_ = scanned;
  } else {
    scanned_ = false;
  }

  // 8-9: the drop indicator.
  bool shown = false;
  if (tracking_ == Tracking::Tracked) {
    const bool moved = moved_enough(current_left_, current_top_, start_);
    // Below the threshold nothing is shown, wherever the pointer is. Beyond it, being over the bar
    // suffices, else the drop zone decides; the zone counts for the indicator alone, as a drop
    // needs the pointer over the bar.
    shown = (over || !moved) ? moved : (input && in_drop_zone(*input));
  }
  if (shown != drag_shown_) {
    if (!s_.events.emit_to_window(kBarLabel, kWindowDragEvent, shown ? "true" : "false")) return false;
    drag_shown_ = shown;
  }

  // 10: where over the bar, in its logical pixels.
  if (shown && input) {
    if (const auto point = drag_point(*input); point && point != last_point_) {
      json::Writer w;
      w.begin_object().key("x").number(point->first).key("y").number(point->second).end_object();
      (void)s_.events.emit_to_window(kBarLabel, kWindowDragPointEvent, w.take());  // a failed send is ignored
      last_point_ = point;
    }
  } else if (!shown) {
    // Forgotten so that the next drag sends its first point even if it equals the last one of this
    // drag.
    last_point_.reset();
  }

  // Written last, because the press edge above compares with the previous cycle's value.
  button_was_down_ = button;
  return true;
}

bool WindowDropWatcher::resting() const {
  return !button_was_down_ && tracking_ == Tracking::Untracked && !drag_shown_ && scanned_;
}

// Returns true when a full cycle is due. The candidates are refreshed before a press is reported,
// otherwise a long rest would leave them older than the press window and the press would start
// with an empty snapshot.
bool WindowDropWatcher::rest(std::chrono::milliseconds interval) {
  const auto report = s_.windows.wait_at_rest(interval);
  if (report.changed) return true;
  // A scan now would find the same windows in the same places.
  const auto now = s_.now();
  for (auto& c : candidates_) c.seen_at = now;
  return report.pressed;
}

void window_drop_watcher(WindowDropWatcher& watcher, const std::shared_ptr<std::atomic<bool>>& stop,
                         std::chrono::milliseconds interval) {
  if (stop->load()) return;
  for (;;) {
    if (!watcher.cycle()) return;
    if (!watcher.resting()) {
      std::this_thread::sleep_for(interval);
      if (stop->load()) return;
      continue;
    }
    // Even without any report, a full cycle runs after REST_FULL_CYCLE waits. The stop flag is
    // read after each wait, so stopping takes effect once the current wait returns.
    for (int waits = 1;; ++waits) {
      const bool due = watcher.rest(interval);
      if (stop->load()) return;
      if (due || waits >= REST_FULL_CYCLE) break;
    }
  }
}

// Both connections are opened on the caller's thread, so a failure is returned as a status instead
// of being lost in the new thread. The thread is detached and holds events and state by reference:
// both must outlive it, and the stop flag asks it to end without telling when it has.
Status start_window_drop_watcher(const WatcherSetup& setup, platform::NativeHandle bar, EventEmitter& events,
                                 WindowDropState& state, std::shared_ptr<std::atomic<bool>> stop) {
  std::shared_ptr<platform::ForeignWindows> windows = setup.open_windows ? setup.open_windows() : nullptr;
  std::shared_ptr<platform::PointerProbe> pointer = setup.open_pointer ? setup.open_pointer() : nullptr;
  if (!windows || !pointer) return fail(errors::WINDOW_DROP_EXPIRED);
  try {
    spawn_thread(std::string(kWindowDropThreadName), [windows, pointer, bar, &events, &state, stop,
                                                      scale = setup.bar_scale] {
      WindowDropWatcher watcher(WatcherServices{*windows, *pointer, bar, scale, events, state});
      window_drop_watcher(watcher, stop);
    }).detach();
  } catch (const std::system_error&) {
    return fail(errors::WINDOW_DROP_EXPIRED);
  }
  return {};
}

}  // namespace tavik::window_drop
