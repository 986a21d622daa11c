#pragma once
// The update commands: updater_status (inline), updater_check and updater_install (tasks).

#include <memory>

#include "lib/dispatcher.hpp"
#include "lib/native_state.hpp"
#include "updates/update_actions.hpp"

namespace tavik::updates {

// The services of the running program: the built-in updater section, the steady clock, and the install into
// the program's install root followed by a restart under the store lock.
std::shared_ptr<UpdateServices> system_update_services(UpdateState& state, NativeState& native);

// The services must outlive the dispatcher and every task it starts.
void register_updates_commands(Dispatcher& dispatcher, std::shared_ptr<UpdateServices> services);

}  // namespace tavik::updates
