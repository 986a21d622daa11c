#pragma once
// The web side of the GTK window system: one shared web context for both windows, serving our embedded
// assets over the tavik:// scheme, and the web views with the navigation rule.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "tavik/platform/windowing.hpp"

namespace tavik::platform::gtk {

// The scheme and host of our own origin: tavik://localhost/...
inline constexpr const char* kAssetScheme = "tavik";
inline constexpr const char* kAssetHost = "localhost";

// The scheme of the command channel: pages POST to ipc://localhost/<command>.
inline constexpr const char* kIpcScheme = "ipc";

struct WebShared {
  AssetServer server;
  NavigationRule rule;
  IpcHandler ipc;
  std::function<bool(std::function<void()>)> post;  // hand-over to the main thread
  std::map<std::string, WebKitWebView*> views;       // by window label; main thread only
  // Events for a page that has not finished loading wait here (event, payload), by window label; main thread.
  std::set<std::string> loaded_pages;
  std::map<std::string, std::deque<std::pair<std::string, std::string>>> held_events;
  WebKitWebContext* context = nullptr;  // made on first use, kept for the life of the process
  // A page of ours reported that what it shows is drawn whole (by window label); main thread.
  std::function<void(const std::string&)> drawn;
  // A view began to load a page (by window label); main thread.
  std::function<void(const std::string&)> load_started;
};

// Delivers an event to the page of a window: the payload reaches the page's listeners as data, never as
// script text. An event for a page that is still loading is kept (the newest 32) and delivered once it has
// loaded, so that a failure reported during start-up is not lost. True when delivered, kept, or when no
// window has the label.
bool deliver_event(WebShared& shared, std::string_view label, std::string_view event, const std::string& payload);

// The shared context (one persistent website-data manager, the asset scheme registered secure and
// CORS-enabled). Main thread only.
WebKitWebContext* web_context(WebShared& shared);

// A web view of the shared context for a window, loading options.page from our origin.
GtkWidget* new_web_view(WebShared& shared, const WindowOptions& options);

// Lets go of every view: none of them calls into `shared` any more, even when it is finalised later. For an owner
// of `shared` that goes before its views. Main thread only.
void release_views(WebShared& shared);

}  // namespace tavik::platform::gtk
