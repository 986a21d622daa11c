#pragma once
// Our updater: asks the update service for a release description, downloads the release file and checks its
// signature, on the one HTTP transport (HTTPS, redirects never followed).
//
// The endpoint's "{{target}}", "{{arch}}" and "{{current_version}}" are filled in; the service answers 204
// (no update) or 200 with a JSON release description {version, url, signature, notes?, date?} of at most
// 1 MiB. A release whose version is not above the running one is no update.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.hpp"
#include "tavik/result.hpp"
#include "updates/signature.hpp"

namespace tavik::updates {

inline constexpr std::size_t kMaxReleaseDescriptionBytes = 1'048'576;
inline constexpr std::size_t kReleaseDescriptionMaxDepth = 16;
// The longest release file: a download stops once it announces or receives more.
inline constexpr std::uint64_t kMaxReleaseFileBytes = 268'435'456;

struct Release {
  std::string version;  // as announced
  std::string url;      // the release file
  std::string signature;
  std::optional<std::string> notes;
  std::optional<std::string> date;  // as the service wrote it
};

enum class UpdaterFailure {
  Setup,        // the HTTP client could not be made
  Transport,    // connecting or the transfer failed (a redirect answer included)
  Status,       // an answer status other than the expected ones
  Description,  // the release description is too long or does not read
  Cancelled,    // the cancel check stopped the transfer
  TooLarge,     // the release file announced or sent more than its bound
  Signature,    // see `signature`
};

// The failure's name, as messages print it.
inline std::ostream& operator<<(std::ostream& out, UpdaterFailure failure) {
  switch (failure) {
    case UpdaterFailure::Setup: return out << "Setup";
    case UpdaterFailure::Transport: return out << "Transport";
    case UpdaterFailure::Status: return out << "Status";
    case UpdaterFailure::Description: return out << "Description";
    case UpdaterFailure::Cancelled: return out << "Cancelled";
    case UpdaterFailure::TooLarge: return out << "TooLarge";
    case UpdaterFailure::Signature: return out << "Signature";
  }
  return out << "UpdaterFailure(" << static_cast<int>(failure) << ")";
}

struct UpdaterError {
  UpdaterFailure kind;
  std::optional<SignatureFailure> signature;
  std::string detail;  // for diagnostics only
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // tried in order
  UpdateKey key;
  std::string current_version;
  std::chrono::milliseconds request_timeout{300'000};
  std::uint64_t max_file_bytes = kMaxReleaseFileBytes;
};

// Told the length of each arriving piece and the announced length of the file, when there is one.
using ChunkCallback = std::function<void(std::uint64_t chunk_length, std::optional<std::uint64_t> content_length)>;

class Updater {
 public:
  static Expected<Updater, UpdaterError> build(UpdaterSettings settings);

  // Nothing when there is no newer release.
  Expected<std::optional<Release>, UpdaterError> check(const net::CancelCheck& cancelled) const;
  // The release file's bytes once their signature holds. The cancel check is asked after every piece as well.
  // A file announced longer than max_file_bytes is not read, and one that grows past it stops at that piece:
  // TooLarge, before anything more is received or the signature is checked.
  Expected<std::vector<std::uint8_t>, UpdaterError> download(const Release& release, const ChunkCallback& on_chunk,
                                                            const net::CancelCheck& cancelled) const;

 private:
  Updater(UpdaterSettings settings, net::HttpClient client) : settings_(std::move(settings)), client_(std::move(client)) {}
  UpdaterSettings settings_;
  net::HttpClient client_;
};

// The endpoint with its placeholders filled in.
std::string fill_endpoint(std::string_view endpoint, std::string_view current_version);
// Reads a release description; the reason on refusal.
Expected<Release, std::string> read_release_description(std::string_view body);

}  // namespace tavik::updates
