// The window system on GTK 3 (X11 backend) with WebKitGTK web views.

#include <gtk/gtk.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "gtk_toplevels.hpp"
#include "tavik/platform/window_registry.hpp"
#include "tavik/platform/windowing.hpp"
#include "webkit_view.hpp"

namespace tavik::platform {
namespace {

class GtkWindowSystem;

// How long a window shown unseen waits for its page's report at most before it is shown as it is: a page that
// broke never leaves its window invisible.
constexpr gint64 kRevealLimitUs = 15 * G_USEC_PER_SEC;

class GtkAppWindow final : public Window {
 public:
  GtkAppWindow(std::string label, GtkWidget* window, bool reveal_when_painted)
      : label_(std::move(label)), window_(window), reveal_when_painted_(reveal_when_painted) {
    g_object_ref_sink(window_);
  }
  ~GtkAppWindow() override {
    stop_waiting();
    g_object_unref(window_);
  }
  const std::string& label() const override { return label_; }
  bool show() override {
    if (destroyed_) return false;
    if (reveal_when_painted_ && !gtk_widget_get_visible(window_)) show_unseen_until_painted();
    gtk_widget_show(window_);
    return true;
  }
  bool hide() override {
    if (destroyed_) return false;
    gtk_widget_hide(window_);
    stop_waiting();
    return true;
  }
  bool is_visible() const override { return !destroyed_ && gtk_widget_get_visible(window_); }
  bool minimize() override {
    if (destroyed_) return false;
    gtk_window_iconify(GTK_WINDOW(window_));
    return true;
  }
  bool toggle_maximize() override {
    if (destroyed_) return false;
    if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
      gtk_window_unmaximize(GTK_WINDOW(window_));
    } else {
      gtk_window_maximize(GTK_WINDOW(window_));
    }
    return true;
  }
  bool is_maximized() const override { return !destroyed_ && gtk_window_is_maximized(GTK_WINDOW(window_)); }
  bool start_dragging() override {
    if (destroyed_ || !gtk_widget_get_visible(window_)) return false;
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return false;
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
    return true;
  }
  // The page's report that what it shows is drawn whole: a window shown unseen until then is made seen once that
  // picture is on the window. Nothing otherwise.
  void page_drawn() {
    if (tick_ == 0 || drawn_frame_ >= 0) return;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(window_);
    drawn_frame_ = clock != nullptr ? gdk_frame_clock_get_frame_counter(clock) : 0;
    gtk_widget_queue_draw(window_);
  }
  void when_seen(std::function<void()> seen) override {
    if (tick_ == 0) {
      seen();
      return;
    }
    waiting_for_seen_.push_back(std::move(seen));
  }
  GtkWidget* widget() const { return window_; }
  void mark_destroyed() {
    stop_waiting();
    destroyed_ = true;
  }

 private:
  // A web view draws nothing until its window is shown, and on a busy machine without a graphics processor its
  // page takes a while to draw what it shows (the home rises into view, its pictures are decoded): the window is
  // shown fully transparent (the compositor leaves it unseen, though it is there for the desktop and gets the
  // focus) and made opaque once its page has reported that what it shows is drawn and a whole frame of the window
  // was painted after that report, or after kRevealLimitUs at the latest. Without a compositor it is shown at once,
  // as it is.
  void show_unseen_until_painted() {
    if (!gdk_screen_is_composited(gtk_widget_get_screen(window_))) return;
    gtk_widget_set_opacity(window_, 0.0);
    waiting_since_ = g_get_monotonic_time();
    drawn_frame_ = -1;
    if (tick_ == 0) tick_ = gtk_widget_add_tick_callback(window_, on_tick, this, nullptr);
  }

