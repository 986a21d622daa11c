// Verifying the signature of a 256 MiB update (the largest allowed), prehashed and legacy, next to
// `minisign -V` of the same file and signature, in alternating rounds of the same run, best of N each. Ours
// checks the bytes in memory, as they arrive from the download; minisign reads the file (from the page cache:
// it was just written and read). The ratio is ours over minisign's time. Target: at most 1.2x.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_timing.hpp"
#include "tavik/base64.hpp"
#include "tavik/random.hpp"
#include "updates/signature.hpp"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kFileSize = 256u << 20;
constexpr int kRounds = 5;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

int main() {
  char pattern[] = "/tmp/tavik-update-bench.XXXXXX";
  const fs::path folder = ::mkdtemp(pattern);
  const fs::path file = folder / "tavik-2.0.0.tar.gz";
  const fs::path pub = folder / "key.pub";
  const fs::path key = folder / "key.sec";
  std::vector<std::uint8_t> bytes(kFileSize);
  if (!tavik::fill_random(bytes)) return 1;
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), kFileSize);
  if (!run("minisign -G -W -p '" + pub.string() + "' -s '" + key.string() + "'")) {
    std::fprintf(stderr, "minisign could not make a key pair\n");
    return 1;
  }
  const auto update_key = tavik::updates::parse_update_key(read_text(pub));
  if (!update_key) return 1;

  for (const bool legacy : {false, true}) {
    const fs::path signature = folder / (legacy ? "legacy.minisig" : "prehashed.minisig");
    if (!run("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + key.string() + "' -m '" + file.string() +
             "' -x '" + signature.string() + "' -t 'version:2.0.0'")) {
      std::fprintf(stderr, "minisign could not sign\n");
      return 1;
    }
    const std::string signature_text = read_text(signature);
    const std::string signature_base64 =
        tavik::base64_encode({reinterpret_cast<const std::uint8_t*>(signature_text.data()), signature_text.size()});
    const std::string peer = "minisign -V -q -p '" + pub.string() + "' -x '" + signature.string() + "' -m '" +
                             file.string() + "'";
    double ours = 1e9;
    double theirs = 1e9;
    for (int round = 0; round < kRounds; ++round) {
      bool ok = false;
      ours = std::min(ours, tavik::bench::seconds([&] {
        ok = tavik::updates::verify_update_signature(*update_key, signature_base64, bytes, "2.0.0").ok();
      }));
      if (!ok) {
        std::fprintf(stderr, "our verification refused a good signature\n");
        return 1;
      }
      bool peer_ok = false;
      theirs = std::min(theirs, tavik::bench::seconds([&] { peer_ok = run(peer); }));
      if (!peer_ok) {
        std::fprintf(stderr, "minisign -V refused the signature\n");
        return 1;
      }
    }
    const double ratio = ours / theirs;
    std::printf("%-9s 256 MiB: tavik %.3f s, minisign -V %.3f s, ratio %.2f\n", legacy ? "legacy" : "prehashed", ours,
                theirs, ratio);
  }
  std::printf("target: ratio <= 1.20 for both\n");
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
