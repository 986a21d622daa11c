#include "tavik/file_system.hpp"

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "tavik/paths.hpp"

namespace tavik {
namespace {

// A file of the user's that group or others may read or write is narrowed to 0600; false when that fails.
bool keep_private(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if ((st.st_mode & 077) == 0 || st.st_uid != ::geteuid()) return true;
  return ::fchmod(fd, 0600) == 0;
}

UniqueFd private_or_closed(UniqueFd fd) {
  if (fd.ok() && !keep_private(fd.get())) {
    const int saved = errno;
    fd = UniqueFd();
    errno = saved;
  }
  return fd;
}

}  // namespace

UniqueFd open_for_reading_no_follow(const std::filesystem::path& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
}

UniqueFd open_folder_no_follow(const std::filesystem::path& folder) {
  return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

UniqueFd open_private_file_in(int folder_fd, const char* name, WriteStart start) {
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (start == WriteStart::append ? O_APPEND : O_TRUNC);
  return private_or_closed(UniqueFd(::openat(folder_fd, name, flags, 0600)));
}

UniqueFd open_private_file_no_follow(const std::filesystem::path& path) {
  return private_or_closed(UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)));
}

std::optional<OpenFileInfo> open_file_info(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  OpenFileInfo result;
  result.regular = S_ISREG(info.st_mode) && info.st_size >= 0;
  if (result.regular) result.size = static_cast<std::uint64_t>(info.st_size);
  result.private_to_user = info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
  return result;
}

bool is_regular_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_private_folder(const std::filesystem::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

PrivateFolder prepare_private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return PrivateFolder::Failed;
  // The checks and the narrowing go through one descriptor of the folder itself, so that nothing put in
  // its place in between is changed instead.
  struct stat named {};
  if (::lstat(folder.c_str(), &named) != 0) return PrivateFolder::Failed;
  if (S_ISLNK(named.st_mode)) return PrivateFolder::Link;
  if (!S_ISDIR(named.st_mode)) return PrivateFolder::NotAFolder;
  const UniqueFd fd = open_folder_no_follow(folder);
  struct stat st {};
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0) return PrivateFolder::Failed;
  if (st.st_dev != named.st_dev || st.st_ino != named.st_ino) return PrivateFolder::Failed;
  if (st.st_uid != ::geteuid()) return PrivateFolder::OtherOwner;
  if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) return PrivateFolder::Failed;
  return PrivateFolder::Ready;
}

bool make_private_folder(const std::filesystem::path& folder) {
  return prepare_private_folder(folder) == PrivateFolder::Ready;
}

namespace {

// The user's name of an id, or the number as text when no account has it.
std::string user_name(uid_t uid) {
  std::vector<char> buffer(4096);
  passwd entry {};
  passwd* found = nullptr;
  while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) buffer.resize(buffer.size() * 2);
  return found != nullptr ? std::string(found->pw_name) : std::to_string(uid);
}

std::string group_name(gid_t gid) {
  std::vector<char> buffer(4096);
  group entry {};
  group* found = nullptr;
  while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) buffer.resize(buffer.size() * 2);
  return found != nullptr ? std::string(found->gr_name) : std::to_string(gid);
}

// Whether someone other than the user and root belongs to the group: a member it names, or an account whose
// own group it is. A group of the user's alone (as each user has on systems that give every user a group of
// their own) lets no one else in.
bool group_has_others(gid_t gid) {
  const uid_t me = ::geteuid();
  const auto other = [me](uid_t uid) { return uid != me && uid != 0; };
  {
    std::vector<char> buffer(4096);
    group entry {};
    group* found = nullptr;
    while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) buffer.resize(buffer.size() * 2);
    if (found != nullptr) {
      for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member) {
        std::vector<char> account_buffer(4096);
        passwd account {};
        passwd* known = nullptr;
        while (::getpwnam_r(*member, &account, account_buffer.data(), account_buffer.size(), &known) == ERANGE) {
          account_buffer.resize(account_buffer.size() * 2);
        }
        if (known == nullptr || other(known->pw_uid)) return true;  // a member no account answers for counts too
      }
    }
  }
  bool found_other = false;
  std::vector<char> buffer(16384);
  passwd account {};
  passwd* next = nullptr;
  ::setpwent();
  for (;;) {
    const int failed = ::getpwent_r(&account, buffer.data(), buffer.size(), &next);
    if (failed == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (failed != 0 || next == nullptr) break;
    if (next->pw_gid == gid && other(next->pw_uid)) {
      found_other = true;
      break;
    }
  }
  ::endpwent();
  return found_other;
}

