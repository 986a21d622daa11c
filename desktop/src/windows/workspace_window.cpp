/*
 * Shows the workspace window and keeps it fitted to the work area of its monitor. Opening it
 * checks the arguments, restores and fits the window, shows and focuses it, and then sends the
 * page one event for each argument given. Fitting reads the frame's state and sizes, has
 * workspace_target_size work out the new ones without touching a window, and applies what differs.
 * A detached thread repeats the fitting for as long as the process runs, so the services it holds
 * by reference must live that long.
 */
#include "windows/workspace_window.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "lib/panic.hpp"
#include "tavik/json.hpp"
#include "tavik/uuid.hpp"

namespace tavik::windows {
namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Rounds to the nearest pixel, so 801 at scale 1.5 gives 1201.5 and then 1202. The clamp comes
// before the cast because converting a double outside the target's range is undefined. The result
// is at least 1.
std::uint32_t scaled_minimum(std::uint32_t logical, double scale) {
  double v = std::round(static_cast<double>(logical) * scale);  // halves away from zero
  v = std::clamp(v, 0.0, static_cast<double>(kU32Max));
  const auto out = static_cast<std::uint32_t>(v);
  return out < 1 ? 1 : out;
}

// What the frame leaves of the work area for the content. It is at least 1, even when the frame
// alone fills the area, so the sizes bounded by it cannot become zero.
std::uint32_t room(std::uint32_t work, std::uint32_t frame) {
  const std::uint32_t r = work > frame ? work - frame : 0;
  return r < 1 ? 1 : r;
}

// Moves one coordinate so that the window lies inside the work area. With a start of 0, a length
// of 1920 and an outer size of 1200 the slack is 720: 900 becomes 720, -50 becomes 0, and 300
// stays. A window longer than the area has no slack and is put at the start. The sums are 64 bits
// wide so that they cannot overflow.
std::int32_t fitted(std::int32_t current, std::int32_t work_start, std::uint32_t work_length, std::uint32_t outer) {
  const std::int64_t slack = work_length > outer ? std::int64_t{work_length} - outer : 0;
  if (current < work_start) return work_start;
  const std::int64_t v = std::min<std::int64_t>(current, std::int64_t{work_start} + slack);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max()));
}

std::string one_member(std::string_view key, const std::string& value) {
  json::Writer w;
  w.begin_object();
  w.key(key);
  w.string(value);
  w.end_object();
  return w.take();
}

}  // namespace

// Works in physical pixels and gives nothing for an empty area or an unusable scale. For a work
// width of 1000, an outer width of 1216 and an inner one of 1200, the frame takes 16, the room is
// 984, and the window becomes 984 inside and 1000 outside.
std::optional<WorkspaceGeometry> workspace_target_size(double scale, std::uint32_t work_width,
                                                       std::uint32_t work_height, std::uint32_t outer_width,
                                                       std::uint32_t outer_height, std::uint32_t inner_width,
                                                       std::uint32_t inner_height) {
  if (work_width == 0 || work_height == 0 || inner_width == 0 || inner_height == 0) return std::nullopt;
  if (!std::isfinite(scale) || scale <= 0.0 || scale > MAX_SCALE_FACTOR) return std::nullopt;
  const std::uint32_t w0 = scaled_minimum(WORKSPACE_MIN_WIDTH, scale);
  const std::uint32_t h0 = scaled_minimum(WORKSPACE_MIN_HEIGHT, scale);
  const std::uint32_t frame_width = outer_width > inner_width ? outer_width - inner_width : 0;
  const std::uint32_t frame_height = outer_height > inner_height ? outer_height - inner_height : 0;
  const std::uint32_t room_width = room(work_width, frame_width);
  const std::uint32_t room_height = room(work_height, frame_height);
  WorkspaceGeometry g;
  // On a small screen the room wins over the scaled minimum, so the minimum never asks for more
  // than fits.
  g.min_width = std::min(w0, room_width);
  g.min_height = std::min(h0, room_height);
  g.inner_width = std::min(std::max(inner_width, g.min_width), room_width);
  g.inner_height = std::min(std::max(inner_height, g.min_height), room_height);
  g.outer_width = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{frame_width} + g.inner_width, kU32Max));
  g.outer_height =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{frame_height} + g.inner_height, kU32Max));
  return g;
}

