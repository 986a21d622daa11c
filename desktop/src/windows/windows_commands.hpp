#pragma once
// The windows area's command: open_workspace, answered once the workspace it showed is seen.

#include "lib/dispatcher.hpp"
#include "windows/workspace_window.hpp"

namespace tavik::windows {

void register_windows_commands(Dispatcher& dispatcher, WorkspaceServices& services);

}  // namespace tavik::windows