// The text of a path for a command line: as it is when it holds only harmless characters, else in single
// quotes.
std::string shell_word(const std::filesystem::path& path) {
  const std::string text = path.string();
  bool plain = !text.empty();
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) != 0 || c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':' ||
          c == '@' || u >= 0x80)) {
      plain = false;
    }
  }
  if (plain) return text;
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Who besides the owner may write to, and pass through, a folder: its ACL (a folder without one has the ACL of
// its mode bits), each named entry limited by the mask.
struct FolderAccess {
  bool others_write = false;
  bool others_pass = false;
  std::optional<gid_t> group_write, group_pass;  // the owning group, when it may
  std::vector<uid_t> users_write, users_pass;    // named users other than the user and root
  std::vector<gid_t> groups_write, groups_pass;  // named groups
};

// A folder on a file system that keeps no access lists (ramfs, NFS mounted without them, ZFS with acltype=off, sshfs
// and other FUSE file systems) has the list of its mode bits, which the system then goes by alone.
acl_t access_list(const std::filesystem::path& folder, const struct stat& st) {
  acl_t acl = ::acl_get_file(folder.c_str(), ACL_TYPE_ACCESS);
  if (acl == nullptr && (errno == ENOTSUP || errno == EOPNOTSUPP)) acl = ::acl_from_mode(st.st_mode);
  return acl;
}

std::optional<FolderAccess> folder_access(const std::filesystem::path& folder, const struct stat& st) {
  const std::unique_ptr<std::remove_pointer_t<acl_t>, int (*)(void*)> acl(access_list(folder, st), ::acl_free);
  if (!acl) return std::nullopt;
  struct Entry {
    acl_tag_t tag;
    std::optional<unsigned> id;
    bool write, pass;
  };
  std::vector<Entry> entries;
  bool write_mask = true, pass_mask = true;
  acl_entry_t entry = nullptr;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl.get(), which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    acl_permset_t permset = nullptr;
    if (::acl_get_tag_type(entry, &tag) != 0 || ::acl_get_permset(entry, &permset) != 0) return std::nullopt;
    const bool write = ::acl_get_perm(permset, ACL_WRITE) == 1;
    const bool pass = ::acl_get_perm(permset, ACL_EXECUTE) == 1;
    if (tag == ACL_MASK) {
      write_mask = write;
      pass_mask = pass;
      continue;
    }
    std::optional<unsigned> id;
    if (tag == ACL_USER || tag == ACL_GROUP) {
      void* qualifier = ::acl_get_qualifier(entry);
      if (qualifier == nullptr) return std::nullopt;
      id = tag == ACL_USER ? static_cast<unsigned>(*static_cast<uid_t*>(qualifier))
                           : static_cast<unsigned>(*static_cast<gid_t*>(qualifier));
      ::acl_free(qualifier);
    }
    entries.push_back({tag, id, write, pass});
  }
  FolderAccess access;
  const uid_t me = ::geteuid();
  for (const Entry& e : entries) {
    // The mask limits every entry but the owner's and the others'.
    const bool write = e.write && (e.tag == ACL_OTHER || write_mask);
    const bool pass = e.pass && (e.tag == ACL_OTHER || pass_mask);
    switch (e.tag) {
      case ACL_OTHER:
        access.others_write = write;
        access.others_pass = pass;
        break;
      case ACL_GROUP_OBJ:
        if (write) access.group_write = st.st_gid;
        if (pass) access.group_pass = st.st_gid;
        break;
      case ACL_USER:
        if (*e.id == me || *e.id == 0) break;
        if (write) access.users_write.push_back(*e.id);
        if (pass) access.users_pass.push_back(*e.id);
        break;
      case ACL_GROUP:
        if (write) access.groups_write.push_back(*e.id);
        if (pass) access.groups_pass.push_back(*e.id);
        break;
      default:
        break;
    }
  }
  return access;
}

// A folder of the user's that no one else may pass through: nothing below it can be reached by others.
bool closed_to_others(const struct stat& st, const FolderAccess& access) {
  if (st.st_uid != ::geteuid() || access.others_pass || !access.users_pass.empty()) return false;
  if (access.group_pass && group_has_others(*access.group_pass)) return false;
  for (const gid_t gid : access.groups_pass) {
    if (group_has_others(gid)) return false;
  }
  return true;
}

// Why others could change what the folder holds; nothing when they cannot.
std::optional<LooseFolder> loose(const std::filesystem::path& folder, const struct stat& st,
                                 const FolderAccess& access) {
  const auto found = [&folder](LooseFolder::Reason reason, std::string name, std::string repair) {
    return LooseFolder{folder, reason, std::move(name), std::move(repair)};
  };
  const std::string word = shell_word(folder);
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return found(LooseFolder::Reason::OtherOwner, user_name(st.st_uid), "");
  // In a sticky folder only an entry's owner (and the folder's, and root) may rename or remove it.
  if ((st.st_mode & S_ISVTX) != 0) return std::nullopt;
  if (access.others_write) return found(LooseFolder::Reason::OthersWrite, "", "chmod o-w " + word);
  if (access.group_write && group_has_others(*access.group_write)) {
    return found(LooseFolder::Reason::GroupWrite, group_name(*access.group_write), "chmod g-w " + word);
  }
  if (!access.users_write.empty()) {
    const std::string name = user_name(access.users_write.front());
    return found(LooseFolder::Reason::AclUserWrite, name, "setfacl -x u:" + name + " " + word);
  }
  for (const gid_t gid : access.groups_write) {
    if (!group_has_others(gid)) continue;
    const std::string name = group_name(gid);
    return found(LooseFolder::Reason::AclGroupWrite, name, "setfacl -x g:" + name + " " + word);
  }
  return std::nullopt;
}

