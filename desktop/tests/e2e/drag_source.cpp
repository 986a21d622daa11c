// A drag source for the end-to-end tests, as a file manager or a web browser would be one: a small window
// titled "tavik-drag-source" at the top-left corner of the screen whose whole area starts an XDND drag. Given
// files, it offers text/uri-list with their file:// addresses, as a file manager does; given --offer pairs, it
// offers each type with its data as it stands (a link as text/uri-list, text as text/plain;charset=utf-8, a
// page captured by the browser extension as its JSON under the extension's type, or several at once). The test
// drives it with xdotool (press over this window, move onto the target, release). Prints "drag-source ready"
// once shown and "drag-source end" when a drag has ended.
//   tavik_e2e_drag_source FILE...
//   tavik_e2e_drag_source --offer TYPE DATA [--offer TYPE DATA]...

#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> uris;
struct Offer {
  std::string type;
  std::string data;
};
std::vector<Offer> offers;

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint info, guint, gpointer) {
  if (!offers.empty()) {
    if (info >= offers.size()) return;
    const auto& offer = offers[info];
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(offer.data.data()), static_cast<gint>(offer.data.size()));
    return;
  }
  std::vector<gchar*> list;
  for (auto& uri : uris) list.push_back(uri.data());
  list.push_back(nullptr);
  gtk_selection_data_set_uris(selection, list.data());
}

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer) {
  std::printf("drag-source end\n");
  std::fflush(stdout);
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  std::printf("drag-source ready\n");
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: tavik_e2e_drag_source FILE... | --offer TYPE DATA...\n");
    return 2;
  }
  if (std::string(argv[1]) == "--offer") {
    for (int i = 1; i < argc; i += 3) {
      if (std::string(argv[i]) != "--offer" || i + 2 >= argc) {
        std::fprintf(stderr, "each --offer needs a type and its data\n");
        return 2;
      }
      offers.push_back({argv[i + 1], argv[i + 2]});
    }
  }
  for (int i = offers.empty() ? 1 : argc; i < argc; ++i) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(argv[i], nullptr, &error);
    if (uri == nullptr) {
      std::fprintf(stderr, "not an absolute path: %s\n", argv[i]);
      g_clear_error(&error);
      return 2;
    }
    uris.emplace_back(uri);
    g_free(uri);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "tavik-drag-source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  std::vector<GtkTargetEntry> targets;
  for (std::size_t i = 0; i < offers.size(); ++i) {
    targets.push_back({offers[i].type.data(), 0, static_cast<guint>(i)});
  }
  if (targets.empty()) targets.push_back({const_cast<gchar*>("text/uri-list"), 0, 0});
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, targets.data(), static_cast<gint>(targets.size()), GDK_ACTION_COPY);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  g_signal_connect(area, "drag-end", G_CALLBACK(on_drag_end), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
