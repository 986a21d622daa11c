/*
 * Finds the per-user data and log folders by the XDG rules and creates folders that only their
 * owner can enter. The lookups merely build paths and touch no folder; creation is a separate step
 * for the caller. No absolute base folder means an empty result.
 */
#include "tavik/paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "tavik/app_identifier.hpp"

namespace tavik {
namespace {

// A missing or relative HOME falls through to the password database.
std::optional<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return std::filesystem::path(home);
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') {
    return std::filesystem::path(pw->pw_dir);
  }
  return std::nullopt;
}

// An XDG base folder: the variable when it holds an absolute path, else the fallback below HOME.
std::optional<std::filesystem::path> xdg_folder(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
    return std::filesystem::path(value);
  }
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / fallback;
}

}  // namespace

std::optional<std::filesystem::path> app_data_folder() {
  auto base = xdg_folder("XDG_DATA_HOME", ".local/share");
  if (!base) return std::nullopt;
  return *base / std::string(kAppIdentifier);
}

std::optional<std::filesystem::path> log_folder() {
  auto base = xdg_folder("XDG_STATE_HOME", ".local/state");
  if (!base) return std::nullopt;
  return *base / std::string(kAppIdentifier) / "logs";
}

bool ensure_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return true;
  // Parents come first, since mkdir creates a single level. Mode 0700 applies to folders made
  // here; existing ones keep theirs.
  if (folder.has_parent_path() && folder.parent_path() != folder && !ensure_private_folder(folder.parent_path())) {
    return false;
  }
  if (::mkdir(folder.c_str(), 0700) == 0) return true;
  // Another process may have created the folder since the check above.
  return errno == EEXIST && std::filesystem::is_directory(folder, ec);
}

}  // namespace tavik
