// What a person sees of a window from the moment the X server has it viewable until it shows the workspace's
// home whole: the screen (the root window, which the compositor paints) where the window stands, read again and
// again. Each picture of the window is one of:
//   painted  the workspace's home drawn whole: its top bar's surface between the word mark and the controls, the
//            word mark in the accent colour (the rule of painted.py), and below the top bar the home's text (its
//            greeting) in the full text colour, not one still rising from transparent;
//   desktop  still the desktop there (the colour of the screen's bottom right corner when this starts, which no
//            window covers), the window not shown yet;
//   blank    anything else: an empty page, the window's bare background, a top bar over an empty or half-drawn
//            body.
// Prints "viewable", then every change of what is seen ("seen blank 12.3 ms after viewable") and at the end
// "painted N ms after viewable; blank pictures: K"; each line also carries the monotonic clock in seconds, for
// a benchmark to set beside a click. Exit code 0 when no blank picture was seen before the painted one, 1 when one
// was, 2 on a failure to read the display. Waits at most LIMIT seconds (default 300) in all.
//   tavik_e2e_window_reveal WINDOW_ID [LIMIT]
#include <time.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct Rgb {
  int r, g, b;
};

int distance(Rgb a, Rgb b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

double monotonic_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A picture in the server's 32-bit little-endian layout (blue, green, red, unused).
struct Picture {
  int width = 0;
  int height = 0;
  std::string bytes;
  Rgb at(int x, int y) const {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + (static_cast<std::size_t>(y) * width + x) * 4;
    return {p[2], p[1], p[0]};
  }
};

enum class Seen { Desktop, Blank, Painted };

const char* name(Seen s) { return s == Seen::Desktop ? "desktop" : s == Seen::Blank ? "blank" : "painted"; }

// The top bar's height: the desktop is told from the window by these rows.
constexpr int kTopBar = 56;

Seen classify(const Picture& p, Rgb desktop) {
  constexpr Rgb kSurface{0xFF, 0xFF, 0xFF};
  constexpr Rgb kAccent{0x14, 0x63, 0xFF};
  constexpr Rgb kText{0x0B, 0x0F, 0x19};
  int at_desktop = 0;
  int total = 0;
  for (int y = 0; y < std::min(p.height, kTopBar); y += 4) {
    for (int x = 0; x < p.width; x += 4) {
      ++total;
      if (distance(p.at(x, y), desktop) <= 8) ++at_desktop;
    }
  }
  if (total > 0 && at_desktop * 10 >= total * 9) return Seen::Desktop;
  if (p.width < 400 || p.height < 48) return Seen::Blank;
  for (int y = 6; y < 48; ++y) {
    for (int x = p.width / 2 - 150; x < p.width / 2 + 150; ++x) {
      if (distance(p.at(x, y), kSurface) > 6) return Seen::Blank;
    }
  }
  int mark = 0;
  for (int y = 8; y < 48; ++y) {
    for (int x = 12; x < 110; ++x) {
      if (distance(p.at(x, y), kAccent) < 60) ++mark;
    }
  }
  if (mark < 30) return Seen::Blank;
  // The home (at most 640 pixels wide, in the middle) holds its greeting in the text colour; while the home still
  // rises from transparent, its text is lighter than that.
  int text = 0;
  for (int y = kTopBar; y < p.height; ++y) {
    for (int x = std::max(0, p.width / 2 - 320); x < std::min(p.width, p.width / 2 + 320); ++x) {
      if (distance(p.at(x, y), kText) <= 10) ++text;
    }
  }
  return text >= 150 ? Seen::Painted : Seen::Blank;
}

}  // namespace

namespace {

int watch(xcb_connection_t* c, xcb_screen_t* screen, xcb_window_t window, double limit);

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tavik_e2e_window_reveal WINDOW_ID [LIMIT]\n");
    return 2;
  }
  const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
  const double limit = argc > 2 ? std::atof(argv[2]) : 300;
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c) != 0) {
    xcb_disconnect(c);
    return 2;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
  const int status = it.rem > 0 ? watch(c, it.data, window, limit) : 2;
  std::fflush(stdout);
  xcb_disconnect(c);
  return status;
}

namespace {

int watch(xcb_connection_t* c, xcb_screen_t* screen, xcb_window_t window, double limit) {
  const xcb_window_t root = screen->root;
  const double started = monotonic_seconds();
  Rgb desktop{};
  {
    auto* corner = xcb_get_image_reply(c,
                                       xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root,
                                                     static_cast<std::int16_t>(screen->width_in_pixels - 1),
                                                     static_cast<std::int16_t>(screen->height_in_pixels - 1), 1, 1, ~0u),
                                       nullptr);
    if (corner == nullptr || xcb_get_image_data_length(corner) < 4) {
      std::free(corner);
      return 2;
    }
    const unsigned char* p = xcb_get_image_data(corner);
    desktop = {p[2], p[1], p[0]};
    std::free(corner);
  }

  for (;;) {
    auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    if (attributes == nullptr) {
      std::fprintf(stderr, "no window 0x%x\n", window);
      return 2;
    }
    const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (viewable) break;
    if (monotonic_seconds() - started > limit) {
      std::printf("never viewable\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double viewable_at = monotonic_seconds();
  std::printf("viewable at %.3f\n", viewable_at);
  std::fflush(stdout);

  int blanks = 0;
  bool first = true;
  Seen last = Seen::Desktop;
  for (;;) {
    auto* origin = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (origin == nullptr || geometry == nullptr) {
      std::free(origin);
      std::free(geometry);
      return 2;
    }
    const int width = geometry->width;
    const int height = geometry->height;
    auto* image = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, origin->dst_x, origin->dst_y, static_cast<std::uint16_t>(width),
                         static_cast<std::uint16_t>(height), ~0u),
        nullptr);
    std::free(origin);
    std::free(geometry);
    const double now = monotonic_seconds();
    if (image == nullptr || xcb_get_image_data_length(image) < width * height * 4) {
      std::free(image);
      return 2;
    }
    Picture picture{width, height, std::string(reinterpret_cast<const char*>(xcb_get_image_data(image)),
                                               static_cast<std::size_t>(width) * height * 4)};
    std::free(image);
    const Seen seen = classify(picture, desktop);
    if (seen == Seen::Blank) ++blanks;
    if (first || seen != last) {
      std::printf("seen %s %.1f ms after viewable (at %.3f)\n", name(seen), (now - viewable_at) * 1000, now);
      std::fflush(stdout);
      first = false;
      last = seen;
    }
    if (seen == Seen::Painted) {
      std::printf("painted %.1f ms after viewable (at %.3f); blank pictures: %d\n", (now - viewable_at) * 1000, now,
                  blanks);
      return blanks == 0 ? 0 : 1;
    }
    if (now - started > limit) {
      std::printf("never painted; blank pictures: %d\n", blanks);
      return 1;
    }
  }
}

}  // namespace
