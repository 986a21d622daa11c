// The window-drop watcher, cycle by cycle, on a scripted desktop: a window of another program dragged by its
// title bar (button 1 held, the window active and moving), the bar's region and drop zone, Escape.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "fake_foreign_windows.hpp"
#include "recording_emitter.hpp"
#include "tavik/json.hpp"
#include "window_drop/window_drop_watcher.hpp"

namespace tavik::window_drop {
namespace {

using platform::FakeForeignWindows;
using platform::HoverAnswer;
using std::chrono::milliseconds;

constexpr platform::ForeignWindow kEditor = 0x1200005;
constexpr platform::ForeignWindow kOther = 0x1800003;
constexpr platform::ForeignWindow kBar = 0x2600004;

struct SettablePointer final : platform::PointerProbe {
  std::optional<HoverAnswer> answer = HoverAnswer::NotOver;
  int tests = 0;  // one per cycle
  std::optional<HoverAnswer> test(platform::NativeHandle) override {
    ++tests;
    return answer;
  }
};

FakeForeignWindows::Window client(std::uint32_t pid, platform::ForeignWindow frame, platform::ScreenRect rect) {
  FakeForeignWindows::Window w;
  w.facts = {true, false, true, pid, frame};
  w.rect = rect;
  return w;
}

class Watcher : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop.windows[kEditor] = client(4242, 0x600001, {200, 400, 640, 480});
    desktop.windows[kOther] = client(5151, 0x600002, {1000, 500, 300, 200});
    auto bar = client(static_cast<std::uint32_t>(::getpid()), 0x600003, {800, 0, 320, 220});
    desktop.windows[kBar] = bar;
    desktop.stacking_front_to_back = {kBar, kEditor, kOther};
    desktop.input_state = {};
    desktop.active = platform::ForeignWindow{0};
    pointer.answer = HoverAnswer::NotOver;
    pointer.tests = 0;
    scale = 1.0;
    **state.offer.lock() = std::nullopt;
    remake();
  }
  void remake() {
    watcher = std::make_unique<WindowDropWatcher>(WatcherServices{
        desktop, pointer, kBar, [this] { return scale; }, events, state, [this] { return now; }});
  }

  // One cycle; what it sent, as "event payload" lines.
  std::vector<std::string> step() {
    const std::size_t before = events.sent().size();
    EXPECT_TRUE(watcher->cycle());
    now += milliseconds(100);
    std::vector<std::string> out;
    const auto sent = events.sent();
    for (std::size_t i = before; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].label, "bar");
      out.push_back(sent[i].event + " " + sent[i].payload);
    }
    return out;
  }
  void press(platform::ForeignWindow window) {
    desktop.input_state.button1 = true;
    desktop.active = window;
  }
  void move(platform::ForeignWindow window, int dx, int dy, int dw = 0, int dh = 0) {
    auto& r = desktop.windows[window].rect;
    r.left += dx;
    r.top += dy;
    r.width += dw;
    r.height += dh;
  }
  // The pointer over the bar's region (and inside its drop zone).
  void pointer_over_bar(int x = 900, int y = 100) {
    pointer.answer = HoverAnswer::Over;
    desktop.input_state.x = x;
    desktop.input_state.y = y;
  }
  std::optional<std::string> offered_token() {
    auto offer = state.offer.lock();
    if (!offer || !(*offer)->has_value()) return std::nullopt;
    return (**offer)->token;
  }

  FakeForeignWindows desktop;
  SettablePointer pointer;
  testing::RecordingEmitter events;
  WindowDropState state;
  std::optional<double> scale = 1.0;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + std::chrono::hours(3);
  std::unique_ptr<WindowDropWatcher> watcher;
};

