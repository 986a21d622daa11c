// The GTK window system on a real (virtual) display: run through scripts/harness/with-display.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "../linux/egl_graphics.hpp"
#include "../linux/gtk_toplevels.hpp"
#include "../linux/webkit_view.hpp"
#include "tavik/file_system.hpp"
#include "tavik/platform/window_frame.hpp"
#include "tavik/platform/windowing.hpp"

namespace tavik::platform {
namespace {

using namespace std::chrono_literals;

AssetAnswer text(const char* type, const char* body) {
  return AssetAnswer{200, type, {}, std::make_shared<const std::string>(body)};
}

// Runs a shell command and gives its standard output.
std::string capture(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    ::pclose(p);
  }
  return out;
}

// Mesa's shader cache is held off where GL is drawn in software, unless the environment already says whether to
// keep it; a GPU's driver keeps its cache.
TEST(GraphicsEnvironment, TheShaderCacheIsHeldOffForSoftwareGlUnlessTheUserChose) {
  using Env = std::map<std::string, std::string>;
  const struct {
    const char* name;
    bool software;
    Env env;
    bool off;
  } cases[] = {
      {"software, nothing set", true, {}, true},
      {"software, a cache folder of its own", true, {{"MESA_SHADER_CACHE_DIR", "/tmp/cache"}}, true},
      {"software, the cache turned on", true, {{"MESA_SHADER_CACHE_DISABLE", "false"}}, false},
      {"software, the cache turned off", true, {{"MESA_SHADER_CACHE_DISABLE", "true"}}, false},
      {"software, the older name", true, {{"MESA_GLSL_CACHE_DISABLE", "0"}}, false},
      {"a GPU", false, {}, false},
  };
  for (const auto& c : cases) {
    const auto get = [&](const char* name) -> const char* {
      auto found = c.env.find(name);
      return found == c.env.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(gtk::holds_shader_cache_off(c.software, get), c.off) << c.name;
  }
}

// The cache is held off only for this process's own first graphics set-up, which the first web view makes: the web
// processes, where the pages' shaders are compiled, start with it on. Before any other test makes a web view.
TEST(GraphicsEnvironment, OnlyTheFirstSetUpGoesWithoutTheShaderCache) {
  if (!gtk::holds_shader_cache_off(gtk::graphics_in_software(), [](const char* name) { return std::getenv(name); })) {
    GTEST_SKIP() << "GL is not drawn in software here, or the environment already chose";
  }
  prepare_graphics_environment();
  ASSERT_STREQ(std::getenv("MESA_SHADER_CACHE_DISABLE"), "true");
  auto windows = make_gtk_window_system();
  ASSERT_FALSE(windows->initialise());
  windows->set_asset_server([](std::string_view) { return text("text/html", "<!doctype html><p>page</p>"); });
  // The setting in each web process's environment as it started: "" while there is none yet.
  const auto web_process_setting = [] {
    return capture("for p in $(pgrep -P " + std::to_string(::getpid()) +
                   " -f WebKitWebProcess); do tr '\\0' '\\n' </proc/$p/environ | grep '^MESA_SHADER_CACHE_DISABLE='; done");
  };
  std::string setting;
  std::thread watcher;
  windows->run_event_loop([&] {
    WindowOptions o;
    o.label = "bar";
    o.page = "index.html";
    o.title = "graphics set-up";
    ASSERT_TRUE(windows->create_window(o).window);
    EXPECT_STREQ(std::getenv("MESA_SHADER_CACHE_DISABLE"), "false");
    watcher = std::thread([&] {
      // The limit only guards against a hang: a web process on a busy machine can take many seconds to start.
      for (int i = 0; i < 3000 && setting.empty(); ++i) {
        std::this_thread::sleep_for(100ms);
        setting = web_process_setting();
      }
      windows->exit(0);
    });
  });
  watcher.join();
  ASSERT_FALSE(setting.empty()) << "no web process started";
  EXPECT_EQ(setting.find("=true"), std::string::npos) << setting;
}

// The web view's folders (its persistent data in the data folder, its cache in the cache folder) are the user's
// own and closed to others. A link in the place of either is not followed: the pages then keep nothing past the
// run, and the folder it leads to is left as it was.
TEST(GtkWebContext, TheWebViewsFoldersArePrivateAndALinkInTheirPlaceIsNotUsed) {
  namespace fs = std::filesystem;
  auto windows = make_gtk_window_system();
  ASSERT_FALSE(windows->initialise());
  char pattern[] = "/tmp/tavik-webview-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  struct Row {
    const char* name;
    const char* linked;  // "data", "cache" or none
  };
  const Row rows[] = {{"fresh folders", nullptr}, {"a link for the data", "data"}, {"a link for the cache", "cache"}};
  // The program makes its pages' folder in the data folder it holds from the start's claim on (held once for the
  // process): every row has its webview there.
  const fs::path held = root / "data" / "com.tavik.desktop";
  fs::create_directories(held);
  ::chmod(held.c_str(), 0700);
  hold_app_data_folder(open_folder_no_follow(held));
  ASSERT_TRUE(held_app_data_folder().ok());
  const auto mode_of = [](const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path base = root / row.name;
    const fs::path data = held / "webview";
    const fs::path cache = base / "cache" / "com.tavik.desktop" / "webview";
    fs::remove_all(data);
    fs::create_directories(cache.parent_path());
    const fs::path theirs = base / "theirs";
    fs::create_directories(theirs);
    ::chmod(theirs.c_str(), 0777);
    if (row.linked != nullptr) fs::create_directory_symlink(theirs, std::string(row.linked) == "data" ? data : cache);
    ::setenv("XDG_CACHE_HOME", (base / "cache").c_str(), 1);
    gtk::WebShared shared;
    WebKitWebContext* context = gtk::web_context(shared);
    ::unsetenv("XDG_CACHE_HOME");
    ASSERT_NE(context, nullptr);
    const bool kept = !webkit_website_data_manager_is_ephemeral(webkit_web_context_get_website_data_manager(context));
    EXPECT_EQ(kept, row.linked == nullptr);
    if (row.linked == nullptr) {
      EXPECT_EQ(mode_of(data), 0700u);
      EXPECT_EQ(mode_of(cache), 0700u);
    }
    EXPECT_EQ(mode_of(theirs), 0777u);
    g_object_unref(context);
  }
  fs::remove_all(root);
}

TEST(GtkWindowSystem, HandOverFromOtherThreadsAndExitCode) {
  auto windows = make_gtk_window_system();
  ASSERT_FALSE(windows->initialise());
  std::atomic<bool> posted_on_main{false}, waited_on_main{false}, at_once{false}, waited{false};
  std::thread worker;
  const int code = windows->run_event_loop([&] {
    ASSERT_TRUE(windows->is_main_thread());
    bool ran = false;
    windows->post([&] { ran = true; });
    at_once = ran;  // from the main thread the work runs before post() returns
    worker = std::thread([&] {
      EXPECT_FALSE(windows->is_main_thread());
      EXPECT_TRUE(windows->post([&] { posted_on_main = windows->is_main_thread(); }));
      waited = windows->run_and_wait([&] { waited_on_main = windows->is_main_thread(); }, 5s);
      windows->exit(7);
    });
  });
  worker.join();
  EXPECT_EQ(code, 7);
  EXPECT_TRUE(at_once);
  EXPECT_TRUE(posted_on_main);
  EXPECT_TRUE(waited);
  EXPECT_TRUE(waited_on_main);
  // After the loop has ended nothing more is handed over.
  std::thread late([&] { EXPECT_FALSE(windows->post([] {})); });
  late.join();
}

TEST(GtkWindowSystem, ServesOurOriginRefusesOtherNavigationAndAppliesThePolicyHeader) {
  auto windows = make_gtk_window_system();
  ASSERT_FALSE(windows->initialise());
  std::mutex mutex;
  std::set<std::string> served;
  std::set<std::string> refused;
  windows->set_asset_server([&](std::string_view path) -> AssetAnswer {
    {
      std::lock_guard<std::mutex> l(mutex);
      served.insert(std::string(path));
    }
    if (path == "/index.html") {
      return text("text/html", "<!doctype html><html><body><script src=\"/nav.js\"></script></body></html>");
    }
    if (path == "/nav.js") {
      // Leaving for another site must fail and leave this page running, so the second step still comes.
      return text("text/javascript",
                  "location.href = 'https://example.invalid/';"
                  "setTimeout(() => { location.href = 'tavik://localhost/guarded.html'; }, 300);");
    }
    if (path == "/guarded.html") {
      AssetAnswer a = text("text/html", "<!doctype html><script src=\"/probe.js\"></script><p>guarded</p>");
      a.headers.emplace_back("Content-Security-Policy", "script-src 'none'");
      return a;
    }
    return AssetAnswer{404, "text/plain", {}, std::make_shared<const std::string>("missing")};
  });
  windows->set_navigation_rule([&](std::string_view url) {
    const bool ours = url.rfind("tavik://", 0) == 0;
    if (!ours) {
      std::lock_guard<std::mutex> l(mutex);
      refused.insert(std::string(url));
    }
    return ours;
  });
  // Each page that begins to load in the view (the first and the one it goes to) reaches the window's events; the
  // refused navigation loads none.
  std::atomic<int> loads_started{0};
  windows->set_window_event_handler([&](Window& window, WindowEvent& event) {
    if (event.kind == WindowEventKind::PageLoadStarted && window.label() == "bar") ++loads_started;
  });
  std::thread watcher;
  std::atomic<bool> stop{false};
  windows->run_event_loop([&] {
    WindowOptions o;
    o.label = "bar";
    o.page = "index.html";
    o.title = "navigation test";
    ASSERT_TRUE(windows->create_window(o).window);
    watcher = std::thread([&] {
      // Wait for the guarded page (the limit only guards against a hang: a web process on a busy machine can take
      // many seconds to start), then give it time to (not) ask for its script.
      for (int i = 0; i < 3000 && !stop; ++i) {
        std::this_thread::sleep_for(100ms);
        std::lock_guard<std::mutex> l(mutex);
        if (served.count("/guarded.html") != 0 && loads_started >= 2 && i > 0) break;
      }
      std::this_thread::sleep_for(1s);
      windows->exit(0);
    });
  });
  stop = true;
  watcher.join();
  std::lock_guard<std::mutex> l(mutex);
  EXPECT_EQ(loads_started.load(), 2);
  EXPECT_EQ(refused.count("https://example.invalid/"), 1u);
  EXPECT_EQ(served.count("/guarded.html"), 1u);
  EXPECT_EQ(served.count("/probe.js"), 0u) << "the policy header did not reach the page";
}

// A window system that goes takes its windows with it: a page whose timer navigates after the end of its window
// system's loop must not reach that system's freed navigation rule (the sanitizer's use after free), and no
// window of it stays on the screen.
TEST(GtkWindowSystem, AWindowSystemThatGoesTakesItsWindowsWithIt) {
  std::atomic<bool> asked_later{false};
  {
    auto windows = make_gtk_window_system();
    ASSERT_FALSE(windows->initialise());
    std::atomic<bool> served{false};
    windows->set_asset_server([&](std::string_view path) -> AssetAnswer {
      if (path == "/index.html") served = true;
      return text("text/html", "<!doctype html><script>setTimeout(() => { location.href = '/later.html'; }, 200);"
                               "</script><p>going</p>");
    });
    windows->set_navigation_rule([&](std::string_view url) {
      if (url.find("later.html") != std::string_view::npos) asked_later = true;
      return true;
    });
    std::thread watcher;
    windows->run_event_loop([&] {
      WindowOptions o;
      o.label = "bar";
      o.page = "index.html";
      o.title = "going test";
      ASSERT_TRUE(windows->create_window(o).window);
      watcher = std::thread([&] {
        for (int i = 0; i < 3000 && !served; ++i) std::this_thread::sleep_for(100ms);
        windows->exit(0);
      });
    });
    watcher.join();
  }
  // The page's timer had its time while a window system of its own ran.
  auto next = make_gtk_window_system();
  ASSERT_FALSE(next->initialise());
  std::thread timer;
  next->run_event_loop([&] {
    timer = std::thread([&] {
      std::this_thread::sleep_for(1s);
      next->exit(0);
    });
  });
  timer.join();
  EXPECT_FALSE(asked_later.load()) << "the navigation reached the rule of a window system that was gone";
  GList* toplevels = gtk_window_list_toplevels();
  int left = 0;
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), "going test") == 0) ++left;
  }
  g_list_free(toplevels);
  EXPECT_EQ(left, 0) << "a window outlived its window system";
}

