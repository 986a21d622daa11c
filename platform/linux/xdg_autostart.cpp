/*
 * Switches starting at login on and off by writing or removing one desktop entry in the user's
 * autostart folder. To enable, the program and its arguments are quoted one by one, joined with
 * spaces, escaped as a key file string and written out in one atomic write. The folder is worked
 * out from the environment on each call and nothing about the entry is cached, so the file on disk
 * is the only record of the setting.
 */
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "tavik/atomic_file.hpp"
#include "tavik/platform/autostart.hpp"

namespace tavik::platform {
namespace {

constexpr std::string_view kEntryName = "com.tavik.desktop.desktop";

// Characters that make the Desktop Entry rules quote an argument.
bool needs_quoting(std::string_view argument) {
  // Without quotes an empty argument would vanish between the separating spaces.
  if (argument.empty()) return true;
  for (const char c : argument) {
    switch (c) {
      case ' ': case '\t': case '\n': case '"': case '\'': case '\\': case '>': case '<': case '~': case '|':
      case '&': case ';': case '$': case '*': case '?': case '#': case '(': case ')': case '`':
        return true;
      default:
        break;
    }
  }
  return false;
}

// Gives the argument as one word of an Exec line: `50% $x` becomes `"50%% \$x"`, while `--quiet`
// stays as it is. A NUL byte gives nullopt, which makes enable() fail before it touches the disk.
std::optional<std::string> quote_argument(std::string_view argument) {
  std::string out;
  const bool quoted = needs_quoting(argument);
  if (quoted) out += '"';
  for (const char c : argument) {
    if (c == '\0') return std::nullopt;
    // Inside double quotes, these four take a backslash.
    if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    // A literal percent sign is written twice: a single one starts a field code.
    if (c == '%') out += '%';
    out += c;
  }
  if (quoted) out += '"';
  return out;
}

// The string-value escapes of the key file format.
std::string escape_value(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c; break;
    }
  }
  return out;
}

class XdgAutostart final : public Autostart {
 public:
  XdgAutostart(std::filesystem::path program, std::vector<std::string> arguments)
      : program_(std::move(program)), arguments_(std::move(arguments)) {}

  bool enable() override {
    const auto folder = xdg_autostart_folder();
    if (!folder) return false;
    std::vector<std::string> command_line{program_.string()};
    command_line.insert(command_line.end(), arguments_.begin(), arguments_.end());
    const auto exec = desktop_entry_exec(command_line);
    if (!exec) return false;
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) return false;
    const std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Tavik\n"
        "Exec=" + *exec + "\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(entry.data());
    return static_cast<bool>(write_file_atomically(*folder / kEntryName, {bytes, entry.size()}, FileMode::User));
  }

  bool disable() override {
    const auto folder = xdg_autostart_folder();
    if (!folder) return false;
    std::error_code ec;
    std::filesystem::remove(*folder / kEntryName, ec);
    // Removing a file that is not there sets no error, so disabling twice succeeds.
    return !ec;
  }

  std::optional<bool> is_enabled() override {
    const auto folder = xdg_autostart_folder();
    if (!folder) return std::nullopt;
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(*folder / kEntryName, ec);
    // Checked before `ec`, because the library may set `ec` for a missing file as well, and that
    // means off, not unknown.
    if (status.type() == std::filesystem::file_type::not_found) return false;
    if (ec) return std::nullopt;
    // The link itself is looked at, not its target, so a symlink under this name counts as not
    // enabled. The entry's content is not read.
    return status.type() == std::filesystem::file_type::regular;
  }

 private:
  std::filesystem::path program_;
  std::vector<std::string> arguments_;
};

}  // namespace

std::optional<std::string> desktop_entry_exec(const std::vector<std::string>& command_line) {
  std::string exec;
  for (const auto& argument : command_line) {
    auto quoted = quote_argument(argument);
    if (!quoted) return std::nullopt;
    if (!exec.empty()) exec += ' ';
    exec += *quoted;
  }
  // Escaping comes last because a reader undoes it first, before the quoting. The argument `a\b`
  // is quoted to `"a\\b"` and stands in the file as `"a\\\\b"`.
  return escape_value(exec);
}

std::optional<std::filesystem::path> xdg_autostart_folder() {
  // A relative XDG_CONFIG_HOME is invalid and ignored.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    return std::filesystem::path(config) / "autostart";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".config" / "autostart";
  }
  return std::nullopt;
}

std::unique_ptr<Autostart> make_xdg_autostart(std::filesystem::path program, std::vector<std::string> arguments) {
  return std::make_unique<XdgAutostart>(std::move(program), std::move(arguments));
}

}  // namespace tavik::platform
