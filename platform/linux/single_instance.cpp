// One running program per data folder: flock on a lock file and a Unix-domain socket beside it, both in the
// data folder (private to the user). The hand-over is a list of NUL-terminated texts (working directory
// first, then the arguments), answered with one byte once taken.

#include "tavik/platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "tavik/file_system.hpp"
#include "tavik/unique_fd.hpp"

namespace tavik::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A hand-over is small: a path and a command line. Anything larger is refused.
constexpr std::size_t kMaxHandOverBytes = 256 * 1024;
// How long one side waits for the other: the running program may still be starting.
constexpr auto kConnectPatience = std::chrono::seconds(3);
constexpr auto kTransferPatience = std::chrono::seconds(2);
constexpr char kAck = 'k';

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for the descriptor until the deadline; false on time-out or error.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, remaining_ms(deadline));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool write_all(int fd, const std::string& data, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < data.size()) {
    if (!wait_for(fd, POLLOUT, deadline)) return false;
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the peer closes its side, at most `limit` bytes; nothing on time-out, error or excess.
std::optional<std::string> read_all(int fd, std::size_t limit, Clock::time_point deadline) {
  std::string data;
  char buffer[4096];
  for (;;) {
    if (!wait_for(fd, POLLIN, deadline)) return std::nullopt;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) return data;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::nullopt;
    }
    if (data.size() + static_cast<std::size_t>(n) > limit) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

bool same_user(int fd) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) return false;
  return cred.uid == ::geteuid();
}

std::string encode(const HandOver& h) {
  std::string out;
  auto add = [&out](const std::string& text) {
    // A text with a NUL cannot come from a command line; it is cut there.
    out.append(text.c_str());
    out.push_back('\0');
  };
  add(h.working_directory);
  for (const auto& argument : h.arguments) add(argument);
  return out;
}

std::optional<HandOver> decode(const std::string& data) {
  if (data.empty() || data.back() != '\0') return std::nullopt;
  HandOver h;
  std::size_t start = 0;
  bool first = true;
  while (start < data.size()) {
    const std::size_t end = data.find('\0', start);
    std::string text = data.substr(start, end - start);
    if (first) {
      h.working_directory = std::move(text);
      first = false;
    } else {
      h.arguments.push_back(std::move(text));
    }
    start = end + 1;
  }
  return h;
}

// The socket's address: the socket in the open folder, reached through its descriptor (open_folder_path), so
// that it is made and found in the folder that was checked whatever has taken the folder's name since; the
// descriptor must stay open while the address is used.
bool socket_address(int folder_fd, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string path = (open_folder_path(folder_fd) / kInstanceSocketName).string();
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

class SocketListener final : public InstanceListener {
 public:
  SocketListener(UniqueFd lock, UniqueFd socket) : lock_(std::move(lock)), socket_(std::move(socket)) {}
  ~SocketListener() override {
    // The program keeps its listener for its whole life; a listener dropped early stops taking hand-overs.
    if (thread_.joinable()) thread_.detach();
  }

  bool start(std::function<void(HandOver)> handler, const ThreadStarter& start_thread) override {
    if (started_) return false;
    started_ = true;
    const int fd = socket_.get();
    try {
      thread_ = start_thread([fd, handler = std::move(handler)] { serve(fd, handler); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

 private:
  static void serve(int listen_fd, const std::function<void(HandOver)>& handler) {
    for (;;) {
      UniqueFd peer(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (peer.get() < 0) {
        if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          continue;
        }
        return;
      }
      // Only the same user may hand over; everything is bounded in size and time.
      if (!same_user(peer.get())) continue;
      const auto deadline = Clock::now() + kTransferPatience;
      auto data = read_all(peer.get(), kMaxHandOverBytes, deadline);
      if (!data) continue;
      auto hand_over = decode(*data);
      if (!hand_over) continue;
      (void)write_all(peer.get(), std::string(1, kAck), deadline);
      handler(std::move(*hand_over));
    }
  }

  UniqueFd lock_;
  UniqueFd socket_;
  std::thread thread_;
  bool started_ = false;
};

InstanceClaim failed(std::string text) {
  InstanceClaim c;
  c.kind = InstanceClaim::Kind::Failed;
  c.error = std::move(text);
  return c;
}

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

InstanceClaim unreachable(std::string text) {
  InstanceClaim c = failed(std::move(text));
  c.kind = InstanceClaim::Kind::Unreachable;
  return c;
}

InstanceClaim hand_over_to_first(const sockaddr_un& address, const HandOver& hand_over) {
  const auto connect_deadline = Clock::now() + kConnectPatience;
  UniqueFd fd;
  for (;;) {
    fd = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return unreachable(errno_text("socket"));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    // The running program holds the lock but may not listen yet.
    if (Clock::now() >= connect_deadline) return unreachable(errno_text("connecting to the running program"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!same_user(fd.get())) return unreachable("the running program belongs to another user");
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) return unreachable(errno_text("fcntl"));
  const auto deadline = Clock::now() + kTransferPatience;
  if (!write_all(fd.get(), encode(hand_over), deadline)) return unreachable("the hand-over could not be sent");
  ::shutdown(fd.get(), SHUT_WR);
  auto answer = read_all(fd.get(), 1, deadline);
  if (!answer || *answer != std::string(1, kAck)) return unreachable("the running program did not take the hand-over");
  InstanceClaim c;
  c.kind = InstanceClaim::Kind::HandedOver;
  return c;
}

}  // namespace

InstanceClaim claim_single_instance(const std::filesystem::path& data_folder, const HandOver& hand_over) {
  // A link put in the folder's place is refused, and nothing outside the user's private folder is touched.
  if (!is_private_folder(data_folder)) return failed("the data folder is not private to this user");
  const UniqueFd folder = open_folder_no_follow(data_folder);
  if (!folder.ok()) return failed(errno_text("opening the data folder"));
  return claim_single_instance(folder.get(), hand_over);
}

InstanceClaim claim_single_instance(int data_folder_fd, const HandOver& hand_over) {
  // Lock and socket are opened and made relative to this descriptor of the folder, never by the folder's name.
  struct stat st {};
  if (::fstat(data_folder_fd, &st) != 0) return failed(errno_text("looking at the data folder"));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return failed("the data folder is not private to this user");
  }
  UniqueFd lock(::openat(data_folder_fd, kInstanceLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (lock.get() < 0) return failed(errno_text("opening the instance lock"));
  sockaddr_un address{};
  if (!socket_address(data_folder_fd, address)) return failed("the socket path is too long");
  int locked = 0;
  do {
    locked = ::flock(lock.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    if (errno != EWOULDBLOCK) return failed(errno_text("flock"));
    return hand_over_to_first(address, hand_over);
  }
  // First: a socket left by an ended program is replaced; the lock keeps another start from doing the same.
  if (::unlinkat(data_folder_fd, kInstanceSocketName, 0) != 0 && errno != ENOENT) {
    return failed(errno_text("removing an old socket"));
  }
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return failed(errno_text("socket"));
  const mode_t old_mask = ::umask(0077);
  const int bound = ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::umask(old_mask);
  if (bound != 0) return failed(errno_text("bind"));
  if (::listen(socket.get(), 16) != 0) return failed(errno_text("listen"));
  InstanceClaim c;
  c.kind = InstanceClaim::Kind::First;
  c.listener = std::make_unique<SocketListener>(std::move(lock), std::move(socket));
  return c;
}

}  // namespace tavik::platform
