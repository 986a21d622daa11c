// CPU used by the bar's hover poll at rest, as a share of one core, next to an idle thread that only wakes
// every 30 ms, both measured over the same interval of the same run. Target: the poll under 0.5 %.
// Needs an X display (run it through scripts/harness/with-display):
//   tavik_bench_hover_poll [SECONDS]   (default 60)
// The poll tests a mapped window of this process (as the bar is) with the pointer resting elsewhere.

#include <pthread.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "lib/events.hpp"
#include "tavik/platform/window_shape.hpp"
#include "widget/bar_activation.hpp"

namespace {

class CountingEmitter final : public tavik::EventEmitter {
 public:
  std::atomic<int> sent{0};
  tavik::Status emit_to_window(std::string_view, std::string_view, std::string) override {
    ++sent;
    return {};
  }
  tavik::Status emit_to_all_windows(std::string_view, std::string) override { return {}; }
};

double thread_cpu_seconds(std::thread& t) {
  clockid_t clock{};
  if (pthread_getcpuclockid(t.native_handle(), &clock) != 0) return -1;
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A small mapped window carrying this process's id, as GTK gives the bar.
xcb_window_t make_window(xcb_connection_t* c) {
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 320, 220, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, 0, nullptr);
  auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
  const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
  std::free(atom);
  xcb_map_window(c, w);
  xcb_warp_pointer(c, XCB_WINDOW_NONE, screen->root, 0, 0, 0, 0, static_cast<std::int16_t>(screen->width_in_pixels - 1),
                   static_cast<std::int16_t>(screen->height_in_pixels - 1));
  xcb_flush(c);
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c) != 0) {
    std::fprintf(stderr, "no X display (run through scripts/harness/with-display)\n");
    return 2;
  }
  const xcb_window_t window = make_window(c);
  auto probe = tavik::platform::make_x11_pointer_probe();
  if (!probe || probe->test(window) == tavik::platform::HoverAnswer::Gone) {
    std::fprintf(stderr, "the probe does not see the window\n");
    return 2;
  }

  CountingEmitter events;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread poll([&] { tavik::widget::bar_hover_poll(events, probe.get(), window, stop); });
  std::atomic<bool> timer_stop{false};
  std::thread timer([&] {
    while (!timer_stop.load()) std::this_thread::sleep_for(tavik::widget::HOVER_POLL_INTERVAL);
  });

  std::this_thread::sleep_for(std::chrono::seconds(1));  // past the start
  const auto start = std::chrono::steady_clock::now();
  const double poll_start = thread_cpu_seconds(poll);
  const double timer_start = thread_cpu_seconds(timer);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double poll_cpu = thread_cpu_seconds(poll) - poll_start;
  const double timer_cpu = thread_cpu_seconds(timer) - timer_start;
  stop->store(true);
  timer_stop.store(true);
  poll.join();
  timer.join();

  const double poll_share = 100.0 * poll_cpu / wall;
  const double timer_share = 100.0 * timer_cpu / wall;
  std::printf("hover poll at rest over %.1f s: %.3f %% of one core (%d events)\n", wall, poll_share, events.sent.load());
  std::printf("idle 30 ms timer thread:        %.3f %% of one core\n", timer_share);
  std::printf("ratio poll / timer: %.2fx; target: poll under 0.5 %% (%s)\n",
              timer_share > 0 ? poll_share / timer_share : 0.0, poll_share < 0.5 ? "met" : "NOT met");
  xcb_disconnect(c);
  return 0;
}