TEST_F(Watcher, TitleBarDragReleasedOverTheBarOffersTheWindowOnce) {
  EXPECT_TRUE(step().empty());  // the windows are seen
  press(kEditor);
  EXPECT_TRUE(step().empty());  // pressed, not moved yet
  move(kEditor, 300, -200);
  pointer_over_bar(900, 100);
  EXPECT_EQ(step(), (std::vector<std::string>{"tavik:window-drag true", R"(tavik:window-drag-point {"x":100.0,"y":100.0})"}));
  move(kEditor, 4, 0);
  pointer_over_bar(904, 100);
  EXPECT_EQ(step(), (std::vector<std::string>{R"(tavik:window-drag-point {"x":104.0,"y":100.0})"}));
  desktop.input_state.button1 = false;
  const auto released = step();
  ASSERT_EQ(released.size(), 2u);
  const auto token = offered_token();
  ASSERT_TRUE(token);
  EXPECT_EQ(token->size(), 36u);
  EXPECT_EQ(released[0], "tavik:window-offer {\"token\":\"" + *token + "\"}");
  EXPECT_EQ(released[1], "tavik:window-drag false");

  const auto target = take_window_drop_offer(state, *token, now);
  ASSERT_TRUE(target);
  EXPECT_EQ(*target, (WindowTarget{kEditor, 4242, 0x600001}));
  EXPECT_TRUE(step().empty());  // nothing more after the drop
}

TEST_F(Watcher, OnlyAMoveOfTwelvePixelsWithTheSameSizeIsADrop) {
  struct Case {
    int dx, dy, dw, dh;
    bool shown;
    bool offered;
  };
  const Case cases[] = {
      {12, 0, 0, 0, true, true},   {0, -12, 0, 0, true, true},   {11, 11, 0, 0, false, false},
      {-11, -11, 0, 0, false, false},  // both axes below the threshold
      {0, 0, 40, 0, false, false},     // a resize by the border
      {30, 0, 0, 25, false, false},    // moved and resized
  };
  for (const auto& c : cases) {
    SetUp();
    step();
    press(kEditor);
    step();
    pointer_over_bar();
    move(kEditor, c.dx, c.dy, c.dw, c.dh);
    const auto during = step();
    EXPECT_EQ(!during.empty() && during[0] == "tavik:window-drag true", c.shown) << c.dx << "," << c.dy;
    desktop.input_state.button1 = false;
    step();
    EXPECT_EQ(offered_token().has_value(), c.offered) << c.dx << "," << c.dy << " " << c.dw << "x" << c.dh;
  }
}

TEST_F(Watcher, EscapeMidDragHidesTheIndicatorAtOnceAndBlocksThePress) {
  step();
  press(kEditor);
  step();
  move(kEditor, 50, 0);
  pointer_over_bar();
  ASSERT_EQ(step().front(), "tavik:window-drag true");
  desktop.input_state.escape = true;
  EXPECT_EQ(step(), (std::vector<std::string>{"tavik:window-drag false"}));
  desktop.input_state.escape = false;
  move(kEditor, 10, 0);
  EXPECT_TRUE(step().empty());  // still pressed, still moving: blocked for the rest of the press
  desktop.input_state.button1 = false;
  EXPECT_TRUE(step().empty());
  EXPECT_FALSE(offered_token());
}

TEST_F(Watcher, WindowsTheWatcherDidNotSeeBeforeThePressOrAChangedWindowMakeNoDrop) {
  // A window that appeared less than one cycle before the press.
  constexpr platform::ForeignWindow kNew = 0x1a00001;
  step();
  desktop.windows[kNew] = client(6161, 0x600009, {0, 600, 300, 300});
  // Put in front by copying (GCC 12 at -O3 reports a null dereference inside vector::insert here).
  std::vector<platform::ForeignWindow> stacking(desktop.stacking_front_to_back.size() + 1, kNew);
  std::copy(desktop.stacking_front_to_back.begin(), desktop.stacking_front_to_back.end(), stacking.begin() + 1);
  desktop.stacking_front_to_back = std::move(stacking);
  press(kNew);
  step();
  move(kNew, 850, -550);
  pointer_over_bar();
  EXPECT_TRUE(step().empty());
  desktop.input_state.button1 = false;
  EXPECT_TRUE(step().empty());
  EXPECT_FALSE(offered_token());

  // A different window starts moving mid-press.
  SetUp();
  step();
  press(kEditor);
  step();
  move(kEditor, 100, 0);
  pointer_over_bar();
  ASSERT_EQ(step().front(), "tavik:window-drag true");
  desktop.active = kOther;
  move(kOther, -100, -400);
  EXPECT_EQ(step(), (std::vector<std::string>{"tavik:window-drag false"}));
  desktop.active = kEditor;
  move(kEditor, 5, 0);
  EXPECT_TRUE(step().empty());
  desktop.input_state.button1 = false;
  step();
  EXPECT_FALSE(offered_token());

  // A window seen more than 250 ms before the press (the scan stopped while a key was held).
  SetUp();
  step();
  desktop.input_state.escape = true;  // no scans while Escape is held
  step();
  step();
  desktop.input_state.escape = false;
  press(kEditor);
  step();
  move(kEditor, 100, 0);
  pointer_over_bar();
  EXPECT_TRUE(step().empty());
}

