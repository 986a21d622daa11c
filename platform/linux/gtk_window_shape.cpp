// Input shapes of the GTK window system's windows (X11). GDK works in application pixels (physical pixels
// divided by the window's whole-number scale factor), and an input shape is set on the client window, so
// the rectangles, given in physical pixels of the window rectangle, are moved to the client area and
// widened outwards to whole application pixels.
//
// A reparenting window manager puts the window into a frame window of its own, and the frame takes the
// pointer unless it gets the client's input shape too. Managers that copy it (openbox among them) learn of
// the shape from its change notice, which they only watch once they manage the window: the shape is set
// again whenever the window is mapped. For managers that do not copy it, the same rectangles (relative to
// the window rectangle, which is the frame) are also set on the outermost frame.
//
// GDK learns a top-level window's size and place from the server's notices, which on a busy display can come
// after the window was shown (until then it counts as one pixel), and while the manager puts the window into
// its frame the frame and the client are read at different moments. A listener for a settled size is called
// at the first configure notice after which the frame holds the whole client area.

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <cairo.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>
#include <string>

#include "gtk_toplevels.hpp"
#include "tavik/platform/window_shape.hpp"

namespace tavik::platform {
namespace {

// The ancestor of the window that is a child of the root window (the manager's frame), or the window
// itself when it has no frame. None when the tree cannot be read.
std::optional<Window> outermost_frame(Display* display, Window window) {
  Window current = window;
  for (int depth = 0; depth < 8; ++depth) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, current, &root, &parent, &children, &count) == 0) return std::nullopt;
    if (children != nullptr) XFree(children);
    if (parent == 0 || parent == root) return current;
    current = parent;
  }
  return std::nullopt;
}

constexpr const char* kWatchedKey = "tavik-shape-watched";
constexpr const char* kSettleWatchedKey = "tavik-shape-settle-watched";

int floor_div(int v, int s) { return v >= 0 ? v / s : -((-v + s - 1) / s); }
int ceil_div(int v, int s) { return -floor_div(-v, s); }

