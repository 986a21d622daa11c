#pragma once
// Files dropped on the workspace: each dropped file's canonical path is granted for a later read (with the
// time of the drop), and the page is told which paths were taken with tavik:file-drop.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/events.hpp"
#include "lib/native_state.hpp"

namespace tavik::windows {

inline constexpr auto DROP_GRANT_SECONDS = std::chrono::seconds(120);
inline constexpr std::size_t MAX_IMPORT_FILES = 12;

using GrantMap = std::map<std::string, std::chrono::steady_clock::time_point>;
using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

// Grants one dropped path: its canonical path must name an existing regular file. Gives the path as dropped
// (as text, with U+FFFD for what is not UTF-8), or nothing.
std::optional<std::string> register_dropped_path(GrantMap& grants, const std::string& dropped,
                                                 std::chrono::steady_clock::time_point now);

// Purges grants of 120 s or older, then grants the first 12 dropped paths; gives the ones granted, in
// order. A poisoned lock gives an empty list and changes nothing.
std::vector<std::string> register_dropped_paths(NativeState& state, const std::vector<std::string>& dropped,
                                                const SteadyNow& now = std::chrono::steady_clock::now);

// The JSON array of the texts.
std::string paths_json_value(const std::vector<std::string>& paths);

// The workspace's drop handler: grants, then sends {"paths": [...]} as tavik:file-drop to the workspace (also
// when empty; a failed sending is ignored).
void on_workspace_drag_drop(NativeState& state, EventEmitter& events, const std::vector<std::string>& dropped);

// Local files dropped on the bar, which its web view does not hand to the page: grants them as a drop on the
// workspace does, then sends {"paths": [...], "dropped": N} as tavik:file-drop to the bar, N being the number of
// files dropped, so that the page refuses a drop of more than 12 or of entries that are not files as it refuses
// such a drop of its own (a failed sending is ignored).
void on_bar_drag_drop(NativeState& state, EventEmitter& events, const std::vector<std::string>& dropped);

}  // namespace tavik::windows
