#pragma once
// Starting the program when the user logs on.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavik::platform {

class Autostart {
 public:
  virtual ~Autostart() = default;
  // Each may fail (false); enabling an enabled entry and disabling a missing one are no failures.
  virtual bool enable() = 0;
  virtual bool disable() = 0;
  // Nothing when the entry cannot be read.
  virtual std::optional<bool> is_enabled() = 0;
};

// The Exec= value of a desktop entry for the command line: each argument quoted by the Desktop Entry rules
// where it needs it, "%" doubled, and the whole escaped as a string value. Nothing when an argument holds a
// character that no Exec line can carry (NUL).
std::optional<std::string> desktop_entry_exec(const std::vector<std::string>& command_line);

// The XDG autostart entry com.tavik.desktop.desktop in $XDG_CONFIG_HOME/autostart (when that is an
// absolute path), else ~/.config/autostart. It starts `program` with `arguments`.
std::unique_ptr<Autostart> make_xdg_autostart(std::filesystem::path program, std::vector<std::string> arguments);

// The autostart folder as above; nothing when neither variable gives an absolute path.
std::optional<std::filesystem::path> xdg_autostart_folder();

}  // namespace tavik::platform
