/*
 * Sets the title and the keep-above state of a window named by its label. Each call searches GTK's
 * toplevels anew and keeps no pointer between calls, so it must run on the main thread and gives
 * false when no window bears the label.
 */
#include <gtk/gtk.h>

#include "gtk_toplevels.hpp"
#include "tavik/platform/window_attributes.hpp"

namespace tavik::platform {
namespace {

class GtkWindowAttributes final : public WindowAttributes {
 public:
  bool set_title(std::string_view label, const std::string& title) override {
    GtkWindow* window = find(label);
    if (window == nullptr) return false;
    // GTK copies the text, so the caller's string may go afterwards.
    gtk_window_set_title(window, title.c_str());
    return true;
  }

  bool set_always_on_top(std::string_view label, bool on_top) override {
    GtkWindow* window = find(label);
    if (window == nullptr) return false;
    // Only a request to the window manager: true means the window was found, not that it now stays
    // on top.
    gtk_window_set_keep_above(window, on_top ? TRUE : FALSE);
    return true;
  }

 private:
  // Found by its label, so that a changed title does not lose it.
  static GtkWindow* find(std::string_view label) { return gtk::find_toplevel(label); }
};

}  // namespace

std::unique_ptr<WindowAttributes> make_gtk_window_attributes() {
  return std::make_unique<GtkWindowAttributes>();
}

}  // namespace tavik::platform
