#pragma once
// Where the save dialog starts when the caller names no folder, as system save dialogs do elsewhere: in the
// folder of the last save while it still exists, else in the user's documents folder, else in the home
// folder. Never the program's working directory, which is wherever it was started from.

#include <string>

namespace tavik::platform {

// Each argument may be empty (unknown). Returns the first of them that is an existing folder, or empty
// when none is.
std::string save_dialog_start_folder(const std::string& last_save_folder, const std::string& documents,
                                     const std::string& home);

}  // namespace tavik::platform
