#pragma once
// The shell commands' services on GTK and X11, as run wires them in.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell_commands/shell_commands.hpp"
#include "tavik/platform/autostart.hpp"
#include "tavik/platform/window_attributes.hpp"
#include "tavik/platform/windowing.hpp"
#include "windows/desktop_shell.hpp"

namespace tavik::shell {

// configure's surfaces: the workspace's title and the bar's always-on-top flag through the attributes,
// the tray items and the global shortcut through the desktop shell. Main thread only.
ConfigureSurfaces desktop_surfaces(platform::WindowSystem& windows, windows::DesktopShell& desktop,
                                   platform::WindowAttributes& attributes);

// The autostart entry of the program that runs from `running_program`: it starts the program with --autostart,
// through the install's `current` link when it runs from the version `current` names, so that after an update
// log-on starts the new version.
std::unique_ptr<platform::Autostart> program_autostart(const std::filesystem::path& running_program);

// Made once; lives as long as the application. The autostart entry is program_autostart of this program
// (/proc/self/exe).
ShellServices& make_desktop_shell_services(NativeState& native, const Launch& launch, EventEmitter& events,
                                           std::string version, platform::WindowSystem& windows,
                                           windows::DesktopShell& desktop);

}  // namespace tavik::shell
