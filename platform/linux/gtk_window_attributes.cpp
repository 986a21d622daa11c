#include <gtk/gtk.h>

#include "gtk_toplevels.hpp"
#include "tavik/platform/window_attributes.hpp"

namespace tavik::platform {
namespace {

class GtkWindowAttributes final : public WindowAttributes {
 public:
  explicit GtkWindowAttributes(std::map<std::string, std::string, std::less<>> titles) : titles_(std::move(titles)) {}

  bool set_title(std::string_view label, const std::string& title) override {
    GtkWindow* window = find(label);
    if (window == nullptr) return false;
    gtk_window_set_title(window, title.c_str());
    return true;
  }

  bool set_always_on_top(std::string_view label, bool on_top) override {
    GtkWindow* window = find(label);
    if (window == nullptr) return false;
    gtk_window_set_keep_above(window, on_top ? TRUE : FALSE);
    return true;
  }

 private:
  // Found by the title it was created with, then by the label it is tagged with from then on, so that a
  // changed title does not lose it.
  GtkWindow* find(std::string_view label) {
    auto it = titles_.find(label);
    return gtk::find_toplevel(label, it == titles_.end() ? std::string_view() : std::string_view(it->second));
  }
  std::map<std::string, std::string, std::less<>> titles_;
};

}  // namespace

std::unique_ptr<WindowAttributes> make_gtk_window_attributes(std::map<std::string, std::string, std::less<>> titles) {
  return std::make_unique<GtkWindowAttributes>(std::move(titles));
}

}  // namespace tavik::platform
