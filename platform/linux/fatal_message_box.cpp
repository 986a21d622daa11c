// The fatal message box. GTK belongs to the main thread, and a panic may come from any thread (or from the
// main thread in the middle of GTK work), so the box is shown by a small helper process, tavik-message-box,
// installed beside the program. The text goes to it on standard input.

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "tavik/platform/windowing.hpp"

extern char** environ;

namespace tavik::platform {
namespace {

std::filesystem::path helper_path() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return self.parent_path() / "tavik-message-box";
}

}  // namespace

void show_fatal_message_box(const std::string& text) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') return;  // standard error alone
  const auto helper = helper_path();
  if (helper.empty() || ::access(helper.c_str(), X_OK) != 0) return;

  // A socket pair rather than a pipe: sending with MSG_NOSIGNAL never raises SIGPIPE when the helper is gone.
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
  const std::string program = helper.string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return;
  }
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fds[0], text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace tavik::platform
