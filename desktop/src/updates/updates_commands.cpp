#include "updates/updates_commands.hpp"

#include "updates/update_status.hpp"

namespace tavik::updates {

void register_updates_commands(Dispatcher& dispatcher) {
  dispatcher.register_body("updater_status", [](CommandContext& c) { return updater_status(c.window_label); });
}

}  // namespace tavik::updates