  static gboolean on_tick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
    auto* self = static_cast<GtkAppWindow*>(data);
    if (g_get_monotonic_time() - self->waiting_since_ < kRevealLimitUs) {
      // The report came between two frames: the next frame paints what the page drew, and this tick runs ahead of
      // the paint of its own frame, so the frame after the next one is the first that follows a painted picture.
      if (self->drawn_frame_ < 0 || gdk_frame_clock_get_frame_counter(clock) < self->drawn_frame_ + 2) {
        return G_SOURCE_CONTINUE;
      }
    }
    self->tick_ = 0;
    gtk_widget_set_opacity(self->window_, 1.0);
    self->tell_seen();
    return G_SOURCE_REMOVE;
  }

  void stop_waiting() {
    if (tick_ == 0) return;
    gtk_widget_remove_tick_callback(window_, tick_);
    tick_ = 0;
    gtk_widget_set_opacity(window_, 1.0);
    tell_seen();
  }

  // Those who wait for the window to be seen hear of it once; one of them may show the window again.
  void tell_seen() {
    auto waiting = std::move(waiting_for_seen_);
    waiting_for_seen_.clear();
    for (auto& seen : waiting) seen();
  }

  std::string label_;
  GtkWidget* window_;
  bool reveal_when_painted_;
  bool destroyed_ = false;
  guint tick_ = 0;
  gint64 waiting_since_ = 0;
  // The frame clock's frame counter when the page reported its picture drawn; -1 before the report.
  gint64 drawn_frame_ = -1;
  std::vector<std::function<void()>> waiting_for_seen_;
};

struct WindowBinding {
  GtkWindowSystem* system;
  GtkAppWindow* window;
};

// Clears the transparent window to no colour before the web view draws over it.
// Hands the pictures to the window as its icon list; the window keeps its own references to them.
void set_icon_list(GtkWindow* window, const std::vector<WindowIcon>& icons) {
  GList* list = nullptr;
  for (const WindowIcon& icon : icons) {
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
      continue;
    }
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    g_bytes_unref(bytes);
    if (pixbuf != nullptr) list = g_list_append(list, pixbuf);
  }
  if (list == nullptr) return;
  gtk_window_set_icon_list(window, list);
  g_list_free_full(list, g_object_unref);
}

gboolean on_draw_clear(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

// GIO shares one session-bus connection in the process and finalises it when its last user lets go. The GLib
// of this Debian release can hand that connection to a thread that asks for it while another thread's release
// is finalising it: the tray then made its watcher proxy with a dead connection at start-up (g_dbus_proxy_new's
// assertion) and its item never registered. So the process takes a reference of its own on the main thread
// before any other thread uses the bus, and keeps it until it ends. Only a session that names its bus is held
// (a desktop session does): asking without one would start a bus of its own (autolaunch) where none was
// started before.
void hold_session_bus() {
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) return;
  static GDBusConnection* const held = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  (void)held;
}

class GtkWindowSystem final : public WindowSystem {
 public:
  GtkWindowSystem() = default;
  GtkWindowSystem(const GtkWindowSystem&) = delete;
  GtkWindowSystem& operator=(const GtkWindowSystem&) = delete;
  // The program keeps its window system until it ends; a test makes one after another in one process. One that goes
  // takes its windows with it: their handlers and their web views' point into it, and a page still navigating
  // (a timer of its own) would otherwise ask it about the navigation after it was freed.
  ~GtkWindowSystem() override {
    handler_ = nullptr;
    gtk::release_views(web_);
    for (const auto& window : windows_.all()) {
      gtk_widget_destroy(std::static_pointer_cast<GtkAppWindow>(window)->widget());
    }
  }

