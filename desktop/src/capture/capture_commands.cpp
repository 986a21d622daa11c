#include "capture/capture_commands.hpp"

#include "lib/events.hpp"

namespace tavik::capture {
namespace {

struct DroppedWindowArgs {
  std::string token;
  static auto fields() { return std::make_tuple(Arg<DroppedWindowArgs, std::string>{"token", &DroppedWindowArgs::token}); }
};

CommandOutcome outcome(Result<std::string> result) {
  if (!result) return unexpected(reject_native(result.error()));
  return std::move(result).value();
}

}  // namespace

Result<std::string> capture_window(CaptureServices& s) {
  auto windows = s.open_windows ? s.open_windows() : nullptr;
  if (!windows || !windows->composite_available()) return fail(errors::CAPTURE_UNSUPPORTED);
  const platform::PickAnswer picked = windows->pick(s.clock.now() + PICKER_START_TIMEOUT);
  switch (picked.outcome) {
    case platform::PickOutcome::Cancelled:
      return capture_record_to_json(std::nullopt);
    case platform::PickOutcome::NotStarted:
    case platform::PickOutcome::Failed:
      return fail(errors::CAPTURE_FAILED);
    case platform::PickOutcome::Picked:
      break;
  }
  // Whatever was picked is captured as it is, our own windows included.
  auto record = capture_item_to_png(*windows, picked.window, s.clock);
  if (!record) return unexpected(std::move(record).error());
  return capture_record_to_json(std::move(*record));
}

Result<std::string> capture_dropped_window(CaptureServices& s, std::string_view window_label, std::string_view token) {
  if (window_label != kBarLabel) return fail(tavik::errors::WINDOW_DROP_EXPIRED);
  auto target = window_drop::take_window_drop_offer(s.drops, token, s.clock.now());
  if (!target) return unexpected(std::move(target).error());
  auto windows = s.open_windows ? s.open_windows() : nullptr;
  if (!windows) return fail(errors::CAPTURE_FAILED);
  // Minimised, closed or replaced since the drop: the offer no longer holds.
  if (!window_drop::is_capturable_window(*windows, *target)) return fail(tavik::errors::WINDOW_DROP_EXPIRED);
  if (!windows->composite_available()) return fail(errors::CAPTURE_FAILED);
  // Checked again just before the grab: the wait for the window to be shown leaves time for its id to be reused.
  auto record = capture_item_to_png(*windows, target->window, s.clock,
                                    [&] { return window_drop::is_capturable_window(*windows, *target); });
  if (!record) return unexpected(std::move(record).error());
  return capture_record_to_json(std::move(*record));
}

void register_capture_commands(Dispatcher& dispatcher, std::shared_ptr<CaptureServices> services) {
  dispatcher.register_body("capture_window", [services](CommandContext&) { return outcome(capture_window(*services)); });
  dispatcher.register_command<DroppedWindowArgs>(
      "capture_dropped_window", [services](CommandContext& context, DroppedWindowArgs& args) {
        return outcome(capture_dropped_window(*services, context.window_label, args.token));
      });
}

}  // namespace tavik::capture
