// Import of 12 files of 25 MiB through pick_files (open, read, type check, SHA-256, origin token, Base64 into
// the reply), next to `sha256sum` and `base64` of the same files, in alternating rounds of the same run, best
// of N each; the ratio is ours over the peer's time. Target: at most 1x.
//
// Peak memory: a forked child imports once; its peak resident size above the size before the call, as a
// multiple of the reply size. Target: at most 2x (the reply is written in place, one file buffer at a time).

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_timing.hpp"
#include "fake_file_dialogs.hpp"
#include "files/files_commands.hpp"
#include "memory_credential_store.hpp"
#include "tavik/random.hpp"

namespace {

namespace fs = std::filesystem;
constexpr int kFiles = 12;
constexpr std::size_t kFileSize = 25u << 20;

struct Importer {
  tavik::NativeState state;
  tavik::platform::FakeFileDialogs dialogs;
  std::shared_ptr<tavik::platform::MemoryCredentialStore> keys = std::make_shared<tavik::platform::MemoryCredentialStore>();
  tavik::CredentialEntry entry{keys, std::string(tavik::kStoreKeyAccount)};
  tavik::files::FileServices services{state, dialogs, [this](bool create) {
                                        return tavik::get_or_create_store_key(entry, create);
                                      }};

  // The reply's size, or 0 on failure.
  std::size_t import(const std::vector<std::optional<std::string>>& paths) {
    dialogs.answer_open_paths(paths);
    tavik::json::Json none = tavik::json::Json::object();
    tavik::CommandArgs args("pick_files", none);
    tavik::CommandContext context{"pick_files", "workspace", args};
    const auto reply = tavik::files::pick_files(context, services);
    if (!reply.ok()) {
      std::fprintf(stderr, "import failed: %s\n", reply.error().json.c_str());
      return 0;
    }
    return reply->size();
  }
};

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string_view(field).size());
  }
  return -1;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/tavik-import-bench.XXXXXX";
  const fs::path folder = ::mkdtemp(pattern);
  std::vector<std::optional<std::string>> paths;
  std::string quoted;
  {
    std::vector<std::uint8_t> data(kFileSize);
    for (int i = 0; i < kFiles; ++i) {
      if (!tavik::fill_random(data)) return 1;
      std::copy_n("%PDF-", 5, data.begin());
      const fs::path file = folder / ("file" + std::to_string(i) + ".pdf");
      std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), kFileSize);
      paths.emplace_back(file.string());
      quoted += " '" + file.string() + "'";
    }
  }
  const std::string peer =
      "sha256sum" + quoted + " > /dev/null && for f in" + quoted + "; do base64 -w0 \"$f\"; done > /dev/null";

  // Memory first, in a fresh process: its peak starts at the state before the call.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return 1;
  const pid_t child = ::fork();
  if (child == 0) {
    Importer importer;
    const long before = status_kib("VmRSS:");
    const std::size_t reply = importer.import(paths);
    const long peak = status_kib("VmHWM:");
    const double ratio = reply == 0 ? -1.0 : static_cast<double>(peak - before) * 1024.0 / static_cast<double>(reply);
    const auto wrote = ::write(pipe_fds[1], &ratio, sizeof ratio);
    ::_exit(wrote == sizeof ratio ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  double memory_ratio = -1;
  const auto got = ::read(pipe_fds[0], &memory_ratio, sizeof memory_ratio);
  ::close(pipe_fds[0]);
  ::waitpid(child, nullptr, 0);

  Importer importer;
  constexpr int kRounds = 5;
  double ours = 1e9, theirs = 1e9;
  std::size_t reply_size = 0;
  bool ok = got == sizeof memory_ratio && memory_ratio > 0;
  // One warm-up of each puts the files in the page cache for both.
  ok = ok && importer.import(paths) > 0 && std::system(peer.c_str()) == 0;
  for (int round = 0; round < kRounds && ok; ++round) {
    ours = std::min(ours, tavik::bench::seconds([&] { reply_size = importer.import(paths); }));
    ok = reply_size > 0;
    theirs = std::min(theirs, tavik::bench::seconds([&] { ok = ok && std::system(peer.c_str()) == 0; }));
  }
  fs::remove_all(folder);
  if (!ok) {
    std::fprintf(stderr, "a round failed\n");
    return 1;
  }
  std::printf("import of %d files of 25 MiB (reply %.1f MiB), best of %d\n", kFiles,
              static_cast<double>(reply_size) / (1024.0 * 1024.0), kRounds);
  std::printf("  pick_files               %8.1f ms\n", ours * 1e3);
  std::printf("  sha256sum + base64       %8.1f ms\n", theirs * 1e3);
  std::printf("  time ratio               %8.2fx (target at most 1x)\n", ours / theirs);
  std::printf("  peak memory / reply size %8.2fx (target at most 2x)\n", memory_ratio);
  return 0;
}
