// Time from process start until both pages (bar and workspace) have loaded: tavik next to a minimal
// WebKitGTK program of our own that loads the same bundled pages, in alternating rounds of the same run,
// best of N each. Target: tavik at most 1.3x the peer. Needs a display: run it under
// scripts/harness/with-display.
//   tavik_bench_startup [--rounds N] [TAVIK_PROGRAM PEER_PROGRAM]
//
// Both programs get the session bus of the run: tavik's set-up stores the browser bridge's key in the
// credential store. Without a session bus GLib would start one of its own on the display, where gnome-keyring
// asks through a dialog to create a keyring; nobody answers it on a virtual display, so set-up would wait for
// ever and no page would load. So without one the benchmark runs itself again under
// scripts/harness/with-keyring (a private bus with an unlocked keyring).

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A start that has not loaded both pages after this long is stuck; it only guards against a hang (a web view's first
// load took 89 s on a busy machine, and the test run starts this beside other tests).
constexpr auto kStartLimit = std::chrono::minutes(5);

// Starts the program with a fresh HOME and reads its standard error until both "page loaded" lines came.
// Returns seconds, or a negative number (with the program's last output on standard error) when it ended
// or did not get there within kStartLimit.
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
  for (const char* keep : {"DISPLAY", "PATH", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"}) {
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
  const char* problem = "ended before both pages loaded";
  for (;;) {
    if (seen.find("page loaded bar") != std::string::npos && seen.find("page loaded workspace") != std::string::npos) {
      result = std::chrono::duration<double>(Clock::now() - start).count();
      break;
    }
    // Waits for output no longer than the limit: a program that hangs silently must not hang the benchmark.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + kStartLimit - Clock::now());
    if (left.count() <= 0) {
      problem = "did not load both pages within the limit";
      break;
    }
    pollfd ready{fds[0], POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) continue;
    const ssize_t n = polled > 0 ? ::read(fds[0], buffer, sizeof buffer) : -1;
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  if (result < 0) {
    const std::size_t tail = seen.size() > 2000 ? seen.size() - 2000 : 0;
    std::fprintf(stderr, "%s %s; its last output:\n%s\n", program.c_str(), problem, seen.substr(tail).c_str());
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // Its web processes share the pipe and still write into HOME for a moment: the pipe's end (all of them
  // gone) comes before HOME is removed.
  const auto killed = Clock::now();
  while (Clock::now() - killed < std::chrono::seconds(30)) {
    pollfd ready{fds[0], POLLIN, 0};
    if (::poll(&ready, 1, 1000) > 0 && ::read(fds[0], buffer, sizeof buffer) <= 0) break;
  }
  ::close(fds[0]);
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr) {
    std::fputs("tavik_bench_startup needs a display: run it under scripts/harness/with-display\n", stderr);
    return 2;
  }
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    std::fputs("no session bus: running again under scripts/harness/with-keyring\n", stderr);
    std::fflush(stderr);
    std::vector<char*> again = {const_cast<char*>(TAVIK_BENCH_WITH_KEYRING)};
    for (int i = 0; i < argc; ++i) again.push_back(argv[i]);
    again.push_back(nullptr);
    ::execv(TAVIK_BENCH_WITH_KEYRING, again.data());
    std::perror("tavik_bench_startup: " TAVIK_BENCH_WITH_KEYRING);
    return 2;
  }
  int rounds = 7;
  int first = 1;
  if (argc > 2 && std::string_view(argv[1]) == "--rounds") {
    rounds = std::max(1, std::atoi(argv[2]));
    first = 3;
  }
  const std::string tavik = argc - first >= 2 ? argv[first] : TAVIK_BENCH_PROGRAM;
  const std::string peer = argc - first >= 2 ? argv[first + 1] : TAVIK_BENCH_PEER;
  double ours = 1e9, theirs = 1e9;
  // One warm-up each (disk cache, fontconfig cache), then alternating rounds.
  if (time_to_both_pages(tavik) < 0 || time_to_both_pages(peer) < 0) {
    std::fputs("warm-up: a program did not load both pages\n", stderr);
    return 1;
  }
  for (int round = 0; round < rounds; ++round) {
    const double a = time_to_both_pages(tavik);
    const double b = time_to_both_pages(peer);
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "round %d: a program did not load both pages (tavik %.3f s, peer %.3f s)\n", round, a, b);
      return 1;
    }
    ours = std::min(ours, a);
    theirs = std::min(theirs, b);
  }
  std::printf("start until both pages loaded, best of %d\n", rounds);
  std::printf("  tavik            %8.1f ms\n", ours * 1e3);
  std::printf("  minimal WebKitGTK %7.1f ms\n", theirs * 1e3);
  std::printf("  ratio            %8.2fx (target at most 1.3x)\n", ours / theirs);
  return 0;
}
