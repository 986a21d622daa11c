#include "tavik/platform/single_instance.hpp"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "windows/instance_claim.hpp"
#include "scoped_variable.hpp"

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
    return cv.wait_for(l, std::chrono::minutes(5), [&] { return received.size() >= n; });  // only against a hang
  }
};

std::thread plain_thread(std::function<void()> body) { return std::thread(std::move(body)); }

struct UniqueFdHolder {
  explicit UniqueFdHolder(int f) : fd(f) {}
  ~UniqueFdHolder() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

TEST(SingleInstance, TheSecondStartHandsItsDirectoryAndArgumentsOver) {
  Folder f;
  auto first = claim_single_instance(f.path, {"/", {"tavik"}});
  ASSERT_EQ(first.kind, InstanceClaim::Kind::First) << first.error;
  Inbox inbox;
  ASSERT_TRUE(first.listener->start([&](HandOver h) { inbox.add(std::move(h)); }, plain_thread));

  const HandOver sent{"/home/a|b", {"/usr/bin/tavik", "--autostart", "x|y", "", "ü"}};
  auto second = claim_single_instance(f.path, sent);
  ASSERT_EQ(second.kind, InstanceClaim::Kind::HandedOver) << second.error;
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.received[0].working_directory, sent.working_directory);
  EXPECT_EQ(inbox.received[0].arguments, sent.arguments);

  // A third start while the first still runs hands over too.
  auto third = claim_single_instance(f.path, {"/", {"tavik"}});
  EXPECT_EQ(third.kind, InstanceClaim::Kind::HandedOver);
  ASSERT_TRUE(inbox.wait_for(2));
}

TEST(SingleInstance, TheLockPassesOnWhenTheFirstEndsAndAStaleSocketIsReplaced) {
  Folder f;
  {
    auto first = claim_single_instance(f.path, {"/", {"tavik"}});
    ASSERT_EQ(first.kind, InstanceClaim::Kind::First);
  }  // ended without removing its socket
  auto next = claim_single_instance(f.path, {"/", {"tavik"}});
  EXPECT_EQ(next.kind, InstanceClaim::Kind::First) << next.error;
}

