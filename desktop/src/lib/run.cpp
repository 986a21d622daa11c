#include "lib/run.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bundle/asset_bundle.hpp"
#include "config/app_config.hpp"
#include "lib/fatal_errors.hpp"
#include "lib/panic.hpp"
#include "lib/setup.hpp"
#include "lib/start.hpp"
#include "tavik/platform/windowing.hpp"

namespace tavik {
namespace {

constexpr std::size_t kConfigurationStack = 8u << 20;  // 8 MiB

// What the built-in configuration gives the application.
struct AppContext {
  std::string version;
};

AppContext generate_context() { return AppContext{std::string(config::kVersion)}; }

struct ConfigurationJob {
  std::optional<AppContext> context;
  bool panicked = false;
};

void* configuration_thread(void* data) {
  auto* job = static_cast<ConfigurationJob*>(data);
  set_current_thread_name("tavik-config");
  try {
    job->context = generate_context();
  } catch (...) {
    job->panicked = true;
    panic_hook(describe_current_panic());
  }
  return nullptr;
}

// Builds the configuration on a thread with an 8 MiB stack and waits for it.
AppContext build_configuration() {
  ConfigurationJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kConfigurationStack);
  pthread_t thread{};
  const int rc = pthread_create(&thread, &attributes, configuration_thread, &job);
  pthread_attr_destroy(&attributes);
  if (rc != 0) panic(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (job.panicked || !job.context) {
    write_fatal_to_stderr("the built-in configuration panicked while it was being created");
    exit_process(101);
  }
  return std::move(*job.context);
}

platform::AssetAnswer serve_embedded(std::string_view path) {
  bundle::AssetResponse r = bundle::serve_asset(path);
  return platform::AssetAnswer{r.status, std::move(r.content_type), std::move(r.headers), std::move(r.body)};
}

}  // namespace

void run(int argc, char** argv) {
  // 1: before anything reads them.
  if (!clear_webview_environment()) panic("the web-view environment could not be cleared");
  // 2: every later panic of any thread is reported.
  mark_main_thread();
  install_panic_hook();
  set_message_box_presenter(platform::show_fatal_message_box);
  // 3
  const std::vector<std::string> arguments(argv, argv + argc);
  const bool autostarted = autostart_requested(arguments);

  // 4-5: the application and its plug-ins, in this order: single instance (second launch), dialog (built into
  // the window system), opener, updater, autostart (launch argument --autostart), global shortcut.
  // The application, its window system and its states live until the process ends; nothing frees them.
  platform::WindowSystem& windows = *platform::make_gtk_window_system().release();

  // 6: the managed states, in registration order.
  auto& states = *new ManagedStates{};
  states.launch.autostarted = autostarted;

  // 7: the command handler (command dispatcher), the set-up handler and the window-event handler.
  App* app = nullptr;
  windows.set_window_event_handler([&app](platform::Window& window, platform::WindowEvent& event) {
    if (app != nullptr) on_window_event(*app, window, event);
  });

  // 8
  AppContext context = build_configuration();

  // 9: build the application: the display, the embedded pages and the navigation rule.
  if (auto error = windows.initialise()) report_startup_failure(*error);
  windows.set_asset_server(serve_embedded);
  windows.set_navigation_rule(is_app_navigation);
  app = new App{windows, states, std::move(context.version)};

  // 10: the event loop, with set-up first; it ends only when the application is told to exit.
  const int code = windows.run_event_loop([app] { setup_app(*app); });
  exit_process(code);
}

}  // namespace tavik
