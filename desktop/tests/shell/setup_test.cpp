/*
 * Exercises the program's start: the autostart argument, the cleared environment, the navigation
 * filter, the window options, and above all setup_app and on_window_event against fake windows.
 * The fixture builds an App over shared states, fake frames and fake shapes, and the tests read
 * from those fakes what set-up did. Window events are fed in only after setup_app has created the
 * windows. A failed set-up shows as a recorded dialog with its windows hidden. Hover polls run on
 * threads of their own, so the fixture counts them and waits for them before it goes away.
 */
#include "app/setup.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "fake_window_frames.hpp"
#include "fake_window_shapes.hpp"
#include "fake_window_system.hpp"
#include "lib/diagnostic_log.hpp"
#include "lib/dispatcher.hpp"
#include "recording_emitter.hpp"
#include "app/start.hpp"
#include "tavik/language.hpp"
#include "widget/bar_activation.hpp"
#include "widget/bar_geometry.hpp"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using platform::FakeWindowSystem;

// The argument may stand anywhere after the first entry, as in "x", "--autostart", "y", but it has
// to match whole and in the same case.
TEST(Start, AutostartOnlyForTheExactArgumentAfterTheProgramPath) {
  using Args = std::vector<std::string>;
  const std::pair<Args, bool> cases[] = {
      {{}, false},
      {{"tavik"}, false},
      {{"--autostart"}, false},  // the program path itself does not count
      {{"tavik", "--Autostart"}, false},
      {{"tavik", "-autostart"}, false},
      {{"tavik", "--autostart=1"}, false},
      {{"tavik", "--autostart"}, true},
      {{"tavik", "x", "--autostart", "y"}, true},
  };
  for (const auto& [args, expected] : cases) {
    EXPECT_EQ(autostart_requested(args), expected) << (args.size() > 1 ? args[1] : "");
  }
}

TEST(Start, ClearsTheWebViewAndSecretStoreVariables) {
  // Each listed variable is set first, so its absence afterwards shows that the call removed it.
  for (const auto name : kClearedEnvironment) ::setenv(std::string(name).c_str(), "1", 1);
  ::unsetenv("SECRET_BACKEND");
  ::setenv("TAVIK_UNRELATED", "kept", 1);
  EXPECT_TRUE(clear_webview_environment());
  for (const auto name : kClearedEnvironment) EXPECT_EQ(std::getenv(std::string(name).c_str()), nullptr) << name;
  EXPECT_STREQ(std::getenv("TAVIK_UNRELATED"), "kept");
}

TEST(Navigation, OnlyOurOwnScheme) {
  // The scheme is compared without regard to case, and what follows the colon does not matter:
  // another host and the bare "tavik:x" both pass.
  for (const std::string_view ours : {"tavik://localhost/index.html?window=bar", "TAVIK://other/x#y", "tavik:x"}) {
    EXPECT_TRUE(is_app_navigation(ours)) << ours;
  }
  // Among these are near misses: a scheme one letter longer or shorter, a leading space, an empty
  // scheme, and the name appearing only in the host.
  for (const std::string_view other :
       {"https://example.com/", "http://localhost/index.html", "http://tavik.localhost/", "file:///etc/passwd",
        "about:blank", "javascript:alert(1)", "data:text/html,x", "tavikx://localhost/", "tavi://localhost/",
        " tavik://localhost/", "", ":tavik", "ipc://localhost/app_info"}) {
    EXPECT_FALSE(is_app_navigation(other)) << other;
  }
}