// The claim goes through the descriptor of the folder that was checked: the folders renamed away after it was
// opened, and a link to someone else's folder put in the place of either, get neither the lock nor the socket,
// and a later start on the folder that was claimed still finds the first one's socket and hands over.
TEST(SingleInstance, AClaimThroughTheCheckedFolderTakesNothingWhereALinkTookItsName) {
  struct Swap {
    const char* name;
    const char* renamed;  // relative to the test's folder: renamed away and replaced by a link to theirs
  };
  const Swap swaps[] = {{"the data folder", "share/data"}, {"a folder above it", "share"}};
  for (const auto& swap : swaps) {
    SCOPED_TRACE(swap.name);
    Folder f;
    const fs::path data = fs::path(f.path) / "share" / "data", theirs = fs::path(f.path) / "theirs";
    fs::create_directories(data);
    fs::permissions(data, fs::perms::owner_all, fs::perm_options::replace);
    const UniqueFdHolder checked(::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    ASSERT_GE(checked.fd, 0);

    const fs::path renamed = fs::path(f.path) / swap.renamed, moved = fs::path(f.path) / "moved";
    fs::rename(renamed, moved);
    fs::create_directory(theirs);
    fs::permissions(theirs, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory_symlink(theirs, renamed);

    auto first = claim_single_instance(checked.fd, {"/", {"tavik"}});
    ASSERT_EQ(first.kind, InstanceClaim::Kind::First) << first.error;
    EXPECT_TRUE(fs::is_empty(theirs));
    const fs::path claimed = swap.renamed == std::string("share") ? moved / "data" : moved;
    EXPECT_TRUE(fs::is_regular_file(claimed / kInstanceLockName));
    EXPECT_TRUE(fs::is_socket(claimed / kInstanceSocketName));

    Inbox inbox;
    ASSERT_TRUE(first.listener->start([&](HandOver h) { inbox.add(std::move(h)); }, plain_thread));
    auto second = claim_single_instance(claimed, {"/", {"tavik", "second"}});
    ASSERT_EQ(second.kind, InstanceClaim::Kind::HandedOver) << second.error;
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.received[0].arguments, (std::vector<std::string>{"tavik", "second"}));
    EXPECT_TRUE(fs::is_empty(theirs));
  }
}

TEST(SingleInstance, OversizedOrUnfinishedHandOversAreDropped) {
  Folder f;
  auto first = claim_single_instance(f.path, {"/", {"tavik"}});
  ASSERT_EQ(first.kind, InstanceClaim::Kind::First);
  Inbox inbox;
  ASSERT_TRUE(first.listener->start([&](HandOver h) { inbox.add(std::move(h)); }, plain_thread));

  auto raw_send = [&](const std::string& bytes) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string p = f.path + "/" + kInstanceSocketName;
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
  auto ok = claim_single_instance(f.path, {"/tmp", {"tavik", "again"}});
  EXPECT_EQ(ok.kind, InstanceClaim::Kind::HandedOver);
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.received.size(), 1u);
  EXPECT_EQ(inbox.received[0].arguments, (std::vector<std::string>{"tavik", "again"}));
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

using testing::ScopedVariable;

using windows::claim_data_folder;
using windows::StartClaim;

// The lock and the socket live in the data folder: starts with different runtime folders, or none at all
// while a name in the temporary folder is taken by someone else, still find the running program.
TEST(DataFolderInstance, StartsOnOneDataFolderMeetWhateverTheirRuntimeFolder) {
  Folder f;
  const fs::path data = fs::path(f.path) / "share" / "com.tavik.desktop";
  fs::create_directories(fs::path(f.path) / "run-a");
  fs::create_directories(fs::path(f.path) / "run-b");
  fs::create_directories(fs::path(f.path) / "tmp");
  // What the shared temporary folder held before: a name another user could take first.
  std::ofstream(fs::path(f.path) / "tmp" / ("com.tavik.desktop-" + std::to_string(::geteuid()))) << "taken";
  ScopedVariable tmpdir("TMPDIR", (fs::path(f.path) / "tmp").c_str());

  std::optional<ScopedVariable> runtime;
  runtime.emplace("XDG_RUNTIME_DIR", (fs::path(f.path) / "run-a").c_str());
  auto first = claim_data_folder(data, {"/", {"tavik"}}, false);
  ASSERT_EQ(first.kind, StartClaim::Kind::First) << first.message << " / " << first.detail;
  EXPECT_EQ(mode_of(data), 0700u);
  Inbox inbox;
  ASSERT_TRUE(first.listener->start([&](HandOver h) { inbox.add(std::move(h)); }, plain_thread));

  runtime.reset();
  runtime.emplace("XDG_RUNTIME_DIR", (fs::path(f.path) / "run-b").c_str());
  auto other_runtime = claim_data_folder(data, {"/b", {"tavik", "b"}}, false);
  EXPECT_EQ(other_runtime.kind, StartClaim::Kind::HandedOver) << other_runtime.message;
  runtime.reset();
  runtime.emplace("XDG_RUNTIME_DIR", nullptr);
  auto no_runtime = claim_data_folder(data, {"/c", {"tavik", "c"}}, false);
  EXPECT_EQ(no_runtime.kind, StartClaim::Kind::HandedOver) << no_runtime.message;
  ASSERT_TRUE(inbox.wait_for(2));
  EXPECT_EQ(inbox.received[0].arguments, (std::vector<std::string>{"tavik", "b"}));
  EXPECT_EQ(inbox.received[1].arguments, (std::vector<std::string>{"tavik", "c"}));
  EXPECT_EQ(mode_of(data / kInstanceLockName), 0600u);
}

// A data folder whose path is too long for a socket address still takes hand-overs.
TEST(DataFolderInstance, ALongDataFolderPathStillTakesHandOvers) {
  Folder f;
  const fs::path data = fs::path(f.path) / std::string(120, 'd') / "com.tavik.desktop";
  auto first = claim_data_folder(data, {"/", {"tavik"}}, false);
  ASSERT_EQ(first.kind, StartClaim::Kind::First) << first.message << " / " << first.detail;
  Inbox inbox;
  ASSERT_TRUE(first.listener->start([&](HandOver h) { inbox.add(std::move(h)); }, plain_thread));
  auto second = claim_data_folder(data, {"/", {"tavik", "long"}}, false);
  EXPECT_EQ(second.kind, StartClaim::Kind::HandedOver) << second.message << " / " << second.detail;
  ASSERT_TRUE(inbox.wait_for(1));
}

// A folder of the user's that others could enter is narrowed; a link, something that is not a folder, or a
// folder of another user is refused with a message that names the folder and the reason.
TEST(DataFolderInstance, TheDataFolderIsMadePrivateOrRefused) {
  struct Row {
    const char* name;
    std::function<void(const fs::path& data, const fs::path& root)> arrange;
    bool starts;
    const char* reason;  // the German reason in the message when refused
  };
  std::vector<Row> rows = {
      {"missing", [](const fs::path&, const fs::path&) {}, true, ""},
      {"open to everyone",
       [](const fs::path& data, const fs::path&) {
         fs::create_directories(data);
         ::chmod(data.c_str(), 0777);
       },
       true, ""},
      {"a link to a folder of ours",
       [](const fs::path& data, const fs::path& root) {
         fs::create_directories(root / "elsewhere");
         fs::create_directories(data.parent_path());
         fs::create_directory_symlink(root / "elsewhere", data);
       },
       false, "Er ist ein Verweis."},
      {"a file",
       [](const fs::path& data, const fs::path&) {
         fs::create_directories(data.parent_path());
         std::ofstream(data) << "x";
       },
       false, "Unter seinem Namen liegt kein Ordner."},
  };
  // Only root can give a folder to another user.
  if (::geteuid() == 0) {
    rows.push_back({"a folder of another user",
                    [](const fs::path& data, const fs::path&) {
                      fs::create_directories(data);
                      ::chmod(data.c_str(), 0777);
                      EXPECT_EQ(::chown(data.c_str(), 65534, 65534), 0);
                    },
                    false, "Er gehört einem anderen Benutzer."});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Folder f;
    const fs::path data = fs::path(f.path) / "share" / "com.tavik.desktop";
    row.arrange(data, f.path);
    const mode_t before = mode_of(data);
    auto claim = claim_data_folder(data, {"/", {"tavik"}}, false);
    if (row.starts) {
      ASSERT_EQ(claim.kind, StartClaim::Kind::First) << claim.message;
      EXPECT_EQ(mode_of(data), 0700u);
      continue;
    }
    ASSERT_EQ(claim.kind, StartClaim::Kind::Refused);
    EXPECT_EQ(claim.message, "Tavik kann seinen Datenordner nicht verwenden:\n" + data.string() + "\n\n" + row.reason +
                                 " Entferne ihn oder benenne ihn um und starte Tavik dann erneut.");
    EXPECT_EQ(mode_of(data), before) << "a refused folder is left as it was";
    EXPECT_FALSE(fs::exists(fs::path(f.path) / "elsewhere" / kInstanceLockName));
  }
  // The same refusal in English.
  Folder f;
  const fs::path data = fs::path(f.path) / "com.tavik.desktop";
  fs::create_directory_symlink(f.path, data);
  auto english = claim_data_folder(data, {"/", {"tavik"}}, true);
  ASSERT_EQ(english.kind, StartClaim::Kind::Refused);
  EXPECT_EQ(english.message, "Tavik cannot use its data folder:\n" + data.string() +
                                 "\n\nIt is a link. Move it away, then start Tavik again.");
  auto nowhere = claim_data_folder(std::nullopt, {"/", {"tavik"}}, true);
  ASSERT_EQ(nowhere.kind, StartClaim::Kind::Refused);
  EXPECT_EQ(nowhere.message, "Tavik cannot find its data folder. Set HOME or XDG_DATA_HOME, then start Tavik again.");
}

// What another user could leave in the data folder while it was open to them stays theirs when the folder is
// narrowed (a lock file of theirs they could hold for ever): such an entry, or a link where the program keeps
// a file, is refused by name before anything in the folder is used. The web view's folder is looked through
// as a whole and narrowed like the data folder.
TEST(DataFolderInstance, WhatAnotherUserLeftInTheDataFolderIsRefused) {
  struct Row {
    const char* name;
    std::function<void(const fs::path& data, const fs::path& root)> arrange;
    const char* entry;  // the entry named in the refusal; empty: the start goes ahead
    bool link;
  };
  const auto theirs = [](const fs::path& path) { EXPECT_EQ(::lchown(path.c_str(), 65534, 65534), 0); };
  const auto touch = [](const fs::path& path) { std::ofstream(path) << "x"; };
  std::vector<Row> rows = {
      {"the web view's folder of ours, open to everyone",
       [&](const fs::path& data, const fs::path&) {
         fs::create_directories(data / "webview" / "storage");
         touch(data / "webview" / "storage" / "local");
         ::chmod((data / "webview").c_str(), 0777);
       },
       "", false},
      {"a link for the store lock",
       [&](const fs::path& data, const fs::path& root) {
         touch(root / "their-lock");
         fs::create_symlink(root / "their-lock", data / "store.lock");
       },
       "store.lock", true},
      {"a link for the web view's folder",
       [](const fs::path& data, const fs::path& root) {
         fs::create_directories(root / "their-webview");
         fs::create_directory_symlink(root / "their-webview", data / "webview");
       },
       "webview", true},
  };
  if (::geteuid() == 0) {
    rows.push_back({"their store lock",
                    [&](const fs::path& data, const fs::path&) {
                      touch(data / "store.lock");
                      theirs(data / "store.lock");
                    },
                    "store.lock", false});
    rows.push_back({"their instance lock",
                    [&](const fs::path& data, const fs::path&) {
                      touch(data / kInstanceLockName);
                      theirs(data / kInstanceLockName);
                    },
                    kInstanceLockName, false});
    rows.push_back({"their web view's folder",
                    [&](const fs::path& data, const fs::path&) {
                      fs::create_directories(data / "webview");
                      ::chmod((data / "webview").c_str(), 0777);
                      theirs(data / "webview");
                    },
                    "webview", false});
    rows.push_back({"their file deep in our web view's folder",
                    [&](const fs::path& data, const fs::path&) {
                      fs::create_directories(data / "webview" / "storage");
                      ::chmod((data / "webview").c_str(), 0777);
                      touch(data / "webview" / "storage" / "planted");
                      theirs(data / "webview" / "storage" / "planted");
                    },
                    "webview/storage/planted", false});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Folder f;
    const fs::path data = fs::path(f.path) / "com.tavik.desktop";
    fs::create_directories(data);
    ::chmod(data.c_str(), 0777);
    row.arrange(data, f.path);
    auto claim = claim_data_folder(data, {"/", {"tavik"}}, false);
    if (row.entry[0] == '\0') {
      ASSERT_EQ(claim.kind, StartClaim::Kind::First) << claim.message;
      EXPECT_EQ(mode_of(data / "webview"), 0700u);
      continue;
    }
    ASSERT_EQ(claim.kind, StartClaim::Kind::Refused);
    EXPECT_EQ(claim.message, "Tavik kann seinen Datenordner nicht verwenden:\n" + data.string() + "\n\nDarin liegt „" +
                                 row.entry + "“, " + (row.link ? "ein Verweis." : "das einem anderen Benutzer gehört.") +
                                 " Entferne es oder benenne es um und starte Tavik dann erneut.");
    if (std::string_view(row.entry) != kInstanceLockName) {
      EXPECT_FALSE(fs::exists(data / kInstanceLockName)) << "nothing in the folder is used";
    }
  }
  // In English.
  Folder f;
  const fs::path data = fs::path(f.path) / "com.tavik.desktop";
  fs::create_directories(data);
  fs::create_symlink(fs::path(f.path) / "elsewhere", data / "workspace.enc");
  auto english = claim_data_folder(data, {"/", {"tavik"}}, true);
  ASSERT_EQ(english.kind, StartClaim::Kind::Refused);
  EXPECT_EQ(english.message, "Tavik cannot use its data folder:\n" + data.string() +
                                 "\n\nIt holds \"workspace.enc\", which is a link. Move it away, then start Tavik again.");
}

// A folder on the way to the data folder that another user could change would let them swap the data folder
// while the program runs: it is refused with the folder and the change that closes it, whoever could change it
// (everyone, a group with another user in it, an ACL entry, another user owning a sticky folder). Below a
// folder of the user's that no one else may pass through, nothing is refused. Another user (nobody) takes the
// other side; giving folders to them needs root.
TEST(DataFolderInstance, AFolderAboveThatOthersCanChangeIsRefusedWithItsRepair) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give folders to another user";
  struct Row {
    const char* name;
    std::function<void(const fs::path& shared)> arrange;
    const char* reason;  // nothing: it starts; "%s" stands for the folder
  };
  const auto mode = [](mode_t bits, gid_t gid = 0, uid_t uid = 0) {
    return [bits, gid, uid](const fs::path& p) {
      ASSERT_EQ(::chown(p.c_str(), uid, gid), 0);
      ASSERT_EQ(::chmod(p.c_str(), bits), 0);
    };
  };
  const Row rows[] = {
      {"writable by everyone", mode(0777),
       "Jeder Benutzer kann den Ordner %s darüber verändern. Schließe ihn mit „chmod o-w %s“ oder wähle"},
      {"writable by everyone, sticky", mode(01777), nullptr},
      {"writable by the user's own group alone", mode(0770), nullptr},
      {"writable by a group with another user in it", mode(0775, 65534),
       "Die Gruppe „nogroup“ kann den Ordner %s darüber verändern. Schließe ihn mit „chmod g-w %s“ oder wähle"},
      {"sticky, of another user", mode(01777, 65534, 65534),
       "Der Ordner %s darüber gehört dem Benutzer „nobody“. Wähle"},
      {"an ACL entry lets another user write",
       [](const fs::path& p) {
         acl_t acl = ::acl_from_text("u::rwx,u:nobody:rwx,g::r-x,m::rwx,o::r-x");
         ASSERT_NE(acl, nullptr);
         EXPECT_EQ(::acl_set_file(p.c_str(), ACL_TYPE_ACCESS, acl), 0);
         ::acl_free(acl);
       },
       "Der Benutzer „nobody“ kann den Ordner %s darüber verändern. Schließe ihn mit „setfacl -x u:nobody %s“ oder "
       "wähle"},
  };
  const auto expand = [](std::string text, const std::string& folder) {
    for (std::size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + folder.size())) {
      text.replace(at, 2, folder);
    }
    return text;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Folder f;
    ::chmod(f.path.c_str(), 0755);  // others may pass through the test's folder, so that what it holds counts
    const fs::path shared = fs::path(f.path) / "shared";
    const fs::path data = shared / "share" / "com.tavik.desktop";
    fs::create_directories(shared);
    row.arrange(shared);
    auto claim = claim_data_folder(data, {"/", {"tavik"}}, false);
    if (row.reason == nullptr) {
      EXPECT_EQ(claim.kind, StartClaim::Kind::First) << claim.message;
      continue;
    }
    ASSERT_EQ(claim.kind, StartClaim::Kind::Refused);
    const std::string head = "Tavik kann seinen Datenordner nicht verwenden:\n" + data.string() + "\n\n";
    EXPECT_EQ(claim.message.substr(0, head.size()), head);
    EXPECT_EQ(claim.message.substr(head.size()).rfind(expand(row.reason, shared.string()), 0), 0u) << claim.message;
    EXPECT_NE(claim.message.find("einen eigenen Datenordner (XDG_DATA_HOME) und starte Tavik dann erneut."),
              std::string::npos);
    EXPECT_FALSE(fs::exists(data / kInstanceLockName));
    // The same through a link on the way to it.
    fs::create_directory_symlink(shared, fs::path(f.path) / "linked");
    auto linked = claim_data_folder(fs::path(f.path) / "linked" / "share" / "com.tavik.desktop", {"/", {"tavik"}}, false);
    EXPECT_EQ(linked.kind, StartClaim::Kind::Refused);
  }
  // In English.
  Folder f;
  ::chmod(f.path.c_str(), 0777);
  const fs::path data = fs::path(f.path) / "com.tavik.desktop";
  auto english = claim_data_folder(data, {"/", {"tavik"}}, true);
  ASSERT_EQ(english.kind, StartClaim::Kind::Refused);
  EXPECT_EQ(english.message, "Tavik cannot use its data folder:\n" + data.string() + "\n\nEvery user can change the folder " +
                                 f.path + " above it. Close it with \"chmod o-w " + f.path +
                                 "\" or choose a data folder of your own (XDG_DATA_HOME), then start Tavik again.");
}

