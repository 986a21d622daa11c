#pragma once
// The shared native state. Each member has its own lock; a poisoned lock gives NATIVE_STATE.
// Lock order: store_lock before settings; ai_runs before cloud_task_ids.

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/native_settings.hpp"
#include "lib/save_watch.hpp"
#include "tavik/cancel_signal.hpp"
#include "tavik/guarded.hpp"
#include "tavik/platform/store_key.hpp"

namespace tavik {

// A run's cancel flag; raising it also wakes the run's network wait.
using CancelFlag = std::shared_ptr<CancelSignal>;

struct NativeState {
  // Set once by set-up when the browser bridge cannot start; never cleared.
  Guarded<std::optional<std::string>> bridge_error;
  // Canonical path of a dropped file -> monotonic time of the drop that delivered it.
  Guarded<std::map<std::string, std::chrono::steady_clock::time_point>> dropped_paths;
  Guarded<NativeSettings> settings;
  // Running background requests (AI runs and cloud tasks together, at most two): request id -> cancel flag.
  Guarded<std::map<std::string, CancelFlag>> ai_runs;
  // Request id -> server task id of running cloud tasks.
  Guarded<std::map<std::string, std::string>> cloud_task_ids;
  // Held around every store-file operation, key creation included.
  StoreLock store_lock;
  // The workspace saves not on the disk yet, which quitting waits for (it has a lock of its own).
  SaveWatch saves;
};

// Launch facts.
struct Launch {
  bool autostarted = false;
};

}  // namespace tavik