  std::optional<std::string> initialise() override {
    main_thread_ = pthread_self();
    main_known_ = true;
    // Wayland has no window positioning, input shapes or global pointer: always the X11 backend.
    ::setenv("GDK_BACKEND", "x11", 1);
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
      return std::string("cannot open the X11 display (DISPLAY is not set or the display refused the connection)");
    }
    hold_session_bus();
    web_.drawn = [this](const std::string& label) {
      if (auto window = windows_.find(label)) std::static_pointer_cast<GtkAppWindow>(window)->page_drawn();
    };
    web_.load_started = [this](const std::string& label) {
      auto window = windows_.find(label);
      if (!window || !handler_) return;
      WindowEvent event{WindowEventKind::PageLoadStarted};
      handler_(*window, event);
    };
    return std::nullopt;
  }

  void set_asset_server(AssetServer server) override { web_.server = std::move(server); }
  void set_navigation_rule(NavigationRule rule) override { web_.rule = std::move(rule); }
  void set_window_event_handler(WindowEventHandler handler) override { handler_ = std::move(handler); }
  void set_ipc_handler(IpcHandler handler) override {
    web_.ipc = std::move(handler);
    web_.post = [this](std::function<void()> work) { return post(std::move(work)); };
  }
  bool deliver_event(std::string_view label, std::string_view event, const std::string& payload_json) override {
    return gtk::deliver_event(web_, label, event, payload_json);
  }

  CreateResult create_window(const WindowOptions& o) override {
    if (o.label.empty() || windows_.contains(o.label)) return {nullptr, "a window with this label already exists"};
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (w == nullptr) return {nullptr, "the window could not be created"};
    GtkWindow* win = GTK_WINDOW(w);
    gtk_window_set_title(win, o.title.c_str());
    gtk::tag_toplevel(win, o.label);
    gtk_window_set_decorated(win, o.decorated ? TRUE : FALSE);
    gtk_window_set_keep_above(win, o.always_on_top ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(win, o.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_skip_pager_hint(win, o.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_focus_on_map(win, o.focus_on_create ? TRUE : FALSE);
    set_icon_list(win, o.icons);
    if (o.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(w);
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen); rgba != nullptr) gtk_widget_set_visual(w, rgba);
      gtk_widget_set_app_paintable(w, TRUE);
      g_signal_connect(w, "draw", G_CALLBACK(on_draw_clear), nullptr);
    }
    GtkWidget* view = gtk::new_web_view(web_, o);
    gtk_container_add(GTK_CONTAINER(w), view);
    gtk_widget_show(view);
    gtk_window_set_resizable(win, o.resizable ? TRUE : FALSE);
    if (o.resizable) {
      gtk_window_set_default_size(win, o.width, o.height);
      GdkGeometry geometry{};
      geometry.min_width = o.min_width;
      geometry.min_height = o.min_height;
      gtk_window_set_geometry_hints(win, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    } else {
      // A window that cannot be resized takes the size of its content.
      gtk_widget_set_size_request(view, o.width, o.height);
    }

    auto window = std::make_shared<GtkAppWindow>(o.label, w, o.reveal_when_painted);
    auto* binding = new WindowBinding{this, window.get()};
    g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), binding);
    g_signal_connect(w, "notify::scale-factor", G_CALLBACK(on_scale), binding);
    g_signal_connect(w, "notify::visible", G_CALLBACK(on_visible), binding);
    g_signal_connect_data(w, "destroy", G_CALLBACK(on_destroy), binding,
                          [](gpointer p, GClosure*) { delete static_cast<WindowBinding*>(p); }, GConnectFlags{});
    windows_.put(window);
    // A hidden window still gets its native window, so that it exists for the desktop from the start.
    if (o.visible) {
      gtk_widget_show(w);
    } else {
      gtk_widget_realize(w);
    }
    return {window, {}};
  }

  std::shared_ptr<Window> window(std::string_view label) const override { return windows_.find(label); }

  std::vector<std::shared_ptr<Window>> windows() const override { return windows_.all(); }

  bool window_visible(std::string_view label) const override { return visible_.contains(label); }

  void show_error_dialog(const std::string& title, const std::string& text, std::function<void()> on_closed) override {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                               text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    auto* closed = new std::function<void()>(std::move(on_closed));
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_dialog_response), closed,
                          [](gpointer p, GClosure*) { delete static_cast<std::function<void()>*>(p); },
                          GConnectFlags{});
    gtk_widget_show(dialog);
  }

  void show_question_dialog(const std::string& title, const std::string& text, const std::vector<std::string>& answers,
                            std::function<void(int)> on_answer) override {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags{}, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
                                               text.c_str());
    for (std::size_t i = 0; i < answers.size(); ++i) {
      gtk_dialog_add_button(GTK_DIALOG(dialog), answers[i].c_str(), static_cast<gint>(i));
    }
    if (!answers.empty()) gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    auto* answered = new std::function<void(int)>(std::move(on_answer));
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_question_response), answered,
                          [](gpointer p, GClosure*) { delete static_cast<std::function<void(int)>*>(p); },
                          GConnectFlags{});
    gtk_widget_show(dialog);
  }

  int run_event_loop(std::function<void()> setup) override {
    auto* first = new std::function<void()>(std::move(setup));
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        first, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    loop_running_ = true;
    gtk_main();
    loop_running_ = false;
    loop_ended_ = true;
    flush_session_bus();
    return exit_code_.load();
  }

  // The process ends without running destructors, and the sanitizer build stops every thread for its leak
  // check first: a reply that the session bus connection's own thread has not written yet would be lost. The tray
  // answers a menu click before the click is handled, so the click that quits the program would otherwise leave
  // its caller with "disconnected without replying".
  static void flush_session_bus() {
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) return;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return;
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }

  void exit(int code) override {
    exit_code_.store(code);
    post([] {
      if (gtk_main_level() > 0) gtk_main_quit();
    });
  }

  bool post(std::function<void()> work) override {
    if (is_main_thread()) {
      work();
      return true;
    }
    if (loop_ended_.load()) return false;
    // Always queued on the default context, which only the main thread iterates: never run here even when
    // the context happens to be free.
    auto* job = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    return true;
  }

  bool is_main_thread() const override { return main_known_.load() && pthread_equal(main_thread_, pthread_self()); }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* b = static_cast<WindowBinding*>(data);
    WindowEvent event{WindowEventKind::CloseRequested};
    if (b->system->handler_) b->system->handler_(*b->window, event);
    return event.prevent_close ? TRUE : FALSE;
  }

  static void on_scale(GObject*, GParamSpec*, gpointer data) {
    auto* b = static_cast<WindowBinding*>(data);
    WindowEvent event{WindowEventKind::ScaleFactorChanged};
    if (b->system->handler_) b->system->handler_(*b->window, event);
  }

  // Every show and hide of the window, whoever asked for it, changes its visible property.
  static void on_visible(GObject*, GParamSpec*, gpointer data) {
    auto* b = static_cast<WindowBinding*>(data);
    b->system->visible_.set(b->window->label(), b->window->is_visible());
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* b = static_cast<WindowBinding*>(data);
    b->window->mark_destroyed();
    b->system->visible_.set(b->window->label(), false);
    WindowEvent event{WindowEventKind::Destroyed};
    if (b->system->handler_) b->system->handler_(*b->window, event);
    // The window object stays alive for holders of its pointer; it only leaves the lookup.
    const auto keep = b->system->windows_.remove(b->window->label());
  }

  static void on_question_response(GtkDialog* dialog, gint response, gpointer data) {
    // Destroying the dialog releases `data`: take the callback first. The answers' responses are their indexes;
    // the window manager's close and the Escape key give negative ones.
    const std::function<void(int)> answered = *static_cast<std::function<void(int)>*>(data);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (answered) answered(response >= 0 ? response : -1);
  }

  static void on_dialog_response(GtkDialog* dialog, gint, gpointer data) {
    // Destroying the dialog releases `data`: take the callback first.
    const std::function<void()> closed = *static_cast<std::function<void()>*>(data);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (closed) closed();
  }

  gtk::WebShared web_;
  WindowEventHandler handler_;
  WindowRegistry<GtkAppWindow> windows_;
  VisibleLabels visible_;
  pthread_t main_thread_{};
  std::atomic<bool> main_known_{false};
  std::atomic<bool> loop_running_{false};
  std::atomic<bool> loop_ended_{false};
  std::atomic<int> exit_code_{0};
};

}  // namespace

std::unique_ptr<WindowSystem> make_gtk_window_system() { return std::make_unique<GtkWindowSystem>(); }

}  // namespace tavik::platform
