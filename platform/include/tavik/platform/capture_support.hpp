#pragma once
// Whether windows of this desktop can be captured: an X display with the Composite extension.

namespace tavik::platform {

// Opens a display connection of its own for the question; false when there is no display or no Composite.
// Any thread.
bool window_capture_supported();

}  // namespace tavik::platform
