/*
 * Turns tray choices, shortcut presses and later program starts into calls on ReachActions, and
 * turns shortcut text into a combination that can be registered. The handlers skip an action whose
 * function is empty. Parsing splits the text at the plus signs, translates the parts through
 * modifier_bit and key_name, and yields nothing as soon as one part is unknown. No state is kept
 * here: change_shortcut learns the held combination from the text its caller passes as previous,
 * so that text must describe what is really registered.
 */
#include "windows/desktop_reach.hpp"

#include <cctype>

namespace tavik::windows {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes above 127 can be as plain char.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Expects a name already in lower case. Several names share one bit, so the caller sees
// "Ctrl+CmdOrCtrl+D" as the same modifier given twice and refuses it.
std::optional<std::uint32_t> modifier_bit(const std::string& name) {
  using namespace platform;
  if (name == "commandorcontrol" || name == "cmdorctrl" || name == "commandorctrl" || name == "cmdorcontrol" ||
      name == "control" || name == "ctrl") {
    return kModControl;
  }
  if (name == "shift") return kModShift;
  if (name == "alt" || name == "option" || name == "altgr") return kModAlt;
  if (name == "super" || name == "command" || name == "cmd" || name == "meta") return kModSuper;
  return std::nullopt;
}

// The X keysym name of a key, or nothing for a key we do not know.
std::optional<std::string> key_name(const std::string& key) {
  const std::string k = lower(key);
  if (k.size() == 1 && std::isalpha(static_cast<unsigned char>(k[0]))) {
    // Upper case for every letter, so that "d" and "D" give equal shortcuts when change_shortcut
    // compares them.
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(k[0]))));
  }
  if (k.size() == 1 && std::isdigit(static_cast<unsigned char>(k[0]))) return k;
  // At most two characters follow the f, so n stays below 100 and cannot overflow. For "f12" it
  // becomes 1, then 12. A lone "f" was already taken as a letter above.
  if (k.size() >= 2 && k.size() <= 3 && k[0] == 'f') {
    int n = 0;
    for (std::size_t i = 1; i < k.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(k[i]))) return std::nullopt;
      n = n * 10 + (k[i] - '0');
    }
    // The check for a leading zero refuses "f05", which would otherwise pass as F5.
    if (k[1] == '0' || n < 1 || n > 24) return std::nullopt;
    std::string name = "F";  // appended, not "F" + text: GCC 12 warns falsely on that at -O3
    name += std::to_string(n);
    return name;
  }
  static const std::pair<std::string_view, std::string_view> kNamed[] = {
      {"space", "space"},   {"tab", "Tab"},         {"enter", "Return"},     {"return", "Return"},
      {"escape", "Escape"}, {"esc", "Escape"},      {"backspace", "BackSpace"}, {"delete", "Delete"},
      {"insert", "Insert"}, {"home", "Home"},       {"end", "End"},          {"pageup", "Prior"},
      {"pagedown", "Next"}, {"up", "Up"},           {"down", "Down"},        {"left", "Left"},
      {"right", "Right"},   {"arrowup", "Up"},      {"arrowdown", "Down"},   {"arrowleft", "Left"},
      {"arrowright", "Right"}};
  for (const auto& [name, sym] : kNamed) {
    if (k == name) return std::string(sym);
  }
  return std::nullopt;
}

}  // namespace

std::vector<platform::TrayItem> tray_menu_items(bool english) {
  return {
      {"bar", english ? "Open Tavik bar" : "Tavik-Leiste öffnen"},
      {"workspace", english ? "Open workspace" : "Arbeitsbereich öffnen"},
      {"quit", english ? "Quit Tavik" : "Tavik beenden"},
  };
}

void on_tray_menu_event(const ReachActions& actions, std::string_view id) {
  if (id == "quit") {
    if (actions.exit) actions.exit(0);
  } else if (id == "workspace") {
    if (actions.open_workspace) actions.open_workspace();
  } else if (id == "bar") {
    if (actions.activate_bar) actions.activate_bar();
  }
}

void on_global_shortcut(const ReachActions& actions, bool pressed) {
  if (pressed && actions.activate_bar) actions.activate_bar();
}

void on_second_launch(const ReachActions& actions, const std::vector<std::string>& arguments,
                      const std::string& working_directory) {
  (void)working_directory;
  for (const auto& argument : arguments) {
    if (argument == "--autostart") return;
  }
  if (actions.activate_bar) actions.activate_bar();
}

std::optional<platform::Shortcut> parse_shortcut(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Each pass cuts one part, up to the next plus or the end. "Ctrl++D" gives an empty middle part
  // and is refused, as are an empty text and a trailing plus, so the plus key itself cannot be
  // written as "+".
  for (;;) {
    const std::size_t plus = text.find('+', start);
    std::string part(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    // Blanks around the parts are allowed, an empty part is not.
    const auto first = part.find_first_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    part = part.substr(first, part.find_last_not_of(' ') - first + 1);
    parts.push_back(std::move(part));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  platform::Shortcut shortcut;
  // Every part but the last must be a modifier. With a single part such as "F5" the loop does not
  // run and the shortcut has no modifiers.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto bit = modifier_bit(lower(parts[i]));
    if (!bit || (shortcut.modifiers & *bit) != 0) return std::nullopt;
    shortcut.modifiers |= *bit;
  }
  auto key = key_name(parts.back());
  if (!key) return std::nullopt;
  shortcut.key = std::move(*key);
  return shortcut;
}

bool register_default_shortcut(platform::GlobalShortcuts& shortcuts) {
  auto shortcut = parse_shortcut(kDefaultShortcut);
  if (!shortcut) return false;
  return shortcuts.register_shortcut(*shortcut);
}

Status shortcut_unavailable_error(bool registered) {
  if (registered) return {};
  return fail(errors::SHORTCUT_UNAVAILABLE);
}

Status change_shortcut(platform::GlobalShortcuts& shortcuts, std::string_view text, std::string_view previous) {
  auto shortcut = parse_shortcut(text);
  if (!shortcut) return fail(errors::SHORTCUT_INVALID);
  // The new combination is taken before the old one is let go, so that a refused change leaves the old one
  // held: letting it go first could lose it to another program in between.
  const auto old = parse_shortcut(previous);
  // Success here lets the caller store the new spelling. Registering again would ask for a
  // combination this program already holds.
  if (old && *old == *shortcut) return {};  // the same combination, spelt differently, is held already
  if (!shortcuts.register_shortcut(*shortcut)) return shortcut_unavailable_error(false);
  // When previous was empty or did not parse, there is nothing to let go.
  if (old) shortcuts.unregister_shortcut(*old);
  return {};
}

Status emit_native_error(EventEmitter& events, const NativeError& error) {
  return events.emit_to_all_windows("tavik:native-error", native_error_json(error));
}

}  // namespace tavik::windows
