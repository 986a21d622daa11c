#pragma once
// The host's connection to the running tavik on 127.0.0.1: a connect bounded in time, then send and receive
// time-outs on the socket, and whole sends and receives with a deadline. POSIX sockets or Winsock.
//
// Each connection attempt comes from a source address chosen at random in 127.0.0.0/8 (another one when the
// system has no free port on it towards the program's port): another user can take every address pair from
// 127.0.0.1 to the program's port by holding connections open, but not those of sixteen million addresses.
// Under a flood of connections the program's listen queue drops most connection requests, and the system would
// send the next one only after 1 s and then 3 s: so a new attempt starts every kConnectAttemptEvery while the
// earlier ones still wait, until one connects or the connect time runs out. Only a refusal ends the attempts
// early: nothing listens on the port.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "tavik/error.hpp"
#include "tavik/stream_io.hpp"

namespace tavik::host {

inline constexpr std::chrono::milliseconds kConnectAttemptEvery{20};
// Attempts waiting at once; a new one takes the place of the oldest (whose system retry is still far off).
inline constexpr std::size_t kConnectAttemptsWaiting = 32;
// Source addresses tried for one attempt before it goes out from the address the system picks.
inline constexpr int kSourceAddressTries = 8;

// A source address for one attempt, in host byte order: chosen at random in 127.0.0.0/8, neither the network's
// address nor its broadcast address. None when the random source fails.
std::optional<std::uint32_t> random_loopback_source();

class LoopbackConnection {
 public:
  // APP_NOT_RUNNING when the port refuses (nothing listens there) or no attempt could be made; APP_BUSY when
  // attempts went out but none was accepted within connect_timeout (the program's listen queue stayed full);
  // BROWSER_CAPTURE_INVALID when the time-outs cannot be set.
  static Result<LoopbackConnection> open(std::uint16_t port, std::chrono::milliseconds connect_timeout,
                                         std::chrono::milliseconds io_timeout);
  LoopbackConnection(LoopbackConnection&& other) noexcept : socket_(other.socket_), reset_(other.reset_) {
    other.socket_ = kNone;
  }
  LoopbackConnection& operator=(LoopbackConnection&&) = delete;
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;
  ~LoopbackConnection();

  IoOutcome send_all(std::span<const std::uint8_t> bytes, Deadline deadline);
  IoOutcome receive_exact(std::span<std::uint8_t> out, Deadline deadline);
  // Whether a send or receive failed because the connection was reset. The program ends every connection it
  // has read whole with a plain close, so a reset means that the request was never read whole: the system
  // completed the connect while the program's listen queue was full and dropped the connection later, or the
  // program closed it unread.
  bool was_reset() const { return reset_; }
  // Ends the sending side: the program then sees that the host stopped waiting, and hands over nothing.
  void give_up();

 private:
  static constexpr std::intptr_t kNone = -1;
  explicit LoopbackConnection(std::intptr_t socket) : socket_(socket) {}
#ifdef _WIN32
  // The outcome of a failed send or receive with Winsock's error; notes a reset.
  IoOutcome failed(int error);
#endif
  std::intptr_t socket_;  // a file descriptor, or a Winsock SOCKET
  bool reset_ = false;
};

}  // namespace tavik::host
