// The global shortcut on X11: a passive key grab on the root window, once for each combination of the
// lock modifiers (NumLock, CapsLock) that would otherwise make the grab miss. Key events reach the program
// through a GDK event filter on the main thread.

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

#include "tavik/platform/global_shortcut.hpp"

namespace tavik::platform {
namespace {

struct Grab {
  Shortcut shortcut;
  KeyCode keycode = 0;
  unsigned int modifiers = 0;
  bool down = false;
};

unsigned int x_modifiers(std::uint32_t m) {
  unsigned int x = 0;
  if ((m & kModShift) != 0) x |= ShiftMask;
  if ((m & kModControl) != 0) x |= ControlMask;
  if ((m & kModAlt) != 0) x |= Mod1Mask;
  if ((m & kModSuper) != 0) x |= Mod4Mask;
  return x;
}

// The modifier bit that NumLock sets on this display (usually Mod2).
unsigned int numlock_mask(Display* display) {
  unsigned int mask = 0;
  const KeyCode numlock = XKeysymToKeycode(display, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) return Mod2Mask;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < map->max_keypermod; ++j) {
      if (numlock != 0 && map->modifiermap[i * map->max_keypermod + j] == numlock) mask = 1u << i;
    }
  }
  XFreeModifiermap(map);
  return mask == 0 ? Mod2Mask : mask;
}

class X11GlobalShortcuts final : public GlobalShortcuts {
 public:
  explicit X11GlobalShortcuts(ShortcutHandler handler) : handler_(std::move(handler)) {
    gdk_window_add_filter(nullptr, &X11GlobalShortcuts::filter, this);
  }
  ~X11GlobalShortcuts() override {
    unregister_all();
    gdk_window_remove_filter(nullptr, &X11GlobalShortcuts::filter, this);
  }

  bool register_shortcut(const Shortcut& shortcut) override {
    GdkDisplay* gdk_display = gdk_display_get_default();
    if (gdk_display == nullptr || !GDK_IS_X11_DISPLAY(gdk_display)) return false;
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
    const KeySym keysym = XStringToKeysym(shortcut.key.c_str());
    if (keysym == NoSymbol) return false;
    const KeyCode keycode = XKeysymToKeycode(display, keysym);
    if (keycode == 0) return false;
    const unsigned int modifiers = x_modifiers(shortcut.modifiers);
    const Window root = DefaultRootWindow(display);
    const unsigned int numlock = numlock_mask(display);
    const unsigned int variants[] = {0, LockMask, numlock, LockMask | numlock};
    // A combination that another program grabbed gives BadAccess; the error trap keeps Xlib from exiting.
    gdk_x11_display_error_trap_push(gdk_display);
    for (const unsigned int v : variants) {
      XGrabKey(display, keycode, modifiers | v, root, False, GrabModeAsync, GrabModeAsync);
    }
    XSync(display, False);
    if (gdk_x11_display_error_trap_pop(gdk_display) != 0) {
      gdk_x11_display_error_trap_push(gdk_display);
      for (const unsigned int v : variants) XUngrabKey(display, keycode, modifiers | v, root);
      XSync(display, False);
      gdk_x11_display_error_trap_pop_ignored(gdk_display);
      return false;
    }
    grabs_.push_back({shortcut, keycode, modifiers});
    lock_bits_ = LockMask | numlock;
    return true;
  }

  void unregister_shortcut(const Shortcut& shortcut) override {
    ungrab([&shortcut](const Shortcut& held) { return held == shortcut; });
  }

  void unregister_all() override {
    ungrab([](const Shortcut&) { return true; });
  }

 private:
  // Releases the grabs whose shortcut matches and forgets them.
  template <typename Matches>
  void ungrab(Matches matches) {
    GdkDisplay* gdk_display = gdk_display_get_default();
    if (gdk_display != nullptr && GDK_IS_X11_DISPLAY(gdk_display)) {
      Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
      const Window root = DefaultRootWindow(display);
      const unsigned int numlock = numlock_mask(display);
      const unsigned int variants[] = {0, LockMask, numlock, LockMask | numlock};
      gdk_x11_display_error_trap_push(gdk_display);
      for (const auto& g : grabs_) {
        if (!matches(g.shortcut)) continue;
        for (const unsigned int v : variants) XUngrabKey(display, g.keycode, g.modifiers | v, root);
      }
      XSync(display, False);
      gdk_x11_display_error_trap_pop_ignored(gdk_display);
    }
    std::erase_if(grabs_, [&matches](const auto& g) { return matches(g.shortcut); });
  }

  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11GlobalShortcuts*>(data);
    const auto* e = static_cast<const XEvent*>(xevent);
    if (e->type == KeyPress) return self->on_press(e->xkey);
    if (e->type == KeyRelease) return self->on_release(e->xkey);
    return GDK_FILTER_CONTINUE;
  }

  GdkFilterReturn on_press(const XKeyEvent& key) {
    const unsigned int state = key.state & ~lock_bits_ & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
    for (auto& g : grabs_) {
      if (g.keycode != key.keycode || g.modifiers != state) continue;
      // A held key repeats its press (GDK turns on detectable auto-repeat): only the first one counts.
      if (g.down) return GDK_FILTER_REMOVE;
      g.down = true;
      if (handler_) handler_(g.shortcut, true);
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }

  // The key's release ends the press whatever the modifiers are by then: people (and xdotool) often let go
  // of Control and Shift before the letter, and a release matched on the modifiers too would leave the key
  // marked as held, so that every later press counted as a repeat.
  GdkFilterReturn on_release(const XKeyEvent& key) {
    bool ours = false;
    for (auto& g : grabs_) {
      if (g.keycode != key.keycode || !g.down) continue;
      g.down = false;
      ours = true;
      if (handler_) handler_(g.shortcut, false);
    }
    return ours ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
  }

  ShortcutHandler handler_;
  std::vector<Grab> grabs_;
  unsigned int lock_bits_ = LockMask | Mod2Mask;
};

}  // namespace

std::unique_ptr<GlobalShortcuts> make_x11_global_shortcuts(ShortcutHandler handler) {
  return std::make_unique<X11GlobalShortcuts>(std::move(handler));
}

}  // namespace tavik::platform