class GtkWindowShapes final : public WindowShapes {
 public:
  GtkWindowShapes() = default;
  GtkWindowShapes(const GtkWindowShapes&) = delete;
  GtkWindowShapes& operator=(const GtkWindowShapes&) = delete;
  ~GtkWindowShapes() override {
    for (auto& [label, shaped] : last_) {
      if (shaped.region != nullptr) cairo_region_destroy(shaped.region);
    }
  }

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
    // A frame made since the last shape gets the shape as well.
    if (const auto last = last_.find(label); last != last_.end()) shape_frame(g, last->second);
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
    if (!ok) {
      cairo_region_destroy(region);
      return false;
    }
    gdk_window_input_shape_combine_region(g, region, 0, 0);
    auto& last = last_[std::string(label)];
    if (last.region != nullptr) cairo_region_destroy(last.region);
    last = Shaped{rects, 0, region};
    shape_frame(g, last);
    watch_frames(label);
    return true;
  }

  void on_next_settled_size(std::string_view label, std::function<void()> changed) override {
    GtkWindow* w = gtk::find_toplevel(label);
    if (w == nullptr) return;
    settled_[std::string(label)] = std::move(changed);
    if (g_object_get_data(G_OBJECT(w), kSettleWatchedKey) != nullptr) return;
    g_object_set_data(G_OBJECT(w), kSettleWatchedKey, this);
    struct Watch {
      GtkWindowShapes* shapes;
      std::string label;
    };
    auto on_configure = +[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
      auto* watch = static_cast<Watch*>(data);
      const auto listener = watch->shapes->settled_.find(watch->label);
      GdkWindow* g = gtk_widget_get_window(widget);
      if (listener == watch->shapes->settled_.end() || !listener->second || g == nullptr ||
          !GtkWindowShapes::settled(g)) {
        return FALSE;
      }
      // Taken out first: the listener may ask for the next settled size again.
      auto call = std::exchange(listener->second, nullptr);
      call();
      return FALSE;
    };
    g_signal_connect_data(w, "configure-event", G_CALLBACK(on_configure), new Watch{this, std::string(label)},
                          [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, GConnectFlags{});
  }

 private:
  // Whether the window's frame, as the server has it now, holds the whole client area.
  static bool settled(GdkWindow* g) {
    if (!gdk_window_is_visible(g)) return true;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(g, &frame);
    int client_x = 0;
    int client_y = 0;
    gdk_window_get_origin(g, &client_x, &client_y);
    const int width = gdk_window_get_width(g);
    const int height = gdk_window_get_height(g);
    return client_x >= frame.x && client_y >= frame.y && client_x + width <= frame.x + frame.width &&
           client_y + height <= frame.y + frame.height;
  }

  GdkWindow* x11_window_of(std::string_view label) {
    GtkWindow* w = gtk::find_toplevel(label);
    if (w == nullptr) return nullptr;
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
    if (g == nullptr || !GDK_IS_X11_WINDOW(g) || gdk_window_get_toplevel(g) != g) return nullptr;
    return g;
  }

  // The manager frames a window after it was shown, and frames it anew after a hide and show: the frame is
  // checked again whenever the window is mapped or configured.
  void watch_frames(std::string_view label) {
    GtkWindow* w = gtk::find_toplevel(label);
    if (w == nullptr || g_object_get_data(G_OBJECT(w), kWatchedKey) != nullptr) return;
    g_object_set_data(G_OBJECT(w), kWatchedKey, this);
    struct Watch {
      GtkWindowShapes* shapes;
      std::string label;
    };
    auto on_event = +[](GtkWidget* widget, GdkEvent* event, gpointer data) -> gboolean {
      auto* watch = static_cast<Watch*>(data);
      GdkWindow* g = gtk_widget_get_window(widget);
      const auto last = watch->shapes->last_.find(watch->label);
      if (g == nullptr || last == watch->shapes->last_.end()) return FALSE;
      if (event->type == GDK_MAP) gdk_window_input_shape_combine_region(g, last->second.region, 0, 0);
      shape_frame(g, last->second);
      return FALSE;
    };
    for (const char* signal : {"map-event", "configure-event"}) {
      g_signal_connect_data(w, signal, G_CALLBACK(on_event), new Watch{this, std::string(label)},
                            [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, GConnectFlags{});
    }
  }

  // Sets the rectangles as the input shape of the window's frame, unless that frame already has them.
  struct Shaped {
    std::vector<ShapeRect> rects;
    Window frame = 0;                  // the frame that has them
    cairo_region_t* region = nullptr;  // the client's shape, in application pixels
  };

  static void shape_frame(GdkWindow* g, Shaped& shaped) {
    const auto& rects = shaped.rects;
    Window& shaped_frame = shaped.frame;
    Display* display = GDK_WINDOW_XDISPLAY(g);
    const Window client = GDK_WINDOW_XID(g);
    GdkDisplay* gdk_display = gdk_window_get_display(g);
    gdk_x11_display_error_trap_push(gdk_display);
    const auto frame = outermost_frame(display, client);
    if (frame && *frame != client && *frame != shaped_frame) {
      std::vector<XRectangle> xrects;
      for (const auto& r : rects) {
        xrects.push_back(XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                                    static_cast<unsigned short>(r.right - r.left),
                                    static_cast<unsigned short>(r.bottom - r.top)});
      }
      XShapeCombineRectangles(display, *frame, ShapeInput, 0, 0, xrects.data(), static_cast<int>(xrects.size()),
                              ShapeSet, Unsorted);
      XSync(display, False);
    }
    // A frame that vanished meanwhile is no error; the next frame is shaped when it comes.
    if (gdk_x11_display_error_trap_pop(gdk_display) == 0 && frame) shaped_frame = *frame;
  }

  // Per label: the shape last set. Kept for the life of the process, like the windows.
  std::map<std::string, Shaped, std::less<>> last_;
  // Per label: the listener waiting for the window's next settled size.
  std::map<std::string, std::function<void()>, std::less<>> settled_;
};

}  // namespace

std::unique_ptr<WindowShapes> make_gtk_window_shapes() {
  return std::make_unique<GtkWindowShapes>();
}

}  // namespace tavik::platform
