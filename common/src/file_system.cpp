#include "tavik/file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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
