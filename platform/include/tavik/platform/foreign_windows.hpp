#pragma once
// Other programs' windows on the X display, seen through a display connection of our own: what a window is
// (shown, minimised, managed, its process), where it is, its title, its pixels (X Composite), a window picker
// of our own, and the pointer, keyboard and stacking state that a window dragged onto the bar is seen from.
//
// Threads: a ForeignWindows belongs to the one thread that opened it (open a connection per thread). Every
// request is checked: a window that vanishes half-way is an answer (nothing, or a failure), never the end of
// the process.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tavik/result.hpp"

namespace tavik::platform {

// The X id of a window of any program.
using ForeignWindow = std::uint32_t;

struct ForeignWindowFacts {
  bool viewable = false;  // mapped, and every ancestor mapped
  bool iconic = false;    // minimised (WM_STATE Iconic or _NET_WM_STATE_HIDDEN)
  bool managed = false;   // a client window of the window manager (it carries WM_STATE)
  std::uint32_t pid = 0;  // _NET_WM_PID; 0 when the window names none
  // Its top-level ancestor below the root: the window manager's frame around it, or the window itself when it
  // is not reparented. A window id reused for a new window is framed anew.
  ForeignWindow frame = 0;
};

// Screen pixels (root coordinates); the window's border is not included.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// A window's picture as the server holds it (Z format): rows of `stride` bytes, pixels of bits_per_pixel
// bits in the image byte order, channels found by the visual's masks.
struct WindowPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
  std::uint8_t bits_per_pixel = 32;  // 8, 16, 24 or 32
  bool msb_first = false;
  std::uint32_t red_mask = 0xFF0000;
  std::uint32_t green_mask = 0x00FF00;
  std::uint32_t blue_mask = 0x0000FF;
  std::vector<std::uint8_t> data;
};

enum class GrabFailure {
  TooLarge,  // more pixels than the caller allows
  Failed,    // gone, not viewable, no Composite, or any refused request
};

enum class PickOutcome {
  Picked,      // a click on a managed window
  Cancelled,   // Escape or the right button
  NotStarted,  // the pointer and keyboard could not be taken before the deadline
  Failed,      // the connection broke
};

struct PickAnswer {
  PickOutcome outcome = PickOutcome::Failed;
  ForeignWindow window = 0;
};

// The pointer and two keys as the server has them now.
struct InputState {
  bool button1 = false;
  bool escape = false;
  int x = 0;  // pointer, root coordinates
  int y = 0;
};

class ForeignWindows {
 public:
  virtual ~ForeignWindows() = default;

  // Whether the display has the Composite extension (version 0.2 or later).
  virtual bool composite_available() = 0;
  // Nothing when the window does not exist or the server did not answer.
  virtual std::optional<ForeignWindowFacts> facts(ForeignWindow window) = 0;
  virtual std::optional<ScreenRect> rect(ForeignWindow window) = 0;
  // _NET_WM_NAME (UTF-8, invalid sequences replaced by U+FFFD), else WM_NAME; nothing when the window has
  // neither or they cannot be read.
  virtual std::optional<std::string> title(ForeignWindow window) = 0;
  // One picture of the window: redirect it, name its pixmap, read the image, and release both again on every
  // path. TooLarge (before anything is redirected) when width x height is above max_pixels.
  virtual Expected<WindowPixels, GrabFailure> grab(ForeignWindow window, std::uint64_t max_pixels) = 0;
  // The picker: takes the pointer (crosshair) and the keyboard, retrying until start_deadline; once both are
  // taken it waits without a time limit. A left click picks the managed window under the pointer (a click on
  // no managed window is ignored); Escape or the right button cancels. Both grabs are released on every path.
  virtual PickAnswer pick(std::chrono::steady_clock::time_point start_deadline) = 0;

  // What the window-drop watcher polls.
  virtual std::optional<InputState> input() = 0;
  // _NET_ACTIVE_WINDOW: 0 when no window is active; nothing when it cannot be read.
  virtual std::optional<ForeignWindow> active_window() = 0;
  // _NET_CLIENT_LIST_STACKING, topmost first.
  virtual std::optional<std::vector<ForeignWindow>> clients_front_to_back() = 0;

  // The same questions for many windows or together, in the windows' order. The display's implementation asks
  // them all at once and waits once for all the answers (a busy display server answers each round trip late,
  // and the watcher asks them ten times a second); these defaults ask one after another.
  virtual std::vector<std::optional<ForeignWindowFacts>> facts_of(const std::vector<ForeignWindow>& windows) {
    std::vector<std::optional<ForeignWindowFacts>> out;
    out.reserve(windows.size());
    for (const ForeignWindow window : windows) out.push_back(facts(window));
    return out;
  }
  virtual std::vector<std::optional<ScreenRect>> rects_of(const std::vector<ForeignWindow>& windows) {
    std::vector<std::optional<ScreenRect>> out;
    out.reserve(windows.size());
    for (const ForeignWindow window : windows) out.push_back(rect(window));
    return out;
  }
  struct InputAndClients {
    std::optional<InputState> input;
    std::optional<std::vector<ForeignWindow>> clients;  // topmost first
  };
  virtual InputAndClients input_and_clients() { return {input(), clients_front_to_back()}; }

  // What happened while the window-drop watcher waited between two cycles with no button held.
  struct RestReport {
    // A top-level window was shown, hidden, moved, resized, restacked, created or destroyed, the list of
    // clients changed, or nobody can tell (a first wait, a display that cannot report): look again.
    bool changed = true;
    // The first button went down (the wait ended there; `changed` tells only of what came before it).
    bool pressed = false;
  };
  // Waits `timeout`, or less when the first button goes down. The display's implementation has the server report
  // presses (the input extension's raw events, which need no grab) and changes of the top-level windows to it, so
  // that a desktop at rest costs one wake-up per wait; this default sleeps and reports a change.
  virtual RestReport wait_at_rest(std::chrono::milliseconds timeout) {
    std::this_thread::sleep_for(timeout);
    return {};
  }
};

// A connection of its own to the X display (DISPLAY); null when the display cannot be reached.
std::unique_ptr<ForeignWindows> open_x11_foreign_windows();

}  // namespace tavik::platform
