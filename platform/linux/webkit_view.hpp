#pragma once
// The web side of the GTK window system: one shared web context for both windows, serving our embedded
// assets over the tavik:// scheme, and the web views with the navigation rule.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "tavik/platform/windowing.hpp"

namespace tavik::platform::gtk {

// The scheme and host of our own origin: tavik://localhost/...
inline constexpr const char* kAssetScheme = "tavik";
inline constexpr const char* kAssetHost = "localhost";

struct WebShared {
  AssetServer server;
  NavigationRule rule;
  WebKitWebContext* context = nullptr;  // made on first use, kept for the life of the process
};

// The shared context (one persistent website-data manager, the asset scheme registered secure and
// CORS-enabled). Main thread only.
WebKitWebContext* web_context(WebShared& shared);

// A web view of the shared context for a window, loading options.page from our origin.
GtkWidget* new_web_view(WebShared& shared, const WindowOptions& options);

}  // namespace tavik::platform::gtk
