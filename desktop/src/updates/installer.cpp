#include "updates/installer.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavik/unique_fd.hpp"
#include "tavik/uuid.hpp"
#include "updates/archive_scan.hpp"
#include "updates/semver.hpp"
#include "updates/update_status.hpp"

namespace tavik::updates {

namespace fs = std::filesystem;

namespace {

Unexpected<NativeError> install_failed() { return fail(UPDATE_INSTALL_FAILED); }

bool sync_path(const fs::path& path, bool folder) {
  const UniqueFd fd(::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW));
  return fd.ok() && ::fsync(fd.get()) == 0;
}

// An archive path as a list of plain names: a leading "./" is dropped; absolute paths, "..", "." and empty
// names inside are refused. Empty for the archive's own top folder.
std::optional<std::vector<std::string>> plain_names(std::string_view path) {
  while (path.starts_with("./")) path.remove_prefix(2);
  while (path.ends_with("/")) path.remove_suffix(1);
  std::vector<std::string> names;
  if (path.empty() || path == ".") return names;
  if (path.starts_with("/")) return std::nullopt;
  while (true) {
    const auto end = path.find('/');
    const auto name = path.substr(0, end);
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) return std::nullopt;
    names.emplace_back(name);
    if (end == std::string_view::npos) return names;
    path.remove_prefix(end + 1);
  }
}

struct InstallReaderCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, InstallReaderCloser>;

Reader open_reader(std::span<const std::uint8_t> bytes) {
  Reader reader(archive_read_new());
  if (!reader) return nullptr;
  archive* a = reader.get();
  if (archive_read_support_format_tar(a) != ARCHIVE_OK || archive_read_support_filter_gzip(a) != ARCHIVE_OK ||
      archive_read_support_filter_xz(a) != ARCHIVE_OK ||
      archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return nullptr;
  }
  return reader;
}

// What an entry's header asks for: a folder, or a regular file of `size` bytes (holes included).
struct PlannedEntry {
  std::vector<std::string> names;  // empty for the archive's own top folder
  bool folder = false;
  std::int64_t size = 0;
};

// The header's checks: plain names, no links, only folders and regular files, a declared size.
std::optional<PlannedEntry> plan_entry(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  if (name == nullptr || archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr) {
    return std::nullopt;
  }
  auto names = plain_names(name);
  if (!names) return std::nullopt;
  const auto type = archive_entry_filetype(entry);
  if (type == AE_IFDIR) return PlannedEntry{std::move(*names), true, 0};
  if (type != AE_IFREG || names->empty() || archive_entry_size_is_set(entry) == 0 || archive_entry_size(entry) < 0) {
    return std::nullopt;
  }
  return PlannedEntry{std::move(*names), false, archive_entry_size(entry)};
}

bool is_program(const PlannedEntry& planned) {
  return !planned.folder && planned.names.size() == 1 && planned.names[0] == "tavik";
}

// Reads every header, and none of the data, before anything is written: the archive must hold the program, at
// most kMaxArchiveEntries entries and files whose declared sizes add up to at most kMaxUnpackedBytes. Their
// sparse maps are counted first, before the reader builds them.
bool headers_fit(std::span<const std::uint8_t> bytes) {
  if (scan_sparse_maps(bytes) != ArchiveScan::Fits) return false;
  const Reader reader = open_reader(bytes);
  if (!reader) return false;
  std::uint64_t declared = 0;
  std::size_t entries = 0;
  bool program_found = false;
  archive_entry* entry = nullptr;
  while (true) {
    const int next = archive_read_next_header(reader.get(), &entry);
    if (next == ARCHIVE_EOF) return program_found;
    if (next != ARCHIVE_OK || ++entries > kMaxArchiveEntries) return false;
    const auto planned = plan_entry(entry);
    if (!planned) return false;
    if (static_cast<std::uint64_t>(planned->size) > kMaxUnpackedBytes - declared) return false;
    declared += static_cast<std::uint64_t>(planned->size);
    program_found = program_found || is_program(*planned);
  }
}

// Unpacks every entry into the staging folder (which exists and is empty). False on any refused entry. A file
// is as long as its header declares, holes included, and its data may not reach past that length.
bool unpack(std::span<const std::uint8_t> bytes, const fs::path& staging, std::vector<fs::path>& folders) {
  const Reader reader = open_reader(bytes);
  if (!reader) return false;
  archive* a = reader.get();
  std::uint64_t unpacked = 0;
  std::size_t entries = 0;
  bool program_found = false;
  archive_entry* entry = nullptr;
  while (true) {
    const int next = archive_read_next_header(a, &entry);
    if (next == ARCHIVE_EOF) break;
    if (next != ARCHIVE_OK || ++entries > kMaxArchiveEntries) return false;
    const auto planned = plan_entry(entry);
    if (!planned) return false;
    fs::path target = staging;
    for (const auto& part : planned->names) target /= part;
    if (planned->folder) {
      if (planned->names.empty()) continue;
      if (::mkdir(target.c_str(), 0755) != 0 && errno != EEXIST) return false;
      struct stat info{};
      if (::lstat(target.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
      folders.push_back(target);
      continue;
    }
    // Folders an archive leaves implicit. The staging folder holds only folders and regular files.
    std::error_code ignored;
    fs::create_directories(target.parent_path(), ignored);
    if (target.parent_path() != staging) folders.push_back(target.parent_path());
    const bool executable = (archive_entry_perm(entry) & 0111) != 0 || is_program(*planned);
    UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, executable ? 0755 : 0644));
    if (!out.ok()) return false;
    const la_int64_t declared = planned->size;
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    la_int64_t written = 0;
    while (true) {
      const int r = archive_read_data_block(a, &block, &size, &offset);
      if (r == ARCHIVE_EOF) break;
      if (r != ARCHIVE_OK || offset < written || offset > declared ||
          size > static_cast<std::uint64_t>(declared - offset)) {
        return false;
      }
      unpacked += size + static_cast<std::uint64_t>(offset - written);
      if (unpacked > kMaxUnpackedBytes) return false;
      if (offset > written && ::lseek(out.get(), offset, SEEK_SET) < 0) return false;
      const auto* data = static_cast<const char*>(block);
      for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(out.get(), data + done, size - done);
        if (n < 0) {
          if (errno == EINTR) continue;
          return false;
        }
        done += static_cast<std::size_t>(n);
      }
      written = offset + static_cast<la_int64_t>(size);
    }
    // A hole at the end of a sparse file has no block of its own: the file is extended to its declared length.
    unpacked += static_cast<std::uint64_t>(declared - written);
    if (unpacked > kMaxUnpackedBytes) return false;
    if (::ftruncate(out.get(), declared) != 0 || ::fchmod(out.get(), executable ? 0755 : 0644) != 0 ||
        ::fsync(out.get()) != 0 || !out.close()) {
      return false;
    }
    program_found = program_found || is_program(*planned);
  }
  return program_found;
}

