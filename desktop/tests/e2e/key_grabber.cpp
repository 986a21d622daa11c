// For the end-to-end tests only: another program that holds a key combination on the display, so that tavik
// cannot register it. The combination is the argument, written as "ctrl+alt+j" (modifiers ctrl, shift and alt,
// then one key by its X name); without one, Ctrl+Shift+D (the default global shortcut), so that tavik cannot
// register it at start. Prints "key-grabber ready" once it holds the key and keeps it until it is ended.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  std::istringstream parts(argc > 1 ? argv[1] : "ctrl+shift+d");
  unsigned int modifiers = 0;
  std::string part;
  std::string key;
  while (std::getline(parts, part, '+')) {
    if (!key.empty()) {
      if (key == "ctrl") modifiers |= ControlMask;
      else if (key == "shift") modifiers |= ShiftMask;
      else if (key == "alt") modifiers |= Mod1Mask;
      else {
        std::fprintf(stderr, "key-grabber: unknown modifier %s\n", key.c_str());
        return 1;
      }
    }
    key = part;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "key-grabber: no display\n");
    return 1;
  }
  const KeySym symbol = XStringToKeysym(key.c_str());
  const int code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
  if (code == 0) {
    std::fprintf(stderr, "key-grabber: unknown key %s\n", key.c_str());
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  // Every combination of the lock modifiers, as a shortcut registration grabs them.
  for (const unsigned int locks : {0U, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
    XGrabKey(display, code, modifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
  }
  XSync(display, False);
  std::printf("key-grabber ready\n");
  std::fflush(stdout);
  for (;;) pause();
}
