/*
 * Asks the configured endpoints for a release description and downloads the file it names.
 * Updater::check returns a Release only when its version is above the running one; the caller
 * hands that Release to Updater::download, which gives out the bytes once verify_update_signature
 * has accepted them. Both methods are const and share just the settings and the HTTP client made
 * in Updater::build. Transport errors are turned into UpdaterError on the way, so callers deal
 * with one error type.
 */
#include "updates/updater.hpp"

#include <algorithm>

#include "lib/diagnostic_log.hpp"
#include "tavik/json.hpp"
#include "updates/semver.hpp"

namespace tavik::updates {

namespace {

UpdaterError failure(UpdaterFailure kind, std::string detail) { return {kind, std::nullopt, std::move(detail)}; }

// Cancellation keeps its own kind because check() must stop on it instead of asking the next
// endpoint. Other transport failures become Transport and keep their detail.
UpdaterError from_transport(const net::TransportError& error) {
  if (error.kind == net::TransportFailure::Cancelled) return failure(UpdaterFailure::Cancelled, error.detail);
  return failure(UpdaterFailure::Transport, error.detail);
}

// The search resumes behind the inserted text, so a replacement that itself contains `from` is not
// expanded again. `from` must not be empty: an empty match would be found again and again without
// end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// At most 19 digits are read, because 9999999999999999999 still fits 64 bits while 20 digits may
// not. A sign, a space or a longer text gives nothing, and download() then treats the length as
// not announced.
std::optional<std::uint64_t> parse_length(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

std::string fill_endpoint(std::string_view endpoint, std::string_view current_version) {
  std::string url(endpoint);
  replace_all(url, "{{target}}", kPlatformName);
  replace_all(url, "{{arch}}", kArchitectureName);
  replace_all(url, "{{current_version}}", current_version);
  return url;
}

Expected<Release, std::string> read_release_description(std::string_view body) {
  if (body.size() > kMaxReleaseDescriptionBytes) return unexpected(std::string("the description is too long"));
  auto parsed = json::parse(body, json::ParseOptions{.max_depth = kReleaseDescriptionMaxDepth});
  if (!parsed) return unexpected(std::move(parsed).error());
  auto reader = json::ObjectReader::of(*parsed);
  if (!reader) return unexpected(std::move(reader).error());
  Release release;
  auto version = reader->string("version");
  auto url = reader->string("url");
  auto signature = reader->string("signature");
  auto notes = reader->optional_string("notes");
  auto date = reader->optional_string("date");
  // The required fields are reported in this order, so a description lacking both url and
  // signature is refused for its url.
  for (const auto* failed : {&version, &url, &signature}) {
    if (!*failed) return unexpected(failed->error());
  }
  if (!notes) return unexpected(std::move(notes).error());
  if (!date) return unexpected(std::move(date).error());
  // The parsed value is dropped and the announced text kept. check() relies on this refusal when
  // it dereferences parse_version on the release's version.
  if (!parse_version(*version)) return unexpected(std::string("the version is not a semantic version"));
  release.version = std::move(*version);
  release.url = std::move(*url);
  release.signature = std::move(*signature);
  release.notes = std::move(*notes);
  release.date = std::move(*date);
  return release;
}

Expected<Updater, UpdaterError> Updater::build(UpdaterSettings settings) {
  // Redirects are never followed by the transport: a redirecting service fails instead of leading elsewhere.
  auto client = net::HttpClient::create(net::HttpClientSettings{
      .local = false,
      .connect_timeout = std::min<std::chrono::milliseconds>(std::chrono::milliseconds(15'000), settings.request_timeout),
      .read_timeout = settings.request_timeout,
      .total_timeout = std::nullopt,
      .user_agent = "tavik-updater/" + settings.current_version,
  });
  if (!client) return unexpected(failure(UpdaterFailure::Setup, client.error().detail));
  return Updater(std::move(settings), std::move(*client));
}

Expected<std::optional<Release>, UpdaterError> Updater::check(const net::CancelCheck& cancelled) const {
  const auto running = parse_version(settings_.current_version);
  if (!running) return unexpected(failure(UpdaterFailure::Setup, "the running version is not a semantic version"));
  // Returned as it is when the endpoint list is empty. Otherwise each failure that moves on to the
  // next endpoint replaces it, so the caller sees the failure of the last endpoint tried.
  UpdaterError last = failure(UpdaterFailure::Setup, "no endpoint");
  for (const auto& endpoint : settings_.endpoints) {
    net::HttpRequest request{.method = net::HttpMethod::Get,
                             .url = fill_endpoint(endpoint, settings_.current_version),
                             .headers = {{"Accept", "application/json"}},
                             .body = {}};
    auto response = client_.send(request, cancelled);
    if (!response) {
      last = from_transport(response.error());
      if (last.kind == UpdaterFailure::Cancelled) return unexpected(std::move(last));
      continue;
    }
    const int status = (*response)->status();
    // 204 is a final answer: the remaining endpoints are not asked.
    if (status == 204) return std::optional<Release>();
    if (status != 200) {
      last = failure(UpdaterFailure::Status, "status " + std::to_string(status));
      continue;
    }
    auto body = (*response)->read_body(kMaxReleaseDescriptionBytes, cancelled);
    if (!body) {
      last = from_transport(body.error());
      if (last.kind == UpdaterFailure::Cancelled) return unexpected(std::move(last));
      continue;
    }
    // From here on an endpoint has answered with 200, so a description that is too long or
    // unreadable ends the check instead of falling through to the next endpoint.
    if (body->second) return unexpected(failure(UpdaterFailure::Description, "the description is longer than 1 MiB"));
    auto release = read_release_description(body->first);
    if (!release) return unexpected(failure(UpdaterFailure::Description, release.error()));
    // An equal version counts as no update: running 1.4.0 and announced 1.4.0 compare as 0.
    if (compare_versions(*parse_version(release->version), *running) <= 0) return std::optional<Release>();
    return std::optional<Release>(std::move(*release));
  }
  return unexpected(std::move(last));
}

Expected<std::vector<std::uint8_t>, UpdaterError> Updater::download(const Release& release,
                                                                   const ChunkCallback& on_chunk,
                                                                   const net::CancelCheck& cancelled) const {
  net::HttpRequest request{.method = net::HttpMethod::Get,
                           .url = release.url,
                           .headers = {{"Accept", "application/octet-stream"}},
                           .body = {}};
  auto response = client_.send(request, cancelled);
  if (!response) return unexpected(from_transport(response.error()));
  if ((*response)->status() != 200) {
    return unexpected(failure(UpdaterFailure::Status, "status " + std::to_string((*response)->status())));
  }
  const auto content_length = parse_length((*response)->header("Content-Length"));
  const std::uint64_t bound = settings_.max_file_bytes;
  if (content_length && *content_length > bound) {
    return unexpected(failure(UpdaterFailure::TooLarge, "the announced length passes the bound"));
  }
  std::vector<std::uint8_t> bytes;
  // Reserved only after the announced length passed the bound, so a header alone cannot ask for
  // more memory than max_file_bytes.
  if (content_length) bytes.reserve(*content_length);
  while (true) {
    auto piece = (*response)->next_piece(cancelled);
    if (!piece) return unexpected(from_transport(piece.error()));
    if (!piece->has_value()) break;
    const std::string& chunk = **piece;
    // The callback runs before the size test, so the piece that passes the bound is still reported
    // to it.
    if (on_chunk) on_chunk(chunk.size(), content_length);
    // Every stored piece passed this test, so bytes.size() stays at or below the bound and the
    // subtraction cannot wrap. With a bound of 100 and 90 bytes held, a piece of 10 is taken and
    // one of 11 refused.
    if (chunk.size() > bound - bytes.size()) {
      return unexpected(failure(UpdaterFailure::TooLarge, "the file grew past the bound"));
    }
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    if (cancelled && cancelled()) return unexpected(failure(UpdaterFailure::Cancelled, "cancelled"));
  }
  // The check needs the complete file and also takes the announced version, so it can only run
  // after the last piece.
  auto verified = verify_update_signature(settings_.key, release.signature, bytes, release.version);
  if (!verified) return unexpected(UpdaterError{UpdaterFailure::Signature, verified.error(), "signature"});
  return bytes;
}

}  // namespace tavik::updates
