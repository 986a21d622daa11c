#pragma once
// Windows with web views, the event loop and the hand-over to the main thread, in Tavik's words.
// The Linux implementation runs on GTK 3 and WebKitGTK; tests use the in-memory fake.
//
// Threads: every window operation runs on the main thread (the thread that runs the event loop). Other
// threads hand work over with post() or run_and_wait().

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavik::platform {

// An answer of the embedded-asset scheme.
struct AssetAnswer {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::shared_ptr<const std::string> body;  // never null
};
// Serves a path of our own origin ("/index.html", "/assets/x.js"; no query). Called on the main thread.
using AssetServer = std::function<AssetAnswer(std::string_view path)>;
// True when a web view may show the address (checked for every navigation, the first load included).
using NavigationRule = std::function<bool(std::string_view url)>;

// One picture of a window's icon: 4 bytes (R, G, B, A) a pixel, rows from the top, no padding.
struct WindowIcon {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
};

struct WindowOptions {
  std::string label;  // "bar" or "workspace"
  std::string page;   // relative to our own origin, e.g. "index.html?window=bar"
  std::string title;
  int width = 800;  // inner size, logical pixels
  int height = 600;
  int min_width = 1;
  int min_height = 1;
  bool visible = true;         // shown when created
  bool decorated = true;       // title bar and frame
  bool transparent = false;    // per-pixel alpha: transparent window and web view
  bool always_on_top = false;
  bool resizable = true;
  bool skip_taskbar = false;   // also kept out of the pager
  bool focus_on_create = true; // focused when shown for the first time
  bool native_file_drop = true;  // the window takes dropped files itself (off: the page's own drop intake)
  // Each time it is shown, the window stays unseen (fully transparent, where a compositor draws the screen) until
  // its page reports that what it shows is drawn whole, instead of showing an empty or half-drawn page
  // meanwhile; a page that never reports it is shown as it is after a while.
  bool reveal_when_painted = false;
  // The icon in several sizes (taskbar, window switcher); the desktop picks the size it needs. A picture
  // whose bytes do not match its size is left out.
  std::vector<WindowIcon> icons = {};
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  // Main thread only. False when the window could not do it.
  virtual bool show() = 0;
  virtual bool hide() = 0;
  virtual bool is_visible() const = 0;
  // The window operations a page may ask for its own window. Main thread only; false when not done.
  virtual bool minimize() { return false; }
  virtual bool toggle_maximize() { return false; }
  virtual bool is_maximized() const { return false; }
  // Starts moving the window with the pointer, as a press on a title bar does.
  virtual bool start_dragging() { return false; }
  // Runs `seen` once, on the main thread, when the window is seen: at once unless it was just shown and still
  // waits unseen for its page (reveal_when_painted); otherwise once it is made seen, after its page's report or
  // after the while at the latest, or once it is hidden or destroyed meanwhile. Main thread only.
  virtual void when_seen(std::function<void()> seen) { seen(); }
};

// PageLoadStarted: the window's web view began to load a page (its first one, or a reload): events for it are kept
// from then until that page has loaded, and the page that made the earlier calls is going.
enum class WindowEventKind { CloseRequested, ScaleFactorChanged, Destroyed, PageLoadStarted };

struct WindowEvent {
  WindowEventKind kind;
  // For CloseRequested: set to true to keep the window open.
  bool prevent_close = false;
};

// Called on the main thread for events of every window.
using WindowEventHandler = std::function<void(Window& window, WindowEvent& event)>;

// The command channel of the pages: one call of a command, as a page's web view delivered it.
// respond() may be called from any thread, and exactly once: ok with the JSON reply, or not ok with the
// JSON error value.
using IpcResponder = std::function<void(bool ok, std::string json)>;
// The JSON arguments text of a call as the pieces in which it arrived, read by one reader at a time on any
// thread, never joined on the main thread. The reader may let each piece go once it has read past it, so that
// the text and the values decoded from it are not held whole side by side; the whole text can still be read
// again from the web view's own copy, which it keeps until the call is answered.
class IpcBody {
 public:
  virtual ~IpcBody() = default;
  virtual const std::vector<std::string_view>& pieces() const = 0;
  // The piece's memory may go: its view is not read again.
  virtual void let_go(std::size_t index) = 0;
  // The whole text as it arrived, read again; false when it could not be.
  virtual bool read_again(std::string& text) = 0;
};
struct IpcCall {
  std::string command;
  std::string label;      // of the window whose web view delivered the call; never read from the call
  bool own_page = false;  // the web view showed one of our own pages when it made the call
  // The JSON arguments text, kept as long as the pointer is held. Null when the call carried no body.
  std::shared_ptr<IpcBody> body;
  IpcResponder respond;
};
// Called on the main thread for every call.
using IpcHandler = std::function<void(IpcCall call)>;

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // Connects to the display. On failure the text says why (for the start-failure report).
  virtual std::optional<std::string> initialise() = 0;
  // The origin's content and the navigation rule of every web view; set before the first window.
  virtual void set_asset_server(AssetServer server) = 0;
  virtual void set_navigation_rule(NavigationRule rule) = 0;
  virtual void set_window_event_handler(WindowEventHandler handler) = 0;
  virtual void set_ipc_handler(IpcHandler handler) { (void)handler; }
  // Delivers a named event with its JSON payload to the page of the window with the label: the page's
  // listeners get the payload as data. Main thread only. True when delivered or when no window has the label.
  virtual bool deliver_event(std::string_view label, std::string_view event, const std::string& payload_json) {
    (void)label, (void)event, (void)payload_json;
    return true;
  }

  // Main thread only. The text says why a window could not be made.
  struct CreateResult {
    std::shared_ptr<Window> window;  // null on failure
    std::string error;
  };
  virtual CreateResult create_window(const WindowOptions& options) = 0;
  virtual std::shared_ptr<Window> window(std::string_view label) const = 0;
  virtual std::vector<std::shared_ptr<Window>> windows() const = 0;
  // Whether a window with the label exists and is visible, as the main thread last left it. Any thread: the
  // window system keeps the answer current as windows are shown, hidden and destroyed, so asking never waits
  // for the event loop.
  virtual bool window_visible(std::string_view label) const = 0;

  // Shows a message dialog titled `title` with an error icon and a single OK button, without blocking;
  // on_closed runs on the main thread once it is closed. Main thread only.
  virtual void show_error_dialog(const std::string& title, const std::string& text,
                                 std::function<void()> on_closed) = 0;
  // Shows a question dialog titled `title` with a warning icon and one button per answer (`answers`, the first
  // one the default), without blocking; on_answer runs on the main thread with the index of the chosen answer,
  // or -1 when the dialog was closed without one. Main thread only.
  virtual void show_question_dialog(const std::string& title, const std::string& text,
                                    const std::vector<std::string>& answers, std::function<void(int)> on_answer) = 0;

  // Runs the event loop on the calling thread, first calling `setup` from inside it, until exit() is
  // asked for; returns the code given to exit().
  virtual int run_event_loop(std::function<void()> setup) = 0;
  // Asks the event loop to end with the code. Any thread.
  virtual void exit(int code) = 0;

  // Hand-over: from the main thread the work runs at once, before post() returns; from any other thread
  // it is queued for the event loop. False when it cannot be handed over.
  virtual bool post(std::function<void()> work) = 0;
  virtual bool is_main_thread() const = 0;

  // Runs the work on the main thread and waits for it, at most `timeout`. False when it could not be
  // handed over or did not finish in time (it may still run later).
  bool run_and_wait(std::function<void()> work, std::chrono::milliseconds timeout);
};

inline bool WindowSystem::run_and_wait(std::function<void()> work, std::chrono::milliseconds timeout) {
  if (is_main_thread()) {
    work();
    return true;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  if (!post([work = std::move(work), done] {
        work();
        done->set_value();
      })) {
    return false;
  }
  return finished.wait_for(timeout) == std::future_status::ready;
}

// Sets up the environment the graphics libraries read as they start: where GL is drawn in software, Mesa's shader
// cache is held off for this process's own graphics set-up (the web processes keep it), unless the environment
// already turns it on or off. Before any other thread runs and before the window system is made.
void prepare_graphics_environment();

// The desktop's window system: GTK 3 with WebKitGTK on X11.
std::unique_ptr<WindowSystem> make_gtk_window_system();

// Shows the fatal message box (topmost, titled "Tavik", error icon, one OK button) from a helper process
// and waits until it is closed. Without a display nothing is shown. Safe on any thread, also while GTK
// runs on another one.
void show_fatal_message_box(const std::string& text);

}  // namespace tavik::platform
