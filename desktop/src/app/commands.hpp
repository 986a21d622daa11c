#pragma once
// The wiring of every area's command bodies into the dispatcher. Each area registers its bodies in
// desktop/src/<area>/<area>_commands.cpp; the command table (lib/command_table.hpp) names the area of each
// command.

#include <memory>

#include "capture/capture_commands.hpp"
#include "cloud/cloud_commands.hpp"
#include "files/files_commands.hpp"
#include "lib/dispatcher.hpp"
#include "lib/events.hpp"
#include "lib/native_state.hpp"
#include "local_ai/local_ai_commands.hpp"
#include "shell_commands/shell_commands.hpp"
#include "updates/updates_commands.hpp"
#include "widget/bar_geometry.hpp"
#include "windows/workspace_window.hpp"

namespace tavik {

// What the areas' bodies use; all of it lives as long as the dispatcher.
struct AreaServices {
  NativeState& native;
  EventEmitter& events;
  std::shared_ptr<widget::BarServices> bar;
  windows::WorkspaceServices& workspace;
  shell::ShellServices& shell;
  std::shared_ptr<local_ai::AiServices> ai;
  std::shared_ptr<files::FileServices> files;
  std::shared_ptr<capture::CaptureServices> capture;
  std::shared_ptr<updates::UpdateServices> updates;
  std::shared_ptr<cloud::CloudServices> cloud;
};

// Registers the body of every command built so far, each once.
void register_area_commands(Dispatcher& dispatcher, const AreaServices& services);

}  // namespace tavik
