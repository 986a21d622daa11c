#pragma once
// The window-drop watcher's managed state: the pending offer of a window dropped on the bar. Registered at
// start with no pending offer; window capture fills it.

namespace tavik::window_drop {

struct WindowDropState {};

}  // namespace tavik::window_drop
