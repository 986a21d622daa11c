#include "egl_graphics.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "tavik/platform/windowing.hpp"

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

bool holds_shader_cache_off(bool software, const std::function<const char*(const char*)>& get) {
  return software && get("MESA_SHADER_CACHE_DISABLE") == nullptr && get("MESA_GLSL_CACHE_DISABLE") == nullptr;
}

namespace {
// Set on the main thread before any other thread runs, read and cleared on the main thread after.
bool cache_held_off = false;
}  // namespace

void give_shader_cache_back() {
  if (!cache_held_off) return;
  cache_held_off = false;
  // The name is in the environment already: its value is replaced in place, never removed, so a thread that
  // reads the environment meanwhile still finds every other name.
  ::setenv("MESA_SHADER_CACHE_DISABLE", "false", 1);
}

}  // namespace tavik::platform::gtk

namespace tavik::platform {

void prepare_graphics_environment() {
  if (gtk::holds_shader_cache_off(gtk::graphics_in_software(), [](const char* name) { return std::getenv(name); })) {
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    gtk::cache_held_off = true;
  }
}

}  // namespace tavik::platform