// Finds the window with exactly this title (waiting up to 10 s), gives its id or "".
std::string find_window(const std::string& title_regex) {
  for (int i = 0; i < 100; ++i) {
    const std::string found = capture("xdotool search --name '" + title_regex + "' 2>/dev/null");
    if (!found.empty()) return found.substr(0, found.find('\n'));
    std::this_thread::sleep_for(100ms);
  }
  return {};
}

// The icon list reaches the window manager in every size given; a picture whose bytes do not fit is left out.
TEST(GtkWindowSystem, WindowCarriesItsIconList) {
  auto windows = make_gtk_window_system();
  ASSERT_FALSE(windows->initialise());
  windows->set_asset_server([](std::string_view) { return text("text/html", "<html></html>"); });
  windows->set_navigation_rule([](std::string_view) { return true; });
  auto square = [](int size) {
    return WindowIcon{size, size, std::vector<unsigned char>(static_cast<std::size_t>(size) * size * 4, 0xC0)};
  };
  std::string property;
  std::thread reader;
  windows->run_event_loop([&] {
    WindowOptions o;
    o.label = "workspace";
    o.page = "index.html";
    o.title = "icon test";
    o.icons = {square(16), square(48), WindowIcon{24, 24, std::vector<unsigned char>(10)}};
    ASSERT_TRUE(windows->create_window(o).window);
    reader = std::thread([&] {
      const std::string id = find_window("^icon test$");
      if (!id.empty()) property = capture("xprop -id " + id + " _NET_WM_ICON");
      windows->exit(0);
    });
  });
  reader.join();
  EXPECT_NE(property.find("Icon (16 x 16)"), std::string::npos) << property.substr(0, 200);
  EXPECT_NE(property.find("Icon (48 x 48)"), std::string::npos) << property.substr(0, 200);
  EXPECT_EQ(property.find("Icon (24 x 24)"), std::string::npos);
}

