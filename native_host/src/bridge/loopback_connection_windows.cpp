// The loopback connection on Winsock: non-blocking connects waited for with select, then a blocking socket
// whose send and receive time-outs are DWORD milliseconds (a timeval there would be read as a few
// milliseconds).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <thread>
#include <vector>

#include "bridge/connect_attempts.hpp"
#include "bridge/loopback_connection.hpp"

namespace tavik::host {
namespace {

// The static makes WSAStartup run once per process, on first use, even with several threads; a
// failed start is remembered too and is not tried again.
bool winsock_ready() {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

timeval timeval_of(std::chrono::milliseconds span) {
  // A span already past counts as zero, which makes select look once and return, as a negative
  // timeval is not valid. 1250 ms becomes 1 s and 250000 microseconds.
  const long long ms = std::max<long long>(span.count(), 0);
  timeval tv{};
  tv.tv_sec = static_cast<long>(ms / 1000);
  tv.tv_usec = static_cast<long>((ms % 1000) * 1000);
  return tv;
}

// Waits until the socket can be written (or read) or the deadline passes.
IoOutcome wait_ready(SOCKET s, bool write, const Deadline& deadline) {
  // Without a deadline nothing is waited for here, and the blocking call that follows is bounded
  // by the socket's own time-out.
  if (!deadline) return IoOutcome::Done;
  for (;;) {
    // The cast cuts off fractions, so less than 1 ms left already counts as timed out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return IoOutcome::TimedOut;
    // select overwrites the set it is given, so it is filled anew on each pass. A pass that ends
    // with nothing ready goes round again, and the deadline check above decides.
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv = timeval_of(left);
    const int ready = ::select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &tv);
    if (ready > 0) return IoOutcome::Done;
    if (ready == SOCKET_ERROR) return IoOutcome::Failed;
  }
}

bool set_timeout(SOCKET s, int option, std::chrono::milliseconds timeout) {
  const DWORD ms = static_cast<DWORD>(timeout.count());
  return ::setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&ms), sizeof ms) == 0;
}

// A socket that closes itself unless it is released.
class OwnedSocket {
 public:
  explicit OwnedSocket(SOCKET s = INVALID_SOCKET) : s_(s) {}
  OwnedSocket(OwnedSocket&& other) noexcept : s_(other.release()) {}
  OwnedSocket& operator=(OwnedSocket&& other) noexcept {
    // The other socket is released before this one is reset, so moving an object onto itself keeps
    // its socket: the release empties it, the reset then finds nothing to close and puts the
    // handle back.
    reset(other.release());
    return *this;
  }
  OwnedSocket(const OwnedSocket&) = delete;
  OwnedSocket& operator=(const OwnedSocket&) = delete;
  ~OwnedSocket() { reset(); }
  SOCKET get() const { return s_; }
  bool ok() const { return s_ != INVALID_SOCKET; }
  SOCKET release() {
    const SOCKET s = s_;
    s_ = INVALID_SOCKET;
    return s;
  }
  void reset(SOCKET s = INVALID_SOCKET) {
    if (s_ != INVALID_SOCKET) ::closesocket(s_);
    s_ = s;
  }

 private:
  SOCKET s_;
};

// One non-blocking connect to 127.0.0.1:port from a random loopback source address (the whole of
// 127.0.0.0/8 is loopback on Windows too).
Started start_attempt(std::uint16_t port, OwnedSocket& attempt) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = ::htons(port);
  to.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  // Up to nine passes, eight from random sources and one without a bind. Each has its own socket,
  // and OwnedSocket closes the unused one when continue leaves the pass.
  for (int tries = 0; tries <= kSourceAddressTries; ++tries) {
    OwnedSocket s(::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
    if (!s.ok()) return Started::Failed;
    u_long non_blocking = 1;
    if (::ioctlsocket(s.get(), FIONBIO, &non_blocking) != 0) return Started::Failed;
    // The last try goes out from the address the system picks.
    const auto source = tries < kSourceAddressTries ? random_loopback_source() : std::nullopt;
    if (source) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      from.sin_addr.s_addr = ::htonl(*source);
      if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) continue;
    }
    if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
      attempt = std::move(s);
      return Started::Connected;
    }
    const int error = ::WSAGetLastError();
    // Winsock's answer for a connect under way on a non-blocking socket; the caller then waits for
    // its end with select.
    if (error == WSAEWOULDBLOCK) {
      attempt = std::move(s);
      return Started::Waiting;
    }
    if (error == WSAECONNREFUSED) return Started::Refused;
    // Only an address pair that is taken or unavailable leads to another source; a different error
    // would end this attempt.
    if (error != WSAEADDRNOTAVAIL && error != WSAEADDRINUSE) return Started::Failed;
  }
  return Started::NoAddress;
}

}  // namespace

