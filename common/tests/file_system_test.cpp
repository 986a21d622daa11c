// The no-follow opens of files others could have put in place: a link is refused and its target untouched;
// files are made private; a log file is appended to or emptied.

#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <sched.h>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tavik/file_system.hpp"
#include "scoped_variable.hpp"

namespace tavik {
namespace {

namespace fs = std::filesystem;

class NoFollowOpens : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavik-no-follow-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void write(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }
  static void put(const UniqueFd& fd, std::string_view text) {
    ASSERT_EQ(::write(fd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  fs::path dir_;
};

TEST_F(NoFollowOpens, ALinkInPlaceIsRefusedAndItsTargetLeftAlone) {
  const fs::path target = dir_ / "target";
  write(target, "kept");
  fs::create_directory(dir_ / "folder");
  fs::create_symlink(target, dir_ / "folder" / "file");
  fs::create_directory_symlink(dir_ / "folder", dir_ / "linked-folder");
  const UniqueFd folder = open_folder_no_follow(dir_ / "folder");
  ASSERT_TRUE(folder.ok());

  const std::function<UniqueFd()> opens[] = {
      [&] { return open_private_file_in(folder.get(), "file", WriteStart::append); },
      [&] { return open_private_file_in(folder.get(), "file", WriteStart::truncate); },
      [&] { return open_private_file_no_follow(dir_ / "folder" / "file"); },
      [&] { return open_folder_no_follow(dir_ / "linked-folder"); },
  };
  for (std::size_t i = 0; i < std::size(opens); ++i) {
    errno = 0;
    EXPECT_FALSE(opens[i]().ok()) << i;
    EXPECT_EQ(errno, i == 3 ? ENOTDIR : ELOOP) << i;
  }
  EXPECT_EQ(read(target), "kept");
  EXPECT_FALSE(open_folder_no_follow(target).ok());
}

TEST_F(NoFollowOpens, NewFilesArePrivateAndTheLogIsAppendedOrEmptied) {
  const mode_t old_mask = ::umask(0);
  const UniqueFd folder = open_folder_no_follow(dir_);
  ASSERT_TRUE(folder.ok());
  {
    const UniqueFd log = open_private_file_in(folder.get(), "log", WriteStart::append);
    ASSERT_TRUE(log.ok());
    put(log, "one\n");
  }
  {
    const UniqueFd log = open_private_file_in(folder.get(), "log", WriteStart::append);
    put(log, "two\n");
  }
  EXPECT_EQ(read(dir_ / "log"), "one\ntwo\n");
  EXPECT_TRUE(open_private_file_in(folder.get(), "log", WriteStart::truncate).ok());
  EXPECT_EQ(read(dir_ / "log"), "");

  const UniqueFd lock = open_private_file_no_follow(dir_ / "lock");
  ASSERT_TRUE(lock.ok());
  // Read and write: a lock file an earlier run left is taken as it is.
  put(lock, "x");
  EXPECT_TRUE(open_private_file_no_follow(dir_ / "lock").ok());
  EXPECT_EQ(read(dir_ / "lock"), "x");
  ::umask(old_mask);
  for (const char* name : {"log", "lock"}) {
    EXPECT_EQ(fs::status(dir_ / name).permissions(), fs::perms::owner_read | fs::perms::owner_write) << name;
  }
}

// Files we write are the user's alone: one that an earlier run or another tool left open to others is
// narrowed to 0600 when it is opened again.
TEST_F(NoFollowOpens, AFileOpenToOthersIsNarrowedWhenOpenedAgain) {
  const UniqueFd folder = open_folder_no_follow(dir_);
  ASSERT_TRUE(folder.ok());
  const std::function<UniqueFd()> opens[] = {
      [&] { return open_private_file_in(folder.get(), "file", WriteStart::append); },
      [&] { return open_private_file_in(folder.get(), "file", WriteStart::truncate); },
      [&] { return open_private_file_no_follow(dir_ / "file"); },
  };
  for (std::size_t i = 0; i < std::size(opens); ++i) {
    write(dir_ / "file", "x");
    ASSERT_EQ(::chmod((dir_ / "file").c_str(), 0666), 0);
    EXPECT_TRUE(opens[i]().ok()) << i;
    EXPECT_EQ(fs::status(dir_ / "file").permissions(), fs::perms::owner_read | fs::perms::owner_write) << i;
  }
}

using testing::ScopedVariable;

std::uint32_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A folder of the user's is made or narrowed to 0700; a link, a file or a folder of another user in its place
// is refused and left as it was.
TEST_F(NoFollowOpens, PrivateFoldersAreNarrowedOrRefused) {
  struct Row {
    const char* name;
    std::function<void(const fs::path&)> arrange;
    PrivateFolder outcome;
  };
  std::vector<Row> rows = {
      {"missing", [](const fs::path&) {}, PrivateFolder::Ready},
      {"0777",
       [](const fs::path& p) {
         fs::create_directory(p);
         ::chmod(p.c_str(), 0777);
       },
       PrivateFolder::Ready},
      {"0750 with set-group-id",
       [](const fs::path& p) {
         fs::create_directory(p);
         ::chmod(p.c_str(), 02750);
       },
       PrivateFolder::Ready},
      {"a link to a folder",
       [this](const fs::path& p) {
         fs::create_directory(dir_ / "target");
         ::chmod((dir_ / "target").c_str(), 0777);
         fs::create_directory_symlink(dir_ / "target", p);
       },
       PrivateFolder::Link},
      {"a file", [](const fs::path& p) { write(p, "x"); }, PrivateFolder::NotAFolder},
  };
  if (::geteuid() == 0) {
    rows.push_back({"a folder of another user",
                    [](const fs::path& p) {
                      fs::create_directory(p);
                      ::chmod(p.c_str(), 0777);
                      EXPECT_EQ(::chown(p.c_str(), 65534, 65534), 0);
                    },
                    PrivateFolder::OtherOwner});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path folder = dir_ / "folder";
    fs::remove_all(folder);
    fs::remove_all(dir_ / "target");
    row.arrange(folder);
    const std::uint32_t before = mode_of(folder);
    EXPECT_EQ(prepare_private_folder(folder), row.outcome);
    if (row.outcome == PrivateFolder::Ready) {
      EXPECT_EQ(mode_of(folder), 0700u);
    } else {
      EXPECT_EQ(mode_of(folder), before);
      if (fs::exists(dir_ / "target")) {
        EXPECT_EQ(mode_of(dir_ / "target"), 0777u);
      }
    }
  }
}

// A folder of an open folder that other processes of the user take by path (the web view's processes): made or
// narrowed to 0700, a link of its name refused, and reached through the descriptor, so that the folders above it
// renamed away and a link to someone else's folder put in their place, after it was opened, redirect nothing
// that another process writes there.
TEST_F(NoFollowOpens, AFolderHandedToOtherProcessesIsReachedThroughItsDescriptor) {
  struct Row {
    const char* name;
    std::function<void(const fs::path&)> arrange;
    bool opens;
  };
  const std::vector<Row> rows = {
      {"missing", [](const fs::path&) {}, true},
      {"0777",
       [](const fs::path& p) {
         fs::create_directory(p);
         ::chmod(p.c_str(), 0777);
       },
       true},
      {"a link to a folder",
       [this](const fs::path& p) {
         fs::create_directory(dir_ / "target");
         ::chmod((dir_ / "target").c_str(), 0777);
         fs::create_directory_symlink(dir_ / "target", p);
       },
       false},
      {"a file", [](const fs::path& p) { write(p, "x"); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path data = dir_ / "data", moved = dir_ / "moved", theirs = dir_ / "theirs";
    for (const auto& folder : {data, moved, theirs, dir_ / "target"}) fs::remove_all(folder);
    fs::create_directory(data);
    row.arrange(data / "webview");
    const UniqueFd held = open_folder_no_follow(data);
    ASSERT_TRUE(held.ok());
    const UniqueFd web = open_private_folder_in(held.get(), "webview");
    ASSERT_EQ(web.ok(), row.opens);
    if (!row.opens) {
      if (fs::exists(dir_ / "target")) {
        EXPECT_EQ(mode_of(dir_ / "target"), 0777u);
      }
      continue;
    }
    EXPECT_EQ(mode_of(data / "webview"), 0700u);
    const fs::path path = open_folder_path(web.get());

    fs::rename(data, moved);
    fs::create_directory(theirs);
    fs::create_directory_symlink(theirs, data);
    // Another process (a shell, as the web view's processes are) makes a folder and writes a file there.
    const std::string command = "mkdir '" + path.string() + "/storage' && printf kept > '" + path.string() +
                                "/storage/file'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(read(moved / "webview" / "storage" / "file"), "kept");
    EXPECT_TRUE(fs::is_empty(theirs));
  }
}

// The folder of a running program's files is never one in the shared temporary folder: without a runtime
// folder it lies below the user's cache folder, and a name in the temporary folder that someone else took
// first changes nothing. A runtime folder of ours is narrowed; a link in its place is refused.
TEST_F(NoFollowOpens, TheRuntimeFolderIsTheUsersOwn) {
  fs::create_directories(dir_ / "tmp");
  write(dir_ / "tmp" / ("com.tavik.test-" + std::to_string(::geteuid())), "taken");
  const ScopedVariable tmpdir("TMPDIR", (dir_ / "tmp").c_str());
  const ScopedVariable cache("XDG_CACHE_HOME", (dir_ / "cache").c_str());
  {
    const ScopedVariable runtime("XDG_RUNTIME_DIR", nullptr);
    const std::string folder = private_runtime_folder("com.tavik.test");
    EXPECT_EQ(folder, (dir_ / "cache" / "com.tavik.test" / "runtime").string());
    EXPECT_EQ(mode_of(folder), 0700u);
  }
  fs::create_directories(dir_ / "run" / "com.tavik.test");
  ::chmod((dir_ / "run").c_str(), 0700);
  ::chmod((dir_ / "run" / "com.tavik.test").c_str(), 0777);
  const ScopedVariable runtime("XDG_RUNTIME_DIR", (dir_ / "run").c_str());
  EXPECT_EQ(private_runtime_folder("com.tavik.test"), (dir_ / "run" / "com.tavik.test").string());
  EXPECT_EQ(mode_of(dir_ / "run" / "com.tavik.test"), 0700u);
  fs::create_directory(dir_ / "theirs");
  fs::create_directory_symlink(dir_ / "theirs", dir_ / "run" / "com.tavik.link");
  EXPECT_EQ(private_runtime_folder("com.tavik.link"), "");
}

// A runtime folder that is not the user's alone (open to others, or another user's) is not used: the folder
// lies below the user's cache folder instead, and what others made in the shared one is left as it was.
TEST_F(NoFollowOpens, ARuntimeFolderSharedWithOthersIsPassedOver) {
  struct Row {
    const char* name;
    mode_t mode;
    bool theirs;            // the runtime folder belongs to another user (only root can arrange it)
    bool their_tray;        // another user's folder of the name is in it already
  };
  std::vector<Row> rows = {
      {"open to everyone", 0777, false, false},
      {"sticky and open to everyone", 01777, false, false},
      {"open to the group", 0770, false, false},
  };
  if (::geteuid() == 0) {
    rows.push_back({"another user's", 0700, true, false});
    rows.push_back({"shared, with another user's folder of the name", 01777, false, true});
  }
  const ScopedVariable cache("XDG_CACHE_HOME", (dir_ / "cache").c_str());
  const fs::path run = dir_ / "shared-run";
  const ScopedVariable runtime("XDG_RUNTIME_DIR", run.c_str());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(run);
    fs::create_directory(run);
    if (row.their_tray) {
      fs::create_directory(run / "tavik-tray");
      ::chmod((run / "tavik-tray").c_str(), 0777);
      ASSERT_EQ(::chown((run / "tavik-tray").c_str(), 65534, 65534), 0);
    }
    ::chmod(run.c_str(), row.mode);
    if (row.theirs) {
      ASSERT_EQ(::chown(run.c_str(), 65534, 65534), 0);
    }
    const std::string folder = private_runtime_folder("tavik-tray");
    EXPECT_EQ(folder, (dir_ / "cache" / "tavik-tray" / "runtime").string());
    EXPECT_EQ(mode_of(folder), 0700u);
    if (row.their_tray) {
      EXPECT_EQ(mode_of(run / "tavik-tray"), 0777u);
    } else {
      EXPECT_FALSE(fs::exists(run / "tavik-tray"));
    }
  }
}

// Gives the folder the ACL of the text (as setfacl's), on top of its mode.
void set_acl(const fs::path& folder, const char* text) {
  acl_t acl = ::acl_from_text(text);
  ASSERT_NE(acl, nullptr) << text;
  EXPECT_EQ(::acl_set_file(folder.c_str(), ACL_TYPE_ACCESS, acl), 0) << text;
  ::acl_free(acl);
}

// The way to a folder is safe only when no one else can change a folder on it: every folder from the root down
// belongs to the user or root and is writable by no one else (mode, a group with others in it, ACL entries),
// a sticky folder of root or the user's counting as safe, until a folder of the user's that no one else may
// pass through. The first loose folder is named with the change that closes it. Another user (nobody, 65534)
// and their group (nogroup) take the other side; giving folders to them needs root.
TEST_F(NoFollowOpens, LooseFoldersOnTheWayAreNamedWithTheirRepair) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give folders to another user";
  ::chmod(dir_.c_str(), 0755);  // others may pass through the test's own folder, so that its content counts
  using Reason = LooseFolder::Reason;
  const fs::path x = dir_ / "x";
  struct Row {
    const char* name;
    std::function<void()> arrange;
    fs::path checked;                 // the folder whose way is looked at
    std::optional<Reason> reason;     // nothing: the way is safe
    fs::path loose;                   // the folder named
    std::string who;
    std::string repair;
  };
  const auto folder = [](const fs::path& p, mode_t mode, uid_t uid = 0, gid_t gid = 0) {
    fs::create_directories(p);
    ASSERT_EQ(::chown(p.c_str(), uid, gid), 0);
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
  };
  const std::vector<Row> rows = {
      {"closed to others' writes", [&] { folder(x, 0755); }, x, std::nullopt, {}, "", ""},
      {"writable by everyone", [&] { folder(x, 0777); }, x / "share", Reason::OthersWrite, x, "", "chmod o-w " + x.string()},
      {"sticky, of root", [&] { folder(x, 01777); }, x, std::nullopt, {}, "", ""},
      {"sticky, of another user", [&] { folder(x, 01777, 65534, 65534); }, x, Reason::OtherOwner, x, "nobody", ""},
      {"another user's, closed", [&] { folder(x, 0755, 65534, 0); }, x, Reason::OtherOwner, x, "nobody", ""},
      {"writable by a group with another user in it", [&] { folder(x, 0775, 0, 65534); }, x, Reason::GroupWrite, x,
       "nogroup", "chmod g-w " + x.string()},
      {"writable by the user's own group alone", [&] { folder(x, 0775, 0, 0); }, x, std::nullopt, {}, "", ""},
      {"an ACL entry lets another user write",
       [&] {
         folder(x, 0755);
         set_acl(x, "u::rwx,u:nobody:rwx,g::r-x,m::rwx,o::r-x");
       },
       x, Reason::AclUserWrite, x, "nobody", "setfacl -x u:nobody " + x.string()},
      {"an ACL entry lets another group write",
       [&] {
         folder(x, 0755);
         set_acl(x, "u::rwx,g::r-x,g:nogroup:rwx,m::rwx,o::r-x");
       },
       x, Reason::AclGroupWrite, x, "nogroup", "setfacl -x g:nogroup " + x.string()},
      {"an ACL entry of another user held back by the mask",
       [&] {
         folder(x, 0755);
         set_acl(x, "u::rwx,u:nobody:rwx,g::r-x,m::r-x,o::r-x");
       },
       x, std::nullopt, {}, "", ""},
      {"open to everyone inside a folder of the user's that no one else passes",
       [&] {
         folder(x, 0700);
         folder(x / "share", 0777);
       },
       x / "share" / "deeper", std::nullopt, {}, "", ""},
      {"a folder of the user's that another user may pass through by an ACL entry",
       [&] {
         folder(x, 0700);
         set_acl(x, "u::rwx,u:nobody:--x,g::---,m::--x,o::---");
         folder(x / "share", 0777);
       },
       x / "share", Reason::OthersWrite, x / "share", "", "chmod o-w " + (x / "share").string()},
      {"a link on the way to a loose folder",
       [&] {
         folder(x, 0777);
         fs::create_directory_symlink(x, dir_ / "link");
       },
       dir_ / "link", Reason::OthersWrite, x, "", "chmod o-w " + x.string()},
      {"a link in a loose folder to a closed one",
       [&] {
         folder(x / "kept", 0755);
         folder(dir_ / "open", 0777);
         fs::create_directory_symlink(x / "kept", dir_ / "open" / "link");
       },
       dir_ / "open" / "link", Reason::OthersWrite, dir_ / "open", "", "chmod o-w " + (dir_ / "open").string()},
      {"a name a shell would read otherwise",
       [&] { folder(dir_ / "it's mine", 0777); },
       dir_ / "it's mine", Reason::OthersWrite, dir_ / "it's mine", "", "chmod o-w '" + dir_.string() + "/it'\\''s mine'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    row.arrange();
    fs::create_directories(row.checked);
    const auto loose = loose_folder_on_way(row.checked);
    if (!row.reason) {
      EXPECT_FALSE(loose) << loose->folder << " " << static_cast<int>(loose->reason);
      continue;
    }
    ASSERT_TRUE(loose);
    EXPECT_EQ(loose->reason, *row.reason);
    EXPECT_EQ(loose->folder, row.loose);
    EXPECT_EQ(loose->name, row.who);
    EXPECT_EQ(loose->repair, row.repair);
  }
}

// On a file system that keeps no access lists (ramfs here; NFS without them, ZFS with acltype=off and FUSE file
// systems answer the same "not supported"), a folder is judged by its mode bits: a home of the user's closed to
// others keeps the way safe, and a folder open to others' writes is still named. The ramfs is mounted in a mount
// namespace of the test's own, which needs root.
TEST_F(NoFollowOpens, FoldersWithoutAccessListsAreJudgedByTheirMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "no mount namespace of the test's own: " << std::strerror(errno);
  }
  ::chmod(dir_.c_str(), 0755);
  const fs::path ram = dir_ / "ram";
  fs::create_directory(ram);
  ASSERT_EQ(::mount("none", ram.c_str(), "ramfs", 0, "mode=0755"), 0) << std::strerror(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{ram};
  errno = 0;
  acl_t none = ::acl_get_file(ram.c_str(), ACL_TYPE_ACCESS);
  ASSERT_EQ(none, nullptr) << "this ramfs keeps access lists";
  ASSERT_EQ(errno, EOPNOTSUPP);

  using Reason = LooseFolder::Reason;
  const fs::path home = ram / "home";
  struct Row {
    const char* name;
    mode_t mode;
    gid_t group;
    fs::path checked;
    std::optional<Reason> reason;
  };
  const Row rows[] = {
      {"a home closed to others", 0700, 0, home / ".local" / "share" / "tavik", std::nullopt},
      {"a home others may enter but not change", 0755, 0, home / "data", std::nullopt},
      {"a home open to everyone", 0777, 0, home / "data", Reason::OthersWrite},
      {"a home its group with another user in it may change", 0775, 65534, home / "data", Reason::GroupWrite},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(home);
    fs::create_directories(row.checked);
    ASSERT_EQ(::chown(home.c_str(), 0, row.group), 0);
    ASSERT_EQ(::chmod(home.c_str(), row.mode), 0);
    const auto loose = loose_folder_on_way(row.checked);
    if (!row.reason) {
      EXPECT_FALSE(loose) << loose->folder << " " << static_cast<int>(loose->reason);
      continue;
    }
    ASSERT_TRUE(loose);
    EXPECT_EQ(loose->reason, *row.reason);
    EXPECT_EQ(loose->folder, home);
  }
}

}  // namespace
}  // namespace tavik
