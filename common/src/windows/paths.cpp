// Tavik's folders on Windows: below the roaming application data folder (APPDATA) for data and the local
// one (LOCALAPPDATA) for logs. Both are read as UTF-16, so a user name outside ASCII stays intact.
#include "tavik/paths.hpp"

#include <windows.h>

#include <system_error>

#include "tavik/app_identifier.hpp"
#include "tavik/wide_text.hpp"

namespace tavik {
namespace {

std::optional<std::filesystem::path> absolute_folder(const wchar_t* variable) {
  auto value = environment_variable(variable);
  if (!value) return std::nullopt;
  std::filesystem::path folder(*value);
  if (!folder.is_absolute()) return std::nullopt;
  return folder;
}

std::filesystem::path identifier_folder() {
  return std::filesystem::path(std::u8string(kAppIdentifier.begin(), kAppIdentifier.end()));
}

}  // namespace

std::optional<std::filesystem::path> app_data_folder() {
  auto base = absolute_folder(L"APPDATA");
  if (!base) return std::nullopt;
  return *base / identifier_folder();
}

std::optional<std::filesystem::path> log_folder() {
  auto base = absolute_folder(L"LOCALAPPDATA");
  if (!base) return std::nullopt;
  return *base / identifier_folder() / L"logs";
}

// The folders below the user's profile are the user's alone by their inherited access rules.
bool ensure_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return std::filesystem::is_directory(folder, ec);
}

}  // namespace tavik