TEST_F(Watcher, ReleaseInTheDropZoneOffTheBarsRegionShowsTheIndicatorButMakesNoOffer) {
  step();
  press(kEditor);
  step();
  move(kEditor, 100, 0);
  pointer.answer = HoverAnswer::NotOver;  // in the zone, but where the bar lets clicks through
  desktop.input_state.x = 850;
  desktop.input_state.y = 150;
  EXPECT_EQ(step(), (std::vector<std::string>{"tavik:window-drag true", R"(tavik:window-drag-point {"x":50.0,"y":150.0})"}));
  desktop.input_state.button1 = false;
  EXPECT_EQ(step(), (std::vector<std::string>{"tavik:window-drag false"}));
  EXPECT_FALSE(offered_token());
}

TEST_F(Watcher, DropZoneAndPointsFollowTheBarsScale) {
  // 144 DPI: the bar is 480 x 330 pixels; the zone is x 15..464 and y 0..314 from its corner.
  scale = 1.5;
  desktop.windows[kBar].rect = {800, 0, 480, 330};
  step();
  press(kEditor);
  step();
  move(kEditor, 100, 0);
  pointer.answer = HoverAnswer::NotOver;
  struct Case {
    int x, y;
    bool in_zone;
  };
  const Case cases[] = {{814, 100, false}, {815, 100, true},  {1264, 100, true}, {1265, 100, false},
                        {900, 314, true},  {900, 315, false}, {900, 0, true},    {799, 0, false}};
  bool shown = false;
  for (const auto& c : cases) {
    desktop.input_state.x = c.x;
    desktop.input_state.y = c.y;
    move(kEditor, 1, 0);
    const auto sent = step();
    if (c.in_zone != shown) {
      ASSERT_FALSE(sent.empty()) << c.x << "," << c.y;
      EXPECT_EQ(sent[0], std::string("tavik:window-drag ") + (c.in_zone ? "true" : "false")) << c.x << "," << c.y;
      shown = c.in_zone;
    }
  }
  // Points are logical pixels of the bar: the screen offset divided by 1.5, rounded.
  pointer_over_bar(800 + 301, 151);
  const auto sent = step();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), R"(tavik:window-drag-point {"x":201.0,"y":101.0})");
}

TEST_F(Watcher, EndsWhenTheBarIsGoneOrCannotBeTold) {
  pointer.answer = HoverAnswer::Gone;
  EXPECT_FALSE(watcher->cycle());

  pointer.answer = HoverAnswer::NotOver;
  remake();
  watcher->cycle();
  press(kEditor);
  watcher->cycle();
  move(kEditor, 100, 0);
  pointer_over_bar();
  events.fail = true;
  EXPECT_FALSE(watcher->cycle());
}

