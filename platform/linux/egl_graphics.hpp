#pragma once

namespace tavik::platform::gtk {

// Whether the web views can only draw WebGL in software: the system's EGL names no graphics device but Mesa's
// software one (llvmpipe), as on a machine without a GPU or a virtual display. False when there is a device of
// another kind or when EGL cannot tell. Asked once; the answer is kept for the process's life.
bool graphics_in_software();

}  // namespace tavik::platform::gtk
