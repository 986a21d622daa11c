#include "tavik/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "tavik/uuid.hpp"

namespace tavik {
namespace {

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int rc = 0;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  // Some file systems cannot sync a folder at all; that is not a failed write.
  const bool ok = rc == 0 || errno == EINVAL;
  ::close(fd);
  return ok;
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                             FileMode mode) {
  if (!target.has_filename() || !target.has_parent_path()) return fail(errors::FILE_IO);
  const std::filesystem::path folder = target.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(errors::FILE_IO);

  const auto uuid = new_uuid_v4();
  if (!uuid) return fail(errors::NATIVE_STATE);
  const std::filesystem::path temp = folder / (".tavik-" + to_string(*uuid) + ".tmp");

  mode_t create_mode = mode == FileMode::Private ? 0600 : 0666;
  // A user file that replaces an existing one keeps that file's permissions (a private original stays
  // private); the umask does not apply to them.
  struct stat existing {};
  const bool keep_mode = mode == FileMode::User && ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  if (keep_mode) create_mode = existing.st_mode & 07777;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, create_mode);
  if (fd < 0) return fail(errors::FILE_IO);

  bool ok = !keep_mode || ::fchmod(fd, create_mode) == 0;
  ok = ok && write_all(fd, bytes.data(), bytes.size());
  if (ok) {
    int rc = 0;
    do {
      rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    ok = rc == 0;
  }
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return fail(errors::FILE_IO);
  }
  // The rename is only durable once the folder entry has reached the disk.
  if (!sync_folder(folder)) return fail(errors::FILE_IO);
  return {};
}

}  // namespace tavik
