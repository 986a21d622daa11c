// A window of another program for the capture tests: WIDTH x HEIGHT pixels titled TITLE, with its process id
// in _NET_WM_PID, painted with a known pattern of 16 x 16 cells (red from the column, green from the row,
// blue from both). Prints "ready ID" once it is mapped and painted, and repaints on every exposure.
//   tavik_pattern_window WIDTH HEIGHT TITLE

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = r != nullptr ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(r);
  return atom;
}

std::uint32_t cell_pixel(int column, int row) {
  const std::uint32_t red = static_cast<std::uint32_t>(column * 37 + 11) & 0xFF;
  const std::uint32_t green = static_cast<std::uint32_t>(row * 53 + 7) & 0xFF;
  const std::uint32_t blue = static_cast<std::uint32_t>((column + row) * 29) & 0xFF;
  return (red << 16) | (green << 8) | blue;
}

void paint(xcb_connection_t* c, xcb_window_t w, xcb_gcontext_t gc, int width, int height) {
  for (int row = 0; row * 16 < height; ++row) {
    for (int column = 0; column * 16 < width; ++column) {
      const std::uint32_t pixel = cell_pixel(column, row);
      xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &pixel);
      const xcb_rectangle_t r{static_cast<std::int16_t>(column * 16), static_cast<std::int16_t>(row * 16), 16, 16};
      xcb_poly_fill_rectangle(c, w, gc, 1, &r);
    }
  }
  xcb_flush(c);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int width = std::atoi(argv[1]);
  const int height = std::atoi(argv[2]);
  const std::string title = argv[3];
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c) != 0) return 2;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&it);
  xcb_screen_t* screen = it.data;
  if (screen->root_depth != 24) return 3;  // the pattern's pixel values are 8-8-8 true colour

  const xcb_window_t w = xcb_generate_id(c);
  const std::uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 40, 60, static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, intern(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, intern(c, "_NET_WM_NAME"), intern(c, "UTF8_STRING"), 8,
                      static_cast<std::uint32_t>(title.size()), title.data());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(title.size()), title.data());
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, w, 0, nullptr);
  xcb_map_window(c, w);
  xcb_flush(c);

  bool announced = false;
  while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
    if ((e->response_type & 0x7F) == XCB_EXPOSE && reinterpret_cast<xcb_expose_event_t*>(e)->count == 0) {
      paint(c, w, gc, width, height);
      if (!announced) {
        // A round trip, so the painting has reached the server before anyone looks.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        std::printf("ready %u\n", w);
        std::fflush(stdout);
        announced = true;
      }
    }
    std::free(e);
  }
  return 0;
}
