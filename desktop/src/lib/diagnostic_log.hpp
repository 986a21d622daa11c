#pragma once
// The diagnostic log: tavik.log with the fatal events of the program (start failures, set-up failures and
// panics), one sanitised line each, never document contents. Only the fatal paths write to it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavik {

// The platform and architecture named in log lines (and wherever a text names the platform).
inline constexpr std::string_view kPlatformName = "linux";
#if defined(__x86_64__)
inline constexpr std::string_view kArchitectureName = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kArchitectureName = "aarch64";
#elif defined(__i386__)
inline constexpr std::string_view kArchitectureName = "x86";
#elif defined(__arm__)
inline constexpr std::string_view kArchitectureName = "arm";
#elif defined(__riscv) && __riscv_xlen == 64
inline constexpr std::string_view kArchitectureName = "riscv64";
#else
#error "unknown architecture: name it here"
#endif

// The version in lines written before set-up has stored the application's own.
inline constexpr std::string_view kFallbackLogVersion = "1.1.1";
inline constexpr std::uintmax_t kLogRotateBytes = 262'144;
inline constexpr std::size_t kLogTextCut = 240;

// Replaces control characters (C0, DEL, C1) and the double quote by a blank and cuts after 240 characters,
// marking a cut with U+2026. Works on Unicode scalar values; a byte that is not valid UTF-8 counts as U+FFFD.
std::string sanitize_log_text(std::string_view text);

// "error=\"<sanitised text>\"": the message of a "startup" log line.
std::string startup_log_message(std::string_view error_text);

// Appends one line of the given category ("startup" or "panic") with the ready message, rotating the file
// first when the line would take it past 256 KiB. Returns the path of tavik.log when the whole line was
// written, nothing when anything failed. Safe to call from any thread.
std::optional<std::filesystem::path> write_log_line(std::string_view category, std::string_view message);

// Set once by set-up; a second store is ignored. The log folder is made then, and held open from then on: every
// later line goes through it, not through the folder's name.
void store_log_app_version(std::string version);
void store_log_folder(std::filesystem::path folder);

// The folder used before set-up has stored its own: a private per-user folder ($XDG_RUNTIME_DIR when it is
// ours and closed to others, else the user's cache folder), then com.tavik.desktop/logs.
std::optional<std::filesystem::path> fallback_log_folder();

// True when a line of line_bytes is to move a log of current_bytes aside first: the log is not empty and
// would pass 256 KiB (reaching it exactly is fine).
bool log_rotation_due(std::uintmax_t current_bytes, std::size_t line_bytes);

// The line without its message and LF: "<time> <category> tavik=<version> os=linux arch=<arch> ".
std::string log_line_prefix(std::string_view category);
// RFC 3339 UTC with the nanoseconds (trailing zeros removed, none when zero); empty outside 0000..9999.
std::string log_time_stamp(std::chrono::system_clock::time_point time);

namespace testing_only {
// Forgets the stored version and folder (the set-once cells), for tests.
void reset_log_state();
}  // namespace testing_only

}  // namespace tavik
