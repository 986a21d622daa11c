/*
 * Places the bar window on its monitor and turns hit regions, given in logical units, into the
 * window's physical input shape. A page's list comes in through set_widget_hit_regions, is handed
 * to the main thread and passes apply_page_hit_regions before apply_hit_regions shapes the window.
 * layout_bar_window ends by posting a reapply of the stored list, since a new size or scale
 * changes the physical rectangles. These paths share the locked cache, which holds the last list,
 * the geometry it was applied with and the mark that an activation opened the island.
 */
#include "widget/bar_geometry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <future>
#include <limits>

#include "lib/diagnostic_log.hpp"

namespace tavik::widget {
namespace {

constexpr std::string_view kHitRegionFields = "`x`, `y`, `width`, `height`";

// Everything computed from the scale relies on this test: NaN, infinity, zero and negative factors
// are refused along with those above the maximum.
bool usable_scale(double scale) { return std::isfinite(scale) && scale > 0 && scale <= MAX_SCALE_FACTOR; }

// NaN gives 0; everything else is clamped to the 32-bit range and truncated.
std::int32_t saturate(double v) {
  if (std::isnan(v)) return 0;
  // Converting a double outside the target range to an integer is undefined in C++, so both ends,
  // infinities included, are answered before the cast.
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

// The sum is formed in 64 bits because signed 32-bit overflow is undefined. 2147483647 + 10 stays
// 2147483647.
std::int32_t add_saturating(std::int32_t a, std::int32_t b) {
  const std::int64_t sum = static_cast<std::int64_t>(a) + b;
  if (sum > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (sum < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(sum);
}

Expected<double, std::string> number_of(const json::Json& v, std::string_view field) {
  if (!v.is_number()) {
    return unexpected(fmt::format("invalid type: {}, expected a number for `{}`", json::describe(v), field));
  }
  return v.get<double>();
}

// Accepts a region as an array in the order x, y, width, height or as an object with exactly those
// keys: [2, 0, 316, 216] reads the same as {"x":2,"y":0,"width":316,"height":216}. Only shape and
// types are checked here; ranges are left to validate_hit_regions.
Expected<HitRegion, std::string> parse_one(const json::Json& v) {
  constexpr std::string_view kNames[] = {"x", "y", "width", "height"};
  double values[4] = {};
  if (v.is_array()) {
    if (v.size() != 4) {
      return unexpected(fmt::format("invalid length {}, expected struct HitRegion with 4 elements", v.size()));
    }
    for (std::size_t i = 0; i < 4; ++i) {
      auto n = number_of(v[i], kNames[i]);
      if (!n) return unexpected(std::move(n).error());
      values[i] = *n;
    }
  } else if (v.is_object()) {
    // Repeated keys never get here: the arguments' parser refuses them.
    for (const auto& [key, member] : v.items()) {
      // Unknown keys are looked for before missing ones, so an object that has both faults is
      // refused for the unknown key.
      bool known = false;
      for (const auto name : kNames) known = known || key == name;
      if (!known) return unexpected(fmt::format("unknown field `{}`, expected one of {}", key, kHitRegionFields));
    }
    for (std::size_t i = 0; i < 4; ++i) {
      const auto it = v.find(kNames[i]);
      if (it == v.end()) return unexpected(fmt::format("missing field `{}`", kNames[i]));
      auto n = number_of(*it, kNames[i]);
      if (!n) return unexpected(std::move(n).error());
      values[i] = *n;
    }
  } else {
    return unexpected(fmt::format("invalid type: {}, expected struct HitRegion", json::describe(v)));
  }
  return HitRegion{values[0], values[1], values[2], values[3]};
}

// A missing window and a main-thread call that gave no answer both come back as null, so callers
// need a single test. The label is copied into the closure so that it does not depend on the
// caller's string.
std::shared_ptr<platform::Window> find_window(BarServices& s, std::string_view label) {
  return on_main_thread<std::shared_ptr<platform::Window>>(
             s.windows, [&s, l = std::string(label)]() -> std::optional<std::shared_ptr<platform::Window>> {
               return s.windows.window(l);
             })
      .value_or(nullptr);
}

}  // namespace

// The expanded list must keep the open island as its first region, because keeps_open_island
// measures a page's list against it. It spans x 2 to 318 and y 0 to 216.
std::vector<HitRegion> default_hit_regions(bool expanded) {
  if (expanded) return {HitRegion{2, 0, 316, 216}};
  return collapsed_default_regions();
}

Status validate_hit_regions(const std::vector<HitRegion>& regions) {
  if (regions.empty() || regions.size() > MAX_HIT_REGIONS) return fail(errors::WIDGET_REGION_INVALID);
  for (const auto& r : regions) {
    // Must come before the comparisons below: with a NaN x or y each of those would be false and
    // the region would pass.
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height)) {
      return fail(errors::WIDGET_REGION_INVALID);
    }
    if (r.y + r.height > BAR_HEIGHT || r.x + r.width > BAR_WIDTH) return fail(errors::WIDGET_REGION_INVALID);
    // -0 compares equal to 0 and passes.
    if (r.x < 0 || r.y < 0 || !(r.width > 0) || !(r.height > 0)) return fail(errors::WIDGET_REGION_INVALID);
  }
  return {};
}

Expected<std::vector<HitRegion>, std::string> parse_hit_regions(const json::Json& value) {
  if (!value.is_array()) return unexpected(fmt::format("invalid type: {}, expected a sequence", json::describe(value)));
  std::vector<HitRegion> regions;
  // The reservation is capped so that a huge array does not size it. Longer lists are still read
  // in full and then refused by validate_hit_regions.
  regions.reserve(std::min<std::size_t>(value.size(), MAX_HIT_REGIONS + 1));
  for (const auto& element : value) {
    auto region = parse_one(element);
    if (!region) return unexpected(std::move(region).error());
    regions.push_back(*region);
  }
  return regions;
}

std::optional<platform::FrameMonitor> window_monitor(platform::WindowFrames& frames, std::string_view label) {
  // The frames fall back from the window's monitor to the primary one and then to the first of all.
  return frames.monitor(label);
}

// A monitor extent of 0 or less sets no cap. A logical 101 at scale 1.5 is 151.5 and gives 152; on
// a monitor 100 pixels wide it gives 100.
std::uint32_t bar_extent(int logical, double scale, int monitor_extent) {
  // Halves away from zero, clamped to the unsigned 32-bit range, at least 1, at most the monitor.
  double v = std::round(logical * scale);
  // Written as a negation so that NaN is caught too, which the conversion below could not take.
  // The result is then raised to 1.
  if (!(v > 0)) v = 0;
  if (v > 4294967295.0) v = 4294967295.0;
  auto extent = static_cast<std::uint32_t>(v);
  if (extent < 1) extent = 1;
  if (monitor_extent > 0 && extent > static_cast<std::uint32_t>(monitor_extent)) {
    extent = static_cast<std::uint32_t>(monitor_extent);
  }
  return extent;
}

// Puts the bar at the top edge of its monitor, either centred or as near to its present x as the
// monitor allows. False means there was no usable monitor and nothing was changed; an error means
// that a window could not be found, asked or changed, or that the reapply could not be handed
// over.
Result<bool> layout_bar_window(BarServices& s, bool centred) {
  auto bar = find_window(s, kBarLabel);
  if (!bar) return fail(errors::WINDOW_ACTION);

  const auto monitor = on_main_thread<platform::FrameMonitor>(
      s.windows, [&s] { return window_monitor(s.frames, kBarLabel); });
  if (!monitor) return false;
  const platform::FrameRect m = monitor->area;
  if (m.width == 0 || m.height == 0) return false;
  if (!usable_scale(monitor->scale)) return false;

  const std::uint32_t w = bar_extent(BAR_WIDTH, monitor->scale, m.width);
  const std::uint32_t h = bar_extent(BAR_HEIGHT, monitor->scale, m.height);

  const auto size = on_main_thread<platform::FrameSize>(s.windows, [&s] { return s.frames.outer_size(kBarLabel); });
  if (!size) return fail(errors::WINDOW_ACTION);
  const auto position =
      on_main_thread<platform::FramePoint>(s.windows, [&s] { return s.frames.outer_position(kBarLabel); });
  if (!position) return fail(errors::WINDOW_ACTION);

  // The slack is how far the bar can move sideways on its monitor. With a monitor at x 1920, 1920
  // wide, and a bar of 400, it is 1520: centring gives 1920 + 760 = 2680, an old x of 3600 is
  // pulled back to 3440 and an old x of 100 is raised to 1920. A bar as wide as the monitor has no
  // slack and starts at the monitor's left edge.
  const std::int64_t slack = std::max<std::int64_t>(0, static_cast<std::int64_t>(m.width) - w);
  std::int64_t desired = position->x;
  if (centred) desired = std::min<std::int64_t>(static_cast<std::int64_t>(m.x) + slack / 2, std::numeric_limits<std::int32_t>::max());
  std::int64_t x = std::min<std::int64_t>(desired, static_cast<std::int64_t>(m.x) + slack);
  x = std::max<std::int64_t>(x, m.x);
  const int new_x = static_cast<int>(std::clamp<std::int64_t>(x, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
  const int new_y = m.y;

  // Size and position are sent only where they differ from what the window reported, so laying out
  // a bar that already fits moves nothing.
  if (size->width != w || size->height != h) {
    const auto resized = on_main_thread<bool>(s.windows, [&s, w, h] {
      return std::optional<bool>(s.frames.set_inner_size(kBarLabel, platform::FrameSize{w, h}));
    });
    if (!resized.value_or(false)) return fail(errors::WINDOW_ACTION);
  }
  if (position->x != new_x || position->y != new_y) {
    const auto moved = on_main_thread<bool>(s.windows, [&s, new_x, new_y] {
      return std::optional<bool>(s.frames.set_outer_position(kBarLabel, platform::FramePoint{new_x, new_y}));
    });
    if (!moved.value_or(false)) return fail(errors::WINDOW_ACTION);
  }
  // Posted even when nothing moved, because the scale or the frame offsets may have changed;
  // apply_hit_regions skips the work when they have not. Success here says that the reapply was
  // handed over, not how it ended.
  if (auto reapplied = reapply_hit_regions_on_main_thread(s, bar); !reapplied) return unexpected(reapplied.error());
  return true;
}

// Negative sizes are refused here, but a size of 0 passes and is refused later by
// region_rects_or_full_window.
Result<BarGeometry> bar_client_geometry(platform::WindowShapes& shapes, std::string_view label, double scale) {
  if (!usable_scale(scale)) return fail(errors::WIDGET_REGION_FAILED);
  const auto frame = shapes.frame_geometry(label);
  if (!frame || frame->window_width < 0 || frame->window_height < 0) return fail(errors::WIDGET_REGION_FAILED);
  return BarGeometry{scale, frame->window_width, frame->window_height, frame->client_offset_x, frame->client_offset_y};
}

// Left and top are rounded down, right and bottom up, so a partly covered pixel belongs to the
// region. At scale 1.25, without offsets and in a large enough window, {2, 0, 316, 216} becomes
// left 2, top 0, right 398 (from 397.5) and bottom 270. The client offsets are added before
// clipping to the window, and a region wholly outside gives nothing.
std::optional<platform::ShapeRect> to_physical_rect(const HitRegion& r, const BarGeometry& g) {
  const double s = g.scale;
  platform::ShapeRect rect;
  rect.left = std::max(0, add_saturating(saturate(std::floor(r.x * s)), g.client_offset_x));
  rect.top = std::max(0, add_saturating(saturate(std::floor(r.y * s)), g.client_offset_y));
  rect.right = std::min(g.window_width, add_saturating(saturate(std::ceil((r.x + r.width) * s)), g.client_offset_x));
  rect.bottom = std::min(g.window_height, add_saturating(saturate(std::ceil((r.y + r.height) * s)), g.client_offset_y));
  if (rect.right > rect.left && rect.bottom > rect.top) return rect;
  return std::nullopt;
}

std::vector<platform::ShapeRect> to_physical_rects(const std::vector<HitRegion>& regions, const BarGeometry& g) {
  std::vector<platform::ShapeRect> rects;
  for (const auto& r : regions) {
    if (auto rect = to_physical_rect(r, g)) rects.push_back(*rect);
  }
  return rects;
}

// An empty list becomes one rectangle over the whole window. apply_hit_regions deals with an empty
// list itself while the window has pixels, so from there this call mainly refuses a window without
// any.
Result<std::vector<platform::ShapeRect>> region_rects_or_full_window(std::vector<platform::ShapeRect> rects, int width,
                                                                     int height) {
  if (width < 1 || height < 1) return fail(errors::WIDGET_REGION_FAILED);
  if (rects.empty()) rects.push_back({0, 0, width, height});
  return rects;
}

// Without a stored geometry the answer is false, which is how resetting it forces the next apply
// through. The scale is compared bit for bit, so the slightest change counts.
bool geometry_equals(const std::optional<BarGeometry>& stored, const BarGeometry& g) {
  return stored && std::bit_cast<std::uint64_t>(stored->scale) == std::bit_cast<std::uint64_t>(g.scale) &&
         stored->window_width == g.window_width && stored->window_height == g.window_height &&
         stored->client_offset_x == g.client_offset_x && stored->client_offset_y == g.client_offset_y;
}

// Order matters: the same regions in another order count as a change, which costs one more shaping
// and nothing else.
bool hit_regions_equal(const std::vector<HitRegion>& a, const std::vector<HitRegion>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].width != b[i].width || a[i].height != b[i].height) return false;
  }
  return true;
}

// Shapes the bar from `given`, or from the stored list when there is none. True also covers an
// unchanged shape and one postponed until the window has settled. The cache stays locked until the
// return, so comparing, shaping and recording form one step for other users of the cache.
Result<bool> apply_hit_regions(BarServices& s, platform::Window& window, std::optional<std::vector<HitRegion>> given) {
  if (window.label() != kBarLabel) return fail(errors::WIDGET_REGION_FAILED);
  auto cache = s.state.cache.lock();
  if (!cache) return unexpected(cache.error());
  // This refers either to `given` or to the cache's own list, so it must not be read once `given`
  // has been moved from.
  const std::vector<HitRegion>& list = given ? *given : (*cache)->regions;
  if (auto valid = validate_hit_regions(list); !valid) return unexpected(valid.error());

  const auto handle = s.shapes.native_handle(window.label());
  const auto scale = s.shapes.scale_factor(window.label());
  if (!handle || !scale) return fail(errors::WIDGET_REGION_FAILED);
  auto geometry = bar_client_geometry(s.shapes, window.label(), *scale);
  if (!geometry) return unexpected(geometry.error());

  if (geometry_equals((*cache)->geometry, *geometry) && hit_regions_equal(list, (*cache)->regions)) return true;

  auto physical = to_physical_rects(list, *geometry);
  if (physical.empty() && geometry->window_width >= 1 && geometry->window_height >= 1) {
    // No region reaches into the window: it is not at its real size yet (a bar just shown may still count
    // as one pixel) or not yet settled in its frame. Shaping it whole would let clicks on the strip through
    // once it has its size, so the list is kept and applied when the window system reports a settled size.
    if (given) (*cache)->regions = std::move(*given);
    (*cache)->geometry.reset();
    // The bar is looked up again when the callback runs, as it may be gone by then. Passing no
    // list applies whatever is stored at that time, so a newer list wins over the one kept here.
    s.shapes.on_next_settled_size(window.label(), [&s] {
      if (auto bar = s.windows.window(kBarLabel)) (void)apply_hit_regions(s, *bar, std::nullopt);
    });
    return true;
  }
  auto rects = region_rects_or_full_window(std::move(physical), geometry->window_width, geometry->window_height);
  if (!rects) return unexpected(rects.error());
  // The cache is updated only after this call succeeded. Recording first would make the next
  // attempt with the same list look unchanged and skip the shaping that failed.
  if (!s.shapes.set_input_shape(window.label(), *rects)) return fail(errors::WIDGET_REGION_FAILED);

  (*cache)->geometry = *geometry;
  if (given) (*cache)->regions = std::move(*given);
  return true;
}

// A single region has to cover the whole open island; two that cover it together do not count. {0,
// 0, 320, 216} keeps it open, {2, 0, 316, 100} does not.
bool keeps_open_island(const std::vector<HitRegion>& regions) {
  const HitRegion open = default_hit_regions(true).front();
  return std::any_of(regions.begin(), regions.end(), [&open](const HitRegion& r) {
    return r.x <= open.x && r.y <= open.y && r.x + r.width >= open.x + open.width &&
           r.y + r.height >= open.y + open.height;
  });
}

// Filters a page's list before it is applied. False means that the list was dropped as stale,
// which is no error; the first list that keeps the island open clears the mark, and later lists
// may close it again.
Result<bool> apply_page_hit_regions(BarServices& s, platform::Window& window, std::vector<HitRegion> regions) {
  {
    // The inner block releases the cache before apply_hit_regions locks it for itself.
    auto cache = s.state.cache.lock();
    if (!cache) return unexpected(cache.error());
    if ((*cache)->opened_by_activation) {
      // A list that closes the island after the activation opened it left the page before the page heard of the
      // activation (the page answers it with the open island's list): applying it would let the click into the
      // field fall through to the window below while the page is too busy to send the next one.
      if (!keeps_open_island(regions)) return false;
      (*cache)->opened_by_activation = false;
    }
  }
  return apply_hit_regions(s, window, std::move(regions));
}

// The closure shares ownership of the window, so it still exists when the main thread gets to it.
Status reapply_hit_regions_on_main_thread(BarServices& s, std::shared_ptr<platform::Window> window) {
  if (!s.windows.post([&s, window] { (void)apply_hit_regions(s, *window, std::nullopt); })) {
    return fail(errors::WIDGET_REGION_FAILED);
  }
  return {};
}

namespace {

// parse_hit_regions runs while the arguments are decoded, so a wrong type is reported by
// decode_args and a wrong range by the validation after it.
struct SetWidgetHitRegionsArgs {
  ReadArg<std::vector<HitRegion>, &parse_hit_regions> regions;
  static constexpr auto fields() { return std::tuple{Arg{"regions", &SetWidgetHitRegionsArgs::regions}}; }
};

}  // namespace

// The calling window is checked before the regions are read.
CommandOutcome set_widget_hit_regions(CommandContext& c, BarServices& s, std::chrono::milliseconds timeout) {
  // The workspace may send regions as well, but they shape the bar whichever window called.
  if (c.window_label != kBarLabel && c.window_label != kWorkspaceLabel) {
    return unexpected(reject_native(make_error(errors::WIDGET_REGION_FAILED)));
  }
  auto args = decode_args<SetWidgetHitRegionsArgs>(c.args);
  if (!args) return unexpected(std::move(args).error());
  std::vector<HitRegion>& regions = args->regions.value;
  // Checked before the hand-over so that a bad list is refused without waiting for the main
  // thread.
  if (auto valid = validate_hit_regions(regions); !valid) return unexpected(reject_native(valid.error()));

  // The bar is looked up on the main thread, which owns the windows. The answer is dropped when nobody
  // waits any more; a closure dropped unrun breaks the promise.
  auto answer = std::make_shared<std::promise<Result<bool>>>();
  auto future = answer->get_future();
  const bool handed = s.windows.post([&s, answer, list = std::move(regions)]() mutable {
    auto bar = s.windows.window(kBarLabel);
    if (!bar) {
      answer->set_value(fail(errors::WIDGET_REGION_FAILED));
      return;
    }
    answer->set_value(apply_page_hit_regions(s, *bar, std::move(list)));
  });
  if (!handed) return unexpected(reject_native(make_error(errors::WIDGET_REGION_FAILED)));
  // Gives up this side's share so that the closure is the promise's only owner. Otherwise a
  // closure dropped unrun would leave the promise whole, and the wait below would last the full
  // timeout.
  answer.reset();
  // A timeout does not withdraw the closure: it may still run and apply the list after this
  // failure was returned.
  if (future.wait_for(timeout) != std::future_status::ready) {
    return unexpected(reject_native(make_error(errors::WIDGET_REGION_FAILED)));
  }
  std::optional<Result<bool>> result;
  try {
    result.emplace(future.get());
  } catch (const std::future_error&) {
    // Reached when the closure was destroyed without running, which makes the future ready with a
    // broken promise.
    return unexpected(reject_native(make_error(errors::WIDGET_REGION_FAILED)));
  }
  if (!*result) return unexpected(reject_native(result->error()));
  json::Writer out;
  // "applied" is false when apply_page_hit_regions dropped a stale list, so the page gets a normal
  // answer in that case too.
  out.begin_object().key("applied").boolean(**result).key("platform").string(kPlatformName).end_object();
  return out.take();
}

}  // namespace tavik::widget
