#pragma once
// The bar's size and place at the top of its monitor, and its hit regions: the rectangles that take the
// pointer, turned into the window's input shape so that clicks elsewhere reach the windows below.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/dispatcher.hpp"
#include "lib/events.hpp"
#include "tavik/error.hpp"
#include "tavik/json.hpp"
#include "tavik/platform/window_frame.hpp"
#include "tavik/platform/window_shape.hpp"
#include "tavik/platform/windowing.hpp"
#include "widget/widget_state.hpp"

namespace tavik::widget {

inline constexpr int BAR_WIDTH = 320;
inline constexpr int BAR_HEIGHT = 220;
inline constexpr std::size_t MAX_HIT_REGIONS = 4;
inline constexpr double MAX_SCALE_FACTOR = 16;
inline constexpr auto HIT_REGIONS_TIMEOUT = std::chrono::seconds(2);
// How long a query or change handed to the main thread from another thread is awaited.
inline constexpr auto MAIN_THREAD_WAIT = std::chrono::seconds(2);

// What the bar's operations work with; everything outlives the application's use of it.
struct BarServices {
  platform::WindowSystem& windows;
  platform::WindowFrames& frames;
  platform::WindowShapes& shapes;
  WidgetState& state;
  EventEmitter& events;
  // Opens the hover poll's own display connection, handed to the poll's thread; null when it cannot.
  std::function<std::unique_ptr<platform::PointerProbe>()> open_probe;
};

std::vector<HitRegion> default_hit_regions(bool expanded);
Status validate_hit_regions(const std::vector<HitRegion>& regions);
// The command argument: an array of {x, y, width, height} objects (exactly these keys, numbers) or of
// [x, y, width, height] arrays. The text says why a value is refused.
Expected<std::vector<HitRegion>, std::string> parse_hit_regions(const json::Json& value);

// The window's monitor; else the primary one; else the first of all. Main thread only.
std::optional<platform::FrameMonitor> window_monitor(platform::WindowFrames& frames, std::string_view label);

// The bar's physical size for a scale factor, cut to the monitor (see layout_bar_window).
std::uint32_t bar_extent(int logical, double scale, int monitor_extent);

// Sizes the bar to 320 x 220 logical pixels and places it at the top edge of its monitor, centred or at
// its current x kept on the monitor. True when a usable monitor was found and the step ran. Any thread.
Result<bool> layout_bar_window(BarServices& services, bool centred);

// Main thread only. Makes the list (or the stored one) the bar's input shape; nothing is touched when
// neither the geometry nor the list changed since the last time. When no region reaches into the window
// (not yet at its size), the list is stored and applied at the window's next settled size.
Result<bool> apply_hit_regions(BarServices& services, platform::Window& window,
                               std::optional<std::vector<HitRegion>> regions);
// Main thread only. A list given by a page: as apply_hit_regions, except that after the activation opened the
// island a list without the open island's rectangle is stale and not applied (false) until the page has given one
// with it.
Result<bool> apply_page_hit_regions(BarServices& services, platform::Window& window, std::vector<HitRegion> regions);
bool keeps_open_island(const std::vector<HitRegion>& regions);
// Hands the re-application of the stored list to the main thread without waiting.
Status reapply_hit_regions_on_main_thread(BarServices& services, std::shared_ptr<platform::Window> window);

Result<BarGeometry> bar_client_geometry(platform::WindowShapes& shapes, std::string_view label, double scale);
std::optional<platform::ShapeRect> to_physical_rect(const HitRegion& region, const BarGeometry& geometry);
std::vector<platform::ShapeRect> to_physical_rects(const std::vector<HitRegion>& regions, const BarGeometry& geometry);
Result<std::vector<platform::ShapeRect>> region_rects_or_full_window(std::vector<platform::ShapeRect> rects, int width,
                                                                     int height);
bool geometry_equals(const std::optional<BarGeometry>& stored, const BarGeometry& geometry);
bool hit_regions_equal(const std::vector<HitRegion>& a, const std::vector<HitRegion>& b);

// The body of set_widget_hit_regions (a runtime task): reply {"applied":true,"platform":"linux"}, with
// "applied":false for a stale list that was not applied.
CommandOutcome set_widget_hit_regions(CommandContext& context, BarServices& services,
                                      std::chrono::milliseconds timeout = HIT_REGIONS_TIMEOUT);

// Runs `query` on the main thread and waits for its answer (at once when already there); none when it
// could not be handed over or did not answer in time.
template <class T>
std::optional<T> on_main_thread(platform::WindowSystem& windows, std::function<std::optional<T>()> query) {
  if (windows.is_main_thread()) return query();
  auto answer = std::make_shared<std::optional<T>>();
  if (!windows.run_and_wait([answer, query = std::move(query)] { *answer = query(); }, MAIN_THREAD_WAIT)) {
    return std::nullopt;
  }
  return *answer;
}

}  // namespace tavik::widget
