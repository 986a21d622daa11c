#include "bridge/loopback_connection.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "tavik/unique_fd.hpp"

namespace tavik::host {
namespace {

bool set_timeout(int fd, int option, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

// What starting one attempt gave.
enum class Started { Connected, Waiting, Refused, NoAddress, Failed };

// One non-blocking connect to 127.0.0.1:port from a random loopback source address.
Started start_attempt(std::uint16_t port, UniqueFd& attempt) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int tries = 0; tries <= kSourceAddressTries; ++tries) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.ok()) return Started::Failed;
    // The last try goes out from the address the system picks (a system that keeps the rest of 127.0.0.0/8
    // from its programs).
    const auto source = tries < kSourceAddressTries ? random_loopback_source() : std::nullopt;
    if (source) {
      // The port is taken as the address is bound: a port that another socket has bound on 127.0.0.1 is still
      // free on this address.
      sockaddr_in from{};
      from.sin_family = AF_INET;
      from.sin_addr.s_addr = htonl(*source);
      if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) continue;
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
      attempt = std::move(fd);
      return Started::Connected;
    }
    if (errno == EINPROGRESS) {
      attempt = std::move(fd);
      return Started::Waiting;
    }
    if (errno == ECONNREFUSED) return Started::Refused;
    if (errno != EADDRNOTAVAIL && errno != EADDRINUSE) return Started::Failed;
  }
  return Started::NoAddress;
}

int milliseconds_until(std::chrono::steady_clock::time_point at) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

}  // namespace

Result<LoopbackConnection> LoopbackConnection::open(std::uint16_t port, std::chrono::milliseconds connect_timeout,
                                                    std::chrono::milliseconds io_timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + connect_timeout;
  std::vector<UniqueFd> waiting;  // oldest first
  bool went_out = false;          // an attempt was sent that nobody refused: something holds the port
  auto next_attempt = Clock::now();
  UniqueFd connected;
  while (!connected.ok()) {
    const auto now = Clock::now();
    if (now >= next_attempt && now < deadline) {
      next_attempt = now + kConnectAttemptEvery;
      UniqueFd attempt;
      switch (start_attempt(port, attempt)) {
        case Started::Connected:
          connected = std::move(attempt);
          continue;
        case Started::Waiting:
          if (waiting.size() == kConnectAttemptsWaiting) waiting.erase(waiting.begin());
          waiting.push_back(std::move(attempt));
          went_out = true;
          break;
        case Started::Refused:
          return fail(errors::APP_NOT_RUNNING);
        case Started::NoAddress:
          break;  // no free pair on any address tried: the next attempt tries others
        case Started::Failed:
          if (waiting.empty()) return fail(errors::APP_NOT_RUNNING);
          break;
      }
    }
    if (now >= deadline) break;
    std::vector<pollfd> polled;
    polled.reserve(waiting.size());
    for (const UniqueFd& attempt : waiting) polled.push_back({attempt.get(), POLLOUT, 0});
    const int ready = ::poll(polled.data(), polled.size(), milliseconds_until(std::min(next_attempt, deadline)));
    if (ready < 0 && errno != EINTR) return fail(errors::APP_NOT_RUNNING);
    if (ready <= 0) continue;
    for (std::size_t i = 0; i < polled.size() && !connected.ok(); ++i) {
      if (polled[i].revents == 0) continue;
      int error = 0;
      socklen_t size = sizeof error;
      if (::getsockopt(waiting[i].get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = EIO;
      if (error == 0) {
        connected = std::move(waiting[i]);
      } else if (error == ECONNREFUSED) {
        return fail(errors::APP_NOT_RUNNING);
      } else {
        waiting[i].reset();  // this one failed; the others go on
      }
    }
    std::erase_if(waiting, [](const UniqueFd& attempt) { return !attempt.ok(); });
  }
  // The attempts still waiting are closed here; one that the program has accepted meanwhile ends at once there.
  waiting.clear();
  if (!connected.ok()) return fail(went_out ? errors::APP_BUSY : errors::APP_NOT_RUNNING);
  UniqueFd fd = std::move(connected);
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
