#pragma once
// The registry of running background requests (NativeState::ai_runs), shared by the AI runs and the cloud
// tasks: at most two entries, each a request id with the cancel flag of the run that owns it.

#include <cstddef>
#include <functional>
#include <string>

#include "lib/native_state.hpp"

namespace tavik {

inline constexpr std::size_t MAX_RUNNING_TASKS = 2;

enum class Registration { Registered, Refused };

// Counts, looks up and inserts under one hold of the lock. Refused when two requests run already or the id
// is registered; NATIVE_STATE when the lock is poisoned.
Result<Registration> register_running_request(NativeState& state, const std::string& request_id,
                                              const CancelFlag& flag);

// A run's clean-up. When the id's entry belongs to another run (a newer request with the same id, its own
// flag), nothing changes and false is returned. Otherwise the run's own entry (if still there) is removed,
// `also` runs while the lock is still held, and true is returned. A poisoned lock skips the clean-up (false).
bool release_running_request(NativeState& state, const std::string& request_id, const CancelFlag& own,
                             const std::function<void()>& also = {});

}  // namespace tavik
