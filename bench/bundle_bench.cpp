// Decompression of the largest file of the embedded web bundle through the asset lookup, next to the `brotli -d`
// command on the same stored stream, in alternating rounds of the same run (best of N each). Prints both in
// MB/s of decompressed output and the ratio ours / brotli. The command's time includes starting the process,
// as it would for anyone decompressing the file by hand.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_timing.hpp"
#include "bundle/asset_bundle.hpp"
#include "bundle/bundle_data.hpp"

extern char** environ;

namespace {


using tavik::bench::seconds;

// Runs `brotli -d -c FILE` with its output to /dev/null; true when it exits with 0.
bool run_brotli(const std::string& file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"brotli", "-d", "-c", file.c_str(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "brotli", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
  using namespace tavik::bundle;
  const auto& bundle = embedded_bundle();
  const BundleEntry* largest = nullptr;
  for (const auto& entry : bundle.entries) {
    if (largest == nullptr || entry.size > largest->size) largest = &entry;
  }
  if (largest == nullptr) return 1;
  const auto stream = stored_stream(bundle, largest->path);
  if (!stream) return 1;

  const auto file = std::filesystem::temp_directory_path() / ("tavik-bundle-bench-" + std::to_string(getpid()) + ".br");
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(stream->data()), static_cast<std::streamsize>(stream->size()));
  }

  constexpr int kRounds = 15;
  double ours_s = 1e9, peer_s = 1e9;
  bool ok = run_brotli(file.string());
  if (!ok) std::fprintf(stderr, "the brotli command is missing or failed (Debian package brotli)\n");
  for (int round = 0; ok && round < kRounds; ++round) {
    std::optional<std::string> bytes;
    ours_s = std::min(ours_s, seconds([&] { bytes = asset_bytes(largest->path); }));
    ok = bytes && bytes->size() == largest->size;
    peer_s = std::min(peer_s, seconds([&] { ok = ok && run_brotli(file.string()); }));
  }
  std::filesystem::remove(file);
  if (!ok) return 1;

  const double mb = static_cast<double>(largest->size) / 1e6;
  std::printf("largest bundled file: %.*s, %zu bytes (%zu stored)\n", static_cast<int>(largest->path.size()),
              largest->path.data(), largest->size, largest->stored_size);
  std::printf("asset lookup:  %8.1f MB/s\n", mb / ours_s);
  std::printf("brotli -d:     %8.1f MB/s\n", mb / peer_s);
  std::printf("ratio ours / brotli -d: %.2fx\n", peer_s / ours_s);
  return 0;
}