Result<LoopbackConnection> LoopbackConnection::open(std::uint16_t port, std::chrono::milliseconds connect_timeout,
                                                    std::chrono::milliseconds io_timeout) {
  // An fd_set holds FD_SETSIZE sockets and FD_SET drops those beyond it without a word, so a
  // larger limit would leave attempts that are never seen to finish.
  static_assert(kConnectAttemptsWaiting <= FD_SETSIZE);
  if (!winsock_ready()) return fail(errors::APP_NOT_RUNNING);
  ConnectAttempts<OwnedSocket> attempts(connect_timeout);
  const auto start = [port](OwnedSocket& attempt) { return start_attempt(port, attempt); };
  for (;;) {
    if (!attempts.start_due(start)) return fail(errors::APP_NOT_RUNNING);
    if (attempts.over()) break;
    std::vector<OwnedSocket>& waiting = attempts.waiting();
    if (waiting.empty()) {
      // select() without a socket is an error on Winsock: wait for the next attempt instead.
      std::this_thread::sleep_until(attempts.wake_at());
      continue;
    }
    // A connect that succeeds makes its socket writable; one that fails reports it among the exceptions.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    for (const OwnedSocket& attempt : waiting) {
      FD_SET(attempt.get(), &writable);
      FD_SET(attempt.get(), &failed);
    }
    timeval tv = timeval_of(
        std::chrono::duration_cast<std::chrono::milliseconds>(attempts.wake_at() - std::chrono::steady_clock::now()));
    const int ready = ::select(0, nullptr, &writable, &failed, &tv);
    if (ready == SOCKET_ERROR) return fail(errors::APP_NOT_RUNNING);
    if (ready == 0) continue;
    for (OwnedSocket& attempt : waiting) {
      // One connection is enough: the sockets not looked at yet stay in waiting, and finish()
      // closes them.
      if (attempts.connected()) break;
      if (FD_ISSET(attempt.get(), &writable)) {
        // The move leaves this entry empty, so drop_failed() below removes it together with the
        // failed ones.
        attempts.take(attempt);
      } else if (FD_ISSET(attempt.get(), &failed)) {
        int error = 0;
        int size = sizeof error;
        // When the reason cannot be read, 0 stands for unknown: the attempt is dropped as failed,
        // but not taken for a refusal, which would end the whole connect.
        if (::getsockopt(attempt.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) error = 0;
        if (error == WSAECONNREFUSED) return fail(errors::APP_NOT_RUNNING);
        attempt.reset();  // this one failed; the others go on
      }
    }
    attempts.drop_failed();
  }
  auto connected = attempts.finish();
  if (!connected) return unexpected(std::move(connected).error());
  // The connection owns the socket before the steps below, so its destructor closes it when one of
  // them fails.
  LoopbackConnection connection(static_cast<std::intptr_t>(connected->release()));
  const auto s = static_cast<SOCKET>(connection.socket_);
  u_long non_blocking = 0;
  // Back to blocking mode, as the send and receive time-outs set next have no effect on
  // non-blocking calls.
  if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0) return fail(errors::APP_NOT_RUNNING);
  if (!set_timeout(s, SO_RCVTIMEO, io_timeout) || !set_timeout(s, SO_SNDTIMEO, io_timeout))
    return fail(errors::BROWSER_CAPTURE_INVALID);
  // Returned by move, which leaves kNone in the local object, so its destructor does not close the
  // socket handed out.
  return connection;
}

LoopbackConnection::~LoopbackConnection() {
  if (socket_ != kNone) ::closesocket(static_cast<SOCKET>(socket_));
}

IoOutcome LoopbackConnection::failed(int error) {
  // This is how Winsock reports that the socket's own send or receive time-out ran out, so it
  // gives the same outcome as a missed deadline. An aborted connection counts as a reset, like
  // WSAECONNRESET.
  if (error == WSAETIMEDOUT) return IoOutcome::TimedOut;
  if (error == WSAECONNRESET || error == WSAECONNABORTED) reset_ = true;
  return IoOutcome::Failed;
}

// Only sending ends: the receiving side stays open, so an answer already on its way can still be
// read with receive_exact.
void LoopbackConnection::give_up() { (void)::shutdown(static_cast<SOCKET>(socket_), SD_SEND); }

IoOutcome LoopbackConnection::send_all(std::span<const std::uint8_t> bytes, Deadline deadline) {
  const auto s = static_cast<SOCKET>(socket_);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // The deadline covers the whole transfer and is checked before each piece, so a peer that
    // takes a few bytes at a time cannot stretch it.
    if (const auto waited = wait_ready(s, true, deadline); waited != IoOutcome::Done) return waited;
    // Winsock takes the length as an int, so longer data goes out in pieces. send may also take
    // less than offered, and done moves on by what it took.
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - done, INT_MAX));
    const int n = ::send(s, reinterpret_cast<const char*>(bytes.data() + done), chunk, 0);
    if (n == SOCKET_ERROR) return failed(::WSAGetLastError());
    done += static_cast<std::size_t>(n);
  }
  return IoOutcome::Done;
}

IoOutcome LoopbackConnection::receive_exact(std::span<std::uint8_t> out, Deadline deadline) {
  const auto s = static_cast<SOCKET>(socket_);
  std::size_t done = 0;
  while (done < out.size()) {
    if (const auto waited = wait_ready(s, false, deadline); waited != IoOutcome::Done) return waited;
    const int chunk = static_cast<int>(std::min<std::size_t>(out.size() - done, INT_MAX));
    const int n = ::recv(s, reinterpret_cast<char*>(out.data() + done), chunk, 0);
    // The peer closed its side before out was full. This holds after a partial read too: with 4
    // bytes wanted and 2 received, the result is EndOfStream, and out holds those 2.
    if (n == 0) return IoOutcome::EndOfStream;
    if (n == SOCKET_ERROR) return failed(::WSAGetLastError());
    done += static_cast<std::size_t>(n);
  }
  return IoOutcome::Done;
}

}  // namespace tavik::host
