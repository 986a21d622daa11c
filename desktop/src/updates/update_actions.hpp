#pragma once
// updater_check and updater_install: the policy around the updater. One action at a time, a deadline for the
// check and for the download, the download only from a configured origin and within the size bound, and an
// install only of the update found by the latest check, at most 900 s after it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/updater_config.hpp"
#include "lib/dispatcher.hpp"
#include "updates/update_state.hpp"
#include "updates/update_status.hpp"
#include "updates/updater.hpp"

namespace tavik::updates {

using SteadyClock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds UPDATER_REQUEST_TIMEOUT{300};
inline constexpr std::chrono::seconds UPDATE_CHECK_TIMEOUT_SECS{20};
inline constexpr std::chrono::seconds UPDATE_DOWNLOAD_TIMEOUT_SECS{300};
inline constexpr std::chrono::seconds UPDATE_MAX_AGE{900};
inline constexpr std::uint64_t MAX_UPDATE_BYTES = kMaxReleaseFileBytes;
inline constexpr std::size_t kMaxSignatureBytes = 8192;
inline constexpr std::size_t kMaxReleaseNotesChars = 4000;

struct UpdateServices {
  UpdateState& state;
  // The plug-in settings map holding the updater section, read again by every command.
  std::function<std::string()> plugins_json;
  std::function<SteadyClock::time_point()> now;
  // Unpacks a verified release file into the install root and starts the new version; returns only when that
  // did not happen (a test's stand-in may return success instead).
  std::function<Status(const std::vector<std::uint8_t>& file, std::string_view version)> install;
};

// Clears busy when dropped.
class BusyGuard {
 public:
  explicit BusyGuard(std::atomic<bool>& busy) : busy_(&busy) {}
  BusyGuard(BusyGuard&& other) noexcept : busy_(std::exchange(other.busy_, nullptr)) {}
  BusyGuard& operator=(BusyGuard&&) = delete;
  ~BusyGuard() {
    if (busy_ != nullptr) busy_->store(false);
  }

 private:
  std::atomic<bool>* busy_;
};

Result<BusyGuard> acquire_update_busy(UpdateState& state);
Status check_update_fresh(std::string_view argument, std::string_view pending_id, SteadyClock::duration elapsed);
Status check_update_source(const config::UpdateEndpoints& endpoints, std::string_view url);
NativeError map_updater_error(const UpdaterError& error, const ErrorKind& caller_code);
std::optional<std::string> truncate_release_notes(const std::optional<std::string>& notes);
std::optional<std::string> format_release_date(const std::optional<std::string>& date);
// now + span, or a far-future instant when the clock cannot hold the sum.
SteadyClock::time_point deadline_after(SteadyClock::time_point now, SteadyClock::duration span);

// The download's per-chunk callback: fires the abort signal once, when the running total passes
// MAX_UPDATE_BYTES or the announced length is larger than that.
class ChunkGuard {
 public:
  explicit ChunkGuard(std::atomic<bool>& abort) : abort_(&abort) {}
  void operator()(std::uint64_t chunk_length, std::optional<std::uint64_t> content_length);

 private:
  std::atomic<bool>* abort_;
  std::uint64_t total_ = 0;
};

CommandOutcome updater_check(std::string_view window_label, UpdateServices& services);
CommandOutcome updater_install(std::string_view window_label, const std::string& update_id, UpdateServices& services);

}  // namespace tavik::updates
