// save_workspace and load_workspace of a 64 MiB workspace, each next to its limit measured in the same run:
//  - the save next to writing and fsyncing the sealed bytes (64 MiB + 34) to a new file, its slowest stage:
//    hashing the text, opening the stored draft and sealing can all overlap with the write; and next to the
//    same with the rename over a file and the folder's fsync, the atomic replace that follows the checks;
//  - the load next to reading the stored file and opening it with raw AES-256-GCM into warm memory.
// Targets: each command at most 1.5x its peer's time, and peak memory growth at most 2x the workspace size.
// Raw SHA-256 and AES-256-GCM times of the same text are printed beside them.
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
#include <vector>

#include "bench_timing.hpp"
#include "lib/events.hpp"
#include "lib/native_state.hpp"
#include "store/text_checks.hpp"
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

bool raw_stages(const std::string& data, double& sha_s, double& gcm_s) {
  unsigned char digest[32];
  unsigned int length = 0;
  bool ok = true;
  sha_s = std::min(sha_s, seconds([&] {
                     ok = ok && EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) == 1;
                   }));
  std::uint8_t key[32], nonce[12], tag[16];
  ok = ok && tavik::fill_random(key) && tavik::fill_random(nonce);
  static std::vector<std::uint8_t> cipher(data.size(), 1);  // warm
  gcm_s = std::min(gcm_s, seconds([&] {
                     EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
                     int len = 0;
                     ok = ok && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
                          EVP_EncryptUpdate(ctx, cipher.data(), &len, reinterpret_cast<const unsigned char*>(data.data()),
                                            static_cast<int>(data.size())) == 1 &&
                          EVP_EncryptFinal_ex(ctx, cipher.data() + len, &len) == 1 &&
                          EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
                     EVP_CIPHER_CTX_free(ctx);
                   }));
  return ok;
}

// Writes the stored envelope's bytes to a new file and forces them to the disk; then the same again, renamed
// over a file beside it and with the folder forced to the disk too: the atomic replace alone, which every save
// has to pay after the checks.
bool write_peer(const std::filesystem::path& stored, const std::filesystem::path& file, double& write_s,
                double& replace_s) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(stored, ec);
  std::string sealed(ec ? 0 : size + 1, '\0');
  const int in = ::open(stored.c_str(), O_RDONLY | O_CLOEXEC);
  std::size_t got = 0;
  while (in >= 0 && got < sealed.size()) {
    const ssize_t n = ::read(in, sealed.data() + got, sealed.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (in >= 0) ::close(in);
  bool ok = !ec && got == size;
  sealed.resize(got);
  const auto write_synced = [&] {
    std::filesystem::remove(file);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ok = ok && fd >= 0;
    std::size_t done = 0;
    while (ok && done < sealed.size()) {
      const ssize_t n = ::write(fd, sealed.data() + done, sealed.size() - done);
      ok = n > 0;
      if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
  };
  write_s = std::min(write_s, seconds(write_synced));
  const std::filesystem::path replaced = file.string() + ".replaced";
  replace_s = std::min(replace_s, seconds([&] {
                         write_synced();
                         ok = ok && ::rename(file.c_str(), replaced.c_str()) == 0;
                         const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                         ok = ok && folder >= 0 && ::fsync(folder) == 0;
                         if (folder >= 0) ::close(folder);
                       }));
  return ok;
}

// Reads the stored envelope and opens it with raw AES-256-GCM, both into warm buffers.
bool read_open_peer(const std::filesystem::path& stored, const tavik::StoreKey& key, double& read_open_s) {
  static std::vector<std::uint8_t> envelope(kSize + 4096, 1), plain(kSize + 4096, 1);  // warm
  bool ok = true;
  read_open_s = std::min(read_open_s, seconds([&] {
                           const int fd = ::open(stored.c_str(), O_RDONLY | O_CLOEXEC);
                           ok = fd >= 0;
                           std::size_t used = 0;
                           while (ok) {
                             const ssize_t n = ::read(fd, envelope.data() + used, envelope.size() - used);
                             ok = n >= 0;
                             if (n <= 0) break;
                             used += static_cast<std::size_t>(n);
                           }
                           if (fd >= 0) ::close(fd);
                           ok = ok && used >= 34;
                           if (!ok) return;
                           const std::size_t n = used - 34;
                           EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
                           int len = 0;
                           const auto aad = reinterpret_cast<const unsigned char*>("workspace.enc");
                           ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), envelope.data() + 6) == 1 &&
                                EVP_DecryptUpdate(ctx, nullptr, &len, aad, 13) == 1 &&
                                EVP_DecryptUpdate(ctx, plain.data(), &len, envelope.data() + 18, static_cast<int>(n)) == 1 &&
                                EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, envelope.data() + 18 + n) == 1 &&
                                EVP_DecryptFinal_ex(ctx, plain.data() + len, &len) == 1;
                           EVP_CIPHER_CTX_free(ctx);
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
  auto first = tavik::store::save_workspace(state, emitter, "workspace", texts[0], std::nullopt, files);
  if (!first) std::fprintf(stderr, "first save: %s\n", std::string(first.error().code).c_str());
  bool ok = first.ok();

  const std::filesystem::path stored = root / "com.tavik.desktop" / "workspace.enc";
  double save_s = 1e9, load_s = 1e9, sha_s = 1e9, gcm_s = 1e9, write_s = 1e9, replace_s = 1e9, read_open_s = 1e9,
         json_s = 1e9;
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
    ok = ok && write_peer(stored, root / "peer.bin", write_s, replace_s);
    ok = ok && read_open_peer(stored, key, read_open_s);
    ok = ok && raw_stages(texts[current], sha_s, gcm_s);
    json_s = std::min(json_s, seconds([&] { ok = ok && tavik::store::is_well_formed_json(texts[current]); }));
  }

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

  std::printf("workspace 64 MiB, best of %d rounds (stages alone: sha256 %.3f s, aes-256-gcm %.3f s, the save's JSON "
              "check %.3f s)\n",
              kRounds, sha_s, gcm_s, json_s);
  std::printf("  save_workspace %.3f s  next to write+fsync of the sealed bytes %.3f s  ratio %.2fx (target <= 1.5x)\n",
              save_s, write_s, save_s / write_s);
  std::printf("                          next to the same with rename and folder fsync %.3f s  ratio %.2fx\n",
              replace_s, save_s / replace_s);
  std::printf("  load_workspace %.3f s  next to read+open into warm memory %.3f s      ratio %.2fx (target <= 1.5x)\n",
              load_s, read_open_s, load_s / read_open_s);
  std::printf("  peak memory growth: save %.2fx, load %.2fx of the workspace size (target <= 2x)\n",
              save_growth / static_cast<double>(kSize), load_growth / static_cast<double>(kSize));
  std::printf("  before: save 0.86 s, load 1.1 s next to sha256 0.04 s + aes-gcm 0.21 s + write+fsync 0.19 s; "
              "peak memory about 3x\n");
  std::printf("  before the sealing and the quoting moved to threads of their own: save 3.24x, load 1.80x of the same "
              "peers (load 30-45)\n");
  return 0;
}