std::string temporary_name() {
  const auto id = new_uuid_v4();
  return ".tavik-" + (id ? to_string(*id) : std::to_string(::getpid())) + ".tmp";
}

}  // namespace

Result<fs::path> find_install_root(const fs::path& running_program) {
  std::error_code error;
  const fs::path program = fs::canonical(running_program, error);
  if (error) return install_failed();
  const fs::path folder = program.parent_path();
  const fs::path versions = folder.parent_path();
  if (versions.filename() != "versions") return install_failed();
  const fs::path root = versions.parent_path();
  const fs::path current = root / "current";
  if (!fs::is_symlink(fs::symlink_status(current, error)) || error) return install_failed();
  if (fs::canonical(current, error) != folder || error) return install_failed();
  if (::access(root.c_str(), W_OK | X_OK) != 0 || ::access(versions.c_str(), W_OK | X_OK) != 0) return install_failed();
  return root;
}

fs::path stable_program_path(const fs::path& running_program) {
  std::error_code error;
  const fs::path program = fs::canonical(running_program, error);
  if (error) return running_program;
  const fs::path folder = program.parent_path();
  const fs::path versions = folder.parent_path();
  if (versions.filename() != "versions") return running_program;
  const fs::path current = versions.parent_path() / "current";
  if (!fs::is_symlink(fs::symlink_status(current, error)) || error) return running_program;
  if (fs::canonical(current, error) != folder || error) return running_program;
  return current / program.filename();
}

Status install_release(const fs::path& root, std::string_view version, std::span<const std::uint8_t> archive) {
  // The version names a folder: it must be a semantic version (letters, digits, dots, hyphens and pluses).
  if (!parse_version(version)) return install_failed();
  const fs::path versions = root / "versions";
  const fs::path staging = versions / temporary_name();
  const fs::path target = versions / std::string(version);
  std::error_code error;
  // A refused archive, a bomb among them, is refused from its headers before anything is written.
  if (!headers_fit(archive)) return install_failed();
  if (::mkdir(staging.c_str(), 0755) != 0) return install_failed();
  std::vector<fs::path> folders;
  const auto discard = [&] { fs::remove_all(staging, error); };
  if (!unpack(archive, staging, folders)) {
    discard();
    return install_failed();
  }
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (!sync_path(*it, true)) {
      discard();
      return install_failed();
    }
  }
  if (!sync_path(staging, true)) {
    discard();
    return install_failed();
  }
  // A folder of this version left by an earlier attempt is not the running one (that is an older version).
  if (fs::exists(fs::symlink_status(target, error))) {
    if (fs::canonical(root / "current", error) == fs::canonical(target, error)) {
      discard();
      return install_failed();
    }
    fs::remove_all(target, error);
    if (error) {
      discard();
      return install_failed();
    }
  }
  if (::rename(staging.c_str(), target.c_str()) != 0) {
    discard();
    return install_failed();
  }
  if (!sync_path(versions, true)) return install_failed();

  // The new link is made beside `current` and moved over it in one step.
  const fs::path link = root / temporary_name();
  const std::string link_target = "versions/" + std::string(version);
  if (::symlink(link_target.c_str(), link.c_str()) != 0) return install_failed();
  if (::rename(link.c_str(), (root / "current").c_str()) != 0) {
    ::unlink(link.c_str());
    return install_failed();
  }
  if (!sync_path(root, true)) return install_failed();
  return {};
}

fs::path running_program_path() {
  std::error_code error;
  auto path = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : path;
}

Status restart_program(StoreLock& store_lock, const fs::path& program) {
  std::vector<std::string> arguments;
  {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string argument;
    while (std::getline(cmdline, argument, '\0')) arguments.push_back(argument);
  }
  if (arguments.empty()) arguments.emplace_back("tavik");
  arguments[0] = program.string();
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // Held into the new image: the lock ends with this one, never in the middle of a store write.
  auto held = store_lock.lock();
  if (!held) return fail(UPDATE_RESTART_FAILED);
  // Every descriptor but the standard three closes on exec, so the new image can take the instance lock.
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr) return fail(UPDATE_RESTART_FAILED);
    const int own = ::dirfd(fds);
    while (const dirent* item = ::readdir(fds)) {
      const int fd = std::atoi(item->d_name);
      if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    ::closedir(fds);
  }
  ::execv(program.c_str(), argv.data());
  return fail(UPDATE_RESTART_FAILED);
}

}  // namespace tavik::updates
