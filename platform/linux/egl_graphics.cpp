#include "egl_graphics.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <array>
#include <cstring>

namespace tavik::platform::gtk {
namespace {

bool names(const char* list, const char* extension) {
  if (list == nullptr) return false;
  const std::size_t length = std::strlen(extension);
  for (const char* at = std::strstr(list, extension); at != nullptr; at = std::strstr(at + 1, extension)) {
    const bool starts = at == list || at[-1] == ' ';
    const bool ends = at[length] == '\0' || at[length] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

// The devices are enumerated without making a display or a context: no driver is started for the question.
bool ask_egl() {
  if (!names(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_EXT_device_enumeration")) return false;
  const auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  const auto query_string =
      reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (query_devices == nullptr || query_string == nullptr) return false;
  std::array<EGLDeviceEXT, 16> devices{};
  EGLint count = 0;
  if (query_devices(static_cast<EGLint>(devices.size()), devices.data(), &count) != EGL_TRUE || count <= 0) {
    return false;
  }
  for (EGLint i = 0; i < count; ++i) {
    if (!names(query_string(devices[static_cast<std::size_t>(i)], EGL_EXTENSIONS), "EGL_MESA_device_software")) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool graphics_in_software() {
  static const bool software = ask_egl();
  return software;
}

}  // namespace tavik::platform::gtk
