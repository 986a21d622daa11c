#pragma once
// The attributes of our top-level windows that change after creation: the title and staying above other
// windows. Main thread only; false when the window is missing or the change failed.

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace tavik::platform {

class WindowAttributes {
 public:
  virtual ~WindowAttributes() = default;
  virtual bool set_title(std::string_view label, const std::string& title) = 0;
  virtual bool set_always_on_top(std::string_view label, bool on_top) = 0;
};

// On the GTK window system's windows, found by their labels.
std::unique_ptr<WindowAttributes> make_gtk_window_attributes();

}  // namespace tavik::platform