class AppSetUp : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_only::reset_log_state();
    char pattern[] = "/tmp/tavik-setup-test.XXXXXX";
    root_ = ::mkdtemp(pattern);
    ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    // The language is fixed because the dialog text is compared with its German wording.
    set_language_from_locale("de");
  }
  void TearDown() override {
    // The hover polls that set-up started end at their first test (their window is "gone") or at the stop.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);  // only against a hang
    // A probe raises polls_ended_ through a reference into this fixture. Leaving before the last
    // probe is destroyed would let its thread write to a dead object.
    while (polls_ended_.load() < polls_started_.load() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // If the wait ran out of time, the counts still differ and the test fails here instead of
    // hanging.
    EXPECT_EQ(polls_ended_.load(), polls_started_.load());
    testing_only::reset_log_state();
    set_language_from_locale("");
    fs::remove_all(root_);
  }
  App app(bool autostarted) {
    states_.launch.autostarted = autostarted;
    return App{windows_, states_, "1.1.1", runtime_, dispatcher_, events_, bar_for(windows_)};
  }
  // The bar's services on fake frames and shapes: a 1920 x 1080 monitor, the bar at (100, 50).
  widget::BarServices* bar_for(FakeWindowSystem& windows) {
    frames_.frames["bar"].monitor = platform::FrameMonitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0};
    frames_.frames["bar"].position = {100, 50};
    frames_.frames["bar"].outer = frames_.frames["bar"].inner = {320, 220};
    shapes_.shapes["bar"].frame = {320, 220, 0, 0};
    // App takes a plain pointer, so bars_ keeps the services alive. Each sits behind its own
    // unique_ptr, so earlier pointers stay valid when the vector grows.
    bars_.push_back(std::make_unique<widget::BarServices>(widget::BarServices{
        windows, frames_, shapes_, states_.widget, events_, [this]() -> std::unique_ptr<platform::PointerProbe> {
          // Counted when a probe is made and again in its destructor, so equal counts mean that no
          // probe is left.
          ++polls_started_;
          return std::make_unique<EndingProbe>(polls_ended_);
        }}));
    return bars_.back().get();
  }
  struct EndingProbe final : platform::PointerProbe {
    explicit EndingProbe(std::atomic<int>& ended) : ended_(ended) {}
    ~EndingProbe() override { ++ended_; }  // the poll's thread lets go of it last
    std::optional<platform::HoverAnswer> test(platform::NativeHandle) override { return platform::HoverAnswer::Gone; }
    std::atomic<int>& ended_;
  };
  fs::path root_;
  FakeWindowSystem windows_;
  ManagedStates states_;
  Runtime runtime_{nullptr};
  // Built from runtime_, so it has to be declared after it.
  Dispatcher dispatcher_{runtime_, nullptr};
  tavik::testing::RecordingEmitter events_;
  platform::FakeWindowFrames frames_;
  platform::FakeWindowShapes shapes_;
  std::vector<std::unique_ptr<widget::BarServices>> bars_;
  std::atomic<int> polls_started_{0};
  std::atomic<int> polls_ended_{0};
};

TEST_F(AppSetUp, CreatesBothWindowsAndShowsTheBarOnce) {
  for (const bool autostarted : {false, true}) {
    FakeWindowSystem windows;
    App a{windows, states_, "1.1.1", runtime_, dispatcher_, events_, bar_for(windows)};
    // Set after the App was built and still effective, because App refers to states_ instead of
    // copying it.
    states_.launch.autostarted = autostarted;
    setup_app(a);
    ASSERT_EQ(windows.order, (std::vector<std::string>{"bar", "workspace"}));
    auto bar = windows.fake("bar");
    auto workspace = windows.fake("workspace");
    // With autostart the bar is created visible and show is not called at all. Without it the bar
    // is created hidden and shown once. It ends up visible either way.
    EXPECT_EQ(bar->options().visible, autostarted);
    EXPECT_EQ(bar->show_count, autostarted ? 0 : 1);
    EXPECT_TRUE(bar->is_visible());
    EXPECT_FALSE(workspace->is_visible());
    EXPECT_TRUE(windows.dialogs.empty());
  }
}

