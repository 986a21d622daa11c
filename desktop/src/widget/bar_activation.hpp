#pragma once
// Bringing the bar forward, switching it between its expanded and collapsed shape, the hover report that
// tells the bar's page whether the pointer is over its interactive region, and the bar's commands.

#include <atomic>
#include <chrono>
#include <memory>

#include "widget/bar_geometry.hpp"

namespace tavik::widget {

inline constexpr auto HOVER_POLL_INTERVAL = std::chrono::milliseconds(30);
inline constexpr int HOVER_REFRESH_POLLS = 16;
inline constexpr std::string_view kHoverThreadName = "tavik-widget-hover";

inline constexpr std::string_view kBarActivatedEvent = "tavik:bar-activated";
inline constexpr std::string_view kBarExpandedEvent = "tavik:bar-expanded";
inline constexpr std::string_view kWidgetHoverEvent = "tavik:widget-hover";
inline constexpr std::string_view kNativeErrorEvent = "tavik:native-error";

// Sends the JSON boolean to the bar's page.
Status emit_bool_to_bar(EventEmitter& events, std::string_view event, bool value);

// Hands the activation (unminimize and show, expand, focus, tavik:bar-activated) to the main thread without
// waiting for it. Errors: a missing bar and a failed hand-over (WINDOW_ACTION); a failed activation step
// reaches the bar's page as tavik:native-error.
Status activate_bar_window(BarServices& services);

// Main thread only. Lays the bar out, gives it the expanded or collapsed default region and sends
// tavik:bar-expanded.
Status apply_bar_expanded(BarServices& services, bool expanded);

// A page began to load in the bar (a reload, as the page's crash screen offers): the new page never hears of an
// earlier activation and does not answer it, so its lists are applied as they come, the closed island's too.
void bar_page_load_started(BarServices& services);

// The hover poll's body: tests the pointer, sends tavik:widget-hover on a change and on every 16th test,
// pauses `interval` after each test; ends when `stop` is set, the window is gone or sending fails. Each test
// is prepared before the pause before it, so it tells how things stood when that pause began.
void bar_hover_poll(EventEmitter& events, platform::PointerProbe* probe, platform::NativeHandle handle,
                    const std::shared_ptr<std::atomic<bool>>& stop,
                    std::chrono::milliseconds interval = HOVER_POLL_INTERVAL);

// Starts the thread "tavik-widget-hover" for the bar with its native handle. Main thread only.
// WIDGET_REGION_FAILED when the bar has no handle or the thread cannot be started.
Status start_hover_poll(BarServices& services);

}  // namespace tavik::widget
