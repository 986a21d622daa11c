#pragma once
// How the user reaches the running program from outside its windows: the tray menu (bar, workspace, quit),
// the global shortcut (brings the bar forward) and a second start of the program (brings the bar forward
// unless it came from log-on).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/events.hpp"
#include "tavik/error.hpp"
#include "tavik/platform/global_shortcut.hpp"
#include "tavik/platform/tray.hpp"

namespace tavik::windows {

inline constexpr std::string_view kTrayId = "tavik-tray";
inline constexpr std::string_view kTrayTooltip = "Tavik";
inline constexpr std::string_view kDefaultShortcut = "CommandOrControl+Shift+D";

// The tray menu, top to bottom (bar, workspace, quit), in the text language.
std::vector<platform::TrayItem> tray_menu_items(bool english);

// What the handlers end in. Errors of the operations are dropped by the handlers.
struct ReachActions {
  std::function<void()> activate_bar;
  std::function<void()> open_workspace;  // no source, panel or document
  std::function<void(int code)> exit;
};

void on_tray_menu_event(const ReachActions& actions, std::string_view id);

// Brings the bar forward on the press; the release does nothing.
void on_global_shortcut(const ReachActions& actions, bool pressed);

// Nothing when one argument (the program path included) is exactly "--autostart"; else the bar is brought
// forward. The working directory is not used.
void on_second_launch(const ReachActions& actions, const std::vector<std::string>& arguments,
                      const std::string& working_directory);

// Reads a shortcut text: modifiers and one key joined with "+" (for example "CommandOrControl+Shift+D").
// Modifiers: CommandOrControl, CmdOrCtrl, Control, Ctrl, Shift, Alt, Option, AltGr, Super, Command, Cmd,
// Meta (case-insensitive). Keys: a letter, a digit, F1 to F24, or a named key (Space, Tab, Enter, ...).
std::optional<platform::Shortcut> parse_shortcut(std::string_view text);

// Parses and registers the default shortcut. False when it cannot be parsed or the system refuses it.
bool register_default_shortcut(platform::GlobalShortcuts& shortcuts);

// The result of registering a shortcut for configure: false becomes SHORTCUT_UNAVAILABLE.
Status shortcut_unavailable_error(bool registered);

// Replaces the registered shortcut with the one in the text (for configure). SHORTCUT_INVALID for text that
// does not parse, SHORTCUT_UNAVAILABLE when the system refuses it. The new one is registered before the old
// one (previous, empty when none is held) is unregistered, so a refused change keeps the old one.
Status change_shortcut(platform::GlobalShortcuts& shortcuts, std::string_view text, std::string_view previous);

// Sends the error as tavik:native-error to every window.
Status emit_native_error(EventEmitter& events, const NativeError& error);

}  // namespace tavik::windows