// Both windows carry the program's icon in every embedded size (taskbar, window switcher).
TEST_F(AppSetUp, BothWindowsCarryTheIconInEverySize) {
  App a = app(false);
  setup_app(a);
  for (const char* label : {"bar", "workspace"}) {
    const auto window = windows_.fake(label);
    ASSERT_NE(window, nullptr) << label;
    const auto& icons = window->options().icons;
    std::vector<int> sizes;
    for (const auto& icon : icons) {
      EXPECT_EQ(icon.width, icon.height) << label;
      // Four bytes per pixel: the 16 x 16 icon needs 1024 bytes.
      EXPECT_EQ(icon.rgba.size(), static_cast<std::size_t>(icon.width) * icon.height * 4) << label;
      sizes.push_back(icon.width);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256})) << label;
  }
}

// The bridge's start is the last step: its failure is kept for native_capabilities and set-up goes on.
TEST_F(AppSetUp, BrowserBridgeStartFailureIsKept) {
  App a = app(false);
  int calls = 0;
  a.start_browser_bridge = [&calls] {
    ++calls;
    return Status(fail(errors::KEYCHAIN_UNAVAILABLE));
  };
  setup_app(a);
  EXPECT_EQ(calls, 1);
  auto bridge_error = states_.native.bridge_error.lock();
  ASSERT_TRUE(bridge_error);
  // The first star opens the lock's result, the second reaches the value behind the guard.
  EXPECT_EQ(**bridge_error, std::optional<std::string>(std::string(errors::KEYCHAIN_UNAVAILABLE.message)));
}

TEST_F(AppSetUp, BrowserBridgeFailureWithItsLockPoisonedIsASetUpFailure) {
  try {
    // Leaving the block by an exception while the guard is held poisons the lock. Set-up then
    // cannot store the bridge's error, and the failure that is otherwise only kept becomes a
    // set-up failure.
    auto held = states_.native.bridge_error.lock();
    throw 1;
  } catch (int) {
  }
  App a = app(false);
  a.start_browser_bridge = [] { return Status(fail(errors::BRIDGE_BIND)); };
  setup_app(a);
  ASSERT_EQ(windows_.dialogs.size(), 1u);
  for (const auto& w : windows_.windows()) EXPECT_FALSE(w->is_visible()) << w->label();
  std::ifstream in(root_ / "state" / "com.tavik.desktop" / "logs" / "tavik.log");
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_NE(line.find("error=\"native state unavailable\""), std::string::npos) << line;
}

TEST_F(AppSetUp, BrowserBridgeStartedLeavesNoError) {
  App a = app(false);
  a.start_browser_bridge = [] { return Status(); };
  setup_app(a);
  auto bridge_error = states_.native.bridge_error.lock();
  ASSERT_TRUE(bridge_error);
  EXPECT_EQ(**bridge_error, std::nullopt);
}

TEST_F(AppSetUp, WindowProperties) {
  const auto bar = bar_window_options(false);
  EXPECT_EQ(bar.page, "index.html?window=bar");
  EXPECT_EQ(bar.title, "Tavik — Avatar");
  EXPECT_EQ(std::pair(bar.width, bar.height), std::pair(320, 220));
  EXPECT_TRUE(bar.transparent && bar.always_on_top && bar.skip_taskbar);
  EXPECT_FALSE(bar.decorated || bar.resizable || bar.focus_on_create || bar.native_file_drop);
  const auto de = workspace_window_options(false);
  EXPECT_EQ(de.page, "index.html?window=workspace");
  EXPECT_EQ(de.title, "Tavik — Arbeitsbereich");
  // The flag picks the language of the title: true gives English, false German.
  EXPECT_EQ(workspace_window_options(true).title, "Tavik — Workspace");
  EXPECT_EQ(std::tuple(de.width, de.height, de.min_width, de.min_height), std::tuple(1080, 760, 540, 430));
  EXPECT_FALSE(de.visible || de.decorated || de.transparent || de.always_on_top);
  EXPECT_TRUE(de.resizable);
}

