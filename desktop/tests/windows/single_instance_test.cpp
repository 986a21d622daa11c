#include "tavik/platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tavik::platform {
namespace {

namespace fs = std::filesystem;

class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "tavik-inst-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path = pattern;
  }
  ~Folder() { fs::remove_all(path); }
  std::string path;
};

struct Inbox {
  std::mutex m;
  std::condition_variable cv;
  std::vector<HandOver> received;
  void add(HandOver h) {
    std::lock_guard<std::mutex> l(m);
    received.push_back(std::move(h));
    cv.notify_all();
  }
  bool wait_for(std::size_t n) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, std::chrono::seconds(5), [&] { return received.size() >= n; });
  }
};

std::thread plain_thread(std::function<void()> body) { return std::thread(std::move(body)); }

TEST(SingleInstance, TheSecondStartHandsItsDirectoryAndArgumentsOver) {
  Folder f;
  const std::string id = "com.tavik.test";
  auto first = claim_single_instance(f.path, id, {"/", {"tavik"}});
  ASSERT_EQ(first.kind, InstanceClaim::Kind::First) << first.error;
  Inbox inbox;
  ASSERT_TRUE(first.listener->start([&](HandOver h) { inbox.add(std::move(h)); }, plain_thread));

  const HandOver sent{"/home/a|b", {"/usr/bin/tavik", "--autostart", "x|y", "", "ü"}};
  auto second = claim_single_instance(f.path, id, sent);
  ASSERT_EQ(second.kind, InstanceClaim::Kind::HandedOver) << second.error;
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.received[0].working_directory, sent.working_directory);
  EXPECT_EQ(inbox.received[0].arguments, sent.arguments);

  // A third start while the first still runs hands over too.
  auto third = claim_single_instance(f.path, id, {"/", {"tavik"}});
  EXPECT_EQ(third.kind, InstanceClaim::Kind::HandedOver);
  ASSERT_TRUE(inbox.wait_for(2));
}

TEST(SingleInstance, TheLockPassesOnWhenTheFirstEndsAndAStaleSocketIsReplaced) {
  Folder f;
  const std::string id = "com.tavik.test";
  {
    auto first = claim_single_instance(f.path, id, {"/", {"tavik"}});
    ASSERT_EQ(first.kind, InstanceClaim::Kind::First);
  }  // ended without removing its socket
  auto next = claim_single_instance(f.path, id, {"/", {"tavik"}});
  EXPECT_EQ(next.kind, InstanceClaim::Kind::First) << next.error;
}

TEST(SingleInstance, OversizedOrUnfinishedHandOversAreDropped) {
  Folder f;
  const std::string id = "com.tavik.test";
  auto first = claim_single_instance(f.path, id, {"/", {"tavik"}});
  ASSERT_EQ(first.kind, InstanceClaim::Kind::First);
  Inbox inbox;
  ASSERT_TRUE(first.listener->start([&](HandOver h) { inbox.add(std::move(h)); }, plain_thread));

  auto raw_send = [&](const std::string& bytes) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string p = f.path + "/" + id + ".sock";
    std::memcpy(a.sun_path, p.c_str(), p.size() + 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    char c = 0;
    const ssize_t got = ::recv(fd, &c, 1, 0);
    ::close(fd);
    return got == 1;
  };
  EXPECT_FALSE(raw_send(std::string(300 * 1024, 'a') + '\0'));  // too large
  EXPECT_FALSE(raw_send("no terminator"));                       // not a list of texts
  // A well-formed one after them still gets through.
  auto ok = claim_single_instance(f.path, id, {"/tmp", {"tavik", "again"}});
  EXPECT_EQ(ok.kind, InstanceClaim::Kind::HandedOver);
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.received.size(), 1u);
  EXPECT_EQ(inbox.received[0].arguments, (std::vector<std::string>{"tavik", "again"}));
}

TEST(SingleInstance, TheFolderIsPrivate) {
  Folder f;
  ::setenv("XDG_RUNTIME_DIR", f.path.c_str(), 1);
  const std::string folder = instance_folder("com.tavik.test");
  ASSERT_EQ(folder, f.path + "/com.tavik.test");
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
}  // namespace tavik::platform
