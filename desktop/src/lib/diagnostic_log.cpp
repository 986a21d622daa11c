#include "lib/diagnostic_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "tavik/app_identifier.hpp"
#include "tavik/file_system.hpp"
#include "tavik/paths.hpp"
#include "tavik/unique_fd.hpp"
#include "tavik/utf8.hpp"

namespace tavik {
namespace {

// Set-once cells and the process-wide log lock. Leaked on purpose: panics may log while the process ends.
struct LogCells {
  std::mutex cells_mutex;
  std::optional<std::string> version;
  std::optional<std::filesystem::path> folder;
  // The stored folder, held open from the store on: every line goes through it, not through the folder's name,
  // so that a folder above renamed away, and a link put in its place, redirects no line. -1 when it could not
  // be made or opened then (each line then opens the folder by its name).
  int folder_fd = -1;
  std::mutex log_mutex;
};

LogCells& cells() {
  static LogCells* c = new LogCells();
  return *c;
}



struct CurrentLogFolder {
  std::filesystem::path path;
  int held = -1;  // the stored folder's descriptor, or -1
};

std::optional<CurrentLogFolder> current_log_folder() {
  {
    std::lock_guard<std::mutex> l(cells().cells_mutex);
    if (cells().folder) return CurrentLogFolder{*cells().folder, cells().folder_fd};
  }
  if (auto fallback = fallback_log_folder()) return CurrentLogFolder{*fallback, -1};
  return std::nullopt;
}

std::string current_version() {
  std::lock_guard<std::mutex> l(cells().cells_mutex);
  return cells().version ? *cells().version : std::string(kFallbackLogVersion);
}

std::optional<std::filesystem::path> append_locked(const std::string& line) {
  const auto current = current_log_folder();
  if (!current) return std::nullopt;
  const std::filesystem::path& folder = current->path;
  // Every file operation below is relative to the held folder or to the one opened here, and no name is
  // followed if a link.
  UniqueFd opened;
  if (current->held < 0) {
    if (!ensure_private_folder(folder)) return std::nullopt;
    opened = open_folder_no_follow(folder);
    if (!opened.ok()) return std::nullopt;
  }
  const int dir = current->held >= 0 ? current->held : opened.get();

  struct stat st {};
  if (::fstatat(dir, "tavik.log", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
      log_rotation_due(static_cast<std::uintmax_t>(st.st_size), line.size())) {
    if (::renameat(dir, "tavik.log", dir, "tavik.log.1") != 0) {
      UniqueFd emptied = open_private_file_in(dir, "tavik.log", WriteStart::truncate);
      if (!emptied.ok() || !emptied.close()) return std::nullopt;
    }
  }

  UniqueFd file = open_private_file_in(dir, "tavik.log", WriteStart::append);
  if (!file.ok()) return std::nullopt;
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(file.get(), line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    written += static_cast<std::size_t>(n);
  }
  if (!file.close()) return std::nullopt;
  return folder / "tavik.log";
}

}  // namespace

bool log_rotation_due(std::uintmax_t current_bytes, std::size_t line_bytes) {
  return current_bytes > 0 && current_bytes + line_bytes > kLogRotateBytes;
}

std::string sanitize_log_text(std::string_view text) {
  std::string out;
  out.reserve(std::min<std::size_t>(text.size(), kLogTextCut * 4) + 3);
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (count == kLogTextCut) {
      append_utf8(out, U'\u2026');
      return out;
    }
    char32_t cp = decode_utf8(text, i);
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == U'"') cp = U' ';
    append_utf8(out, cp);
    ++count;
  }
  return out;
}

std::string startup_log_message(std::string_view error_text) {
  return "error=\"" + sanitize_log_text(error_text) + "\"";
}

std::string log_time_stamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto ns_total = time_point_cast<nanoseconds>(time);
  const auto day = floor<days>(ns_total);
  const year_month_day ymd{day};
  const int y = static_cast<int>(ymd.year());
  if (!ymd.ok() || y < 0 || y > 9999) return {};
  const hh_mm_ss<nanoseconds> tod{ns_total - day};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", y, static_cast<unsigned>(ymd.month()),
                                static_cast<unsigned>(ymd.day()), tod.hours().count(), tod.minutes().count(),
                                tod.seconds().count());
  if (const auto frac = tod.subseconds().count(); frac != 0) {
    std::string digits = fmt::format("{:09}", frac);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    out += '.';
    out += digits;
  }
  out += 'Z';
  return out;
}

std::string log_line_prefix(std::string_view category) {
  return fmt::format("{} {} tavik={} os={} arch={} ", log_time_stamp(std::chrono::system_clock::now()), category,
                     current_version(), kPlatformName, kArchitectureName);
}

std::optional<std::filesystem::path> write_log_line(std::string_view category, std::string_view message) {
  std::string line = log_line_prefix(category);
  line.append(message);
  line.push_back('\n');
  std::lock_guard<std::mutex> l(cells().log_mutex);
  return append_locked(line);
}

void store_log_app_version(std::string version) {
  std::lock_guard<std::mutex> l(cells().cells_mutex);
  if (!cells().version) cells().version = std::move(version);
}

void store_log_folder(std::filesystem::path folder) {
  std::lock_guard<std::mutex> l(cells().cells_mutex);
  if (cells().folder) return;
  // Made and opened now, at the start, and held for the rest of the process's life (a folder of another user is
  // not held).
  if (ensure_private_folder(folder)) {
    UniqueFd opened = open_folder_no_follow(folder);
    struct stat st {};
    if (opened.ok() && ::fstat(opened.get(), &st) == 0 && st.st_uid == ::geteuid()) {
      cells().folder_fd = opened.release();
    }
  }
  cells().folder = std::move(folder);
}

std::optional<std::filesystem::path> fallback_log_folder() {
  const std::filesystem::path tail = std::filesystem::path(std::string(kAppIdentifier)) / "logs";
  if (auto runtime = user_runtime_folder()) return *runtime / tail;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
    return std::filesystem::path(cache) / tail;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".cache" / tail;
  }
  return std::nullopt;
}

namespace testing_only {
void reset_log_state() {
  std::lock_guard<std::mutex> l(cells().cells_mutex);
  cells().version.reset();
  cells().folder.reset();
  if (cells().folder_fd >= 0) ::close(cells().folder_fd);
  cells().folder_fd = -1;
}
}  // namespace testing_only

}  // namespace tavik
