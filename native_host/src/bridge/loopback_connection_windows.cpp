// The loopback connection on Winsock: a non-blocking connect waited for with select, then a blocking socket
// whose send and receive time-outs are DWORD milliseconds (a timeval there would be read as a few
// milliseconds).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

#include "bridge/loopback_connection.hpp"

namespace tavik::host {
namespace {

bool winsock_ready() {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

timeval timeval_of(std::chrono::milliseconds span) {
  const long long ms = std::max<long long>(span.count(), 0);
  timeval tv{};
  tv.tv_sec = static_cast<long>(ms / 1000);
  tv.tv_usec = static_cast<long>((ms % 1000) * 1000);
  return tv;
}

// Waits until the socket can be written (or read) or the deadline passes.
IoOutcome wait_ready(SOCKET s, bool write, const Deadline& deadline) {
  if (!deadline) return IoOutcome::Done;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return IoOutcome::TimedOut;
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

}  // namespace

Result<LoopbackConnection> LoopbackConnection::open(std::uint16_t port, std::chrono::milliseconds connect_timeout,
                                                    std::chrono::milliseconds io_timeout) {
  if (!winsock_ready()) return fail(errors::APP_NOT_RUNNING);
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return fail(errors::APP_NOT_RUNNING);
  LoopbackConnection connection(static_cast<std::intptr_t>(s));
  u_long non_blocking = 1;
  if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0) return fail(errors::APP_NOT_RUNNING);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(port);
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return fail(errors::APP_NOT_RUNNING);
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval tv = timeval_of(connect_timeout);
    const int ready = ::select(0, nullptr, &writable, &failed, &tv);
    int error = 0;
    int size = sizeof error;
    if (ready <= 0 || !FD_ISSET(s, &writable) ||
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0 || error != 0) {
      return fail(errors::APP_NOT_RUNNING);
    }
  }
  non_blocking = 0;
  if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0) return fail(errors::APP_NOT_RUNNING);
  if (!set_timeout(s, SO_RCVTIMEO, io_timeout) || !set_timeout(s, SO_SNDTIMEO, io_timeout))
    return fail(errors::BROWSER_CAPTURE_INVALID);
  return connection;
}

LoopbackConnection::~LoopbackConnection() {
  if (socket_ != kNone) ::closesocket(static_cast<SOCKET>(socket_));
}

IoOutcome LoopbackConnection::send_all(std::span<const std::uint8_t> bytes, Deadline deadline) {
  const auto s = static_cast<SOCKET>(socket_);
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (const auto waited = wait_ready(s, true, deadline); waited != IoOutcome::Done) return waited;
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - done, INT_MAX));
    const int n = ::send(s, reinterpret_cast<const char*>(bytes.data() + done), chunk, 0);
    if (n == SOCKET_ERROR) return ::WSAGetLastError() == WSAETIMEDOUT ? IoOutcome::TimedOut : IoOutcome::Failed;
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
    if (n == 0) return IoOutcome::EndOfStream;
    if (n == SOCKET_ERROR) return ::WSAGetLastError() == WSAETIMEDOUT ? IoOutcome::TimedOut : IoOutcome::Failed;
    done += static_cast<std::size_t>(n);
  }
  return IoOutcome::Done;
}

}  // namespace tavik::host
