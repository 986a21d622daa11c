/*
 * Turns dropped files into time-stamped grants and tells the page about them in JSON events. A
 * grant is stored under the file's resolved path, while the page gets the path as it was dropped.
 * Drops on the workspace and on the bar share register_dropped_paths, which holds the grant lock
 * for its whole pass. Browser data is only shortened and passed on, without a grant.
 */
#include "windows/file_drop.hpp"

#include <cstdlib>
#include <memory>

#include "tavik/file_system.hpp"
#include "tavik/json.hpp"

namespace tavik::windows {
namespace {

// The text form of a path: invalid UTF-8 becomes U+FFFD, as the JSON writer does it.
std::string path_text(const std::string& path) {
  // Writing the path as JSON and reading it back applies the writer's own replacement, so this
  // text matches what the page receives.
  std::string quoted;
  json::append_quoted(quoted, path);
  auto parsed = json::parse(quoted);
  if (parsed && parsed->is_string()) return parsed->get<std::string>();
  return path;
}

}  // namespace

std::optional<std::string> register_dropped_path(GrantMap& grants, const std::string& dropped,
                                                 std::chrono::steady_clock::time_point now) {
  // A path with a NUL inside is refused because c_str() would end there, and realpath would
  // resolve a shorter path than the one reported.
  if (dropped.empty() || dropped.find('\0') != std::string::npos) return std::nullopt;
  // With a null buffer realpath allocates the result with malloc, hence std::free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(dropped.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  if (!is_regular_file(resolved.get())) return std::nullopt;
  // Dropping the same file again renews its time. A link and its target share one grant.
  grants[std::string(resolved.get())] = now;
  return path_text(dropped);
}

std::vector<std::string> register_dropped_paths(NativeState& state, const std::vector<std::string>& dropped,
                                                const SteadyNow& now) {
  std::vector<std::string> registered;
  auto grants = state.dropped_paths.lock();
  // Without the lock nothing is granted, and the callers still send their event with an empty
  // list.
  if (!grants) return registered;
  const auto at = now();
  for (auto it = (*grants)->begin(); it != (*grants)->end();) {
    // A grant ends exactly at DROP_GRANT_SECONDS. Erasing returns the next position, so only the
    // other branch steps forward.
    if (at - it->second >= DROP_GRANT_SECONDS) {
      it = (*grants)->erase(it);
    } else {
      ++it;
    }
  }
  // Folders and paths that are gone are passed over: the files after them count towards the twelve.
  for (const auto& path : dropped) {
    // Checked before registering, so no grant is made for a file beyond the limit.
    if (registered.size() == MAX_IMPORT_FILES) break;
    if (auto text = register_dropped_path(**grants, path, at)) registered.push_back(std::move(*text));
  }
  return registered;
}

std::string paths_json_value(const std::vector<std::string>& paths) {
  json::Writer w;
  w.begin_array();
  for (const auto& p : paths) w.string(p);
  w.end_array();
  return w.take();
}

void on_workspace_drag_drop(NativeState& state, EventEmitter& events, const std::vector<std::string>& dropped) {
  const auto registered = register_dropped_paths(state, dropped);
  json::Writer w;
  w.begin_object();
  w.key("paths");
  w.raw(paths_json_value(registered));
  w.end_object();
  (void)events.emit_to_window(kWorkspaceLabel, "tavik:file-drop", w.take());
}

void on_bar_drag_drop(NativeState& state, EventEmitter& events, const std::vector<std::string>& dropped) {
  // More than the page takes: nothing is granted, the page refuses the drop by its count.
  const auto registered =
      dropped.size() > MAX_IMPORT_FILES ? std::vector<std::string>{} : register_dropped_paths(state, dropped);
  json::Writer w;
  w.begin_object();
  w.key("paths");
  w.raw(paths_json_value(registered));
  w.key("dropped");
  // The count as dropped, not as registered: 13 files give an empty list and the number 13.
  w.unsigned_integer(dropped.size());
  w.end_object();
  (void)events.emit_to_window(kBarLabel, "tavik:file-drop", w.take());
}

void on_bar_browser_drop(EventEmitter& events, std::string_view data) {
  json::Writer w;
  w.begin_object();
  w.key("text");
  // Shorter data passes whole, since substr stops at the end of the text.
  w.string(data.substr(0, BROWSER_DROP_PASSED_BYTES));
  w.end_object();
  (void)events.emit_to_window(kBarLabel, "tavik:browser-drop", w.take());
}

void on_bar_browser_drag(EventEmitter& events, bool over) {
  (void)events.emit_to_window(kBarLabel, "tavik:browser-drag", over ? "true" : "false");
}

}  // namespace tavik::windows
