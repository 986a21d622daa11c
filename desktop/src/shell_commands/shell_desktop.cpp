/*
 * Binds the shell commands' services to the real desktop: window attributes, tray, global
 * shortcut, address opener and autostart entry. The surfaces are callbacks that look up the window
 * or tray at each call, so one missing at that moment is skipped and one created later is picked
 * up.
 */
#include "shell_commands/shell_desktop.hpp"

#include <filesystem>

#include "tavik/paths.hpp"
#include "tavik/platform/capture_support.hpp"
#include "updates/installer.hpp"

namespace tavik::shell {

ConfigureSurfaces desktop_surfaces(platform::WindowSystem& windows, windows::DesktopShell& desktop,
                                   platform::WindowAttributes& attributes) {
  // The callbacks hold references, not copies, so windows, desktop and attributes must all outlive
  // the returned surfaces.
  ConfigureSurfaces s;
  s.set_workspace_title = [&windows, &attributes](const std::string& title) {
    if (windows.window(kWorkspaceLabel)) (void)attributes.set_title(kWorkspaceLabel, title);
  };
  s.set_tray_items = [&desktop](const std::vector<platform::TrayItem>& items) {
    if (!desktop.tray) return;
    for (const auto& item : items) (void)desktop.tray->set_item_text(item.id, item.text);
  };
  s.shortcut_registered = [&desktop](const std::string& text) {
    // An empty shortcut_text counts as nothing registered, so asking for the empty text gives
    // false too. The texts are compared exactly: two spellings of one key combination differ.
    return desktop.shortcuts != nullptr && !desktop.shortcut_text.empty() && desktop.shortcut_text == text;
  };
  s.change_shortcut = [&desktop](const std::string& text) { return windows::change_global_shortcut(desktop, text); };
  s.set_bar_always_on_top = [&windows, &attributes](bool on_top) -> std::optional<bool> {
    if (!windows.window(kBarLabel)) return std::nullopt;
    return attributes.set_always_on_top(kBarLabel, on_top);
  };
  return s;
}

std::unique_ptr<platform::Autostart> program_autostart(const std::filesystem::path& running_program) {
  return platform::make_xdg_autostart(updates::stable_program_path(running_program), {"--autostart"});
}

ShellServices& make_desktop_shell_services(NativeState& native, const Launch& launch, EventEmitter& events,
                                           std::string version, platform::WindowSystem& windows,
                                           windows::DesktopShell& desktop) {
  // These live until the process ends; nothing frees them.
  auto& attributes = *platform::make_gtk_window_attributes().release();
  auto& opener = *platform::make_gio_desktop_opener().release();
  auto& autostart = *program_autostart(updates::running_program_path()).release();
  // The initialisers are positional and must follow the member order of ShellServices. It keeps
  // opener and autostart as references, and the surfaces refer to attributes, which is why all
  // three are released from their owners above.
  return *new ShellServices{native,
                            launch,
                            events,
                            std::move(version),
                            opener,
                            autostart,
                            desktop_surfaces(windows, desktop, attributes),
                            // The capture engine runs where the display has Composite.
                            platform::window_capture_supported,
                            log_folder,
                            store::system_store_files()};
}

}  // namespace tavik::shell
