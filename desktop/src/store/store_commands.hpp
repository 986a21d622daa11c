#pragma once
// The store's commands as the dispatcher runs them: load_workspace, save_workspace, get_session, set_session.

#include "lib/dispatcher.hpp"
#include "lib/events.hpp"
#include "lib/native_state.hpp"

namespace tavik::store {

// state and emitter live as long as the application.
void register_store_commands(Dispatcher& dispatcher, NativeState& state, EventEmitter& emitter);

}  // namespace tavik::store
