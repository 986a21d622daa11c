#pragma once
// Where Tavik keeps its files. Both programs use these functions.

#include <filesystem>
#include <optional>

namespace tavik {

// $XDG_DATA_HOME/com.tavik.desktop, else ~/.local/share/com.tavik.desktop. Nothing when neither resolves.
std::optional<std::filesystem::path> app_data_folder();
// $XDG_STATE_HOME/com.tavik.desktop/logs, else ~/.local/state/com.tavik.desktop/logs.
std::optional<std::filesystem::path> log_folder();
// Creates the folder (and missing parents) with mode 0700 for the folders it creates; false on failure.
bool ensure_private_folder(const std::filesystem::path& folder);

}  // namespace tavik
