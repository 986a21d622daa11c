// save_workspace and load_workspace of a 64 MiB workspace, next to a peer measured in the same run: the sum of
// raw SHA-256, raw AES-256-GCM and write+fsync of 64 MiB. Targets: each command at most 2x the peer's time,
// and peak memory growth at most 5x the workspace size.
//
// Time: best of several alternating rounds. The save replaces a different stored draft, so it takes its whole
// road: open the old draft, compare, check revision, seal, replace, event.
// Memory: each command runs once in a child process whose peak RSS mark is reset just before the call; the
// growth of the peak over the resident size at that moment is reported as a multiple of the workspace size.

#include <fcntl.h>
#include <openssl/evp.h>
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
#include "lib/events.hpp"
#include "lib/native_state.hpp"
#include "store/workspace.hpp"
#include "tavik/random.hpp"

namespace {

constexpr std::size_t kSize = 64u << 20;

using tavik::bench::seconds;

class QuietEmitter final : public tavik::EventEmitter {
 public:
  tavik::Status emit_to_window(std::string_view, std::string_view, std::string) override { return {}; }
  tavik::Status emit_to_all_windows(std::string_view, std::string) override { return {}; }
};

// A workspace-like JSON text of exactly kSize bytes: records with ids, prose with quotes and umlauts, numbers.
std::string make_workspace(char variant) {
  std::string text = "{\"version\":1,\"sources\":[";
  const std::string prose =
      "Die \\\"Quelle\\\" beschreibt Übungen zur Analysis; f(x) = x² wird abgeleitet. Lorem ipsum dolor sit amet, "
      "consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. ";
  std::size_t n = 0;
  while (true) {
    std::string record = n > 0 ? "," : "";
    record += "{\"id\":\"" + std::to_string(n) + variant + "\",\"score\":" + std::to_string(n % 997) + ".5,\"text\":\"";
    for (int k = 0; k < 40; ++k) record += prose;
    record += "\"}";
    if (text.size() + record.size() + 64 > kSize) break;
    text += record;
    ++n;
  }
  text += "],\"pad\":\"";
  text.append(kSize - text.size() - 3, variant);
  text += "\"}";
  return text;
}

long rss_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return -1;
}

// Runs body in a child; returns the peak RSS growth during body in bytes, or -1.
template <class F>
double peak_growth(F&& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    {
      std::ofstream clear("/proc/self/clear_refs");
      clear << "5";  // resets the peak mark to the current resident size
    }
    const long before = rss_kib("VmRSS:");
    const bool ok = body();
    const long peak = rss_kib("VmHWM:");
    const double growth = ok && before >= 0 && peak >= 0 ? static_cast<double>(peak - before) * 1024.0 : -1.0;
    (void)!::write(pipe_fds[1], &growth, sizeof growth);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  double growth = -1;
  if (::read(pipe_fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  ::close(pipe_fds[0]);
  ::waitpid(child, nullptr, 0);
  return growth;
}

bool raw_peer(const std::string& data, const std::filesystem::path& file, double& sha_s, double& gcm_s,
              double& write_s) {
  unsigned char digest[32];
  unsigned int length = 0;
  bool ok = true;
  sha_s = std::min(sha_s, seconds([&] {
                     ok = ok && EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) == 1;
                   }));
  std::uint8_t key[32], nonce[12], tag[16];
  ok = ok && tavik::fill_random(key) && tavik::fill_random(nonce);
  tavik::ByteBuffer cipher;
  gcm_s = std::min(gcm_s, seconds([&] {
                     cipher.resize(data.size());
                     EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
                     int len = 0;
                     ok = ok && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
                          EVP_EncryptUpdate(ctx, cipher.data(), &len, reinterpret_cast<const unsigned char*>(data.data()),
                                            static_cast<int>(data.size())) == 1 &&
                          EVP_EncryptFinal_ex(ctx, cipher.data() + len, &len) == 1 &&
                          EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
                     EVP_CIPHER_CTX_free(ctx);
                   }));
  write_s = std::min(write_s, seconds([&] {
                       const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                       ok = ok && fd >= 0;
                       std::size_t done = 0;
                       while (ok && done < cipher.size()) {
                         const ssize_t n = ::write(fd, cipher.data() + done, cipher.size() - done);
                         ok = n > 0;
                         if (ok) done += static_cast<std::size_t>(n);
                       }
                       ok = ok && ::fsync(fd) == 0;
                       if (fd >= 0) ::close(fd);
                     }));
  return ok;
}

}  // namespace

int main() {
  constexpr int kRounds = 5;
  char folder_template[] = "/tmp/tavik-workspace-bench-XXXXXX";
  if (::mkdtemp(folder_template) == nullptr) return 1;
  const std::filesystem::path root = folder_template;
  tavik::StoreKey key(32);
  if (!tavik::fill_random(key)) return 1;
  tavik::store::StoreFiles files;
  files.folder = [&] { return std::optional<std::filesystem::path>(root / "com.tavik.desktop"); };
  files.key = [&](bool) -> tavik::Result<tavik::StoreKey> { return key; };
  tavik::NativeState state;
  QuietEmitter emitter;

  const std::string texts[2] = {make_workspace('a'), make_workspace('b')};
  const std::string revisions[2] = {tavik::store::workspace_revision(texts[0]),
                                    tavik::store::workspace_revision(texts[1])};
  bool ok = tavik::store::save_workspace(state, emitter, "workspace", texts[0], std::nullopt, files).ok();

  double save_s = 1e9, load_s = 1e9, sha_s = 1e9, gcm_s = 1e9, write_s = 1e9;
  int current = 0;
  for (int round = 0; round < kRounds && ok; ++round) {
    const int next = 1 - current;
    save_s = std::min(save_s, seconds([&] {
                        ok = ok && tavik::store::save_workspace(state, emitter, "workspace", texts[next],
                                                                revisions[current], files)
                                       .ok();
                      }));
    current = next;
    std::string reply;
    load_s = std::min(load_s, seconds([&] {
                        auto loaded = tavik::store::load_workspace(state, files);
                        ok = ok && loaded.ok();
                        if (loaded.ok()) reply = std::move(*loaded);
                      }));
    ok = ok && reply.size() >= kSize + 2;
    ok = ok && raw_peer(texts[current], root / "peer.bin", sha_s, gcm_s, write_s);
  }
  const double peer_s = sha_s + gcm_s + write_s;

  const int next = 1 - current;
  const double save_growth = peak_growth([&] {
    return tavik::store::save_workspace(state, emitter, "workspace", texts[next], revisions[current], files).ok();
  });
  const double load_growth = peak_growth([&] { return tavik::store::load_workspace(state, files).ok(); });
  std::filesystem::remove_all(root);
  if (!ok || save_growth < 0 || load_growth < 0) {
    std::fprintf(stderr, "workspace benchmark failed\n");
    return 1;
  }

  std::printf("workspace 64 MiB, best of %d rounds\n", kRounds);
  std::printf("  peer: sha256 %.3f s + aes-256-gcm %.3f s + write+fsync %.3f s = %.3f s\n", sha_s, gcm_s, write_s,
              peer_s);
  std::printf("  save_workspace %.3f s  ratio %.2fx (target <= 2x)\n", save_s, save_s / peer_s);
  std::printf("  load_workspace %.3f s  ratio %.2fx (target <= 2x)\n", load_s, load_s / peer_s);
  std::printf("  peak memory growth: save %.2fx, load %.2fx of the workspace size (target <= 5x)\n",
              save_growth / static_cast<double>(kSize), load_growth / static_cast<double>(kSize));
  return 0;
}
