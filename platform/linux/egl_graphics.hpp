#pragma once

#include <functional>

namespace tavik::platform::gtk {

// Whether the web views can only draw WebGL in software: the system's EGL names no graphics device but Mesa's
// software one (llvmpipe), as on a machine without a GPU or a virtual display. False when there is a device of
// another kind or when EGL cannot tell. Asked once; the answer is kept for the process's life.
bool graphics_in_software();

// Whether Mesa's shader cache is to be held off for this process's first graphics set-up: GL is drawn in software
// and the environment (`get`, as getenv) says nothing of that cache being on or off. Mesa writes the cache from a
// thread at the lowest priority, and the web views' first set-up makes a screen and destroys it again on the main
// thread, which then waits for those writes: on busy processors, with a cache still empty, the whole program stood
// still for up to a minute and more.
bool holds_shader_cache_off(bool software, const std::function<const char*(const char*)>& get);

// Once this process's own graphics are set up (the first web view is made): the web processes started from here on
// keep the cache, where their pages' shaders are compiled. Does nothing where the cache was not held off.
void give_shader_cache_back();

}  // namespace tavik::platform::gtk
