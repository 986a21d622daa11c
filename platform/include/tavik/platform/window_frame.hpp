#pragma once
// The frame of a top-level window, by label: its state, monitor, position and size in physical pixels, and
// the changes that keep a window on its monitor and bring it forward. The Linux implementation works on the
// GTK windows of the window system; tests use the in-memory fake.
//
// Threads: main thread only (hand over with WindowSystem::post or run_and_wait). Queries give nothing and
// changes false when the window is missing or the query failed.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <optional>
#include <string_view>

namespace tavik::platform {

struct FramePoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const FramePoint&) const = default;
};

struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const FrameSize&) const = default;
};

struct FrameRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A monitor: its whole area, its work area (without panels and docks) and its scale factor.
struct FrameMonitor {
  FrameRect area;
  FrameRect work_area;
  double scale = 1.0;
};

struct FrameState {
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
};

class WindowFrames {
 public:
  virtual ~WindowFrames() = default;
  virtual std::optional<FrameState> state(std::string_view label) = 0;
  // The window's current monitor; else the primary one; else the first of all.
  virtual std::optional<FrameMonitor> monitor(std::string_view label) = 0;
  // Outer means with the frame the window manager draws around the window; inner is the client area.
  virtual std::optional<FramePoint> outer_position(std::string_view label) = 0;
  virtual std::optional<FrameSize> outer_size(std::string_view label) = 0;
  virtual std::optional<FrameSize> inner_size(std::string_view label) = 0;
  virtual bool set_min_inner_size(std::string_view label, FrameSize size) = 0;
  virtual bool set_inner_size(std::string_view label, FrameSize size) = 0;
  virtual bool set_outer_position(std::string_view label, FramePoint position) = 0;
  virtual bool unminimize(std::string_view label) = 0;
  // Raises the window and gives it the keyboard focus.
  virtual bool focus(std::string_view label) = 0;
};

// The frames of the GTK window system's windows (X11), found by their labels.
std::unique_ptr<WindowFrames> make_gtk_window_frames();

}  // namespace tavik::platform