constexpr FrameSize kAsked{640, 480};

// A window resized from outside (by the user, or another program) is given back the size it is asked for, also
// when that is the size it was last asked for and the outside change is still being taken in when it is asked
// again, as the workspace's placement pass can be. The window then kept the outside size for good.
TEST(GtkWindowFrames, ASizeAskedForAgainIsTakenAfterAResizeFromOutside) {
  auto windows = make_gtk_window_system();
  ASSERT_FALSE(windows->initialise());
  windows->set_asset_server([](std::string_view) { return text("text/html", "<html></html>"); });
  windows->set_navigation_rule([](std::string_view) { return true; });
  auto frames = make_gtk_window_frames();
  struct Pass {
    WindowFrames* frames;
    std::atomic<bool> armed{false};
    std::atomic<bool> asked_again{false};
  } pass{frames.get()};
  std::atomic<int> width{0};
  std::atomic<int> height{0};
  std::vector<std::string> failures;
  std::thread driver;
  windows->run_event_loop([&] {
    WindowOptions o;
    o.label = "workspace";
    o.page = "index.html";
    o.title = "frame test";
    o.decorated = false;
    ASSERT_TRUE(windows->create_window(o).window);
    GtkWindow* window = gtk::find_toplevel("workspace");
    ASSERT_NE(window, nullptr);
    // The ask comes as the outside change reaches GTK, before GTK has laid the window out for it.
    g_signal_connect(window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* event, Pass* p) {
                     if (event->width != static_cast<int>(kAsked.width) && p->armed.exchange(false)) {
                       p->frames->set_inner_size("workspace", kAsked);
                       p->asked_again = true;
                     }
                     return FALSE;
                 }),
                 &pass);
    driver = std::thread([&] {
      const auto read_size = [&] {
        (void)windows->run_and_wait(
            [&] {
              if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(gtk::find_toplevel("workspace")))) {
                width = gdk_window_get_width(g);
                height = gdk_window_get_height(g);
              }
            },
            10s);
      };
      // Polls the window's size (as its configure events tell it) until it is WxH, for at most 60 s.
      const auto sized = [&](int w, int h) {
        for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
          read_size();
          if (width == w && height == h) return true;
          std::this_thread::sleep_for(50ms);
        }
        return false;
      };
      const std::string id = find_window("^frame test$");
      const int w = static_cast<int>(kAsked.width);
      const int h = static_cast<int>(kAsked.height);
      (void)windows->run_and_wait([&] { (void)frames->set_inner_size("workspace", kAsked); }, 10s);
      if (id.empty()) {
        failures.push_back("no window titled 'frame test'");
      } else if (!sized(w, h)) {
        failures.push_back("the first ask was not taken: " + std::to_string(width) + "x" + std::to_string(height));
      } else {
        // Twice: the second outside change comes after an ask that the window took.
        for (const char* round : {"first", "second"}) {
          pass.armed = true;
          capture("xdotool windowsize " + id + " 900 700");
          bool reached = false;
          for (auto until = std::chrono::steady_clock::now() + 60s; !reached && std::chrono::steady_clock::now() < until;) {
            reached = pass.asked_again;
            std::this_thread::sleep_for(50ms);
          }
          if (!reached) {
            failures.push_back(std::string("the ") + round + " outside size never reached the window");
            break;
          }
          if (!sized(w, h)) {
            failures.push_back(std::string("the ") + round + " outside size was kept: " + std::to_string(width) +
                               "x" + std::to_string(height));
            break;
          }
          pass.asked_again = false;
        }
      }
      windows->exit(0);
    });
  });
  driver.join();
  EXPECT_TRUE(failures.empty()) << failures.front();
}

