#include "bridge/loopback_connection.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tavik/unique_fd.hpp"

namespace tavik::host {
namespace {

bool set_timeout(int fd, int option, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

}  // namespace

Result<LoopbackConnection> LoopbackConnection::open(std::uint16_t port, std::chrono::milliseconds connect_timeout,
                                                    std::chrono::milliseconds io_timeout) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.ok()) return fail(errors::APP_NOT_RUNNING);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return fail(errors::APP_NOT_RUNNING);
    pollfd p{fd.get(), POLLOUT, 0};
    int ready = -1;
    const auto deadline = std::chrono::steady_clock::now() + connect_timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
      if (ready >= 0 || errno != EINTR) break;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (ready <= 0 || ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
      return fail(errors::APP_NOT_RUNNING);
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errors::APP_NOT_RUNNING);
  if (!set_timeout(fd.get(), SO_RCVTIMEO, io_timeout) || !set_timeout(fd.get(), SO_SNDTIMEO, io_timeout))
    return fail(errors::BROWSER_CAPTURE_INVALID);
  return LoopbackConnection(fd.release());
}

LoopbackConnection::~LoopbackConnection() {
  if (socket_ != kNone) ::close(static_cast<int>(socket_));
}

IoOutcome LoopbackConnection::send_all(std::span<const std::uint8_t> bytes, Deadline deadline) {
  return write_all(static_cast<int>(socket_), bytes, deadline);
}

IoOutcome LoopbackConnection::receive_exact(std::span<std::uint8_t> out, Deadline deadline) {
  return read_exact(static_cast<int>(socket_), out, deadline);
}

}  // namespace tavik::host
