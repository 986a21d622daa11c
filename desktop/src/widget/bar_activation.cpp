#include "widget/bar_activation.hpp"

#include <thread>

#include "lib/panic.hpp"

namespace tavik::widget {
namespace {

void activate_bar_on_main_thread(BarServices& s, const std::shared_ptr<platform::Window>& bar) {
  Status outcome = [&]() -> Status {
    if (!s.frames.unminimize(kBarLabel) || !bar->show()) return fail(errors::WINDOW_ACTION);
    if (auto expanded = apply_bar_expanded(s, true); !expanded) return expanded;
    if (!s.frames.focus(kBarLabel)) return fail(errors::WINDOW_ACTION);
    if (!emit_bool_to_bar(s.events, kBarActivatedEvent, true)) return fail(errors::WINDOW_ACTION);
    // The page answers the activation with the open island's list; lists it made before are stale until then.
    if (auto cache = s.state.cache.lock()) (*cache)->opened_by_activation = true;
    return {};
  }();
  if (!outcome) (void)s.events.emit_to_window(kBarLabel, kNativeErrorEvent, native_error_json(outcome.error()));
}

}  // namespace

Status emit_bool_to_bar(EventEmitter& events, std::string_view event, bool value) {
  return events.emit_to_window(kBarLabel, event, value ? "true" : "false");
}

Status activate_bar_window(BarServices& s) {
  auto bar = s.windows.window(kBarLabel);
  if (!bar) return fail(errors::WINDOW_ACTION);
  if (!s.windows.post([&s, bar] { activate_bar_on_main_thread(s, bar); })) return fail(errors::WINDOW_ACTION);
  return {};
}

Status apply_bar_expanded(BarServices& s, bool expanded) {
  auto bar = s.windows.window(kBarLabel);
  if (!bar) return fail(errors::WINDOW_ACTION);
  if (auto laid_out = layout_bar_window(s, false); !laid_out) return unexpected(laid_out.error());
  if (auto applied = apply_hit_regions(s, *bar, default_hit_regions(expanded)); !applied) {
    return unexpected(applied.error());
  }
  if (!expanded) {
    if (auto cache = s.state.cache.lock()) (*cache)->opened_by_activation = false;
  }
  if (!emit_bool_to_bar(s.events, kBarExpandedEvent, expanded)) return fail(errors::WINDOW_ACTION);
  return {};
}

void bar_page_load_started(BarServices& s) {
  if (auto cache = s.state.cache.lock()) (*cache)->opened_by_activation = false;
}

void bar_hover_poll(EventEmitter& events, platform::PointerProbe* probe, platform::NativeHandle handle,
                    const std::shared_ptr<std::atomic<bool>>& stop, std::chrono::milliseconds interval) {
  if (stop->load()) return;
  std::optional<bool> last_sent;
  int tests = 0;
  for (;;) {
    const auto answer = probe != nullptr ? probe->test(handle) : std::nullopt;
    if (answer == platform::HoverAnswer::Gone) return;
    const bool over = answer == platform::HoverAnswer::Over;  // an unanswered test counts as not over
    ++tests;
    if (last_sent != over || tests >= HOVER_REFRESH_POLLS) {
      if (!emit_bool_to_bar(events, kWidgetHoverEvent, over)) return;
      last_sent = over;
      tests = 0;
    }
    if (stop->load()) return;
    // The next test's questions go out now and their answers wait for it: the poll wakes once per test.
    if (probe != nullptr) {
      probe->prepare(handle);
      // Tests that would give the last answer again and send nothing are counted without waking for each;
      // the one that must send the value again is made.
      tests += probe->pause_unchanged(interval, HOVER_REFRESH_POLLS - tests) - 1;
    } else {
      std::this_thread::sleep_for(interval);
    }
    if (stop->load()) return;
  }
}

Status start_hover_poll(BarServices& s) {
  auto bar = s.windows.window(kBarLabel);
  const auto handle = bar ? s.shapes.native_handle(kBarLabel) : std::nullopt;
  if (!handle) return fail(errors::WIDGET_REGION_FAILED);
  auto stop = s.state.hover_stop;
  // The poll's own display connection, used by its thread alone and closed when the poll ends.
  std::shared_ptr<platform::PointerProbe> probe = s.open_probe ? s.open_probe() : nullptr;
  try {
    spawn_thread(std::string(kHoverThreadName), [&events = s.events, probe, h = *handle, stop] {
      bar_hover_poll(events, probe.get(), h, stop);
    }).detach();
  } catch (const std::system_error&) {
    return fail(errors::WIDGET_REGION_FAILED);
  }
  return {};
}

}  // namespace tavik::widget
