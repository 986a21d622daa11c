// CPU used by the bar's hover poll at rest, as a share of one core, next to an idle thread that only wakes
// every 30 ms, both measured over the same interval of the same run. Target: the poll at most 1.5x the idle
// thread. The poll runs as the program runs it (the real test on a display connection of its own, prepared
// before each pause), on a mapped window of this process that carries the collapsed bar's input shape (a strip
// of 216 x 28 at the top), with the pointer resting at two places in turn:
//  - away from the window (over another program's window, the common case);
//  - over the window's see-through part (inside its rectangle, beside the strip), where a student leaves the
//    pointer when the island has closed under it.
// Needs an X display (run it through scripts/harness/with-display):
//   tavik_bench_hover_poll [SECONDS]   (default 60 for each place)

#include <pthread.h>
#include <time.h>
#include <unistd.h>
#include <xcb/shape.h>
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
  std::atomic<int> over{0};
  tavik::Status emit_to_window(std::string_view, std::string_view, std::string payload) override {
    ++sent;
    if (payload == "true") ++over;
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

double load() {
  double one = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &one) != 1) one = 0;
    std::fclose(f);
  }
  return one;
}

constexpr int kWidth = 320;
constexpr int kHeight = 220;

// A mapped window of 320 x 220 at the screen's top left carrying this process's id, as GTK gives the bar, with
// the collapsed bar's input shape.
xcb_window_t make_window(xcb_connection_t* c, xcb_screen_t* screen) {
  const xcb_window_t w = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, kWidth, kHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, 0, nullptr);
  auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
  const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
  std::free(atom);
  const xcb_rectangle_t strip{52, 0, 216, 28};
  xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, w, 0, 0, 1, &strip);
  xcb_map_window(c, w);
  xcb_flush(c);
  return w;
}

void put_pointer(xcb_connection_t* c, xcb_window_t relative_to, int x, int y) {
  xcb_warp_pointer(c, XCB_WINDOW_NONE, relative_to, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                   static_cast<std::int16_t>(y));
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // a round trip: the warp is done
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c) != 0) {
    std::fprintf(stderr, "no X display (run through scripts/harness/with-display)\n");
    return 2;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = make_window(c, screen);
  auto probe = tavik::platform::make_x11_hover_probe();
  // Mapped (a window manager may take a moment to frame it), and over its strip once the pointer is there.
  bool seen = false;
  for (int i = 0; i < 3000 && probe && !seen; ++i) {
    put_pointer(c, window, 160, 10);
    seen = probe->test(window) == tavik::platform::HoverAnswer::Over;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!seen) {
    std::fprintf(stderr, "the probe does not see the pointer over the window's strip\n");
    return 2;
  }

  CountingEmitter events;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread poll([&] { tavik::widget::bar_hover_poll(events, probe.get(), window, stop); });
  std::atomic<bool> timer_stop{false};
  std::thread timer([&] {
    while (!timer_stop.load()) std::this_thread::sleep_for(tavik::widget::HOVER_POLL_INTERVAL);
  });

  struct Place {
    const char* name;
    xcb_window_t relative_to;
    int x, y;
  };
  const Place places[] = {
      {"pointer away from the bar", screen->root, screen->width_in_pixels - 1, screen->height_in_pixels - 1},
      {"pointer over the bar's see-through part", window, 20, 100},
  };
  bool all_met = true;
  for (const Place& place : places) {
    put_pointer(c, place.relative_to, place.x, place.y);
    std::this_thread::sleep_for(std::chrono::seconds(1));  // past the change
    const int over_before = events.over.load();
    const int sent_before = events.sent.load();
    const double load_before = load();
    const auto start = std::chrono::steady_clock::now();
    const double poll_start = thread_cpu_seconds(poll);
    const double timer_start = thread_cpu_seconds(timer);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double poll_share = 100.0 * (thread_cpu_seconds(poll) - poll_start) / wall;
    const double timer_share = 100.0 * (thread_cpu_seconds(timer) - timer_start) / wall;
    const double ratio = timer_share > 0 ? poll_share / timer_share : 0.0;
    const bool met = ratio <= 1.5;
    all_met = all_met && met;
    std::printf("%s, over %.1f s (load %.1f to %.1f):\n", place.name, wall, load_before, load());
    std::printf("  hover poll %.3f %% of one core (%d events, %d of them 'over'); idle 30 ms timer thread %.3f %%\n",
                poll_share, events.sent.load() - sent_before, events.over.load() - over_before, timer_share);
    std::printf("  ratio poll / timer: %.2fx; target: at most 1.5x (%s)\n", ratio, met ? "met" : "NOT met");
  }
  stop->store(true);
  timer_stop.store(true);
  poll.join();
  timer.join();
  std::printf("hover poll at rest: %s\n", all_met ? "target met" : "target NOT met");
  xcb_disconnect(c);
  return 0;
}
