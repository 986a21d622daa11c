// Time from process start until both pages (bar and workspace) have loaded: tavik next to a minimal
// WebKitGTK program of our own that loads the same bundled pages, in alternating rounds of the same run,
// best of N each. Target: tavik at most 1.3x the peer. Needs a display: run it under
// scripts/harness/with-display.
//   tavik_bench_startup [TAVIK_PROGRAM PEER_PROGRAM]

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Starts the program with a fresh HOME and reads its standard error until both "page loaded" lines came.
// Returns seconds, or a negative number when it did not get there within 60 s.
double time_to_both_pages(const std::string& program) {
  char pattern[] = "/tmp/tavik-bench-startup.XXXXXX";
  const std::string home = ::mkdtemp(pattern);
  std::filesystem::create_directories(home + "/run");
  std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  std::vector<std::string> env_text = {"HOME=" + home, "XDG_RUNTIME_DIR=" + home + "/run",
                                       "XDG_DATA_HOME=" + home + "/data", "XDG_STATE_HOME=" + home + "/state",
                                       "XDG_CACHE_HOME=" + home + "/cache", "TAVIK_TEST_REPORT_LOADS=1",
                                       "LANG=C.UTF-8"};
  for (const char* keep : {"DISPLAY", "PATH", "XAUTHORITY"}) {
    if (const char* v = std::getenv(keep)) env_text.push_back(std::string(keep) + "=" + v);
  }
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);

  int fds[2];
  if (::pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  const auto start = Clock::now();
  const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return -1;
  }
  std::string seen;
  double result = -1;
  char buffer[4096];
  for (;;) {
    if (seen.find("page loaded bar") != std::string::npos && seen.find("page loaded workspace") != std::string::npos) {
      result = std::chrono::duration<double>(Clock::now() - start).count();
      break;
    }
    if (Clock::now() - start > std::chrono::seconds(60)) break;
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(fds[0]);
  std::filesystem::remove_all(home);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr) {
    std::fputs("tavik_bench_startup needs a display: run it under scripts/harness/with-display\n", stderr);
    return 2;
  }
  const std::string tavik = argc > 2 ? argv[1] : TAVIK_BENCH_PROGRAM;
  const std::string peer = argc > 2 ? argv[2] : TAVIK_BENCH_PEER;
  constexpr int kRounds = 7;
  double ours = 1e9, theirs = 1e9;
  // One warm-up each (disk cache, fontconfig cache), then alternating rounds.
  time_to_both_pages(tavik);
  time_to_both_pages(peer);
  for (int round = 0; round < kRounds; ++round) {
    const double a = time_to_both_pages(tavik);
    const double b = time_to_both_pages(peer);
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "round %d: a program did not load both pages (tavik %.3f s, peer %.3f s)\n", round, a, b);
      return 1;
    }
    ours = std::min(ours, a);
    theirs = std::min(theirs, b);
  }
  std::printf("start until both pages loaded, best of %d\n", kRounds);
  std::printf("  tavik            %8.1f ms\n", ours * 1e3);
  std::printf("  minimal WebKitGTK %7.1f ms\n", theirs * 1e3);
  std::printf("  ratio            %8.2fx (target at most 1.3x)\n", ours / theirs);
  return 0;
}