TEST(GtkWindowSystem, VisibilityIsKnownOnOtherThreadsWhileTheMainThreadIsBusy) {
  auto windows = make_gtk_window_system();
  ASSERT_FALSE(windows->initialise());
  windows->set_asset_server([](std::string_view) { return text("text/html", "<html></html>"); });
  windows->set_navigation_rule([](std::string_view) { return true; });
  std::vector<bool> seen;
  windows->run_event_loop([&] {
    // The main thread waits for every answer, so none of them can come from its event loop.
    const auto ask = [&] {
      bool visible = true;
      std::thread([&] { visible = windows->window_visible("workspace"); }).join();
      seen.push_back(visible);
    };
    ask();
    WindowOptions o;
    o.label = "workspace";
    o.page = "index.html";
    o.title = "visibility test";
    o.visible = false;
    const auto window = windows->create_window(o).window;
    ask();
    if (window) {
      window->show();
      ask();
      window->hide();
      ask();
      window->show();
      ask();
      // Destroyed by GTK itself, as a window manager's close does, not through the window object.
      GList* toplevels = gtk_window_list_toplevels();
      for (GList* item = toplevels; item != nullptr; item = item->next) {
        if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), "visibility test") == 0)
          gtk_widget_destroy(GTK_WIDGET(item->data));
      }
      g_list_free(toplevels);
      ask();
    }
    windows->exit(0);
  });
  EXPECT_EQ(seen, (std::vector<bool>{false, false, true, false, true, false}));
}

