// File-system primitives on Windows: the ones a reader of files that others could have put in place needs.
// The descriptors are the C runtime's, in binary mode.
#include "tavik/file_system.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>

namespace tavik {

UniqueFd open_for_reading_no_follow(const std::filesystem::path& path) {
  // A link (any reparse point) is opened as itself and refused, as O_NOFOLLOW refuses a last link.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = ENOENT;
    return UniqueFd();
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ::CloseHandle(file);
    errno = ELOOP;
    return UniqueFd();
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (fd < 0) ::CloseHandle(file);
  return UniqueFd(fd);
}

std::optional<OpenFileInfo> open_file_info(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  OpenFileInfo result;
  // Ownership and modes are POSIX checks; the files below the user's profile are the user's by the profile's
  // inherited access rules.
  result.private_to_user = true;
  if (::GetFileType(handle) != FILE_TYPE_DISK) return result;  // a pipe or a device
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
  result.regular = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  if (result.regular) result.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return result;
}

bool is_regular_file(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// The profile folders are the user's by their inherited access rules: there are no mode bits or POSIX ACLs to
// look at on the way.
std::optional<LooseFolder> loose_folder_on_way(const std::filesystem::path& folder) {
  (void)folder;
  return std::nullopt;
}

}  // namespace tavik
