#pragma once
// The tray icon with its menu.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tavik::platform {

struct TrayItem {
  std::string id;
  std::string text;
};

struct TrayOptions {
  std::string id;                       // the icon's identifier on the desktop
  std::string tooltip;
  std::span<const unsigned char> png;   // the icon picture
  std::vector<TrayItem> items;          // the menu, top to bottom
  std::function<void(const std::string& id)> on_item;  // called on the main thread with the chosen id
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Main thread only. False for an unknown id.
  virtual bool set_item_text(const std::string& id, const std::string& text) = 0;
};

struct TrayResult {
  std::unique_ptr<Tray> tray;  // null on failure
  std::string error;
};

// A status-notifier item (libayatana-appindicator) with a GTK menu. Main thread only.
TrayResult make_appindicator_tray(const TrayOptions& options);

}  // namespace tavik::platform
