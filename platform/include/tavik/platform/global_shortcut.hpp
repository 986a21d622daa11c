#pragma once
// The global shortcut: a key combination delivered to the program whichever window has the focus.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tavik::platform {

enum ShortcutModifier : std::uint32_t {
  kModShift = 1u << 0,
  kModControl = 1u << 1,
  kModAlt = 1u << 2,
  kModSuper = 1u << 3,
};

struct Shortcut {
  std::uint32_t modifiers = 0;  // ShortcutModifier bits
  std::string key;              // a key name of the X keysym table ("D", "F5", "space", ...)
  bool operator==(const Shortcut&) const = default;
};

// pressed: true when the combination went down, false when it was released.
using ShortcutHandler = std::function<void(const Shortcut& shortcut, bool pressed)>;

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Main thread only. False when the system refuses it (another program holds the combination, or the key
  // is unknown); the shortcut is then not registered.
  virtual bool register_shortcut(const Shortcut& shortcut) = 0;
  // Releases this one combination; one that is not registered is left alone.
  virtual void unregister_shortcut(const Shortcut& shortcut) = 0;
  virtual void unregister_all() = 0;
};

// X11 key grabs on the root window (with the NumLock and CapsLock variants). The handler runs on the main
// thread. Main thread only, after the window system is initialised.
std::unique_ptr<GlobalShortcuts> make_x11_global_shortcuts(ShortcutHandler handler);

}  // namespace tavik::platform
