/*
 * Opens URIs and folders in the desktop's default application. A folder path is first turned into
 * a file URI, then both go through the same launch call, whose error details are dropped for a
 * plain false.
 */
#include <gio/gio.h>

#include "tavik/platform/desktop_opener.hpp"

namespace tavik::platform {
namespace {

bool launch_default(const char* uri) {
  GError* error = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return ok == TRUE;
}

class GioDesktopOpener final : public DesktopOpener {
 public:
  bool open_uri(const std::string& uri) override { return launch_default(uri.c_str()); }

  bool open_folder(const std::string& path) override {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (uri == nullptr) {
      if (error != nullptr) g_error_free(error);
      return false;
    }
    const bool ok = launch_default(uri);
    g_free(uri);
    return ok;
  }
};

}  // namespace

std::unique_ptr<DesktopOpener> make_gio_desktop_opener() { return std::make_unique<GioDesktopOpener>(); }

}  // namespace tavik::platform
