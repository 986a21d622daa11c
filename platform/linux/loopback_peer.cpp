// The owner of a loopback peer through the kernel's socket diagnostics (NETLINK_SOCK_DIAG, inet_diag): the
// peer socket is looked up exactly by its address and port and the connection's own, and its uid compared
// with ours. No privilege is needed for this lookup.
#include "tavik/platform/loopback_peer.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tavik::platform {
namespace {

// One netlink socket per thread, opened on first use and kept: the bridge asks once per accepted connection.
class DiagSocket {
 public:
  ~DiagSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() {
    if (fd_ < 0) {
      fd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
      if (fd_ >= 0) {
        // The kernel answers at once; the time-out only keeps a lost answer from holding the caller.
        timeval timeout{};
        timeout.tv_usec = 500'000;
        (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      }
    }
    return fd_;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

thread_local DiagSocket diag_socket;
thread_local std::uint32_t diag_sequence = 0;

struct Endpoint {
  int family = AF_UNSPEC;
  std::array<std::uint32_t, 4> address{};  // as inet_diag holds it: network order, IPv4 in the first word
  std::uint16_t port = 0;                   // network order
};

bool endpoint_of(const sockaddr_storage& address, Endpoint& out) {
  if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    out.family = AF_INET;
    out.address[0] = in.sin_addr.s_addr;
    out.port = in.sin_port;
    return true;
  }
  if (address.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    out.family = AF_INET6;
    std::memcpy(out.address.data(), &in6.sin6_addr, sizeof in6.sin6_addr);
    out.port = in6.sin6_port;
    return true;
  }
  return false;
}

}  // namespace

PeerUser loopback_peer_user(int connection) {
  sockaddr_storage local_address{}, peer_address{};
  socklen_t local_size = sizeof local_address, peer_size = sizeof peer_address;
  Endpoint local, peer;
  if (::getsockname(connection, reinterpret_cast<sockaddr*>(&local_address), &local_size) != 0 ||
      ::getpeername(connection, reinterpret_cast<sockaddr*>(&peer_address), &peer_size) != 0 ||
      !endpoint_of(local_address, local) || !endpoint_of(peer_address, peer) || local.family != peer.family)
    return PeerUser::Unknown;

  const int fd = diag_socket.get();
  if (fd < 0) return PeerUser::Unknown;
  // The socket at the other end: its source is the peer's address, its destination ours.
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = ++diag_sequence;
  message.request.sdiag_family = static_cast<std::uint8_t>(peer.family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0U;
  message.request.id.idiag_sport = peer.port;
  message.request.id.idiag_dport = local.port;
  std::memcpy(message.request.id.idiag_src, peer.address.data(), sizeof message.request.id.idiag_src);
  std::memcpy(message.request.id.idiag_dst, local.address.data(), sizeof message.request.id.idiag_dst);
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent = -1;
  do {
    sent = ::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(sizeof message)) {
    diag_socket.reset();
    return PeerUser::Unknown;
  }

  std::array<char, 8192> buffer{};
  // Answers to an earlier question that timed out are skipped by their sequence number. The messages are copied
  // out of the buffer, which need not be aligned for them.
  for (int answers = 0; answers < 8; ++answers) {
    ssize_t got = -1;
    do {
      got = ::recv(fd, buffer.data(), buffer.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      diag_socket.reset();
      return PeerUser::Unknown;
    }
    const auto total = static_cast<std::size_t>(got);
    std::size_t offset = 0;
    while (offset + sizeof(nlmsghdr) <= total) {
      nlmsghdr header{};
      std::memcpy(&header, buffer.data() + offset, sizeof header);
      if (header.nlmsg_len < sizeof header || header.nlmsg_len > total - offset) break;
      if (header.nlmsg_seq == message.header.nlmsg_seq) {
        // NLMSG_ERROR: no such socket (the peer has gone), or no diagnostics here.
        if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY || header.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
          return PeerUser::Unknown;
        inet_diag_msg found{};
        std::memcpy(&found, buffer.data() + offset + NLMSG_HDRLEN, sizeof found);
        if (found.id.idiag_sport != peer.port || found.id.idiag_dport != local.port) return PeerUser::Unknown;
        return found.idiag_uid == ::geteuid() ? PeerUser::Own : PeerUser::Other;
      }
      offset += NLMSG_ALIGN(header.nlmsg_len);
    }
  }
  return PeerUser::Unknown;
}

bool loopback_peer_lookup_available() {
#ifdef TAVIK_TEST_HOOKS
  // Test builds only: TAVIK_TEST_NO_PEER_LOOKUP set (not empty) answers as a system without the socket
  // diagnostics does, so that the real program's start without them can be run on a machine that has them.
  if (const char* no_lookup = std::getenv("TAVIK_TEST_NO_PEER_LOOKUP"); no_lookup != nullptr && no_lookup[0] != '\0')
    return false;
#endif
  struct Closing {
    int fd;
    ~Closing() {
      if (fd >= 0) ::close(fd);
    }
  };
  const Closing listener{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener.fd < 0 || ::bind(listener.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.fd, 1) != 0 || ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return false;
  const Closing client{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (client.fd < 0 || ::connect(client.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return false;
  const Closing accepted{::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC)};
  return accepted.fd >= 0 && loopback_peer_user(accepted.fd) == PeerUser::Own;
}

}  // namespace tavik::platform
