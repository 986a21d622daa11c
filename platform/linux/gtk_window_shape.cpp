// Input shapes of the GTK window system's windows (X11). GDK works in application pixels (physical pixels
// divided by the window's whole-number scale factor), and an input shape is set on the client window, so
// the rectangles, given in physical pixels of the window rectangle, are moved to the client area and
// widened outwards to whole application pixels.

#include <cairo.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <string>

#include "gtk_toplevels.hpp"
#include "tavik/platform/window_shape.hpp"

namespace tavik::platform {
namespace {

int floor_div(int v, int s) { return v >= 0 ? v / s : -((-v + s - 1) / s); }
int ceil_div(int v, int s) { return -floor_div(-v, s); }

class GtkWindowShapes final : public WindowShapes {
 public:
  explicit GtkWindowShapes(std::map<std::string, std::string, std::less<>> titles) : titles_(std::move(titles)) {}

  std::optional<NativeHandle> native_handle(std::string_view label) override {
    GdkWindow* g = x11_window_of(label);
    if (g == nullptr) return std::nullopt;
    return static_cast<NativeHandle>(gdk_x11_window_get_xid(g));
  }

  std::optional<double> scale_factor(std::string_view label) override {
    GdkWindow* g = x11_window_of(label);
    if (g == nullptr) return std::nullopt;
    return static_cast<double>(gdk_window_get_scale_factor(g));
  }

  std::optional<FrameGeometry> frame_geometry(std::string_view label) override {
    GdkWindow* g = x11_window_of(label);
    if (g == nullptr) return std::nullopt;
    const int scale = gdk_window_get_scale_factor(g);
    if (!gdk_window_is_visible(g)) {
      // Without a frame yet, the window rectangle is the client area.
      return FrameGeometry{gdk_window_get_width(g) * scale, gdk_window_get_height(g) * scale, 0, 0};
    }
    GdkRectangle frame{};
    gdk_window_get_frame_extents(g, &frame);
    int client_x = 0;
    int client_y = 0;
    gdk_window_get_origin(g, &client_x, &client_y);
    return FrameGeometry{frame.width * scale, frame.height * scale, (client_x - frame.x) * scale,
                         (client_y - frame.y) * scale};
  }

  bool set_input_shape(std::string_view label, const std::vector<ShapeRect>& rects) override {
    GdkWindow* g = x11_window_of(label);
    if (g == nullptr) return false;
    const auto frame = frame_geometry(label);
    if (!frame) return false;
    const int scale = gdk_window_get_scale_factor(g);
    cairo_region_t* region = cairo_region_create();
    if (cairo_region_status(region) != CAIRO_STATUS_SUCCESS) {
      cairo_region_destroy(region);
      return false;
    }
    bool ok = true;
    for (const auto& r : rects) {
      const int left = floor_div(r.left - frame->client_offset_x, scale);
      const int top = floor_div(r.top - frame->client_offset_y, scale);
      const int right = ceil_div(r.right - frame->client_offset_x, scale);
      const int bottom = ceil_div(r.bottom - frame->client_offset_y, scale);
      if (right <= left || bottom <= top) continue;
      const cairo_rectangle_int_t part{left, top, right - left, bottom - top};
      ok = ok && cairo_region_union_rectangle(region, &part) == CAIRO_STATUS_SUCCESS;
    }
    if (ok) gdk_window_input_shape_combine_region(g, region, 0, 0);
    cairo_region_destroy(region);
    return ok;
  }

 private:
  GdkWindow* x11_window_of(std::string_view label) {
    const auto title = titles_.find(label);
    if (title == titles_.end()) return nullptr;
    GtkWindow* w = gtk::find_toplevel(label, title->second);
    if (w == nullptr) return nullptr;
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
    if (g == nullptr || !GDK_IS_X11_WINDOW(g) || gdk_window_get_toplevel(g) != g) return nullptr;
    return g;
  }

  std::map<std::string, std::string, std::less<>> titles_;
};

}  // namespace

std::unique_ptr<WindowShapes> make_gtk_window_shapes(std::map<std::string, std::string, std::less<>> titles) {
  return std::make_unique<GtkWindowShapes>(std::move(titles));
}

}  // namespace tavik::platform
