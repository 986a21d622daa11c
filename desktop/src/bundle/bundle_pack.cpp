#include "bundle/bundle_pack.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <atomic>
#include <thread>
#include <map>
#include <set>
#include <system_error>

#include <brotli/encode.h>
#include <openssl/sha.h>

#include "tavik/atomic_file.hpp"
#include "tavik/base64.hpp"

namespace tavik::bundle {

namespace {

constexpr int kQuality = 11;
// Quality 11 costs about ten times the time of quality 9 for a tenth less size; the few large files (the text
// recognition engine's builds and models, pdf.js's worker) would make it most of the build time.
constexpr int kLargeFileQuality = 9;
constexpr std::size_t kLargeFileBytes = 1024 * 1024;
constexpr int kWindowBits = 22;

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool is_script(std::string_view path) { return ends_with(path, ".js") || ends_with(path, ".mjs"); }

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

Expected<std::string, std::string> compress(const std::string& bytes, int quality) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  if (out.empty()) out.resize(16);  // an empty input still gets its one-byte stream
  std::size_t size = out.size();
  const auto ok = BrotliEncoderCompress(quality, kWindowBits, BROTLI_MODE_GENERIC, bytes.size(),
                                        reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (ok != BROTLI_TRUE) return unexpected(std::string("brotli compression failed"));
  out.resize(size);
  return out;
}

// The name a stream is kept under in the cache folder: the content's SHA-256 and everything else that decides the
// compressed bytes (quality, window, encoder version).
std::string cache_name(const std::string& bytes, int quality) {
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string name;
  for (const auto byte : digest) {
    constexpr char kHex[] = "0123456789abcdef";
    name += kHex[byte >> 4];
    name += kHex[byte & 0xf];
  }
  name += "-q";
  name += std::to_string(quality);
  name += "-w";
  name += std::to_string(kWindowBits);
  name += "-v";
  name += std::to_string(BrotliEncoderVersion());
  name += ".br";
  return name;
}

// Compresses one file, through the cache folder when there is one. A stream is put in place whole (a reader never
// sees half of one); a cache that cannot be read or written only costs the compression.
Expected<std::string, std::string> compress_cached(const std::string& bytes,
                                                   const std::optional<std::filesystem::path>& cache) {
  const int quality = bytes.size() > kLargeFileBytes ? kLargeFileQuality : kQuality;
  if (!cache) return compress(bytes, quality);
  const auto path = *cache / cache_name(bytes, quality);
  std::error_code ec;
  if (auto kept = read_whole_file(path)) {
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now(), ec);  // in use
    return std::move(*kept);
  }
  auto stream = compress(bytes, quality);
  if (!stream) return stream;
  std::filesystem::create_directories(*cache, ec);
  (void)write_file_atomically(
      path, std::span(reinterpret_cast<const std::uint8_t*>(stream->data()), stream->size()), FileMode::User);
  return stream;
}

// Streams that no pack has used for a day are removed (each pack marks the ones it uses), so the folder holds about
// what the builds of the current pages need.
void prune_cache(const std::filesystem::path& cache) {
  namespace fs = std::filesystem;
  remove_stale_temporary_files(cache);  // left by a pack that was stopped while writing
  const auto cutoff = fs::file_time_type::clock::now() - std::chrono::hours(24);
  std::error_code ec;
  for (fs::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec) || it->path().extension() != ".br") continue;
    const auto written = it->last_write_time(entry_ec);
    if (!entry_ec && written < cutoff) fs::remove(it->path(), entry_ec);
  }
}

}  // namespace

std::string csp_hash(std::string_view bytes) {
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return "'sha256-" + base64_encode(digest) + "'";
}

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> scripts;
  const std::string folded = lower(html);
  std::size_t at = 0;
  while ((at = folded.find("<script", at)) != std::string::npos) {
    const std::size_t name_end = at + 7;
    if (name_end < folded.size() && !std::isspace(static_cast<unsigned char>(folded[name_end])) &&
        folded[name_end] != '>') {
      at = name_end;  // another element whose name starts with "script"
      continue;
    }
    const std::size_t tag_end = folded.find('>', name_end);
    if (tag_end == std::string::npos) break;
    const std::string_view attributes = std::string_view(folded).substr(name_end, tag_end - name_end);
    const std::size_t close = folded.find("</script", tag_end + 1);
    const std::size_t body_end = close == std::string::npos ? folded.size() : close;
    // A src attribute: the word "src" preceded by white space and followed by "=" (or white space).
    bool has_src = false;
    for (std::size_t i = attributes.find("src"); i != std::string_view::npos; i = attributes.find("src", i + 1)) {
      const bool before = i > 0 && std::isspace(static_cast<unsigned char>(attributes[i - 1]));
      const std::size_t after = i + 3;
      const bool next = after >= attributes.size() || attributes[after] == '=' ||
                        std::isspace(static_cast<unsigned char>(attributes[after]));
      if (before && next) {
        has_src = true;
        break;
      }
    }
    if (!has_src) scripts.emplace_back(html.substr(tag_end + 1, body_end - tag_end - 1));
    at = body_end;
  }
  return scripts;
}

