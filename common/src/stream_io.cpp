#include "tavik/stream_io.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tavik {
namespace {

// Waits until fd is ready for the given events or the deadline passes. True when ready (or when readiness
// is reported as an error or hang-up, which the next call then sees).
IoOutcome wait_ready(int fd, short events, const Deadline& deadline) {
  if (!deadline) return IoOutcome::Done;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return IoOutcome::TimedOut;
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready > 0) return IoOutcome::Done;
    if (ready == 0) continue;  // the loop re-checks the clock
    if (errno != EINTR) return IoOutcome::Failed;
  }
}

}  // namespace

IoOutcome read_exact(int fd, std::span<std::uint8_t> out, Deadline deadline) {
  std::size_t done = 0;
  while (done < out.size()) {
    if (const auto waited = wait_ready(fd, POLLIN, deadline); waited != IoOutcome::Done) return waited;
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return IoOutcome::EndOfStream;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A receive time-out set on the socket, or a non-blocking descriptor without a deadline.
      if (!deadline) return IoOutcome::TimedOut;
    } else if (errno != EINTR) {
      return IoOutcome::Failed;
    }
  }
  return IoOutcome::Done;
}

IoOutcome write_all(int fd, std::span<const std::uint8_t> bytes, Deadline deadline) {
  std::size_t done = 0;
  bool socket = true;
  while (done < bytes.size()) {
    if (const auto waited = wait_ready(fd, POLLOUT, deadline); waited != IoOutcome::Done) return waited;
    ssize_t n = -1;
    if (socket) {
      n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == ENOTSOCK) {
        socket = false;
        continue;
      }
    } else {
      n = ::write(fd, bytes.data() + done, bytes.size() - done);
    }
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!deadline) return IoOutcome::TimedOut;
    } else if (n == 0 || errno != EINTR) {
      return IoOutcome::Failed;
    }
  }
  return IoOutcome::Done;
}

}  // namespace tavik
