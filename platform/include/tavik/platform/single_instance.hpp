#pragma once
// One running program per user: the first start holds a lock and listens; a later start hands its working
// directory and arguments to it and ends.

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tavik::platform {

struct HandOver {
  std::string working_directory;
  std::vector<std::string> arguments;  // the program path first
};

// Starts a thread that runs the body; the program's starter reports what escapes it. Throws
// std::system_error when no thread can start.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

class InstanceListener {
 public:
  virtual ~InstanceListener() = default;
  // Starts taking hand-overs on a thread that start_thread starts; each one that passes the checks goes to
  // the handler on that thread. Once only.
  virtual bool start(std::function<void(HandOver)> handler, const ThreadStarter& start_thread) = 0;
};

struct InstanceClaim {
  enum class Kind { First, HandedOver, Failed } kind = Kind::Failed;
  std::unique_ptr<InstanceListener> listener;  // for First: holds the lock until the process ends
  std::string error;                           // for Failed
};

// Takes the instance lock in `folder` (a private folder of the user); when another process holds it, hands
// `hand_over` to that process. The lock and socket names are derived from `app_id`.
InstanceClaim claim_single_instance(const std::string& folder, const std::string& app_id, const HandOver& hand_over);

// The folder for the lock and socket: $XDG_RUNTIME_DIR/<app_id>, else a private folder of the user under the
// temporary folder; created with mode 0700 and checked to be the user's own. Empty when none can be made.
std::string instance_folder(const std::string& app_id);

}  // namespace tavik::platform
