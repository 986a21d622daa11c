#pragma once
// Files dropped on the workspace: each dropped file's canonical path is granted for a later read (with the
// time of the drop), and the page is told which paths were taken with tavik:file-drop.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

// Purges grants of 120 s or older, then grants the dropped paths in order until 12 files are granted
// (folders and missing paths are passed over); gives the ones granted, in order. A poisoned lock gives an empty list and changes nothing.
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

// Browser captures dropped on the bar: the browser extension's JSON under its own drag type, which the bar's web
// view hands the page neither as a type nor as data.
inline constexpr std::string_view kBrowserContextType = "application/x-tavik-browser-context";
inline constexpr std::size_t MAX_BROWSER_DROP_BYTES = 1'048'576;
// How much of a dropped capture is passed on: one byte more than the page takes, so that the page finds a longer
// capture too large by its own check, and no more of it is copied or sent.
inline constexpr std::size_t BROWSER_DROP_PASSED_BYTES = MAX_BROWSER_DROP_BYTES + 1;

// The bar's handler of such a drop: sends {"text": T} as tavik:browser-drop to the bar, T being the dropped data
// cut to BROWSER_DROP_PASSED_BYTES (as text, with U+FFFD for what is not UTF-8). The page reads and checks it as
// a drop of its own (a failed sending is ignored).
void on_bar_browser_drop(EventEmitter& events, std::string_view data);

// Whether such a drag is over the bar, as tavik:browser-drag (true or false), for the page's drop preview.
void on_bar_browser_drag(EventEmitter& events, bool over);

}  // namespace tavik::windows
