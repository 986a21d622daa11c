#pragma once
// The workspace window: fitted to the work area of its monitor (every 2 s by the re-placement loop, and
// whenever it is opened), and opened on request with a source, a document or a panel to show.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/dispatcher.hpp"
#include "lib/events.hpp"
#include "tavik/error.hpp"
#include "tavik/platform/window_frame.hpp"
#include "tavik/platform/windowing.hpp"

namespace tavik::windows {

inline constexpr std::uint32_t WORKSPACE_MIN_WIDTH = 540;
inline constexpr std::uint32_t WORKSPACE_MIN_HEIGHT = 430;
inline constexpr double MAX_SCALE_FACTOR = 16.0;
inline constexpr auto PLACEMENT_INTERVAL = std::chrono::seconds(2);

inline constexpr std::string_view kWorkspacePanels[] = {"settings", "account", "context", "send-preview",
                                                        "document-review"};

// Physical pixels.
struct WorkspaceGeometry {
  std::uint32_t inner_width = 0;
  std::uint32_t inner_height = 0;
  std::uint32_t outer_width = 0;
  std::uint32_t outer_height = 0;
  std::uint32_t min_width = 0;
  std::uint32_t min_height = 0;
  bool operator==(const WorkspaceGeometry&) const = default;
};

// The size the workspace is to have on a monitor: at least the minimum scaled for the monitor, at most what
// the work area holds beside the window's frame. Nothing when no placement is possible.
std::optional<WorkspaceGeometry> workspace_target_size(double scale, std::uint32_t work_width,
                                                       std::uint32_t work_height, std::uint32_t outer_width,
                                                       std::uint32_t outer_height, std::uint32_t inner_width,
                                                       std::uint32_t inner_height);

// What the workspace operations need. All window work happens on the main thread.
struct WorkspaceServices {
  platform::WindowSystem& windows;
  platform::WindowFrames& frames;
  EventEmitter& events;
};

// Fits the workspace into the work area of its monitor; a minimized, maximized or full-screen window is
// left alone. Main thread only.
Status place_workspace_window(WorkspaceServices& services);

// Checks the arguments, then unminimizes, fits, shows and focuses the workspace and sends tavik:open-source,
// tavik:open-document and tavik:show-panel for the values given. Main thread only.
Status open_workspace_window(WorkspaceServices& services, const std::optional<std::string>& source_id,
                             const std::optional<std::string>& panel, const std::optional<std::string>& document_id);

// True for UUID text: 32 hex digits, the hyphenated 8-4-4-4-12 form, that form in braces, or after
// "urn:uuid:" (in any letter case).
bool is_uuid_text(std::string_view text);

// One pass of the re-placement loop: lay the bar out (when given), then fit the workspace when it is shown;
// errors are dropped.
void placement_pass(WorkspaceServices& services, const std::function<void()>& layout_bar);

// The body of the re-placement thread: a pass every interval. Never returns.
[[noreturn]] void window_placement_loop(WorkspaceServices& services, std::function<void()> layout_bar,
                                        std::chrono::milliseconds interval = PLACEMENT_INTERVAL);

// Starts the loop above on an unnamed thread of its own through the panic-reporting starter: an exception
// that escapes it is reported and ends that thread, not the program. Throws std::system_error when no
// thread can start.
void start_window_placement_loop(WorkspaceServices& services, std::function<void()> layout_bar,
                                 std::chrono::milliseconds interval = PLACEMENT_INTERVAL);

}  // namespace tavik::windows