TEST_F(AppSetUp, FailureHidesWindowsLogsAndExitsWithOneOnlyAfterTheDialog) {
  windows_.fail_create.insert("workspace");
  // With autostart the bar is created visible, so finding it hidden below shows that the failure
  // path hid it.
  App a = app(true);
  setup_app(a);
  ASSERT_TRUE(windows_.fake("bar"));
  const auto bar = windows_.fake("bar");
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->is_visible());
  ASSERT_EQ(windows_.dialogs.size(), 1u);
  EXPECT_EQ(windows_.dialogs[0].title, "Tavik");
  const auto log = root_ / "state" / "com.tavik.desktop" / "logs" / "tavik.log";
  EXPECT_EQ(windows_.dialogs[0].text,
            "Tavik konnte nicht gestartet werden.\n\nPrüfe, ob WebKitGTK installiert ist, und starte Tavik dann "
            "erneut.\n\nEin Protokoll ohne Dokumentinhalte liegt hier:\n" + log.string());
  std::ifstream in(log);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_NE(line.find(" startup tavik=1.1.1 os=linux"), std::string::npos);
  EXPECT_NE(line.find("error=\"planted failure for workspace\""), std::string::npos) << line;
  // One failure leaves exactly one log line.
  EXPECT_FALSE(std::getline(in, line));

  EXPECT_FALSE(windows_.exit_code);
  // The test plays the user closing the dialog. Until this callback runs no exit code is set; an
  // earlier exit would take the dialog away with the process.
  windows_.dialogs[0].on_closed();
  EXPECT_EQ(windows_.exit_code, 1);
}

TEST_F(AppSetUp, BarThatCannotBeMadeOrShownIsASetUpFailure) {
  FakeWindowSystem no_bar;
  no_bar.fail_create.insert("bar");
  FakeWindowSystem hidden_bar;
  // This failure is reached only without autostart, since show is called only for a bar that was
  // created hidden.
  hidden_bar.fail_show.insert("bar");
  for (FakeWindowSystem* windows : {&no_bar, &hidden_bar}) {
    App a{*windows, states_, "1.1.1", runtime_, dispatcher_, events_, bar_for(*windows)};
    setup_app(a);
    ASSERT_EQ(windows->dialogs.size(), 1u);
    for (const auto& w : windows->windows()) EXPECT_FALSE(w->is_visible()) << w->label();
  }
  // The bar comes first, and after its failure the workspace is not created either.
  EXPECT_TRUE(no_bar.order.empty());
}

TEST_F(AppSetUp, BarIsShapedPolledAndLaidOutAtTheTopOfItsMonitor) {
  App a = app(false);
  setup_app(a);
  ASSERT_TRUE(windows_.dialogs.empty());
  // Centred at the top edge: (1920 - 320) / 2 = 800, whatever the bar's earlier position of (100,
  // 50).
  EXPECT_EQ(frames_.frames["bar"].position, (platform::FramePoint{800, 0}));
  // The rectangle holds edges, not a size: from 52 to 268 is 216 wide, centred in the bar's 320.
  EXPECT_EQ(shapes_.shapes["bar"].input_shape, (std::vector<platform::ShapeRect>{{52, 0, 268, 28}}));
  EXPECT_EQ(polls_started_.load(), 1);

  // A scale change of any window lays the bar out again (keeping its x); the bar's end stops the poll.
  frames_.frames["bar"].position = {1700, 30};
  platform::WindowEvent scale{platform::WindowEventKind::ScaleFactorChanged};
  on_window_event(a, *windows_.fake("workspace"), scale);
  // The largest x that keeps the whole bar on the monitor is 1920 - 320 = 1600, so 1700 is pulled
  // back to it, and y returns to 0.
  EXPECT_EQ(frames_.frames["bar"].position, (platform::FramePoint{1600, 0}));
  // The flag only says that a stop was requested. The fake probe ends the poll by itself with
  // Gone, and the flag stays false all the same.
  EXPECT_FALSE(states_.widget.hover_stop->load());
  platform::WindowEvent destroyed{platform::WindowEventKind::Destroyed};
  on_window_event(a, *windows_.fake("workspace"), destroyed);
  EXPECT_FALSE(states_.widget.hover_stop->load());
  on_window_event(a, *windows_.fake("bar"), destroyed);
  EXPECT_TRUE(states_.widget.hover_stop->load());
}