TEST_F(Watcher, StopFlagIsReadBeforeTheFirstCycleAndAfterEverySleep) {
  auto stop = std::make_shared<std::atomic<bool>>(true);
  window_drop_watcher(*watcher, stop, milliseconds(1));
  EXPECT_EQ(pointer.tests, 0);

  // Set during the third cycle: the loop ends after that cycle's sleep.
  stop->store(false);
  desktop.before_facts = [&] {
    if (pointer.tests == 3) stop->store(true);
  };
  window_drop_watcher(*watcher, stop, milliseconds(1));
  EXPECT_EQ(pointer.tests, 3);

  // A bar that goes away ends the loop without the flag.
  stop->store(false);
  desktop.before_facts = nullptr;
  pointer.answer = HoverAnswer::Gone;
  window_drop_watcher(*watcher, stop, milliseconds(1));
  EXPECT_EQ(pointer.tests, 4);
}

using RestReport = platform::ForeignWindows::RestReport;
constexpr RestReport kQuiet{false, false};
constexpr RestReport kChanged{true, false};
constexpr RestReport kPressed{false, true};

TEST_F(Watcher, RestsOnlyRightAfterAScanWithNothingHeldTrackedOrShown) {
  step();
  EXPECT_TRUE(watcher->resting());
  desktop.input_state.escape = true;  // no scan while Escape is held
  step();
  EXPECT_FALSE(watcher->resting());
  desktop.input_state.escape = false;
  step();
  EXPECT_TRUE(watcher->resting());
  press(kEditor);
  step();
  EXPECT_FALSE(watcher->resting());
  move(kEditor, 100, 0);
  pointer_over_bar();
  step();
  EXPECT_FALSE(watcher->resting());
  desktop.input_state.button1 = false;
  step();  // the drop
  EXPECT_TRUE(watcher->resting());
  desktop.input_fails = true;
  step();
  EXPECT_FALSE(watcher->resting());
}

TEST_F(Watcher, QuietWaitsAtRestKeepTheScanFreshForThePressThatEndsThem) {
  struct Case {
    const char* name;
    std::vector<RestReport> waits;  // 100 ms each, no cycle between them
    bool due;                       // what the last wait says
    bool offered;
  };
  const Case cases[] = {
      {"a press after half a second of quiet", {kQuiet, kQuiet, kQuiet, kQuiet, kQuiet, kPressed}, true, true},
      // A press the display did not report, seen by the cycle that follows the quiet waits.
      {"two seconds of quiet", std::vector<RestReport>(20, kQuiet), false, true},
      // Changes are looked at by a cycle; without one the scan grows old like any other.
      {"changes, then a press", {kChanged, kChanged, kChanged, RestReport{true, true}}, true, false},
  };
  for (const auto& c : cases) {
    SetUp();
    step();
    bool due = false;
    for (const RestReport report : c.waits) {
      desktop.at_rest = [report] { return report; };
      due = watcher->rest(milliseconds(100));
      now += milliseconds(100);
    }
    EXPECT_EQ(due, c.due) << c.name;
    press(kEditor);
    step();
    move(kEditor, 100, 0);
    pointer_over_bar();
    step();
    desktop.input_state.button1 = false;
    step();
    EXPECT_EQ(offered_token().has_value(), c.offered) << c.name;
  }
}

TEST_F(Watcher, AtRestTheLoopCyclesOnAPressAChangeOrEveryTwentyWaits) {
  struct Case {
    const char* name;
    int pressed_at;   // the wait that reports a press (0: none)
    bool changes;     // every wait reports a change
    int stop_after;   // waits
    int cycles;
  };
  const Case cases[] = {
      {"quiet", 0, false, 45, 3},              // the first, then after waits 20 and 40
      {"a press", 5, false, 30, 3},            // the first, after wait 5 and 20 waits later
      {"a changing desktop", 0, true, 4, 4},   // after every wait but the one that stops it
  };
  for (const auto& c : cases) {
    SetUp();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    int waits = 0;
    desktop.at_rest = [&] {
      ++waits;
      if (waits >= c.stop_after) stop->store(true);
      return RestReport{c.changes, waits == c.pressed_at};
    };
    desktop.before_facts = [&] {
      if (pointer.tests > c.cycles) stop->store(true);  // a loop that does not wait ends too
    };
    window_drop_watcher(*watcher, stop, milliseconds(1));
    EXPECT_EQ(pointer.tests, c.cycles) << c.name;
  }
}

}  // namespace
}  // namespace tavik::window_drop
