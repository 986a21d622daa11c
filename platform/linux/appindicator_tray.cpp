// The tray on a status-notifier item (libayatana-appindicator) with a GTK menu. The indicator takes its icon
// by name from a theme folder, so the picture is written as a PNG file into a private runtime folder.

#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "tavik/file_system.hpp"
#include "tavik/platform/tray.hpp"

namespace tavik::platform {
namespace {

// Removes any entry already at the path, then writes the bytes as a new file; the GError is freed
// here, so callers learn only success or failure.
bool write_private_file(const std::string& path, std::span<const unsigned char> bytes) {
  GError* error = nullptr;
  ::unlink(path.c_str());
  // The file is created with mode 0666 cut by the mask, so 0077 leaves 0600. The mask belongs to
  // the whole process, hence the restore right after the write.
  const mode_t old_mask = ::umask(0077);
  const gboolean ok = g_file_set_contents(path.c_str(), reinterpret_cast<const gchar*>(bytes.data()),
                                          static_cast<gssize>(bytes.size()), &error);
  ::umask(old_mask);
  if (error != nullptr) g_error_free(error);
  return ok == TRUE;
}

// What one menu entry's handler needs. The pointer aims at the tray's own on_item_, which stays in
// place when the unique_ptr holding the tray is moved.
struct ItemBinding {
  std::function<void(const std::string&)>* on_item;
  std::string id;
};

class AppIndicatorTray final : public Tray {
 public:
  AppIndicatorTray() = default;
  ~AppIndicatorTray() override {
    // Still null when set-up ended before the indicator was made.
    if (indicator_ != nullptr) g_object_unref(indicator_);
  }

  bool set_item_text(const std::string& id, const std::string& text) override {
    auto it = items_.find(id);
    if (it == items_.end()) return false;
    gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), text.c_str());
    return true;
  }

  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  // Borrowed pointers: the entries belong to the menu.
  std::map<std::string, GtkWidget*> items_;
  std::function<void(const std::string&)> on_item_;
  std::string folder_;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* b = static_cast<ItemBinding*>(data);
  // An empty callback is allowed: the click then does nothing.
  if (*b->on_item) (*b->on_item)(b->id);
}

}  // namespace

// On failure the tray is null and the text says why; on success the text is empty. The picture
// must be on disk before the indicator is made, which gets only its path.
TrayResult make_appindicator_tray(const TrayOptions& options) {
  auto tray = std::make_unique<AppIndicatorTray>();
  tray->on_item_ = options.on_item;
  tray->folder_ = private_runtime_folder(options.id);
  if (tray->folder_.empty()) return {nullptr, "no private folder for the tray icon"};
  const std::string icon_name = options.id;
  if (options.png.empty() || !write_private_file(tray->folder_ + "/" + icon_name + ".png", options.png)) {
    return {nullptr, "the tray icon could not be written"};
  }
  tray->menu_ = gtk_menu_new();
  for (const auto& item : options.items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
    auto* binding = new ItemBinding{&tray->on_item_, item.id};
    // The closure owns the binding: GLib runs the deleter when the handler goes away with its
    // entry.
    g_signal_connect_data(entry, "activate", G_CALLBACK(on_activate), binding,
                          [](gpointer p, GClosure*) { delete static_cast<ItemBinding*>(p); }, GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), entry);
    gtk_widget_show(entry);
    // With a repeated id both entries stay in the menu, but set_item_text() reaches only the later
    // one.
    tray->items_[item.id] = entry;
  }
  // The icon by its full path: the indicator then needs no icon theme of its own.
  const std::string icon_path = tray->folder_ + "/" + icon_name + ".png";
  AppIndicator* indicator =
      app_indicator_new(options.id.c_str(), icon_path.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (indicator == nullptr) return {nullptr, "the tray icon could not be created"};
  tray->indicator_ = indicator;
  app_indicator_set_title(indicator, options.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(tray->menu_));
  // A new indicator starts passive, which means hidden, so it is activated last, with title and
  // menu in place.
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return {std::move(tray), {}};
}

}  // namespace tavik::platform