Expected<PackedBundle, std::string> pack_files(std::vector<SourceFile> files,
                                           const std::optional<std::filesystem::path>& cache) {
  std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  for (std::size_t i = 1; i < files.size(); ++i) {
    if (files[i].path == files[i - 1].path) return unexpected("duplicate asset path " + files[i].path);
  }

  PackedBundle bundle;
  std::map<std::string, std::size_t> stream_of_content;  // file bytes -> stream index
  std::vector<const std::string*> stream_sources;
  std::set<std::string> script_hashes;
  for (const auto& file : files) {
    if (file.path.empty() || file.path.front() != '/') return unexpected("asset path without leading /: " + file.path);
    const auto [it, added] = stream_of_content.try_emplace(file.bytes, stream_sources.size());
    if (added) stream_sources.push_back(&it->first);
    bundle.entries.push_back({file.path, it->second, file.bytes.size()});
    if (is_script(file.path)) script_hashes.insert(csp_hash(file.bytes));
    if (ends_with(file.path, ".html")) {
      PackedPage page{file.path, {}};
      for (const auto& script : inline_scripts(file.bytes)) page.inline_script_hashes.push_back(csp_hash(script));
      std::sort(page.inline_script_hashes.begin(), page.inline_script_hashes.end());
      page.inline_script_hashes.erase(std::unique(page.inline_script_hashes.begin(), page.inline_script_hashes.end()),
                                      page.inline_script_hashes.end());
      bundle.pages.push_back(std::move(page));
    }
  }
  bundle.script_hashes.assign(script_hashes.begin(), script_hashes.end());

  // Quality 11 is slow: compress on one worker per processor (each encoder holds tens of MiB, so not one
  // thread per file).
  std::vector<std::optional<Expected<std::string, std::string>>> results(stream_sources.size());
  std::atomic<std::size_t> next{0};
  const auto worker = [&] {
    for (std::size_t i = next++; i < stream_sources.size(); i = next++) results[i] = compress_cached(*stream_sources[i], cache);
  };
  const std::size_t worker_count =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, std::max<std::size_t>(stream_sources.size(), 1));
  std::vector<std::thread> workers;
  for (std::size_t i = 1; i < worker_count; ++i) workers.emplace_back(worker);
  worker();
  for (auto& thread : workers) thread.join();
  for (auto& stream : results) {
    if (!*stream) return unexpected(stream->error());
    bundle.streams.push_back(std::move(**stream));
  }
  if (cache) prune_cache(*cache);
  return bundle;
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const auto size = in.tellg();
  if (size < 0) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), size)) return std::nullopt;
  return bytes;
}

Expected<std::vector<SourceFile>, std::string> read_folder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    return unexpected("the built web user interface is missing: " + folder.string() +
                      " does not exist. Run `npm run build` in ui/ first.");
  }
  if (!fs::is_regular_file(folder / "index.html", ec)) {
    return unexpected("the built web user interface has no index.html in " + folder.string() +
                      ". Run `npm run build` in ui/ first.");
  }
  std::vector<SourceFile> files;
  fs::recursive_directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const auto status = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(status)) continue;
    const auto relative = it->path().lexically_relative(folder).generic_string();
    if (!fs::is_regular_file(status)) return unexpected("not a regular file in the web build: " + relative);
    auto bytes = read_whole_file(it->path());
    if (!bytes) return unexpected("cannot read " + it->path().string());
    files.push_back({"/" + relative, std::move(*bytes)});
  }
  if (ec) return unexpected("cannot read " + folder.string() + ": " + ec.message());
  return files;
}

}  // namespace tavik::bundle
