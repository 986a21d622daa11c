// The owner of a loopback peer as the kernel reports it: a connection of this process is the user's own; one
// made by a process of another user (only root can start one) is not; what is no connection is unknown.
#include "tavik/platform/loopback_peer.hpp"

#include <arpa/inet.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <thread>

namespace tavik::platform {
namespace {

// Owns one descriptor and closes it at the end of its scope. Copying is deleted because two owners
// would close the same number twice. A negative value, as a failed socket or accept4 returns, is
// held but not closed.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

class LoopbackPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener_.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener_.fd, 8), 0);
    // The bind asked for port 0, so the kernel picked a free one; getsockname overwrites address
    // with it. Connections need that real port.
    ASSERT_EQ(::getsockname(listener_.fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    port_ = ntohs(address.sin_port);
  }
  // Hands the caller a raw descriptor to own and close. The handshake completes in the listen
  // backlog, so one thread can connect first and call accept4 afterwards.
  int connect_here() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port_);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
  }

  Fd listener_{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  std::uint16_t port_ = 0;
};

// A sandbox as some systems make one: every netlink socket refused (here by a seccomp filter of the process).
bool refuse_netlink_sockets() {
#if defined(__x86_64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
  // Jump offsets count the instructions to skip. A foreign architecture falls through to the first
  // ALLOW, since its system call numbers mean something else. Any call but socket skips 3, to the
  // last ALLOW; a socket call whose family is not AF_NETLINK skips 1, to the same place. What
  // remains fails with EAFNOSUPPORT instead of killing the process.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAFNOSUPPORT),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  // Without no_new_privs, an unprivileged process may not install a filter. An installed filter
  // cannot be taken off again, so this is called only in a forked child.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The child reports by exit code: 0 when the lookup is unavailable, 1 when it is available, 2 when
// the filter could not be installed, which skips the test.
TEST(LoopbackPeerLookup, IsAvailableHereAndNotInASandboxWithoutNetlinkSockets) {
  EXPECT_TRUE(loopback_peer_lookup_available());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!refuse_netlink_sockets()) ::_exit(2);
    // A thread of its own: the lookup keeps one netlink socket per thread, and this one has none yet.
    bool available = true;
    // A thread started after the filter was installed inherits it. The join comes before available
    // is read.
    std::thread([&available] { available = loopback_peer_lookup_available(); }).join();
    ::_exit(available ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no seccomp filter here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the lookup counted itself available without netlink sockets";
}

TEST_F(LoopbackPeer, OwnConnectionsAreTheUsersOwn) {
  Fd client(connect_here());
  Fd accepted(::accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC));
  EXPECT_EQ(loopback_peer_user(accepted.fd), PeerUser::Own);
  EXPECT_EQ(loopback_peer_user(accepted.fd), PeerUser::Own) << "asked twice on the same connection";

  // A duplicate, so that closing it leaves the process's own descriptor 0 open.
  Fd not_a_socket(::dup(0));
  EXPECT_EQ(loopback_peer_user(not_a_socket.fd), PeerUser::Unknown);
}

TEST_F(LoopbackPeer, AConnectionFromAnotherUsersProcessIsNotTheUsersOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can start a process of another user";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    // Groups and group ids go first: once the user id is no longer root, the process may not
    // change them. Real, effective and saved ids are all set, leaving no way back to root.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
      ::_exit(2);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(port_);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
    char done = 0;
    (void)!::write(ready[1], "c", 1);
    (void)!::read(fd, &done, 1);  // held until the test closes its end
    ::_exit(0);
  }
  ::close(ready[1]);
  char signal = 0;
  // Blocks until the child has connected. The parent has closed its own write end, so a child that
  // exits early gives a read of 0 here instead of a hang.
  ASSERT_EQ(::read(ready[0], &signal, 1), 1) << "the other user's process did not connect";
  ::close(ready[0]);
  {
    // The inner scope closes this end before waitpid. The child's read then returns and it exits;
    // otherwise each process would wait for the other.
    Fd accepted(::accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC));
    EXPECT_EQ(loopback_peer_user(accepted.fd), PeerUser::Other);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace tavik::platform
