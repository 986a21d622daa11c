// The peer of the start-up benchmark: the least WebKitGTK program that shows the same bundled pages the way
// tavik does (one shared web context with the asset scheme, a shown bar window and a hidden workspace window).
// It prints "peer: page loaded <label>" on standard error when each page has loaded.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bundle/asset_bundle.hpp"

namespace {

void serve(WebKitURISchemeRequest* request, gpointer) {
  auto answer = tavik::bundle::serve_asset(webkit_uri_scheme_request_get_path(request));
  auto* holder = new std::shared_ptr<const std::string>(answer.body);
  GBytes* bytes = g_bytes_new_with_free_func(
      (*holder)->data(), (*holder)->size(),
      [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); }, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>((*holder)->size()));
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void loaded(WebKitWebView*, WebKitLoadEvent event, gpointer label) {
  if (event == WEBKIT_LOAD_FINISHED) {
    std::fprintf(stderr, "peer: page loaded %s\n", static_cast<const char*>(label));
    std::fflush(stderr);
  }
}

void open_window(WebKitWebContext* context, const char* label, int width, int height, bool shown) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_signal_connect(view, "load-changed", G_CALLBACK(loaded), const_cast<char*>(label));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view),
                           (std::string("tavik://localhost/index.html?window=") + label).c_str());
  if (shown) gtk_widget_show(window);
}

}  // namespace

int main() {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "/tmp";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", (home + "/peer-data").c_str(), "base-cache-directory", (home + "/peer-cache").c_str(),
      nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  webkit_web_context_register_uri_scheme(context, "tavik", serve, nullptr, nullptr);
  open_window(context, "bar", 320, 220, true);
  open_window(context, "workspace", 1080, 760, false);
  gtk_main();
  return 0;
}
