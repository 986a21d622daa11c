#pragma once
// The updater's managed state: the update found by the latest successful check, and whether a check or an
// install is running. Registered at start, empty.

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "tavik/guarded.hpp"
#include "updates/updater.hpp"

namespace tavik::updates {

struct PendingUpdate {
  Release update;
  std::string update_id;  // lower-case hyphenated version-4 UUID, new per check
  std::chrono::steady_clock::time_point checked_at;
};

struct UpdateState {
  Guarded<std::optional<PendingUpdate>> pending;
  std::atomic<bool> busy{false};
};

}  // namespace tavik::updates
