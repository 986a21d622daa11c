#pragma once
// The host's connection to the running tavik on 127.0.0.1: a connect bounded in time, then send and receive
// time-outs on the socket, and whole sends and receives with a deadline. POSIX sockets or Winsock.

#include <chrono>
#include <cstdint>
#include <span>

#include "tavik/error.hpp"
#include "tavik/stream_io.hpp"

namespace tavik::host {

class LoopbackConnection {
 public:
  // APP_NOT_RUNNING when nothing accepts within connect_timeout; BROWSER_CAPTURE_INVALID when the time-outs
  // cannot be set.
  static Result<LoopbackConnection> open(std::uint16_t port, std::chrono::milliseconds connect_timeout,
                                         std::chrono::milliseconds io_timeout);
  LoopbackConnection(LoopbackConnection&& other) noexcept : socket_(other.socket_) { other.socket_ = kNone; }
  LoopbackConnection& operator=(LoopbackConnection&&) = delete;
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;
  ~LoopbackConnection();

  IoOutcome send_all(std::span<const std::uint8_t> bytes, Deadline deadline);
  IoOutcome receive_exact(std::span<std::uint8_t> out, Deadline deadline);

 private:
  static constexpr std::intptr_t kNone = -1;
  explicit LoopbackConnection(std::intptr_t socket) : socket_(socket) {}
  std::intptr_t socket_;  // a file descriptor, or a Winsock SOCKET
};

}  // namespace tavik::host
