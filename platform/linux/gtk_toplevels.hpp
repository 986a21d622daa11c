#pragma once
// Finding the GTK window of a label. The window system keeps its windows to itself, so a window is found
// once by its title (unique among ours, fixed at creation) and then tagged with its label.

#include <gtk/gtk.h>

#include <string_view>

namespace tavik::platform::gtk {

// The window tagged with the label; else the untagged window with the title, which is tagged now; else
// nullptr. Main thread only.
GtkWindow* find_toplevel(std::string_view label, std::string_view title);

}  // namespace tavik::platform::gtk
