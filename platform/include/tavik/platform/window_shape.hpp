#pragma once
// The input shape of a top-level window (where it takes the pointer; everywhere else clicks and hovering
// reach the windows below), what it is computed from, and the pointer test of the bar's hover report on a
// display connection of its own.
//
// Threads: WindowShapes runs on the main thread only (hand over with WindowSystem::post/run_and_wait), like
// WindowFrames. A PointerProbe belongs to the one thread that made it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavik::platform {

// The native id of a top-level window of ours (the X window id on Linux).
using NativeHandle = std::uint64_t;

// The window rectangle (the frame, decorations included) in physical pixels, and where the client area
// starts in it.
struct FrameGeometry {
  int window_width = 0;
  int window_height = 0;
  int client_offset_x = 0;
  int client_offset_y = 0;
};

// A rectangle in physical pixels relative to the window rectangle's top-left corner; right and bottom are
// exclusive.
struct ShapeRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const ShapeRect&, const ShapeRect&) = default;
};

class WindowShapes {
 public:
  virtual ~WindowShapes() = default;
  // Queries give nothing when the window is missing, not a top-level window of this process, or the
  // query failed.
  virtual std::optional<NativeHandle> native_handle(std::string_view label) = 0;
  virtual std::optional<double> scale_factor(std::string_view label) = 0;
  virtual std::optional<FrameGeometry> frame_geometry(std::string_view label) = 0;
  // Only the union of the rectangles takes the pointer. The picture is not clipped.
  virtual bool set_input_shape(std::string_view label, const std::vector<ShapeRect>& rects) = 0;
  // Calls `changed` once (on the main thread) at the window's next change of size or place after which
  // the frame holds the whole client area: a window just shown may still have its first size of one pixel,
  // or be in the middle of being put into its frame. A later call replaces a listener not yet called.
  virtual void on_next_settled_size(std::string_view label, std::function<void()> changed) = 0;
};

enum class HoverAnswer { Over, NotOver, Gone };

// Whether the pointer is over the input shape of one of our top-level windows.
class PointerProbe {
 public:
  virtual ~PointerProbe() = default;
  // Gone when the handle no longer names a shown-or-hidden top-level window of this process; nothing when
  // the pointer, the window's geometry or its shape cannot be read.
  virtual std::optional<HoverAnswer> test(NativeHandle window) = 0;
  // Asks the display now for the next test of the window, without waiting for the answer: that test then
  // reads the answer, which has arrived meanwhile, instead of sending its questions and waiting for them, and
  // tells how things stood when this was called. A poll calls it before it pauses, so that it does not wake a
  // second time for each test. A test of another window discards it.
  virtual void prepare(NativeHandle window) { (void)window; }
  // The pause of a poll between two tests, at least `interval` long. A probe that answers from the display's
  // reports waits on its connection, so that a pause in which nothing was reported leaves the next test no
  // reading to do.
  virtual void pause(std::chrono::milliseconds interval) { std::this_thread::sleep_for(interval); }
  // The pauses of a poll while nothing changes: at least one `interval`, and more, a whole interval at a time and
  // at most `most` in all, while the test after each would only give the last answer again without asking the
  // display. Returns how many intervals passed; all but the last stand for such tests. A probe that answers from
  // the display's reports waits on its connection all that time and wakes once, or when a report arrives (then
  // at the end of that interval); a probe that asks every time pauses once.
  virtual int pause_unchanged(std::chrono::milliseconds interval, int most) {
    (void)most;
    pause(interval);
    return 1;
  }
};

// The shapes of the GTK window system's windows (X11), found by their labels.
std::unique_ptr<WindowShapes> make_gtk_window_shapes();
// A connection of its own to the X display (DISPLAY) that survives errors such as a vanished window;
// null when the display cannot be reached. Each test asks the display.
std::unique_ptr<PointerProbe> make_x11_pointer_probe();
// The same for a poll that tests one window many times a second: the display reports to it what could change
// the answer, and a test asks the display only after such a report and on every 16th test; the others give the
// last answer again. While another program holds the pointer (a menu, a window being moved) the display reports
// nothing to it, so then a change may be seen up to 16 tests late.
std::unique_ptr<PointerProbe> make_x11_hover_probe();

}  // namespace tavik::platform
