#pragma once

#include <functional>

namespace tavik::platform::gtk {

// Whether the web views can only draw WebGL in software: the system's EGL names no graphics device but Mesa's
// software one (llvmpipe), as on a machine without a GPU or a virtual display. False when there is a device of
// another kind or when EGL cannot tell. Asked once; the answer is kept for the process's life.
bool graphics_in_software();

// Whether Mesa's shader cache is to be turned off: GL is drawn in software and the environment (`get`, as getenv)
// says nothing of that cache being on or off. Mesa writes the cache from a thread at the lowest priority, and the
// first set-up of the web views' graphics waits for those writes on the main thread: on busy processors, with a
// cache still empty, the program's start stood still for up to a minute and more.
bool turns_shader_cache_off(bool software, const std::function<const char*(const char*)>& get);

}  // namespace tavik::platform::gtk