// The toplevel with exactly this title, or null.
GtkWidget* toplevel_titled(const char* title) {
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), title) == 0) found = GTK_WIDGET(item->data);
  }
  g_list_free(toplevels);
  return found;
}

// A window shown unseen until its page reports what it shows drawn tells those waiting for it once it is seen
// (opaque): after its page's report, after the time limit when its page never reports, or at once when it is
// hidden meanwhile; once seen, it tells a later one at once.
TEST(GtkWindowSystem, AWindowShownUnseenTellsWhenItIsSeen) {
  struct Case {
    const char* name;
    const char* page;
    bool hide;
  };
  static const char kReports[] =
      "<!doctype html><p>drawn</p><script>"
      "const report = () => requestAnimationFrame(() => window.__TAVIK_IPC__.window.drawn());"
      "document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'visible') report(); });"
      "if (document.visibilityState === 'visible') report();</script>";
  static const char kSilent[] = "<!doctype html><p>never reports</p>";
  const Case cases[] = {
      {"the page reports", kReports, false},
      {"the page never reports", kSilent, false},
      {"hidden while unseen", kSilent, true},
  };
  for (const auto& c : cases) {
    auto windows = make_gtk_window_system();
    ASSERT_FALSE(windows->initialise());
    windows->set_asset_server([&](std::string_view) { return text("text/html", c.page); });
    windows->set_navigation_rule([](std::string_view) { return true; });
    bool composited = false;
    double opacity_shown = -1, opacity_told = -1;
    int told = 0;
    bool later_at_once = false;
    std::atomic<bool> done{false};
    std::thread watcher;
    windows->run_event_loop([&] {
      composited = gdk_screen_is_composited(gdk_screen_get_default()) != FALSE;
      WindowOptions o;
      o.label = "workspace";
      o.page = "index.html";
      o.title = "seen test";
      o.visible = false;
      o.reveal_when_painted = true;
      const auto window = windows->create_window(o).window;
      GtkWidget* widget = toplevel_titled("seen test");
      if (!window || widget == nullptr) {
        done = true;
      } else {
        window->show();
        opacity_shown = gtk_widget_get_opacity(widget);
        Window* shown = window.get();
        window->when_seen([&, shown, widget] {
          ++told;
          opacity_told = gtk_widget_get_opacity(widget);
          shown->when_seen([&] { later_at_once = true; });
          done = true;
        });
        if (c.hide) window->hide();
      }
      watcher = std::thread([&] {
        for (int i = 0; i < 1200 && !done; ++i) std::this_thread::sleep_for(100ms);
        std::this_thread::sleep_for(200ms);
        windows->exit(0);
      });
    });
    watcher.join();
    ASSERT_TRUE(composited) << "with-display runs a compositor";
    EXPECT_EQ(opacity_shown, 0.0) << c.name;
    EXPECT_EQ(told, 1) << c.name;
    EXPECT_EQ(opacity_told, 1.0) << c.name;
    EXPECT_TRUE(later_at_once) << c.name;
  }
}

