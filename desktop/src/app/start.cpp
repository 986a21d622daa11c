/*
 * Strips the listed environment variables and scans the arguments for the autostart flag.
 */
#include "app/start.hpp"

#include <cstdlib>

namespace tavik {

bool clear_webview_environment() {
  bool ok = true;
  for (const std::string_view name : kClearedEnvironment) {
    // A failure still lets the later names be removed.
    if (::unsetenv(std::string(name).c_str()) != 0) ok = false;
  }
  return ok;
}

bool autostart_requested(std::span<const std::string> arguments) {
  // subspan(1) below needs at least one element.
  if (arguments.empty()) return false;
  for (const auto& argument : arguments.subspan(1)) {
    if (argument == "--autostart") return true;
  }
  return false;
}

}  // namespace tavik