// The data folder in a folder that every user may change ($XDG_DATA_HOME of 0777), which lies in a folder of
// the user's that no one else may enter: nobody else can reach it, and the program starts.
TEST(DataFolderInstance, AnOpenFolderInsideAClosedOneOfTheUsersStarts) {
  Folder f;  // 0700, the user's
  const fs::path xdg = fs::path(f.path) / "xdg-data";
  fs::create_directories(xdg);
  ::chmod(xdg.c_str(), 0777);
  auto claim = claim_data_folder(xdg / "com.tavik.desktop", {"/", {"tavik"}}, false);
  EXPECT_EQ(claim.kind, StartClaim::Kind::First) << claim.message;
}

// A program that holds the lock but takes no hand-over: the later start gives up with a clear message.
TEST(DataFolderInstance, AHolderThatDoesNotAnswerIsReported) {
  Folder f;
  const UniqueFdHolder lock(::open((fs::path(f.path) / kInstanceLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_GE(lock.fd, 0);
  ASSERT_EQ(::flock(lock.fd, LOCK_EX | LOCK_NB), 0);
  auto claim = claim_data_folder(fs::path(f.path), {"/", {"tavik"}}, false);
  ASSERT_EQ(claim.kind, StartClaim::Kind::Refused);
  EXPECT_EQ(claim.message, "Tavik läuft bereits mit diesem Datenordner, antwortet aber nicht:\n" + f.path +
                               "\n\nBeende das laufende Tavik und starte es dann erneut.");
  EXPECT_NE(claim.detail.find("the running program did not take the hand-over"), std::string::npos) << claim.detail;
}

}  // namespace
}  // namespace tavik::platform
