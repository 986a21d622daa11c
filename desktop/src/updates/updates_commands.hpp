#pragma once
// The update commands built so far: updater_status.

#include "lib/dispatcher.hpp"

namespace tavik::updates {

void register_updates_commands(Dispatcher& dispatcher);

}  // namespace tavik::updates
