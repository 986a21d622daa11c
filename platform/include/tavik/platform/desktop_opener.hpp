#pragma once
// Handing a web address or a folder to the desktop's own handlers (the default browser, the file manager).

#include <memory>
#include <string>

namespace tavik::platform {

class DesktopOpener {
 public:
  virtual ~DesktopOpener() = default;
  // Opens the address with the desktop's default handler for its scheme, exactly as given. False when no
  // handler could be started.
  virtual bool open_uri(const std::string& uri) = 0;
  // Shows the folder (an absolute path) in the file manager. False when it could not be shown.
  virtual bool open_folder(const std::string& path) = 0;
};

// GIO's default handlers (g_app_info_launch_default_for_uri): the handler gets the text as one argument of
// its command line; no shell is involved.
std::unique_ptr<DesktopOpener> make_gio_desktop_opener();

}  // namespace tavik::platform
