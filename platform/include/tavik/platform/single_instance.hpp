#pragma once
// One running program per data folder: the first start holds a lock file in the folder and listens on a
// socket beside it; a later start on the same folder hands its working directory and arguments to it and ends.

#include <filesystem>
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
  // Unreachable: another process holds the lock but did not take the hand-over; Failed: the lock or the
  // socket could not be set up here.
  enum class Kind { First, HandedOver, Unreachable, Failed } kind = Kind::Failed;
  std::unique_ptr<InstanceListener> listener;  // for First: holds the lock until the process ends
  std::string error;                           // for Unreachable and Failed
};

// Takes the instance lock in `data_folder` (the program's data folder, already made private to the user) and
// holds it for the listener's life; when another process holds it, hands `hand_over` to that process. Nothing
// here depends on the runtime folder: every start on the same data folder finds the same lock and socket.
InstanceClaim claim_single_instance(const std::filesystem::path& data_folder, const HandOver& hand_over);
// The same in the data folder open as `data_folder_fd` (checked by the caller, and held by it while the claim's
// listener lives): the lock and the socket are taken relative to the descriptor, never by the folder's name, so
// that a folder renamed away after it was opened, and a link put in its place, redirect neither.
InstanceClaim claim_single_instance(int data_folder_fd, const HandOver& hand_over);

// The names of the lock file and the socket in the data folder.
inline constexpr const char* kInstanceLockName = "instance.lock";
inline constexpr const char* kInstanceSocketName = "instance.sock";

}  // namespace tavik::platform
