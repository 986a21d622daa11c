#pragma once
// The shell's own commands: configure, native_capabilities, report_avatar_state, app_info, set_autostart,
// open_external and open_log_folder. All run on the main thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dispatcher.hpp"
#include "lib/events.hpp"
#include "lib/native_settings.hpp"
#include "lib/native_state.hpp"
#include "store/store_files.hpp"
#include "tavik/error.hpp"
#include "tavik/platform/autostart.hpp"
#include "tavik/platform/desktop_opener.hpp"
#include "tavik/platform/tray.hpp"

namespace tavik::shell {

inline constexpr std::string_view kAvatarStateEvent = "tavik:avatar-state";
inline constexpr std::size_t kMaxExternalUrlBytes = 4096;

// What configure changes outside the settings record. A missing member means the surface is missing, and
// its step is skipped without an error.
struct ConfigureSurfaces {
  // Re-texting; failures are not reported.
  std::function<void(const std::string& title)> set_workspace_title;
  std::function<void(const std::vector<platform::TrayItem>& items)> set_tray_items;
  // True when exactly this shortcut text is registered now.
  std::function<bool(const std::string& text)> shortcut_registered;
  // Registers the shortcut in place of the registered one (SHORTCUT_UNAVAILABLE when refused; the old one
  // then stays registered).
  std::function<Status(const std::string& text)> change_shortcut;
  // Nothing when there is no bar window; else whether its always-on-top flag was set.
  std::function<std::optional<bool>(bool on_top)> set_bar_always_on_top;
};

struct ShellServices {
  NativeState& native;
  const Launch& launch;
  EventEmitter& events;
  std::string version;
  platform::DesktopOpener& opener;
  platform::Autostart& autostart;
  ConfigureSurfaces surfaces;
  // Whether windows can be captured; empty while no capturer is assembled (capture is then unavailable).
  std::function<bool()> capture_available;
  std::function<std::optional<std::filesystem::path>()> log_folder;
  store::StoreFiles store_files;
};

std::string workspace_title(bool english);

// The command bodies; the replies are JSON texts.
Result<std::string> configure(ShellServices& services, std::string_view window_label, const NativeSettings& settings);
Status check_session_origin(ShellServices& services, std::string_view window_label);
Result<std::string> native_capabilities(ShellServices& services);
std::string serialize_avatar_state(std::string_view state);
Result<std::string> report_avatar_state(ShellServices& services, std::string_view window_label, std::string_view state);
std::string app_info(const ShellServices& services);
Result<std::string> set_autostart(ShellServices& services, bool enabled);
// HTTPS_REQUIRED unless the text is an absolute https address without user name or password, at most 4096
// bytes, holding no control character, space or DEL.
Status check_external_url(std::string_view url);
Result<std::string> open_external(ShellServices& services, std::string_view url);
Result<std::string> open_log_folder(ShellServices& services, std::string_view window_label);

// Wires the seven commands in. The services live as long as the dispatcher.
void register_shell_commands(Dispatcher& dispatcher, ShellServices& services);

}  // namespace tavik::shell
