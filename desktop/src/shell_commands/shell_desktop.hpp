#pragma once
// The shell commands' services on GTK and X11, as run wires them in.

#include <functional>
#include <map>
#include <string>

#include "shell_commands/shell_commands.hpp"
#include "tavik/platform/window_attributes.hpp"
#include "tavik/platform/windowing.hpp"
#include "windows/desktop_shell.hpp"

namespace tavik::shell {

// configure's surfaces: the workspace's title and the bar's always-on-top flag through the attributes,
// the tray items and the global shortcut through the desktop shell. Main thread only.
ConfigureSurfaces desktop_surfaces(platform::WindowSystem& windows, windows::DesktopShell& desktop,
                                   platform::WindowAttributes& attributes);

// Made once; lives as long as the application. The autostart entry starts this program (/proc/self/exe)
// with --autostart.
ShellServices& make_desktop_shell_services(NativeState& native, const Launch& launch, EventEmitter& events,
                                           std::string version, platform::WindowSystem& windows,
                                           windows::DesktopShell& desktop);

}  // namespace tavik::shell
