// One picture of a 1920 x 1080 window (Composite grab, RGBA, PNG) through the capture engine, next to
// `import -window ID png:-` of the same window, in alternating rounds of the same run, best of N each; the
// ratio is ours over import's time (target: at most 1). `xwd` (the raw window dump, no PNG) is printed as the
// floor. Needs an X display with Composite (run it through scripts/harness/with-display):
//   tavik_bench_capture [ROUNDS]   (default 7)

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "bench_timing.hpp"
#include "capture/capture_engine.hpp"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// An unmanaged window (so no window manager shrinks it to the screen) painted with 8 x 8 cells of changing
// colours, which PNG compresses about as well as a page of text.
xcb_window_t make_window(xcb_connection_t* c) {
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  const std::uint32_t values[] = {screen->black_pixel, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, kWidth, kHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, w);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, w, 0, nullptr);
  for (int row = 0; row * 8 < kHeight; ++row) {
    for (int column = 0; column * 8 < kWidth; ++column) {
      const std::uint32_t pixel = ((static_cast<std::uint32_t>(column * 37 + row * 11) & 0xFF) << 16) |
                                  ((static_cast<std::uint32_t>(row * 53) & 0xFF) << 8) |
                                  (static_cast<std::uint32_t>((column ^ row) * 29) & 0xFF);
      xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &pixel);
      const xcb_rectangle_t r{static_cast<std::int16_t>(column * 8), static_cast<std::int16_t>(row * 8), 8, 8};
      xcb_poly_fill_rectangle(c, w, gc, 1, &r);
    }
  }
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // painted before we look
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c) != 0) {
    std::fputs("tavik_bench_capture: no X display\n", stderr);
    return 2;
  }
  const xcb_window_t window = make_window(c);
  auto windows = tavik::platform::open_x11_foreign_windows();
  if (!windows || !windows->composite_available()) {
    std::fputs("tavik_bench_capture: the display has no Composite\n", stderr);
    return 2;
  }
  const std::string id = std::to_string(window);
  const std::string import_command = "import -window " + id + " png:- >/dev/null";
  const std::string xwd_command = "xwd -silent -id " + id + " >/dev/null";

  double ours = std::numeric_limits<double>::max();
  double theirs = ours;
  double floor = ours;
  std::size_t png_bytes = 0;
  for (int i = 0; i < rounds; ++i) {
    ours = std::min(ours, tavik::bench::seconds([&] {
      auto record = tavik::capture::capture_item_to_png(*windows, window);
      if (!record) {
        std::fprintf(stderr, "capture failed: %s\n", std::string(record.error().code).c_str());
        std::exit(1);
      }
      png_bytes = record->bytes.size();
    }));
    theirs = std::min(theirs, tavik::bench::seconds([&] {
      if (std::system(import_command.c_str()) != 0) std::exit(1);
    }));
    floor = std::min(floor, tavik::bench::seconds([&] {
      if (std::system(xwd_command.c_str()) != 0) std::exit(1);
    }));
  }
  std::printf("capture of a %dx%d window, best of %d\n", kWidth, kHeight, rounds);
  std::printf("  tavik (grab + RGBA + PNG, %zu bytes): %.1f ms\n", png_bytes, ours * 1000);
  std::printf("  import -window ID png:-:             %.1f ms\n", theirs * 1000);
  std::printf("  xwd (raw dump, the floor):           %.1f ms\n", floor * 1000);
  std::printf("  ratio tavik / import: %.2f (target: at most 1)\n", ours / theirs);
  xcb_disconnect(c);
  return 0;
}
