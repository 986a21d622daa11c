#include "app/run.hpp"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/commands.hpp"
#include "bridge/bridge_server.hpp"
#include "bundle/asset_bundle.hpp"
#include "config/app_config.hpp"
#include "files/files_commands.hpp"
#include "local_ai/local_ai_commands.hpp"
#include "lib/command_channel.hpp"
#include "lib/configuration_thread.hpp"
#include "lib/fatal_errors.hpp"
#include "lib/panic.hpp"
#include "app/setup.hpp"
#include "app/start.hpp"
#include "shell_commands/shell_desktop.hpp"
#include "tavik/platform/file_dialogs.hpp"
#include "widget/bar_activation.hpp"
#include "windows/desktop_shell.hpp"
#include "tavik/language.hpp"
#include "tavik/platform/window_frame.hpp"
#include "tavik/platform/window_shape.hpp"
#include "tavik/platform/windowing.hpp"

namespace tavik {
namespace {

AppContext generate_context() { return AppContext{std::string(config::kVersion)}; }

platform::AssetAnswer serve_embedded(std::string_view path) {
  bundle::AssetResponse r = bundle::serve_asset(path);
  return platform::AssetAnswer{r.status, std::move(r.content_type), std::move(r.headers), std::move(r.body)};
}

}  // namespace

void run(int argc, char** argv) {
  // 1: before anything reads them. The panic hook is not installed yet: a failure gets the plain report.
  if (!clear_webview_environment()) {
    std::fputs("thread 'main' panicked: the web-view environment could not be cleared\n", stderr);
    exit_process(101);
  }
  // Before any library that draws has started, and before any thread could read the environment.
  platform::prepare_graphics_environment();
  // 2: every later panic of any thread is reported.
  mark_main_thread();
  install_panic_hook();
  set_message_box_presenter(platform::show_fatal_message_box);
  // 3
  const std::vector<std::string> arguments(argv, argv + argc);
  const bool autostarted = autostart_requested(arguments);
  // The single instance comes first: a later start hands its working directory and arguments to the running
  // program and ends here with 0, before it touches the display.
  auto* instance = windows::claim_single_instance_or_exit(arguments).release();

  // 4-5: the application and its plug-ins, in this order: single instance (second launch), dialog (built into
  // the window system), opener, updater, autostart (launch argument --autostart), global shortcut.
  // The application, its window system and its states live until the process ends; nothing frees them.
  platform::WindowSystem& windows = *platform::make_gtk_window_system().release();

  // 6: the managed states, in registration order.
  auto& states = *new ManagedStates{};
  states.launch.autostarted = autostarted;

  // 7: the command handler (command dispatcher), the set-up handler and the window-event handler.
  // A panic inside a command is reported on a thread of its own, so that the page's call is answered at once.
  const PanicHandler report_panic = [](const std::string&) {
    const PanicReport report = describe_current_panic();
    spawn_thread("", [report] { panic_hook(report); }).detach();
  };
  auto& runtime = *new Runtime(report_panic);
  auto& dispatcher = *new Dispatcher(runtime, report_panic);
  auto& channel = *new CommandChannel(windows, dispatcher);
  auto& events = *new WindowEventEmitter(windows);
  windows.set_ipc_handler([&channel](platform::IpcCall call) { channel.on_call(std::move(call)); });
  App* app = nullptr;
  windows.set_window_event_handler([&app](platform::Window& window, platform::WindowEvent& event) {
    if (app != nullptr) on_window_event(*app, window, event);
  });

  // 8
  AppContext context = build_configuration(generate_context);

  // 9: build the application: the display, the embedded pages and the navigation rule.
  if (auto error = windows.initialise()) report_startup_failure(*error);
  windows.set_asset_server(serve_embedded);
  windows.set_navigation_rule(is_app_navigation);
  app = new App{windows, states, std::move(context.version), runtime, dispatcher, events};
  // The bar's window services: its frame and input shape, found by its label, and the hover test.
  auto bar = std::shared_ptr<widget::BarServices>(new widget::BarServices{
      windows, *platform::make_gtk_window_frames().release(), *platform::make_gtk_window_shapes().release(),
      states.widget, events, platform::make_x11_hover_probe});
  app->bar = bar.get();
  // The workspace, tray, shortcut and second-launch services.
  windows::DesktopShell& desktop = windows::make_desktop_shell(
      windows, states.native, events, [bar] { (void)widget::activate_bar_window(*bar); });
  app->desktop = &desktop;
  app->start_browser_bridge = [&windows, &events] {
    return bridge::start_browser_bridge(bridge::system_bridge_services(windows, events));
  };
  windows::listen_for_second_launches(desktop, *instance);
  // The window-drop watcher's own display connections, and the scale the bar's shape was last built for.
  app->window_drop = new window_drop::WatcherSetup{
      platform::open_x11_foreign_windows, platform::make_x11_pointer_probe,
      [&widget = states.widget]() -> std::optional<double> {
        auto cache = widget.cache.lock();
        if (!cache || !(*cache)->geometry) return std::nullopt;
        return (*cache)->geometry->scale;
      }};

  // The commands of each area, before any page can call.
  auto& dialogs = *platform::make_gtk_file_dialogs(windows).release();
  register_area_commands(
      dispatcher,
      AreaServices{states.native, events, bar, *desktop.workspace,
                   shell::make_desktop_shell_services(states.native, states.launch, events, app->version, windows,
                                                      desktop),
                   local_ai::system_ai_services(states.native, events, runtime),
                   std::make_shared<files::FileServices>(files::system_file_services(states.native, dialogs)),
                   std::make_shared<capture::CaptureServices>(
                       capture::CaptureServices{states.window_drop, platform::open_x11_foreign_windows, {}}),
                   updates::system_update_services(states.updates, states.native),
                   cloud::system_cloud_services(states.native, events, runtime)});

  // 10: the event loop, with set-up first; it ends only when the application is told to exit.
  const int code = windows.run_event_loop([app] { setup_app(*app); });
  exit_process(code);
}

}  // namespace tavik