TEST(GtkWindowSystem, ErrorDialogCallsBackOnTheMainThreadWhenClosed) {
  auto windows = make_gtk_window_system();
  ASSERT_FALSE(windows->initialise());
  std::atomic<bool> closed_on_main{false};
  std::string id;
  std::thread closer;
  const int code = windows->run_event_loop([&] {
    windows->show_error_dialog("Tavik", "Tavik konnte nicht gestartet werden.", [&] {
      closed_on_main = windows->is_main_thread();
      windows->exit(1);
    });
    closer = std::thread([&] {
      id = find_window("^Tavik$");
      if (!id.empty()) std::system(("wmctrl -i -c " + id).c_str());
      else windows->exit(2);
    });
  });
  closer.join();
  EXPECT_FALSE(id.empty()) << "no dialog titled Tavik appeared";
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(closed_on_main);
}

// The question's first answer is its default (Return takes it); closing the question answers -1. Each answer
// comes on the main thread.
TEST(GtkWindowSystem, QuestionDialogAnswersWithTheChosenButtonOrMinusOneWhenClosed) {
  auto windows = make_gtk_window_system();
  ASSERT_FALSE(windows->initialise());
  std::vector<int> answers;
  std::atomic<bool> all_on_main{true};
  std::thread driver;
  std::string first, second;
  const auto answered = [&](int answer) {
    answers.push_back(answer);
    if (!windows->is_main_thread()) all_on_main = false;
  };
  const int code = windows->run_event_loop([&] {
    windows->show_question_dialog("Tavik", "Warten oder beenden?", {"Warten", "Jetzt beenden"}, [&](int answer) {
      answered(answer);
      windows->show_question_dialog("Tavik", "Noch einmal?", {"Warten", "Jetzt beenden"}, [&](int again) {
        answered(again);
        windows->exit(0);
      });
    });
    driver = std::thread([&] {
      first = find_window("^Tavik$");
      if (first.empty()) {
        windows->exit(2);
        return;
      }
      std::system(("xdotool windowactivate --sync " + first + " key --clearmodifiers Return").c_str());
      for (int i = 0; i < 100 && (second.empty() || second == first); ++i) second = find_window("^Tavik$");
      if (second.empty() || second == first) {
        windows->exit(3);
        return;
      }
      std::system(("wmctrl -i -c " + second).c_str());
    });
  });
  driver.join();
  EXPECT_EQ(code, 0) << "no question appeared (2) or the first one was not answered (3)";
  EXPECT_EQ(answers, (std::vector<int>{0, -1}));
  EXPECT_TRUE(all_on_main);
}

TEST(GtkWindowSystem, FatalMessageBoxIsTitledTavikAndReturnsWhenClosed) {
  std::atomic<bool> returned{false};
  std::thread box([&] {
    show_fatal_message_box("Tavik ran into an unexpected error and has to close.");
    returned = true;
  });
  std::string found;
  for (int i = 0; i < 100 && found.empty(); ++i) {
    std::this_thread::sleep_for(100ms);
    found = capture("xdotool search --name '^Tavik$' 2>/dev/null");
  }
  EXPECT_FALSE(found.empty()) << "no window titled Tavik appeared";
  std::string state;
  if (!found.empty()) {
    const std::string id = found.substr(0, found.find('\n'));
    state = capture("xprop -id " + id + " _NET_WM_STATE");
    std::system(("wmctrl -i -c " + id).c_str());
  }
  for (int i = 0; i < 100 && !returned; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(returned) << "the box did not return after it was closed";
  EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
  if (!returned) std::_Exit(1);  // never leave a box hanging on the run
  box.join();
}

}  // namespace
}  // namespace tavik::platform
