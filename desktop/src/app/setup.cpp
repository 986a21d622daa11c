#include "app/setup.hpp"

#include "config/window_icons.hpp"
#include "lib/diagnostic_log.hpp"
#include "lib/events.hpp"
#include "lib/fatal_errors.hpp"
#include "widget/bar_activation.hpp"
#include "tavik/language.hpp"
#include "tavik/paths.hpp"

namespace tavik {
namespace {

// The program's icon in every embedded size, decoded once; both windows carry the list.
const std::vector<platform::WindowIcon>& program_window_icons() {
  static const std::vector<platform::WindowIcon> icons = [] {
    std::vector<platform::WindowIcon> out;
    for (config::RgbaIcon& icon : config::window_icons()) {
      out.push_back({static_cast<int>(icon.width), static_cast<int>(icon.height), std::move(icon.rgba)});
    }
    return out;
  }();
  return icons;
}

}  // namespace

platform::WindowOptions bar_window_options(bool autostarted) {
  platform::WindowOptions o;
  o.label = std::string(kBarLabel);
  o.page = "index.html?window=bar";
  o.title = std::string(kBarTitle);
  o.width = 320;
  o.height = 220;
  o.min_width = 1;
  o.min_height = 1;
  o.visible = autostarted;
  o.decorated = false;
  o.transparent = true;
  o.always_on_top = true;
  o.resizable = false;
  o.skip_taskbar = true;
  o.focus_on_create = false;
  o.native_file_drop = false;  // whatever is dropped on the bar reaches its page
  o.icons = program_window_icons();
  return o;
}

platform::WindowOptions workspace_window_options(bool english) {
  platform::WindowOptions o;
  o.label = std::string(kWorkspaceLabel);
  o.page = "index.html?window=workspace";
  o.title = english ? "Tavik — Workspace" : "Tavik — Arbeitsbereich";
  o.width = 1080;
  o.height = 760;
  o.min_width = 540;
  o.min_height = 430;
  o.visible = false;
  o.decorated = false;
  o.focus_on_create = false;
  o.reveal_when_painted = true;
  o.icons = program_window_icons();
  return o;
}

bool is_app_navigation(std::string_view url) {
  // The scheme: a letter, then letters, digits, "+", "-" or ".", up to the first colon.
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view scheme = url.substr(0, colon);
  auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!is_alpha(scheme[0])) return false;
  for (const char c : scheme) {
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  constexpr std::string_view kOwnScheme = "tavik";
  if (scheme.size() != kOwnScheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    const char lower = (scheme[i] >= 'A' && scheme[i] <= 'Z') ? static_cast<char>(scheme[i] - 'A' + 'a') : scheme[i];
    if (lower != kOwnScheme[i]) return false;
  }
  // Our pages are served only on our own scheme: http and https addresses are never ours here.
  return true;
}

void fail_setup(App& app, std::string_view error_text) {
  const auto path = write_log_line("startup", startup_log_message(error_text));
  for (const auto& window : app.windows.windows()) window->hide();  // a window that cannot hide is skipped
  const std::string text = fatal_error_text(FatalKind::StartFailure, use_english(), path);
  platform::WindowSystem& windows = app.windows;
  // Shown once set-up has returned; the event loop runs on until the dialog is closed.
  (void)windows.post([&windows, text] {
    windows.show_error_dialog("Tavik", text, [&windows] { windows.exit(1); });
  });
}

void setup_app(App& app) {
  // 1-2: what the log needs from now on.
  store_log_app_version(app.version);
  if (auto folder = log_folder()) store_log_folder(*folder);
  // 3-4
  const bool english = use_english();
  const bool autostarted = app.states.launch.autostarted;

  // 5: the bar, visible from its creation only when autostarted.
  auto bar = app.windows.create_window(bar_window_options(autostarted));
  if (!bar.window) return fail_setup(app, bar.error);

  // 6: the bar's stored hit regions (at start the collapsed default) become its input shape.
  if (app.bar == nullptr) return fail_setup(app, display_native_error(make_error(errors::WIDGET_REGION_FAILED)));
  if (auto applied = widget::apply_hit_regions(*app.bar, *bar.window, std::nullopt); !applied) {
    return fail_setup(app, display_native_error(applied.error()));
  }
  // 7: the hover poll, thread "tavik-widget-hover"; it ends when the bar is destroyed (on_window_event).
  if (auto started = widget::start_hover_poll(*app.bar); !started) {
    return fail_setup(app, display_native_error(started.error()));
  }
  // 8: the window-drop watcher, thread "tavik-window-drop"; it ends when the bar is gone.
  if (app.window_drop != nullptr) {
    const auto handle = app.bar->shapes.native_handle(kBarLabel);
    if (!handle) return fail_setup(app, display_native_error(make_error(errors::WINDOW_DROP_EXPIRED)));
    if (auto started = window_drop::start_window_drop_watcher(*app.window_drop, *handle, app.events,
                                                              app.states.window_drop, app.states.window_drop.stop);
        !started) {
      return fail_setup(app, display_native_error(started.error()));
    }
  }
  // 9: the first layout of the bar, centred.
  const auto laid_out = widget::layout_bar_window(*app.bar, true);
  if (!laid_out) return fail_setup(app, display_native_error(laid_out.error()));

  // 10: the workspace, hidden.
  auto workspace = app.windows.create_window(workspace_window_options(english));
  if (!workspace.window) return fail_setup(app, workspace.error);

  // 11: the workspace's drop listener and the bar's listener for dropped local files; a failure to attach
  // either is ignored.
  if (app.desktop != nullptr) {
    windows::attach_workspace_drop(*app.desktop);
    windows::attach_bar_drop(*app.desktop);
  }

  // 12
  if (!autostarted && !bar.window->show()) return fail_setup(app, "the bar window could not be shown");

  // 13: the second layout, centred only when the first one found no usable monitor.
  if (auto again = widget::layout_bar_window(*app.bar, !*laid_out); !again) {
    return fail_setup(app, display_native_error(again.error()));
  }
  if (app.desktop != nullptr) {
    // 14-17: the tray icon with its menu (bar, workspace, quit), kept for configure's re-texting.
    if (auto error = windows::build_tray(*app.desktop, english)) return fail_setup(app, *error);
    // 18: the default global shortcut; a failure goes to the windows as tavik:native-error.
    windows::register_startup_shortcut(*app.desktop);
    // 19: the window re-placement loop, an unnamed thread: the bar's layout, then the workspace's fit.
    widget::BarServices* bar_services = app.bar;
    windows::start_placement_loop(*app.desktop, [bar_services] {
      if (bar_services != nullptr) (void)widget::layout_bar_window(*bar_services, false);
    });
  }
  // 20: the browser bridge; its failure is kept in NativeState::bridge_error and set-up goes on.
  const Status bridge = app.start_browser_bridge ? app.start_browser_bridge() : fail(errors::BRIDGE_BIND);
  if (!bridge.ok()) {
    auto bridge_error = app.states.native.bridge_error.lock();
    // Nothing could report the bridge's failure later: that is a set-up failure.
    if (!bridge_error) return fail_setup(app, "native state unavailable");
    **bridge_error = bridge.error().message;
  }
}

void on_window_event(App& app, platform::Window& window, platform::WindowEvent& event) {
  switch (event.kind) {
    case platform::WindowEventKind::CloseRequested:
      event.prevent_close = true;
      window.hide();  // a failure to hide is ignored
      break;
    case platform::WindowEventKind::ScaleFactorChanged:
      // Whichever window changed its scale, the bar is laid out again; a failure is ignored.
      if (app.bar != nullptr) (void)widget::layout_bar_window(*app.bar, false);
      break;
    case platform::WindowEventKind::PageLoadStarted:
      if (window.label() == kBarLabel && app.bar != nullptr) widget::bar_page_load_started(*app.bar);
      break;
    case platform::WindowEventKind::Destroyed:
      if (window.label() == kBarLabel) {
        app.states.widget.hover_stop->store(true);
        app.states.window_drop.stop->store(true);
      }
      break;
  }
}

}  // namespace tavik
