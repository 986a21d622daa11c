#pragma once
// Other programs' windows as capture targets, and the window-drop watcher's managed state: the pending offer
// of a window dropped on the bar, taken once by capture_dropped_window.

#include <atomic>
#include <chrono>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavik/guarded.hpp"
#include "tavik/platform/foreign_windows.hpp"

namespace tavik::window_drop {

inline constexpr auto WINDOW_OFFER_SECONDS = std::chrono::seconds(10);
inline constexpr std::size_t kOfferTokenLength = 36;

// A window of another program, copied by value. X has no thread id: the process id and the window
// manager's frame around it tell a window id reused for another window apart.
struct WindowTarget {
  platform::ForeignWindow window = 0;
  std::uint32_t process_id = 0;
  platform::ForeignWindow frame = 0;
  friend bool operator==(const WindowTarget&, const WindowTarget&) = default;
};

// The target that a window is now, from its facts.
WindowTarget target_of(platform::ForeignWindow window, const platform::ForeignWindowFacts& facts);

// True when the window still is that target and may be captured: it exists, is shown and not minimised, is a
// client window of the window manager, belongs to a known process other than this one, and its process and
// frame are the target's.
bool is_capturable_window(platform::ForeignWindows& windows, const WindowTarget& target);
// The same for facts just read of the target's window.
bool is_capturable(const WindowTarget& target, const platform::ForeignWindowFacts& facts);

// The target's rectangle when it is capturable and at least 1 x 1.
std::optional<platform::ScreenRect> capturable_window_rect(platform::ForeignWindows& windows,
                                                           const WindowTarget& target);
// The same for facts just read of the target's window, which are not asked for again.
std::optional<platform::ScreenRect> capturable_window_rect(platform::ForeignWindows& windows,
                                                           const WindowTarget& target,
                                                           const platform::ForeignWindowFacts& facts);

struct WindowDropOffer {
  std::string token;  // random version-4 UUID, lower-case, hyphenated
  std::chrono::steady_clock::time_point offered_at;
  WindowTarget target;
};

struct WindowDropState {
  Guarded<std::optional<WindowDropOffer>> offer;
  // Set when the bar is destroyed: the watcher then ends.
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};

// Takes the pending offer whose token is byte for byte the given one (36 bytes) and gives its target; an offer
// older than 10 s is cleared first. WINDOW_DROP_EXPIRED otherwise; a token that does not match leaves the
// offer in place.
Result<WindowTarget> take_window_drop_offer(WindowDropState& state, std::string_view token,
                                            std::chrono::steady_clock::time_point now);

}  // namespace tavik::window_drop
