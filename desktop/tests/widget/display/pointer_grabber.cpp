// Another program holding the pointer: grabs it on the root window of a connection of its own, prints
// "grabbed" once the server has granted the grab, and lets go when its standard input ends. While it holds the
// pointer the server reports crossings into and out of other programs' windows to it alone.
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main() {
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c) != 0) return 2;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&it);
  const xcb_window_t root = it.data->root;
  // Another client (the window manager after a click) may hold it for a moment: asked again until granted.
  bool held = false;
  for (int attempt = 0; attempt < 3000 && !held; ++attempt) {
    auto* reply = xcb_grab_pointer_reply(
        c,
        xcb_grab_pointer(c, 0, root,
                         XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW,
                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_WINDOW_NONE, XCB_CURSOR_NONE, XCB_CURRENT_TIME),
        nullptr);
    held = reply != nullptr && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!held) {
    std::printf("not granted\n");
    return 1;
  }
  std::printf("grabbed\n");
  std::fflush(stdout);
  char buffer[64];
  while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
  xcb_flush(c);
  xcb_disconnect(c);
  return 0;
}