// The verdict on a folder given as a path without links: its folders from the root down.
std::optional<LooseFolder> loose_real_folder(const std::filesystem::path& real) {
  std::filesystem::path at = "/";
  std::vector<std::filesystem::path> way{at};
  for (const auto& part : real.relative_path()) {
    at /= part;
    way.push_back(at);
  }
  for (const auto& step : way) {
    struct stat st {};
    if (::lstat(step.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return LooseFolder{step, LooseFolder::Reason::Unreadable, "", ""};
    const auto access = folder_access(step, st);
    if (!access) return LooseFolder{step, LooseFolder::Reason::Unreadable, "", ""};
    if (closed_to_others(st, *access)) return std::nullopt;
    if (auto found = loose(step, st, *access)) return found;
  }
  return std::nullopt;
}

}  // namespace

std::optional<LooseFolder> loose_folder_on_way(const std::filesystem::path& folder) {
  // The path is followed name by name as the system does, links resolved by hand: every folder in which a name
  // is looked up is one whose change would lead elsewhere.
  std::deque<std::string> names;
  const std::filesystem::path start = folder.is_absolute() ? folder : std::filesystem::current_path() / folder;
  for (const auto& part : start.relative_path()) names.push_back(part.string());
  std::vector<std::filesystem::path> looked_in;
  std::filesystem::path at = "/";
  int links = 0;
  while (!names.empty()) {
    const std::string name = names.front();
    names.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      at = at.parent_path();
      continue;
    }
    if (looked_in.empty() || looked_in.back() != at) looked_in.push_back(at);
    const std::filesystem::path next = at / name;
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) return LooseFolder{next, LooseFolder::Reason::Unreadable, "", ""};
    if (!S_ISLNK(st.st_mode)) {
      at = next;
      continue;
    }
    std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
    if (++links > 40 || n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
      return LooseFolder{next, LooseFolder::Reason::Unreadable, "", ""};
    }
    const std::filesystem::path goes_to(std::string(target.data(), static_cast<std::size_t>(n)));
    std::vector<std::string> inserted;
    for (const auto& part : goes_to.relative_path()) inserted.push_back(part.string());
    names.insert(names.begin(), inserted.begin(), inserted.end());
    if (goes_to.is_absolute()) at = "/";
  }
  if (looked_in.empty() || looked_in.back() != at) looked_in.push_back(at);
  for (const auto& real : looked_in) {
    if (auto found = loose_real_folder(real)) return found;
  }
  return std::nullopt;
}

namespace {
std::atomic<int> held_data_folder{-1};
}  // namespace

void hold_app_data_folder(UniqueFd folder) {
  int none = -1;
  if (folder.ok() && held_data_folder.compare_exchange_strong(none, folder.get())) (void)folder.release();
}

UniqueFd held_app_data_folder() {
  const int held = held_data_folder.load();
  return UniqueFd(held < 0 ? -1 : ::fcntl(held, F_DUPFD_CLOEXEC, 0));
}

UniqueFd open_private_folder_in(int folder_fd, const char* name) {
  if (::mkdirat(folder_fd, name, 0700) != 0 && errno != EEXIST) return UniqueFd();
  UniqueFd folder(::openat(folder_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!folder.ok() || ::fstat(folder.get(), &st) != 0 || st.st_uid != ::geteuid()) return UniqueFd();
  if ((st.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0) return UniqueFd();
  return folder;
}

std::filesystem::path open_folder_path(int folder_fd) {
  return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(folder_fd);
}

std::optional<std::filesystem::path> user_runtime_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/' || !is_private_folder(runtime)) return std::nullopt;
  return std::filesystem::path(runtime);
}

std::string private_runtime_folder(std::string_view name) {
  // Only a runtime folder of the user's alone: in one that others may write to, any of them could have made
  // the name first.
  if (auto runtime = user_runtime_folder()) {
    const std::string folder = (*runtime / std::string(name)).string();
    return make_private_folder(folder) ? folder : std::string();
  }
  // Without such a runtime folder: a folder below the user's own cache folder. A name in the shared temporary
  // folder could be taken first by another user.
  std::filesystem::path cache;
  if (const char* value = std::getenv("XDG_CACHE_HOME"); value != nullptr && value[0] == '/') {
    cache = value;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    cache = std::filesystem::path(home) / ".cache";
  } else {
    return {};
  }
  const std::filesystem::path parent = cache / std::string(name);
  if (!ensure_private_folder(parent) || !make_private_folder(parent)) return {};
  const std::filesystem::path folder = parent / "runtime";
  return make_private_folder(folder) ? folder.string() : std::string();
}

}  // namespace tavik
