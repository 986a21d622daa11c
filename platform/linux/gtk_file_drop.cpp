// File drops on a window's web view: drags from other programs that offer text/uri-list are taken by the
// window before the web view sees them; every other drag goes on to the web view (and so to the page). A window
// whose page takes drops itself leaves every drag to the web view and takes only the drop of local files, which
// the web view would pass on without them, and the drags of a type the web view does not know, which it would
// not pass on at all.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gtk_toplevels.hpp"
#include "tavik/platform/file_drop.hpp"

namespace tavik::platform {
namespace {

constexpr const char* kUriList = "text/uri-list";

// Drags from other programs that offer `type` are the window's: `take` gets the dropped data of that type.
struct DropBinding {
  std::string type;
  std::function<void(GtkSelectionData*)> take;
  FileDragHoverHandler hover;
  bool ours = false;      // the current drag is one we take
  bool awaiting = false;  // the drop's data was asked for
  bool over = false;      // the hover handler was told that such a drag is over the window

  void tell_over(bool now) {
    if (now == over) return;
    over = now;
    if (hover) hover(now);
  }
};

bool offers(const DropBinding& b, GdkDragContext* context) {
  // Drags that start in the program itself stay with the page.
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
    gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
    const bool wanted = g_ascii_strcasecmp(name, b.type.c_str()) == 0;
    g_free(name);
    if (wanted) return true;
  }
  return false;
}

gboolean on_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* b = static_cast<DropBinding*>(data);
  b->ours = offers(*b, context);
  if (!b->ours) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  b->tell_over(true);
  return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto* b = static_cast<DropBinding*>(data);
  b->tell_over(false);
  if (b->ours) g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* b = static_cast<DropBinding*>(data);
  if (!offers(*b, context)) return FALSE;
  b->tell_over(false);
  b->ours = true;
  b->awaiting = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern(b->type.c_str(), FALSE), time);
  return TRUE;
}

// The local paths that a text/uri-list names, in order.
std::vector<std::string> local_paths(GtkSelectionData* selection) {
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(selection); uris != nullptr) {
    for (gchar** u = uris; *u != nullptr; ++u) {
      // Only local files: g_filename_from_uri refuses every other scheme and a host other than this one.
      gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
      if (path != nullptr) {
        paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  return paths;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
             guint time, gpointer data) {
  auto* b = static_cast<DropBinding*>(data);
  if (!b->awaiting) return;  // the web view's own request
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  b->awaiting = false;
  b->ours = false;
  gtk_drag_finish(context, TRUE, FALSE, time);
  b->take(selection);
}

bool attach_drop(std::string_view label, DropBinding* binding) {
  GtkWindow* window = gtk::find_toplevel(label);
  GtkWidget* view = window != nullptr ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
  if (view == nullptr) {
    delete binding;
    return false;
  }
  // Connected before the web view's own class handlers run, which a handled drag then skips.
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), binding);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), binding);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), binding);
  g_signal_connect_data(view, "drag-data-received", G_CALLBACK(on_data), binding,
                        [](gpointer p, GClosure*) { delete static_cast<DropBinding*>(p); }, GConnectFlags{});
  return true;
}

// A window whose page takes drops: the web view reads a drag's data while it moves over the window, and the
// binding notes (holding a reference, so that the address names that drag alone) the drag whose uri-list
// names local files. Only that drag's drop is taken.
struct LocalDropBinding {
  FileDropHandler handler;
  GdkDragContext* files_drag = nullptr;
  bool awaiting = false;

  void note(GdkDragContext* context) {
    if (context == files_drag) return;
    if (files_drag != nullptr) g_object_unref(files_drag);
    files_drag = context != nullptr ? GDK_DRAG_CONTEXT(g_object_ref(context)) : nullptr;
  }
  ~LocalDropBinding() { note(nullptr); }
};

void on_local_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                   guint time, gpointer data) {
  auto* b = static_cast<LocalDropBinding*>(data);
  const bool uri_list = gtk_selection_data_get_target(selection) == gdk_atom_intern_static_string(kUriList);
  if (!b->awaiting) {
    // The web view's own request: it goes on to the web view; a uri-list with local files marks the drag.
    if (!uri_list) return;
    if (!local_paths(selection).empty()) {
      b->note(context);
    } else if (context == b->files_drag) {
      b->note(nullptr);
    }
    return;
  }
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  b->awaiting = false;
  b->note(nullptr);
  auto paths = local_paths(selection);
  gtk_drag_finish(context, TRUE, FALSE, time);
  if (b->handler) b->handler(std::move(paths));
}

gboolean on_local_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* b = static_cast<LocalDropBinding*>(data);
  if (context != b->files_drag || gtk_drag_get_source_widget(context) != nullptr) return FALSE;
  b->awaiting = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
  return TRUE;
}

}  // namespace

bool attach_gtk_file_drop(std::string_view label, FileDropHandler handler, FileDragHoverHandler hover) {
  auto take = [handler = std::move(handler)](GtkSelectionData* selection) {
    if (handler) handler(local_paths(selection));
  };
  return attach_drop(label, new DropBinding{kUriList, std::move(take), std::move(hover)});
}

bool attach_gtk_data_drop(std::string_view label, std::string type, DataDropHandler handler,
                          FileDragHoverHandler hover) {
  auto take = [handler = std::move(handler)](GtkSelectionData* selection) {
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(selection, &length);
    std::string_view data;
    if (bytes != nullptr && length > 0) {
      data = std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    }
    if (handler) handler(data);
  };
  GtkWindow* window = gtk::find_toplevel(label);
  GtkWidget* view = window != nullptr ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
  // The data of a drop reaches the widget only for a type in its list of drop targets, which holds the web
  // view's own types: this type joins them (the web view never asks for it, and its drags never reach it).
  GtkTargetList* targets = view != nullptr ? gtk_drag_dest_get_target_list(view) : nullptr;
  const GdkAtom atom = gdk_atom_intern(type.c_str(), FALSE);
  if (targets != nullptr && !gtk_target_list_find(targets, atom, nullptr)) {
    gtk_target_list_add(targets, atom, GTK_TARGET_OTHER_APP, 0);
  }
  return attach_drop(label, new DropBinding{std::move(type), std::move(take), std::move(hover)});
}

bool attach_gtk_local_file_drop(std::string_view label, FileDropHandler handler) {
  GtkWindow* window = gtk::find_toplevel(label);
  if (window == nullptr) return false;
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(window));
  if (view == nullptr) return false;
  auto* binding = new LocalDropBinding{std::move(handler)};
  // Connected before the web view's own class handlers: a taken drop skips them.
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_local_drop), binding);
  g_signal_connect_data(view, "drag-data-received", G_CALLBACK(on_local_data), binding,
                        [](gpointer p, GClosure*) { delete static_cast<LocalDropBinding*>(p); }, GConnectFlags{});
  return true;
}

}  // namespace tavik::platform
