/*
 * Both functions do their check and their change to the map under one hold of the ai_runs lock, so
 * two callers cannot both take the last slot or the same id.
 */
#include "lib/running_requests.hpp"

namespace tavik {

Result<Registration> register_running_request(NativeState& state, const std::string& request_id,
                                              const CancelFlag& flag) {
  auto runs = state.ai_runs.lock();
  if (!runs) return unexpected(runs.error());
  if ((*runs)->size() >= MAX_RUNNING_TASKS || (*runs)->contains(request_id)) return Registration::Refused;
  (*runs)->emplace(request_id, flag);
  return Registration::Registered;
}

bool release_running_request(NativeState& state, const std::string& request_id, const CancelFlag& own,
                             const std::function<void()>& also) {
  auto runs = state.ai_runs.lock();
  if (!runs) return false;
  const auto it = (*runs)->find(request_id);
  if (it != (*runs)->end()) {
    if (it->second != own) return false;
    (*runs)->erase(it);
  }
  // Also reached when the id has no entry any more, so this runs without an erase.
  if (also) also();
  return true;
}

}  // namespace tavik
