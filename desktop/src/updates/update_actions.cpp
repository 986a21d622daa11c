/*
 * Runs the update check and the install as two separate commands joined by the pending update in
 * the shared state. updater_check clears that slot, asks the updater for a release and stores it
 * under a fresh id; updater_install needs the same id, copies the release out, downloads it and
 * hands the bytes to the install service. Both hold the busy flag from before they touch the slot
 * until they return, while the slot's own lock is held just for short reads and writes, not during
 * network work.
 */
#include "updates/update_actions.hpp"

#include <limits>

#include "config/app_config.hpp"
#include "tavik/time.hpp"
#include "tavik/utf8.hpp"
#include "tavik/uuid.hpp"
#include "updates/signature.hpp"

namespace tavik::updates {

namespace {

Unexpected<Rejection> reply_error(const NativeError& error) { return unexpected(reject_native(error)); }
Unexpected<Rejection> reply_error(const ErrorKind& kind) { return reply_error(make_error(kind)); }

// Builds the updater from the checked section: its endpoints, its key, the running version and the request
// time-out.
Expected<Updater, UpdaterError> build_updater(const config::UpdaterSection& section) {
  return Updater::build(UpdaterSettings{.endpoints = section.endpoints,
                                        .key = section.key,
                                        .current_version = config::package_version(),
                                        .request_timeout = UPDATER_REQUEST_TIMEOUT});
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The exchange tests and sets the flag in one step, so of two simultaneous callers one gets the
// guard and the other UPDATE_BUSY. The flag stays set as long as the returned guard lives, so
// callers must keep it in a local variable.
Result<BusyGuard> acquire_update_busy(UpdateState& state) {
  bool expected = false;
  if (!state.busy.compare_exchange_strong(expected, true)) return fail(UPDATE_BUSY);
  return BusyGuard(state.busy);
}

// The argument must be a UUID and equal the pending id character for character, so another
// spelling of the same UUID is stale too. An age of exactly 900 s still passes.
Status check_update_fresh(std::string_view argument, std::string_view pending_id, SteadyClock::duration elapsed) {
  if (!parse_uuid(argument) || argument.size() != pending_id.size() || argument != pending_id ||
      elapsed > std::chrono::duration_cast<SteadyClock::duration>(UPDATE_MAX_AGE)) {
    return fail(UPDATE_STALE);
  }
  return {};
}

// The URL is first reduced to its origin by the same check the configured endpoints use, then
// compared with each allowed one. A URL failing that check returns its own error instead of
// UPDATE_SOURCE_DENIED.
Status check_update_source(const config::UpdateEndpoints& endpoints, std::string_view url) {
  auto origin = config::check_update_endpoint(url);
  if (!origin) return unexpected(origin.error());
  for (const auto& allowed : endpoints) {
    if (allowed == *origin) return {};
  }
  return fail(UPDATE_SOURCE_DENIED);
}

// A signature failure keeps its own code whichever command met it; other failures take the code of
// the calling command.
NativeError map_updater_error(const UpdaterError& error, const ErrorKind& caller_code) {
  if (error.kind == UpdaterFailure::Signature) return make_error(UPDATE_SIGNATURE_INVALID);
  return make_error(caller_code);
}

// The limit counts UTF-8 sequences, not bytes, so the cut does not split a character. Where no
// sequence length is given, one byte counts as one character, which keeps the loop moving.
std::optional<std::string> truncate_release_notes(const std::optional<std::string>& notes) {
  if (!notes) return std::nullopt;
  std::size_t at = 0;
  for (std::size_t count = 0; count < kMaxReleaseNotesChars && at < notes->size(); ++count) {
    const std::size_t length = utf8_sequence_length(*notes, at);
    at += length == 0 ? 1 : length;
  }
  return notes->substr(0, at);
}

// Brings an RFC 3339 date to one form: "2024-05-01 10:20:30.500+00:00" becomes
// "2024-05-01T10:20:30.5Z". Absent or unreadable dates give no value, so the status simply lacks
// the field.
std::optional<std::string> format_release_date(const std::optional<std::string>& date) {
  if (!date || !parse_rfc3339(*date)) return std::nullopt;
  const std::string& text = *date;
  // YYYY-MM-DD, a separator, HH:MM:SS, an optional fraction, then Z or an offset.
  if (text.size() < 20) return std::nullopt;
  std::string out = text.substr(0, 10) + "T" + text.substr(11, 8);
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    std::size_t end = at + 1;
    while (end < text.size() && is_ascii_digit(text[end])) ++end;
    // Trailing zeros go, and a fraction of zeros alone disappears with its dot.
    std::string fraction = text.substr(at + 1, end - at - 1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) out += "." + fraction;
    at = end;
  }
  const std::string zone = text.substr(at);
  if (zone == "Z" || zone == "z" || zone == "+00:00" || zone == "-00:00") {
    out += "Z";
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-')) {
    out += zone;
  } else {
    return std::nullopt;
  }
  return out;
}

SteadyClock::time_point deadline_after(SteadyClock::time_point now, SteadyClock::duration span) {
  // Subtracting from the maximum avoids the overflow that adding first could cause; this holds for
  // spans that are not negative.
  if (now > SteadyClock::time_point::max() - span) return SteadyClock::time_point::max();
  return now + span;
}

// The total saturates instead of wrapping, since a wrapped sum would look small again. Exactly
// MAX_UPDATE_BYTES is still allowed, and the abort flag is never cleared here.
void ChunkGuard::operator()(std::uint64_t chunk_length, std::optional<std::uint64_t> content_length) {
  total_ = total_ > std::numeric_limits<std::uint64_t>::max() - chunk_length ? std::numeric_limits<std::uint64_t>::max()
                                                                             : total_ + chunk_length;
  if (total_ > MAX_UPDATE_BYTES || (content_length && *content_length > MAX_UPDATE_BYTES)) abort_->store(true);
}

CommandOutcome updater_check(std::string_view window_label, UpdateServices& services) {
  if (auto allowed = require_workspace_for_updates(window_label); !allowed) return reply_error(allowed.error());
  auto section = config::load_updater_section(services.plugins_json());
  if (!section) return reply_error(section.error());
  // A missing section is a normal answer, not an error, and is given without taking the busy flag.
  if (!*section) return write_update_status_json(new_update_status("not-configured"));
  auto busy = acquire_update_busy(services.state);
  if (!busy) return reply_error(busy.error());
  {
    // The old find is dropped before the new check starts, so a check that fails or finds nothing
    // leaves no update to install.
    auto pending = services.state.pending.lock();
    if (!pending) return reply_error(pending.error());
    (*pending)->reset();
  }

  auto updater = build_updater(**section);
  if (!updater) return reply_error(map_updater_error(updater.error(), UPDATE_CHECK_FAILED));
  const auto deadline = deadline_after(services.now(), UPDATE_CHECK_TIMEOUT_SECS);
  auto found = updater->check([&] { return services.now() >= deadline; });
  if (!found) {
    // The deadline is the only reason the callback above cancels, so Cancelled means a time-out
    // here.
    if (found.error().kind == UpdaterFailure::Cancelled) return reply_error(UPDATE_CHECK_TIMEOUT);
    return reply_error(map_updater_error(found.error(), UPDATE_CHECK_FAILED));
  }
  // The check may have answered in the moment its deadline passed.
  if (services.now() >= deadline) return reply_error(UPDATE_CHECK_TIMEOUT);
  if (!*found) return write_update_status_json(new_update_status("up-to-date"));
  Release& release = **found;

  // Origin and signature size are checked before anything is stored, so a refused release never
  // gets an id.
  if (auto source = check_update_source((*section)->origins, release.url); !source) return reply_error(source.error());
  if (release.signature.empty() || release.signature.size() > kMaxSignatureBytes) {
    return reply_error(UPDATE_SIGNATURE_MISSING);
  }
  const auto id = new_uuid_v4();
  if (!id) return reply_error(UPDATE_CHECK_FAILED);
  UpdateStatus status = new_update_status("available");
  status.update_id = to_string(*id);
  status.version = release.version;
  status.notes = truncate_release_notes(release.notes);
  status.date = format_release_date(release.date);
  {
    auto pending = services.state.pending.lock();
    // Stored last, and with the time of storing: the 900 s start here, not when the check began.
    // The release is moved, so the status fields had to be copied from it earlier.
    if (!pending) return reply_error(pending.error());
    **pending = PendingUpdate{std::move(release), *status.update_id, services.now()};
  }
  return write_update_status_json(status);
}

CommandOutcome updater_install(std::string_view window_label, const std::string& update_id, UpdateServices& services) {
  if (auto allowed = require_workspace_for_updates(window_label); !allowed) return reply_error(allowed.error());
  auto section = config::load_updater_section(services.plugins_json());
  if (!section) return reply_error(section.error());
  if (!*section) return reply_error(UPDATE_NOT_CONFIGURED);
  auto busy = acquire_update_busy(services.state);
  if (!busy) return reply_error(busy.error());

  // The release is copied out so that the lock is free during the download, which may take
  // minutes.
  Release release;
  {
    auto pending = services.state.pending.lock();
    if (!pending) return reply_error(pending.error());
    if (!(*pending)->has_value()) return reply_error(UPDATE_NOT_CHECKED);
    const PendingUpdate& found = ***pending;
    if (auto fresh = check_update_fresh(update_id, found.update_id, services.now() - found.checked_at); !fresh) {
      return reply_error(fresh.error());
    }
    release = found.update;
  }
  // Checked again because the section was read anew and its origins may have changed since the
  // check.
  if (auto source = check_update_source((*section)->origins, release.url); !source) return reply_error(source.error());

  auto updater = build_updater(**section);
  if (!updater) return reply_error(map_updater_error(updater.error(), UPDATE_DOWNLOAD_FAILED));
  std::atomic<bool> aborted{false};
  ChunkGuard guard(aborted);
  const auto deadline = deadline_after(services.now(), UPDATE_DOWNLOAD_TIMEOUT_SECS);
  auto file = updater->download(
      release, [&guard](std::uint64_t length, std::optional<std::uint64_t> announced) { guard(length, announced); },
      [&] { return aborted.load() || services.now() >= deadline; });
  // Asked before the download's own error, because the size guard and the deadline share one
  // cancel callback and would both show up as Cancelled.
  if (aborted.load()) return reply_error(UPDATE_SIZE);
  if (!file) {
    // The downloader keeps to the same bound as the guard, and refuses an announced length before any piece.
    if (file.error().kind == UpdaterFailure::TooLarge) return reply_error(UPDATE_SIZE);
    if (file.error().kind == UpdaterFailure::Cancelled) return reply_error(UPDATE_DOWNLOAD_TIMEOUT);
    return reply_error(map_updater_error(file.error(), UPDATE_DOWNLOAD_FAILED));
  }
  if (file->empty() || file->size() > MAX_UPDATE_BYTES) return reply_error(UPDATE_SIZE_INVALID);
  {
    // The pending update is used up once its file has arrived. A failed download leaves it in
    // place for another try within its age limit, while a failed install requires a new check.
    auto pending = services.state.pending.lock();
    if (!pending) return reply_error(pending.error());
    (*pending)->reset();
  }
  if (auto installed = services.install(*file, release.version); !installed) {
    return reply_error(installed.error());
  }
  // The command has no result to report, so success is the JSON value null.
  return std::string("null");
}

}  // namespace tavik::updates
