// What a person sees of a window from the moment the X server has it viewable until it shows the workspace's
// home whole. Two readings, again and again:
//   the window itself: its own pixels and its opacity (the window is shown fully transparent and made opaque when
//            it is to be seen). This reading is cheap and runs in a tight loop, so that a half-drawn picture the
//            window holds while it is opaque is caught even when it stands for a few milliseconds or the starved
//            compositor has not painted it yet: whatever an opaque window holds is what the compositor puts on
//            the screen next;
//   the screen (the root window, which the compositor paints) where the window stands, once the window itself
//            holds its home: until the compositor has painted that home there.
// Each picture is one of:
//   painted  the workspace's home drawn whole: its top bar's surface between the word mark and the controls, the
//            word mark in the accent colour (the rule of painted.py), and below the top bar the home's text (its
//            greeting) in the full text colour, not one still rising from transparent;
//   desktop  still the desktop there (the colour of the screen's bottom right corner when this starts, which no
//            window covers), or the window still fully transparent: the window not seen yet;
//   blank    anything else: an empty page, the window's bare background, a top bar over an empty or half-drawn
//            body.
// Prints "viewable", then every change of what is seen ("seen blank 12.3 ms after viewable (window)") and at the
// end "painted N ms after viewable; blank pictures: K of M (window), K of M (screen)"; each line also carries the
// monotonic clock in seconds, for a benchmark to set beside a click. Exit code 0 when no blank picture was seen
// before the painted one, 1 when one was, 2 on a failure to read the display. Waits at most LIMIT seconds
// (default 300) in all.
//   tavik_e2e_window_reveal WINDOW_ID [LIMIT]
#include <time.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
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

// The window's opacity as the compositor is told it: _NET_WM_WINDOW_OPACITY, from 0 to 0xffffffff; a window
// without it is opaque. Nothing when the window cannot be asked.
std::optional<double> opacity_of(xcb_connection_t* c, xcb_window_t window, xcb_atom_t opacity) {
  auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, opacity, XCB_ATOM_CARDINAL, 0, 1), nullptr);
  if (reply == nullptr) return std::nullopt;
  double value = 1.0;
  if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
    value = static_cast<double>(*static_cast<const std::uint32_t*>(xcb_get_property_value(reply))) / 0xffffffffu;
  }
  std::free(reply);
  return value;
}

// A picture of the area at (x, y) of a drawable, in the server's 32-bit layout; a drawable of depth 32 (a window
// with an alpha channel) is put over the desktop's colour by its alpha times `opacity`. Nothing on a failure.
std::optional<Picture> read_picture(xcb_connection_t* c, xcb_drawable_t drawable, int x, int y, int width, int height,
                                    bool with_alpha, double opacity, Rgb desktop) {
  auto* image = xcb_get_image_reply(c,
                                    xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(x),
                                                  static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                                                  static_cast<std::uint16_t>(height), ~0u),
                                    nullptr);
  const std::size_t size = static_cast<std::size_t>(width) * height * 4;
  if (image == nullptr || static_cast<std::size_t>(xcb_get_image_data_length(image)) < size) {
    std::free(image);
    return std::nullopt;
  }
  Picture picture{width, height, std::string(reinterpret_cast<const char*>(xcb_get_image_data(image)), size)};
  std::free(image);
  if (with_alpha || opacity < 1.0) {
    // Premultiplied colour: what the compositor shows is colour * opacity + desktop * (1 - alpha * opacity).
    auto* p = reinterpret_cast<unsigned char*>(picture.bytes.data());
    const int under[3] = {desktop.b, desktop.g, desktop.r};
    for (std::size_t i = 0; i < size; i += 4) {
      const double alpha = (with_alpha ? p[i + 3] / 255.0 : 1.0) * opacity;
      for (int k = 0; k < 3; ++k) {
        p[i + k] = static_cast<unsigned char>(std::clamp(p[i + k] * opacity + under[k] * (1.0 - alpha), 0.0, 255.0));
      }
    }
  }
  return picture;
}

int watch(xcb_connection_t* c, xcb_screen_t* screen, xcb_window_t window, double limit) {
  const xcb_window_t root = screen->root;
  const double started = monotonic_seconds();
  Rgb desktop{};
  {
    auto picture = read_picture(c, root, screen->width_in_pixels - 1, screen->height_in_pixels - 1, 1, 1, false, 1.0,
                                desktop);
    if (!picture) return 2;
    desktop = picture->at(0, 0);
  }
  xcb_atom_t opacity_atom = XCB_ATOM_NONE;
  {
    static constexpr char kOpacity[] = "_NET_WM_WINDOW_OPACITY";
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kOpacity - 1, kOpacity), nullptr);
    if (atom == nullptr) return 2;
    opacity_atom = atom->atom;
    std::free(atom);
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

  struct Reading {
    const char* name;
    int pictures = 0;
    int blanks = 0;
  };
  Reading own{"window"};
  Reading screen_reading{"screen"};
  bool first = true;
  Seen last = Seen::Desktop;
  const char* last_source = "";
  const auto note = [&](Reading& reading, Seen seen, double now) {
    ++reading.pictures;
    if (seen == Seen::Blank) ++reading.blanks;
    if (first || seen != last || reading.name != last_source) {
      std::printf("seen %s %.1f ms after viewable (%s, at %.3f)\n", name(seen), (now - viewable_at) * 1000, reading.name,
                  now);
      std::fflush(stdout);
      first = false;
      last = seen;
      last_source = reading.name;
    }
  };
  const auto totals = [&] {
    return std::to_string(own.blanks) + " of " + std::to_string(own.pictures) + " (window), " +
           std::to_string(screen_reading.blanks) + " of " + std::to_string(screen_reading.pictures) + " (screen)";
  };

  // The window itself, until it holds its home while it is not fully transparent.
  for (;;) {
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    const auto opacity = opacity_of(c, window, opacity_atom);
    if (geometry == nullptr || !opacity) {
      std::free(geometry);
      return 2;
    }
    const int width = geometry->width;
    const int height = geometry->height;
    const bool with_alpha = geometry->depth == 32;
    std::free(geometry);
    Seen seen = Seen::Desktop;
    if (*opacity > 0.0) {
      auto picture = read_picture(c, window, 0, 0, width, height, with_alpha, *opacity, desktop);
      if (!picture) return 2;
      seen = classify(*picture, desktop);
    }
    const double now = monotonic_seconds();
    note(own, seen, now);
    if (seen == Seen::Painted) break;
    if (now - started > limit) {
      std::printf("never painted; blank pictures: %s\n", totals().c_str());
      return 1;
    }
  }

  // The screen where the window stands, until the compositor has put the home there.
  for (;;) {
    auto* origin = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (origin == nullptr || geometry == nullptr) {
      std::free(origin);
      std::free(geometry);
      return 2;
    }
    auto picture = read_picture(c, root, origin->dst_x, origin->dst_y, geometry->width, geometry->height, false, 1.0,
                                desktop);
    std::free(origin);
    std::free(geometry);
    const double now = monotonic_seconds();
    if (!picture) return 2;
    const Seen seen = classify(*picture, desktop);
    note(screen_reading, seen, now);
    if (seen == Seen::Painted) {
      std::printf("painted %.1f ms after viewable (at %.3f); blank pictures: %s\n", (now - viewable_at) * 1000, now,
                  totals().c_str());
      return own.blanks + screen_reading.blanks == 0 ? 0 : 1;
    }
    if (now - started > limit) {
      std::printf("never painted; blank pictures: %s\n", totals().c_str());
      return 1;
    }
  }
}

}  // namespace
