// A window under everything that covers the whole screen and prints each pointer press it receives:
// "press X Y" in screen coordinates. Prints "ready" once it is mapped.

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

int main() {
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c) != 0) return 2;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&it);
  xcb_screen_t* screen = it.data;
  const xcb_window_t w = xcb_generate_id(c);
  const uint32_t values[] = {screen->white_pixel, 1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, screen->width_in_pixels, screen->height_in_pixels,
                    0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(c, w);
  const uint32_t below[] = {XCB_STACK_MODE_BELOW};
  xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, below);
  xcb_flush(c);
  std::printf("ready %u\n", w);
  std::fflush(stdout);
  while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
    if ((e->response_type & 0x7f) == XCB_BUTTON_PRESS) {
      auto* press = reinterpret_cast<xcb_button_press_event_t*>(e);
      std::printf("press %d %d\n", press->root_x, press->root_y);
      std::fflush(stdout);
    }
    std::free(e);
  }
  return 0;
}
