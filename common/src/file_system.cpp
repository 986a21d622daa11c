#include "tavik/file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tavik {

UniqueFd open_for_reading_no_follow(const std::filesystem::path& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
}

UniqueFd open_folder_no_follow(const std::filesystem::path& folder) {
  return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

UniqueFd open_private_file_in(int folder_fd, const char* name, WriteStart start) {
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (start == WriteStart::append ? O_APPEND : O_TRUNC);
  return UniqueFd(::openat(folder_fd, name, flags, 0600));
}

UniqueFd open_private_file_no_follow(const std::filesystem::path& path) {
  return UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
}

std::optional<OpenFileInfo> open_file_info(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  OpenFileInfo result;
  result.regular = S_ISREG(info.st_mode) && info.st_size >= 0;
  if (result.regular) result.size = static_cast<std::uint64_t>(info.st_size);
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

bool make_private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return false;
  return true;
}

std::optional<std::filesystem::path> user_runtime_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/' || !is_private_folder(runtime)) return std::nullopt;
  return std::filesystem::path(runtime);
}

std::string private_runtime_folder(std::string_view name) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    const std::string folder = std::string(runtime) + "/" + std::string(name);
    if (make_private_folder(folder)) return folder;
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
  const std::string folder = base + "/" + std::string(name) + "-" + std::to_string(::geteuid());
  return make_private_folder(folder) ? folder : std::string();
}

}  // namespace tavik
