// For the end-to-end tests only: another program that holds Ctrl+Shift+D (the default global shortcut) on the
// display, so that tavik cannot register it at start. Prints "key-grabber ready" once it holds the key and
// keeps it until it is ended.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>
#include <initializer_list>
#include <unistd.h>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "key-grabber: no display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  const int key = XKeysymToKeycode(display, XK_d);
  // Every combination of the lock modifiers, as a shortcut registration grabs them.
  for (const unsigned int locks : {0U, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
    XGrabKey(display, key, ControlMask | ShiftMask | locks, root, False, GrabModeAsync, GrabModeAsync);
  }
  XSync(display, False);
  std::printf("key-grabber ready\n");
  std::fflush(stdout);
  for (;;) pause();
}