// The shortcut's activation holds the open shape until the bar's page answers it; a page that begins to load in
// the bar never will, so its closed island's list is applied. A page load in the workspace leaves the hold.
TEST_F(AppSetUp, APageLoadInTheBarEndsTheActivationsHold) {
  App a = app(false);
  setup_app(a);
  ASSERT_TRUE(windows_.dialogs.empty());
  const std::vector<platform::ShapeRect> open{{2, 0, 318, 216}};
  const std::vector<platform::ShapeRect> pill{{52, 0, 268, 28}};
  // Calling this is a step and not just a question: if nothing holds the shape, the list is
  // applied. The page's list is x, y, width, height, so {52, 0, 216, 28} becomes the edges 52 to
  // 268. The result is false both for a failed call and for a list held back.
  const auto closed_list_applied = [&] {
    auto applied = widget::apply_page_hit_regions(*a.bar, *windows_.fake("bar"), {{52, 0, 216, 28}});
    return applied && *applied;
  };
  ASSERT_TRUE(widget::activate_bar_window(*a.bar));
  ASSERT_EQ(shapes_.shapes["bar"].input_shape, open);
  platform::WindowEvent workspace_load{platform::WindowEventKind::PageLoadStarted};
  on_window_event(a, *windows_.fake("workspace"), workspace_load);
  EXPECT_FALSE(closed_list_applied());
  // The refused list left the open shape in place.
  EXPECT_EQ(shapes_.shapes["bar"].input_shape, open);
  platform::WindowEvent bar_load{platform::WindowEventKind::PageLoadStarted};
  on_window_event(a, *windows_.fake("bar"), bar_load);
  EXPECT_TRUE(closed_list_applied());
  EXPECT_EQ(shapes_.shapes["bar"].input_shape, pill);
}

TEST_F(AppSetUp, BarShapeOrLayoutFailureIsASetUpFailure) {
  for (const bool shape_fails : {true, false}) {
    FakeWindowSystem windows;
    App a{windows, states_, "1.1.1", runtime_, dispatcher_, events_, bar_for(windows)};
    // Both sets belong to the fixture and outlive a round; without clearing them, the second round
    // would still carry the first one's shape failure.
    shapes_.failing.clear();
    frames_.failing.clear();
    if (shape_fails) {
      shapes_.failing.insert("set");
    } else {
      frames_.failing.insert("outer");
    }
    setup_app(a);
    ASSERT_EQ(windows.dialogs.size(), 1u) << shape_fails;
    // The bar is shaped and laid out before the workspace is created, so a failure there leaves
    // the bar as the only window.
    EXPECT_EQ(windows.order, (std::vector<std::string>{"bar"}));
  }
}

TEST_F(AppSetUp, CloseRequestHidesInsteadOfClosing) {
  App a = app(false);
  setup_app(a);
  auto bar = windows_.fake("bar");
  platform::WindowEvent close{platform::WindowEventKind::CloseRequested};
  // The handler answers through the event itself: it sets prevent_close on the object passed in,
  // which is why each event here is a named variable.
  on_window_event(a, *bar, close);
  EXPECT_TRUE(close.prevent_close);
  EXPECT_FALSE(bar->is_visible());
  platform::WindowEvent scale{platform::WindowEventKind::ScaleFactorChanged};
  on_window_event(a, *bar, scale);
  EXPECT_FALSE(scale.prevent_close);
}

}  // namespace
}  // namespace tavik
