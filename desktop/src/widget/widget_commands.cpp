/*
 * Connects command names to the bar's operations and gives the status-returning ones a common
 * reply form, the text null or a native rejection.
 */
#include "widget/widget_commands.hpp"

#include "widget/bar_activation.hpp"

namespace tavik::widget {
namespace {

// Success has no data to give back, so the reply is the bare text null; a failed status is turned
// into a rejection that carries its error.
CommandOutcome null_or_rejection(const Status& status) {
  if (!status) return unexpected(reject_native(status.error()));
  return std::string("null");
}

struct SetBarExpandedArgs {
  bool expanded = false;
  static constexpr auto fields() { return std::tuple{Arg{"expanded", &SetBarExpandedArgs::expanded}}; }
};

}  // namespace

// The handlers that need the services each hold a share of the pointer, so the struct lives as
// long as the dispatcher keeps them, even after the caller drops its own.
void register_widget_commands(Dispatcher& dispatcher, std::shared_ptr<BarServices> services) {
  dispatcher.register_body("activate_bar",
                           [services](CommandContext&) { return null_or_rejection(activate_bar_window(*services)); });
  dispatcher.register_command<SetBarExpandedArgs>("set_bar_expanded",
                                                  [services](CommandContext&, SetBarExpandedArgs& a) {
                                                    return null_or_rejection(apply_bar_expanded(*services, a.expanded));
                                                  });
  dispatcher.register_body("widget_notch", [](CommandContext&) -> CommandOutcome { return std::string("null"); });
  // The calling window is checked before the regions are decoded.
  dispatcher.register_body("set_widget_hit_regions",
                           [services](CommandContext& c) { return set_widget_hit_regions(c, *services); });
}

}  // namespace tavik::widget
