// The hover test on a connection of its own to the X display, through xcb: every failure (a vanished
// window included) comes back as an error reply, and no process-wide error handler is involved.

#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "tavik/platform/window_shape.hpp"
#include "xcb_support.hpp"

namespace tavik::platform {
namespace {

using xcb::Owned;

int saturating_difference(std::int64_t a, std::int64_t b) {
  const std::int64_t d = a - b;
  if (d > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (d < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(d);
}

class XcbPointerProbe final : public PointerProbe {
 public:
  XcbPointerProbe(xcb_connection_t* connection, xcb_window_t root) : c_(connection), root_(root) {
    Owned<xcb_intern_atom_reply_t> atom;
    atom.reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 1, 11, "_NET_WM_PID"), &atom.error);
    if (atom) pid_atom_ = atom->atom;
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c_, &xcb_shape_id);
    shape_ = shape != nullptr && shape->present != 0;
  }
  ~XcbPointerProbe() override { xcb_disconnect(c_); }

  std::optional<HoverAnswer> test(NativeHandle handle) override {
    if (xcb_connection_has_error(c_) != 0) return std::nullopt;
    const auto window = static_cast<xcb_window_t>(handle);

    // Steps 1 to 3 go to the server together and come back in one round trip, with the window's place and size:
    // the test runs every 30 ms, and a round trip for each query woke this thread and the display server each time.
    const auto attributes_cookie = xcb_get_window_attributes(c_, window);
    const auto pid_cookie = pid_atom_ != XCB_ATOM_NONE
                                ? std::optional(xcb_get_property(c_, 0, window, pid_atom_, XCB_ATOM_CARDINAL, 0, 1))
                                : std::nullopt;
    const auto pointer_cookie = xcb_query_pointer(c_, root_);
    const auto origin_cookie = xcb_translate_coordinates(c_, window, root_, 0, 0);
    const auto size_cookie = xcb_get_geometry(c_, window);
    Owned<xcb_get_window_attributes_reply_t> attributes;
    attributes.reply = xcb_get_window_attributes_reply(c_, attributes_cookie, &attributes.error);
    const bool owned = owned_by_this_process(pid_cookie);
    Owned<xcb_query_pointer_reply_t> pointer;
    pointer.reply = xcb_query_pointer_reply(c_, pointer_cookie, &pointer.error);
    Owned<xcb_translate_coordinates_reply_t> origin;
    origin.reply = xcb_translate_coordinates_reply(c_, origin_cookie, &origin.error);
    Owned<xcb_get_geometry_reply_t> size;
    size.reply = xcb_get_geometry_reply(c_, size_cookie, &size.error);

    // 1. A window of this process that still exists; a window that vanished answers with an error.
    if (!attributes) return attributes.error != nullptr ? std::optional(HoverAnswer::Gone) : std::nullopt;
    if (!owned) return HoverAnswer::Gone;

    // 2. A hidden window is never under the pointer.
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) return HoverAnswer::NotOver;

    // 3-4. The windows under the pointer, from the root down; the server picks them by their input shapes,
    // so a pointer over a see-through part finds the window below.
    if (!pointer || !origin || !size) return std::nullopt;
    if (pointer->same_screen == 0) return HoverAnswer::NotOver;
    const int x = saturating_difference(pointer->root_x, origin->dst_x);
    const int y = saturating_difference(pointer->root_y, origin->dst_y);
    // A pointer outside the window's rectangle is outside every part of it: no need to ask down the tree, which
    // costs a round trip for each window on the way.
    if (x < 0 || y < 0 || x >= size->width || y >= size->height) return HoverAnswer::NotOver;
    bool under = false;
    xcb_window_t child = pointer->child;
    for (int depth = 0; child != XCB_WINDOW_NONE && depth < 16 && !under; ++depth) {
      if (child == window) {
        under = true;
        break;
      }
      Owned<xcb_query_pointer_reply_t> next;
      next.reply = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, child), &next.error);
      if (!next) break;  // that window vanished meanwhile
      child = next->child;
    }
    if (!under) return HoverAnswer::NotOver;

    // 5-6. The pointer inside the window's input shape, relative to the window's origin.
    if (!shape_) return HoverAnswer::Over;  // without the extension the whole window takes the pointer
    Owned<xcb_shape_get_rectangles_reply_t> shape;
    shape.reply =
        xcb_shape_get_rectangles_reply(c_, xcb_shape_get_rectangles(c_, window, XCB_SHAPE_SK_INPUT), &shape.error);
    if (!shape) return std::nullopt;
    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(shape.reply);
    const int count = xcb_shape_get_rectangles_rectangles_length(shape.reply);
    for (int i = 0; i < count; ++i) {
      const auto& r = rects[i];
      if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) return HoverAnswer::Over;
    }
    return HoverAnswer::NotOver;
  }

 private:
  // Whether the window's _NET_WM_PID, asked for with `cookie`, names this process (the reply is always taken).
  bool owned_by_this_process(std::optional<xcb_get_property_cookie_t> cookie) {
    if (!cookie) return false;
    Owned<xcb_get_property_reply_t> property;
    property.reply = xcb_get_property_reply(c_, *cookie, &property.error);
    if (!property || property->format != 32 || xcb_get_property_value_length(property.reply) < 4) return false;
    std::uint32_t pid = 0;
    std::memcpy(&pid, xcb_get_property_value(property.reply), sizeof pid);
    return pid == static_cast<std::uint32_t>(::getpid());
  }

  xcb_connection_t* c_;
  xcb_window_t root_;
  xcb_atom_t pid_atom_ = XCB_ATOM_NONE;
  bool shape_ = false;
};

}  // namespace

std::unique_ptr<PointerProbe> make_x11_pointer_probe() {
  const xcb::Connection display = xcb::connect_default_screen();
  if (display.connection == nullptr) return nullptr;
  return std::make_unique<XcbPointerProbe>(display.connection, display.screen->root);
}

}  // namespace tavik::platform
