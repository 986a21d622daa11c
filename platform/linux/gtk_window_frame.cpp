// Window frames on GTK 3 (X11): GDK works in application pixels, which are physical pixels divided by the
// window's whole-number scale factor.

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "gtk_toplevels.hpp"
#include "tavik/platform/window_frame.hpp"

namespace tavik::platform {

namespace {

std::int32_t to_i32(std::int64_t v) {
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

std::uint32_t to_u32(std::int64_t v) {
  if (v < 0) return 0;
  if (v > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// Physical to application pixels, rounded up so that a size never ends below what was asked.
int to_app_up(std::uint32_t physical, int scale) {
  const std::int64_t s = scale < 1 ? 1 : scale;
  const std::int64_t v = (static_cast<std::int64_t>(physical) + s - 1) / s;
  return static_cast<int>(v > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : v);
}

FrameRect physical(const GdkRectangle& r, int scale) {
  return {to_i32(std::int64_t{r.x} * scale), to_i32(std::int64_t{r.y} * scale),
          to_u32(std::int64_t{r.width} * scale), to_u32(std::int64_t{r.height} * scale)};
}

// The minimum size last set on a window through set_min_inner_size (a GdkGeometry), kept on the window.
constexpr const char* kMinSizeKey = "tavik-min-inner-size";
// The size last asked for through set_inner_size (a GdkRectangle, application pixels), kept on the window.
constexpr const char* kAskedSizeKey = "tavik-asked-inner-size";

class GtkWindowFrames final : public WindowFrames {
 public:
  GtkWindowFrames() = default;

  std::optional<FrameState> state(std::string_view label) override {
    GdkWindow* g = gdk_of(label);
    if (g == nullptr) return std::nullopt;
    const GdkWindowState s = gdk_window_get_state(g);
    FrameState out;
    out.minimized = (s & GDK_WINDOW_STATE_ICONIFIED) != 0;
    out.maximized = (s & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    out.fullscreen = (s & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return out;
  }

  std::optional<FrameMonitor> monitor(std::string_view label) override {
    GtkWindow* w = find(label);
    if (w == nullptr) return std::nullopt;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    GdkMonitor* m = nullptr;
    if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w)); g != nullptr) {
      m = gdk_display_get_monitor_at_window(display, g);
    }
    if (m == nullptr) m = gdk_display_get_primary_monitor(display);
    if (m == nullptr && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (m == nullptr) return std::nullopt;
    const int scale = gdk_monitor_get_scale_factor(m);
    GdkRectangle area{};
    GdkRectangle work{};
    gdk_monitor_get_geometry(m, &area);
    gdk_monitor_get_workarea(m, &work);
    return FrameMonitor{physical(area, scale), physical(work, scale), static_cast<double>(scale)};
  }

  std::optional<FramePoint> outer_position(std::string_view label) override {
    auto frame = frame_extents(label);
    if (!frame) return std::nullopt;
    return FramePoint{frame->x, frame->y};
  }

  std::optional<FrameSize> outer_size(std::string_view label) override {
    auto frame = frame_extents(label);
    if (!frame) return std::nullopt;
    return FrameSize{frame->width, frame->height};
  }

  std::optional<FrameSize> inner_size(std::string_view label) override {
    GtkWindow* w = find(label);
    if (w == nullptr) return std::nullopt;
    int width = 0;
    int height = 0;
    gtk_window_get_size(w, &width, &height);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    return FrameSize{to_u32(std::int64_t{width} * scale), to_u32(std::int64_t{height} * scale)};
  }

  bool set_min_inner_size(std::string_view label, FrameSize size) override {
    GtkWindow* w = find(label);
    if (w == nullptr) return false;
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    GdkGeometry geometry{};
    geometry.min_width = to_app_up(size.width, scale);
    geometry.min_height = to_app_up(size.height, scale);
    // The same minimum again changes nothing: GTK would still lay the window out anew (asking the display for
    // its monitor's work area several times over) and tell the window manager its hints again. The placement
    // sets it every 2 seconds.
    auto* last = static_cast<GdkGeometry*>(g_object_get_data(G_OBJECT(w), kMinSizeKey));
    if (last != nullptr && last->min_width == geometry.min_width && last->min_height == geometry.min_height) {
      return true;
    }
    gtk_window_set_geometry_hints(w, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    g_object_set_data_full(G_OBJECT(w), kMinSizeKey, g_memdup2(&geometry, sizeof geometry), g_free);
    return true;
  }

  bool set_inner_size(std::string_view label, FrameSize size) override {
    GtkWindow* w = find(label);
    if (w == nullptr || size.width == 0 || size.height == 0) return false;
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    const int width = to_app_up(size.width, scale);
    const int height = to_app_up(size.height, scale);
    // GTK asks the window manager for a size only when it differs from the size GTK asked for last, and takes a
    // size set from outside (by the user, or another program) as its last one only when no size of ours is
    // waiting. When the same size was asked for again just as an outside resize reached GTK, GTK kept its
    // old request as the last one, sent nothing, and the window kept the outside size for good: the workspace
    // stayed larger than the screen. The same size asked for again, of a shown window that has left it, goes to
    // the window itself.
    auto* asked = static_cast<GdkRectangle*>(g_object_get_data(G_OBJECT(w), kAskedSizeKey));
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
    if (asked != nullptr && asked->width == width && asked->height == height && g != nullptr &&
        gtk_widget_get_mapped(GTK_WIDGET(w))) {
      if (gdk_window_get_width(g) != width || gdk_window_get_height(g) != height) gdk_window_resize(g, width, height);
      return true;
    }
    gtk_window_resize(w, width, height);
    const GdkRectangle now_asked{0, 0, width, height};
    g_object_set_data_full(G_OBJECT(w), kAskedSizeKey, g_memdup2(&now_asked, sizeof now_asked), g_free);
    return true;
  }

  bool set_outer_position(std::string_view label, FramePoint position) override {
    GtkWindow* w = find(label);
    if (w == nullptr) return false;
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    // With the default gravity the window manager places the frame's top-left corner here.
    gtk_window_move(w, position.x / scale, position.y / scale);
    return true;
  }

  bool unminimize(std::string_view label) override {
    GtkWindow* w = find(label);
    if (w == nullptr) return false;
    gtk_window_deiconify(w);
    return true;
  }

  bool focus(std::string_view label) override {
    GtkWindow* w = find(label);
    if (w == nullptr) return false;
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
    // Window managers refuse focus requests without a recent time stamp: take the X server's current time.
    guint32 time = GDK_CURRENT_TIME;
    if (g != nullptr && GDK_IS_X11_WINDOW(g) && gtk_widget_get_visible(GTK_WIDGET(w))) {
      time = gdk_x11_get_server_time(g);
    }
    gtk_window_present_with_time(w, time);
    return true;
  }

 private:
  GtkWindow* find(std::string_view label) const {
    return gtk::find_toplevel(label);
  }

  GdkWindow* gdk_of(std::string_view label) {
    GtkWindow* w = find(label);
    return w == nullptr ? nullptr : gtk_widget_get_window(GTK_WIDGET(w));
  }

  std::optional<FrameRect> frame_extents(std::string_view label) {
    GtkWindow* w = find(label);
    if (w == nullptr) return std::nullopt;
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
    if (g == nullptr) return std::nullopt;
    GdkRectangle r{};
    if (gtk_widget_get_visible(GTK_WIDGET(w))) {
      gdk_window_get_frame_extents(g, &r);
    } else {
      // A hidden window has no frame yet: its own position and size stand for it.
      gtk_window_get_position(w, &r.x, &r.y);
      gtk_window_get_size(w, &r.width, &r.height);
    }
    return physical(r, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
  }
};

}  // namespace

std::unique_ptr<WindowFrames> make_gtk_window_frames() {
  return std::make_unique<GtkWindowFrames>();
}

}  // namespace tavik::platform