// A minimized, maximized or fullscreen window, a missing monitor and unusable measurements count
// as success with nothing changed. Only a failed query or change of the frame is an error.
Status place_workspace_window(WorkspaceServices& s) {
  const std::string_view label = kWorkspaceLabel;
  auto state = s.frames.state(label);
  if (!state) return fail(errors::WINDOW_ACTION);
  if (state->minimized || state->maximized || state->fullscreen) return {};
  auto monitor = s.frames.monitor(label);
  if (!monitor) return {};
  auto position = s.frames.outer_position(label);
  if (!position) return fail(errors::WINDOW_ACTION);
  auto outer = s.frames.outer_size(label);
  if (!outer) return fail(errors::WINDOW_ACTION);
  auto inner = s.frames.inner_size(label);
  if (!inner) return fail(errors::WINDOW_ACTION);
  const auto& work = monitor->work_area;
  auto target = workspace_target_size(monitor->scale, work.width, work.height, outer->width, outer->height,
                                      inner->width, inner->height);
  if (!target) return {};
  // The minimum is set before the size, so that an older, larger minimum does not stand in the way
  // of shrinking.
  if (!s.frames.set_min_inner_size(label, {target->min_width, target->min_height})) return fail(errors::WINDOW_ACTION);
  // The place is reckoned from the outer size the window is about to have, not from its present
  // one.
  const platform::FramePoint place{fitted(position->x, work.x, work.width, target->outer_width),
                                   fitted(position->y, work.y, work.height, target->outer_height)};
  const platform::FrameSize size{target->inner_width, target->inner_height};
  if (size != *inner && !s.frames.set_inner_size(label, size)) return fail(errors::WINDOW_ACTION);
  if (place != *position && !s.frames.set_outer_position(label, place)) return fail(errors::WINDOW_ACTION);
  return {};
}

// The URN prefix is matched in any case of its letters, and what follows it must be exactly 36
// characters long. Text without the prefix is left to parse_uuid alone.
bool is_uuid_text(std::string_view text) {
  static constexpr std::string_view kUrn = "urn:uuid:";
  if (text.size() > kUrn.size()) {
    bool urn = true;
    for (std::size_t i = 0; i < kUrn.size(); ++i) {
      const char c = text[i];
      const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      if (lower != kUrn[i]) urn = false;
    }
    if (urn) {
      const std::string_view rest = text.substr(kUrn.size());
      return rest.size() == 36 && parse_uuid(rest).has_value();
    }
  }
  return parse_uuid(text).has_value();
}

Status open_workspace_window(WorkspaceServices& s, const std::optional<std::string>& source_id,
                             const std::optional<std::string>& panel, const std::optional<std::string>& document_id) {
  // Every argument is checked before any window is touched.
  if (source_id && !is_uuid_text(*source_id)) return fail(errors::SOURCE_INVALID);
  if (document_id && !is_uuid_text(*document_id)) return fail(errors::SOURCE_INVALID);
  if (panel && std::find(std::begin(kWorkspacePanels), std::end(kWorkspacePanels), *panel) == std::end(kWorkspacePanels)) {
    return fail(errors::PANEL_INVALID);
  }
  auto window = s.windows.window(kWorkspaceLabel);
  if (!window) return fail(errors::WINDOW_ACTION);
  // Restoring comes before placing, because place_workspace_window leaves a minimized window
  // alone.
  if (!s.frames.unminimize(kWorkspaceLabel)) return fail(errors::WINDOW_ACTION);
  if (auto placed = place_workspace_window(s); !placed) return placed;
  if (!window->show()) return fail(errors::WINDOW_ACTION);
  if (!s.frames.focus(kWorkspaceLabel)) return fail(errors::WINDOW_ACTION);
  const std::pair<std::string_view, const std::optional<std::string>*> events[] = {
      {"tavik:open-source", &source_id}, {"tavik:open-document", &document_id}, {"tavik:show-panel", &panel}};
  // Runs parallel to the events above: the same index must name the same argument in both.
  const std::string_view keys[] = {"sourceId", "documentId", "panel"};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& value = *events[i].second;
    if (!value) continue;
    // A failed sending ends the call with an error, but the window stays shown and earlier events
    // stay sent.
    if (!s.events.emit_to_window(kWorkspaceLabel, events[i].first, one_member(keys[i], *value))) {
      return fail(errors::WINDOW_ACTION);
    }
  }
  return {};
}

// The bar is laid out on the calling thread, before the hand-over. Failures of the workspace's
// placement are dropped, as the loop's next pass tries again.
void placement_pass(WorkspaceServices& s, const std::function<void()>& layout_bar) {
  if (layout_bar) layout_bar();
  // The whole placement runs in one hand-over, so the main thread sees one consistent pass. A hidden workspace is
  // left as it is: it is fitted when it is shown (open_workspace_window), and fitting it while hidden asked the
  // display a few dozen questions every pass for nothing anyone sees.
  (void)s.windows.run_and_wait(
      [&s] {
        if (const auto workspace = s.windows.window(kWorkspaceLabel); workspace && workspace->is_visible()) {
          (void)place_workspace_window(s);
        }
      },
      std::chrono::seconds(2));
}

void window_placement_loop(WorkspaceServices& s, std::function<void()> layout_bar, std::chrono::milliseconds interval) {
  for (;;) {
    // Sleeping first puts the first pass one interval after the start.
    std::this_thread::sleep_for(interval);
    placement_pass(s, layout_bar);
  }
}

void start_window_placement_loop(WorkspaceServices& s, std::function<void()> layout_bar,
                                 std::chrono::milliseconds interval) {
  spawn_thread("", [&s, layout_bar = std::move(layout_bar), interval] { window_placement_loop(s, layout_bar, interval); })
      .detach();
}

}  // namespace tavik::windows
