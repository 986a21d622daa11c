#include "tavik/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tavik/unique_fd.hpp"
#include "tavik/uuid.hpp"

namespace tavik {
namespace {

constexpr std::uint64_t kWritebackStep = std::uint64_t{8} << 20;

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

bool sync_folder(int fd) {
  int rc = 0;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  // Some file systems cannot sync a folder at all; that is not a failed write.
  return rc == 0 || errno == EINVAL;
}

// Creates the temporary file in the open folder and locks it. A sweep in another process may have taken the
// name away between the creation and the lock (it removes only files it could lock); then the descriptor no
// longer names the file, and a fresh name is tried.
Result<std::pair<UniqueFd, std::string>> create_locked_temporary(int folder_fd, mode_t create_mode) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto uuid = new_uuid_v4();
    if (!uuid) return fail(errors::NATIVE_STATE);
    std::string temp = ".tavik-" + to_string(*uuid) + ".tmp";
    UniqueFd fd(::openat(folder_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, create_mode));
    if (fd.get() < 0) return fail(errors::FILE_IO);
    int rc = 0;
    do {
      rc = ::flock(fd.get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      ::unlinkat(folder_fd, temp.c_str(), 0);
      return fail(errors::FILE_IO);
    }
    struct stat mine {}, named {};
    if (::fstat(fd.get(), &mine) == 0 && ::fstatat(folder_fd, temp.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino) {
      return std::pair<UniqueFd, std::string>(std::move(fd), std::move(temp));
    }
  }
  return fail(errors::FILE_IO);
}

bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

Result<AtomicFileWriter> AtomicFileWriter::begin(const std::filesystem::path& target, FileMode mode) {
  if (!target.has_filename() || !target.has_parent_path()) return fail(errors::FILE_IO);
  const std::filesystem::path folder = target.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(errors::FILE_IO);
  const UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd.ok()) return fail(errors::FILE_IO);
  return begin_in(folder_fd.get(), target.filename().string(), mode);
}

Result<AtomicFileWriter> AtomicFileWriter::begin_in(int folder_fd, std::string_view name, FileMode mode) {
  if (!plain_name(name)) return fail(errors::FILE_IO);
  UniqueFd folder(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
  if (!folder.ok()) return fail(errors::FILE_IO);
  const std::string target(name);
  mode_t create_mode = mode == FileMode::Private ? 0600 : 0666;
  // A user file that replaces an existing one keeps that file's permissions (a private original stays
  // private); the umask does not apply to them.
  struct stat existing {};
  const bool keep_mode =
      mode == FileMode::User && ::fstatat(folder.get(), target.c_str(), &existing, 0) == 0 && S_ISREG(existing.st_mode);
  if (keep_mode) create_mode = existing.st_mode & 07777;
  auto created = create_locked_temporary(folder.get(), create_mode);
  if (!created) return unexpected(std::move(created).error());
  AtomicFileWriter writer;
  writer.fd_ = created->first.release();
  writer.folder_ = folder.release();
  writer.temp_ = std::move(created->second);
  writer.target_ = target;
  if (keep_mode && ::fchmod(writer.fd_, create_mode) != 0) {
    writer.abandon();
    return fail(errors::FILE_IO);
  }
  return writer;
}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      folder_(std::exchange(other.folder_, -1)),
      target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      synced_(other.synced_),
      written_(other.written_),
      started_(other.started_) {}

AtomicFileWriter::~AtomicFileWriter() {
  abandon();
  if (folder_ >= 0) ::close(folder_);
}

void AtomicFileWriter::abandon() noexcept {
  if (fd_ < 0) return;
  // Removed while still locked, so that no sweep can take it for a leftover in between.
  ::unlinkat(folder_, temp_.c_str(), 0);
  ::close(fd_);
  fd_ = -1;
}

Status AtomicFileWriter::write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return fail(errors::FILE_IO);
  if (!write_all(fd_, bytes.data(), bytes.size())) {
    abandon();
    return fail(errors::FILE_IO);
  }
  written_ += bytes.size();
  // A large file's bytes start on their way to the disk while the rest is still being made, so that the
  // final fsync has little left to wait for. A failure here is left for that fsync to report.
  if (written_ - started_ >= kWritebackStep) {
    (void)::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(written_ - started_),
                            SYNC_FILE_RANGE_WRITE);
    started_ = written_;
  }
  synced_ = false;
  return {};
}

Status AtomicFileWriter::sync() {
  if (fd_ < 0) return fail(errors::FILE_IO);
  int rc = 0;
  do {
    rc = ::fsync(fd_);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    abandon();
    return fail(errors::FILE_IO);
  }
  synced_ = true;
  return {};
}

Status AtomicFileWriter::commit() {
  if (!synced_) {
    if (auto synced = sync(); !synced) return synced;
  }
  // The descriptor (and with it the lock) is let go only once the file has its final name: until then a
  // sweep must take it for a running save. Its data reached the disk with the fsync above.
  if (::renameat(folder_, temp_.c_str(), folder_, target_.c_str()) != 0) {
    abandon();
    return fail(errors::FILE_IO);
  }
  ::close(fd_);
  fd_ = -1;
  // The rename is only durable once the folder entry has reached the disk.
  if (!sync_folder(folder_)) return fail(errors::FILE_IO);
  return {};
}

Status write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                             FileMode mode) {
  auto writer = AtomicFileWriter::begin(target, mode);
  if (!writer) return unexpected(std::move(writer).error());
  if (auto written = writer->write(bytes); !written) return written;
  return writer->commit();
}

Status write_file_atomically_in(int folder_fd, std::string_view name, std::span<const std::uint8_t> bytes,
                                FileMode mode) {
  auto writer = AtomicFileWriter::begin_in(folder_fd, name, mode);
  if (!writer) return unexpected(std::move(writer).error());
  if (auto written = writer->write(bytes); !written) return written;
  return writer->commit();
}

void remove_stale_temporary_files(const std::filesystem::path& folder) {
  const UniqueFd dir_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (dir_fd.get() >= 0) remove_stale_temporary_files_in(dir_fd.get());
}

void remove_stale_temporary_files_in(int folder_fd) {
  const UniqueFd dir_fd(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
  if (dir_fd.get() < 0) return;
  const int listed = ::dup(dir_fd.get());
  if (listed < 0) return;
  DIR* dir = ::fdopendir(listed);
  if (dir == nullptr) {
    ::close(listed);
    return;
  }
  // A copy of a descriptor shares its reading position: the listing starts from the top whatever read it before.
  ::rewinddir(dir);
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(dir)) {
    if (is_atomic_temporary_name(entry->d_name)) candidates.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : candidates) {
    const UniqueFd fd(
        ::openat(dir_fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) continue;
    struct stat info {}, named {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
    // A running save holds its lock until the rename; a killed one holds none.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (::fstatat(dir_fd.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != info.st_dev ||
        named.st_ino != info.st_ino) {
      continue;
    }
    ::unlinkat(dir_fd.get(), name.c_str(), 0);
  }
}

}  // namespace tavik
