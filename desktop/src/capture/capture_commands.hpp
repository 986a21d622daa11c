#pragma once
// The capture commands: capture_window (our own window picker, then one picture of the chosen window) and
// capture_dropped_window (the window the watcher offered after it was dropped on the bar; the bar only).
// Both bodies run on a blocking thread with a display connection of their own.

#include <chrono>
#include <functional>
#include <memory>

#include "capture/capture_engine.hpp"
#include "lib/dispatcher.hpp"
#include "window_drop/window_drop_state.hpp"

namespace tavik::capture {

// Longest wait until the picker holds the pointer and the keyboard.
inline constexpr auto PICKER_START_TIMEOUT = std::chrono::seconds(5);

struct CaptureServices {
  window_drop::WindowDropState& drops;
  // A display connection for the calling thread; null when there is no display.
  std::function<std::unique_ptr<platform::ForeignWindows>()> open_windows;
  CaptureClock clock;
};

// The record (or null when the picker was cancelled) as JSON text; CAPTURE_UNSUPPORTED without a display with
// Composite; CAPTURE_FAILED when the picker cannot start within 5 s or breaks; the engine's errors.
Result<std::string> capture_window(CaptureServices& services);

// WINDOW_DROP_EXPIRED for any caller but the bar, an unknown, used or expired token, and a window that is no
// longer capturable; CAPTURE_FAILED when it stops being capturable on the way; the engine's errors.
Result<std::string> capture_dropped_window(CaptureServices& services, std::string_view window_label,
                                           std::string_view token);

// Wires both commands in. The services must outlive the dispatcher's use of them.
void register_capture_commands(Dispatcher& dispatcher, std::shared_ptr<CaptureServices> services);

}  // namespace tavik::capture
