/*
 * Opens the loopback connection with overlapping non-blocking connects on POSIX sockets, then
 * hands back one blocking socket. open() loops: ConnectAttempts starts an attempt through
 * start_attempt when one is due, poll waits on the pending ones until the next start or the end,
 * and SO_ERROR tells how a woken attempt ended. The winner is made blocking and given both
 * time-outs before a LoopbackConnection takes it over. After that, send_all and receive_exact
 * leave the transfer to write_all and read_exact and look at errno directly afterwards to note a
 * reset.
 */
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

#include "bridge/connect_attempts.hpp"
#include "tavik/unique_fd.hpp"

namespace tavik::host {
namespace {

bool set_timeout(int fd, int option, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  // The remainder keeps tv_usec below one million, as the system requires: 1250 ms becomes 1 s and
  // 250000 microseconds.
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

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
    // Only an address pair that is taken or unavailable is worth another source; a different error
    // ends this attempt.
    if (errno != EADDRNOTAVAIL && errno != EADDRINUSE) return Started::Failed;
  }
  return Started::NoAddress;
}

int milliseconds_until(std::chrono::steady_clock::time_point at) {
  // Rounded up, so 0.4 ms left waits 1 ms; rounding down would give 0 and make poll spin until the
  // time came. A time already past gives 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

}  // namespace

Result<LoopbackConnection> LoopbackConnection::open(std::uint16_t port, std::chrono::milliseconds connect_timeout,
                                                    std::chrono::milliseconds io_timeout) {
  ConnectAttempts<UniqueFd> attempts(connect_timeout);
  const auto start = [port](UniqueFd& attempt) { return start_attempt(port, attempt); };
  for (;;) {
    if (!attempts.start_due(start)) return fail(errors::APP_NOT_RUNNING);
    // Looked at right after the start, since a connect may complete at once and then leaves
    // nothing to poll for.
    if (attempts.over()) break;
    std::vector<UniqueFd>& waiting = attempts.waiting();
    std::vector<pollfd> polled;
    polled.reserve(waiting.size());
    // polled[i] and waiting[i] stand for the same attempt, so nothing may be erased from waiting
    // until the loop over the results has ended.
    for (const UniqueFd& attempt : waiting) polled.push_back({attempt.get(), POLLOUT, 0});
    const int ready = ::poll(polled.data(), polled.size(), milliseconds_until(attempts.wake_at()));
    if (ready < 0 && errno != EINTR) return fail(errors::APP_NOT_RUNNING);
    if (ready <= 0) continue;
    for (std::size_t i = 0; i < polled.size() && !attempts.connected(); ++i) {
      // poll also reports POLLERR and POLLHUP unasked, so an event here only means the connect has
      // ended; SO_ERROR says how.
      if (polled[i].revents == 0) continue;
      int error = 0;
      socklen_t size = sizeof error;
      if (::getsockopt(waiting[i].get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = EIO;
      if (error == 0) {
        attempts.take(waiting[i]);
      } else if (error == ECONNREFUSED) {
        return fail(errors::APP_NOT_RUNNING);
      } else {
        waiting[i].reset();  // this one failed; the others go on
      }
    }
    attempts.drop_failed();
  }
  auto connected = attempts.finish();
  if (!connected) return unexpected(std::move(connected).error());
  UniqueFd fd = std::move(*connected);
  const int flags = ::fcntl(fd.get(), F_GETFL);
  // SO_RCVTIMEO and SO_SNDTIMEO bound blocking calls only, so the non-blocking mode needed for the
  // connect is taken off again.
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errors::APP_NOT_RUNNING);
  if (!set_timeout(fd.get(), SO_RCVTIMEO, io_timeout) || !set_timeout(fd.get(), SO_SNDTIMEO, io_timeout))
    return fail(errors::BROWSER_CAPTURE_INVALID);
  return LoopbackConnection(fd.release());
}

LoopbackConnection::~LoopbackConnection() {
  if (socket_ != kNone) ::close(static_cast<int>(socket_));
}

IoOutcome LoopbackConnection::send_all(std::span<const std::uint8_t> bytes, Deadline deadline) {
  const IoOutcome outcome = write_all(static_cast<int>(socket_), bytes, deadline);
  if (outcome == IoOutcome::Failed && (errno == ECONNRESET || errno == EPIPE)) reset_ = true;
  return outcome;
}

IoOutcome LoopbackConnection::receive_exact(std::span<std::uint8_t> out, Deadline deadline) {
  const IoOutcome outcome = read_exact(static_cast<int>(socket_), out, deadline);
  if (outcome == IoOutcome::Failed && errno == ECONNRESET) reset_ = true;
  return outcome;
}

void LoopbackConnection::give_up() { (void)::shutdown(static_cast<int>(socket_), SHUT_WR); }

}  // namespace tavik::host
