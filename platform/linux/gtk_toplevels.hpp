#pragma once
// The GTK windows of the window system by their labels. The window system tags each window it creates with
// its label; the other GTK services (frames, shapes, attributes, file drops) find a window by that label.

#include <gtk/gtk.h>

#include <string>
#include <string_view>

namespace tavik::platform::gtk {

inline constexpr const char* kLabelKey = "tavik-label";

// Called once by the window system for each window it creates.
inline void tag_toplevel(GtkWindow* window, std::string_view label) {
  g_object_set_data_full(G_OBJECT(window), kLabelKey, g_strndup(label.data(), label.size()), g_free);
}

// The window system's window with the label, else nullptr. Main thread only.
inline GtkWindow* find_toplevel(std::string_view label) {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* it = all; it != nullptr && found == nullptr; it = it->next) {
    auto* window = GTK_WINDOW(it->data);
    const auto* tag = static_cast<const char*>(g_object_get_data(G_OBJECT(window), kLabelKey));
    if (tag != nullptr && label == tag) found = window;
  }
  g_list_free(all);
  return found;
}

}  // namespace tavik::platform::gtk
