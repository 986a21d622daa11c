/*
 * Passes the dispatcher to each area in turn, together with the part of AreaServices that its
 * commands work on.
 */
#include "app/commands.hpp"

#include "store/store_commands.hpp"
#include "updates/updates_commands.hpp"
#include "widget/widget_commands.hpp"
#include "windows/windows_commands.hpp"

namespace tavik {

void register_area_commands(Dispatcher& dispatcher, const AreaServices& services) {
  shell::register_shell_commands(dispatcher, services.shell);
  windows::register_windows_commands(dispatcher, services.workspace);
  widget::register_widget_commands(dispatcher, services.bar);
  store::register_store_commands(dispatcher, services.native, services.events);
  files::register_file_commands(dispatcher, services.files);
  local_ai::register_ai_commands(dispatcher, services.ai);
  cloud::register_cloud_commands(dispatcher, services.cloud);
  updates::register_updates_commands(dispatcher, services.updates);
  // Capture is the one optional area: with a null pointer its commands stay unregistered, while
  // the other services are passed on untested.
  if (services.capture) capture::register_capture_commands(dispatcher, services.capture);
}

}  // namespace tavik
