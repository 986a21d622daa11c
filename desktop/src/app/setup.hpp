#pragma once
// Application set-up: the two windows (bar and workspace) and everything set-up starts beside them, the
// set-up failure path, and the window-event handler.

#include <functional>
#include <string>
#include <string_view>

#include "lib/dispatcher.hpp"
#include "lib/events.hpp"
#include "lib/native_state.hpp"
#include "lib/runtime.hpp"
#include "tavik/platform/windowing.hpp"
#include "updates/update_state.hpp"
#include "widget/bar_geometry.hpp"
#include "widget/widget_state.hpp"
#include "windows/desktop_shell.hpp"
#include "window_drop/window_drop_state.hpp"
#include "window_drop/window_drop_watcher.hpp"

namespace tavik {

// The managed states, registered at start in this order; they live as long as the application.
struct ManagedStates {
  Launch launch;
  updates::UpdateState updates;
  widget::WidgetState widget;
  window_drop::WindowDropState window_drop;
  NativeState native;
};

// What the application is made of once built: the window system, the states, the version of the
// built-in configuration, the async runtime, the command dispatcher (set-up wires each area's commands in)
// and the events to the pages.
struct App {
  platform::WindowSystem& windows;
  ManagedStates& states;
  std::string version;
  Runtime& runtime;
  Dispatcher& dispatcher;
  EventEmitter& events;
  // The bar's window services (geometry, input shape, hover test); set-up cannot make the bar without them.
  widget::BarServices* bar = nullptr;
  // The workspace, tray, shortcut and second-launch services; without them set-up skips those steps.
  windows::DesktopShell* desktop = nullptr;
  // The window-drop watcher's display connections; without them set-up does not start it.
  window_drop::WatcherSetup* window_drop = nullptr;
  // Starts the browser bridge (the last set-up step); without it set-up keeps BRIDGE_BIND as its failure.
  std::function<Status()> start_browser_bridge = nullptr;
};

inline constexpr std::string_view kBarTitle = "Tavik — Avatar";

platform::WindowOptions bar_window_options(bool autostarted);
platform::WindowOptions workspace_window_options(bool english);

// The navigation rule of both web views: only our own pages (the tavik scheme, any host, path and query).
bool is_app_navigation(std::string_view url);

// Runs once on the main thread when the event loop starts. Never fails outward: a failure ends set-up
// through the set-up failure path.
void setup_app(App& app);

// The set-up failure path: log line, every window hidden, the error dialog titled "Tavik", and exit code 1
// once the dialog is closed. The event loop keeps running meanwhile.
void fail_setup(App& app, std::string_view error_text);

// The window-event handler of every window: a close request hides the window instead.
void on_window_event(App& app, platform::Window& window, platform::WindowEvent& event);

}  // namespace tavik
