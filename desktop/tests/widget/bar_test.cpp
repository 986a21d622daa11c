#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include "fake_window_frames.hpp"
#include "fake_window_shapes.hpp"
#include "fake_window_system.hpp"
#include "recording_emitter.hpp"
#include "widget/bar_activation.hpp"
#include "widget/widget_commands.hpp"
#include "widget/bar_geometry.hpp"

namespace tavik::widget {
namespace {

using platform::FakeWindowFrames;
using platform::FakeWindowShapes;
using platform::FakeWindowSystem;
using platform::HoverAnswer;
using platform::ShapeRect;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- regions, pure -----------------------------------------------------------------------------------

TEST(HitRegions, Validation) {
  struct Case {
    std::vector<HitRegion> regions;
    bool valid;
  };
  const HitRegion ok{10, 10, 20, 20};
  const Case cases[] = {
      {{}, false},
      {{ok, ok, ok, ok}, true},
      {{ok, ok, ok, ok, ok}, false},
      {{{0, 0, 320, 220}}, true},
      {{{-0.0, -0.0, 320, 220}}, true},
      {{{kNaN, 0, 10, 10}}, false},
      {{{0, kInf, 10, 10}}, false},
      {{{0, 0, -kInf, 10}}, false},
      {{{0, 0, 10, kNaN}}, false},
      {{{0, 0, 0, 10}}, false},
      {{{0, 0, 10, 0}}, false},
      {{{-1, 0, 10, 10}}, false},
      {{{0, -0.5, 10, 10}}, false},
      {{{300.5, 0, 20, 10}}, false},  // ends at 320.5
      {{{0, 200, 10, 20.5}}, false},
      {{ok, {0, 0, 10, -1}}, false},  // any bad element refuses the list
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto result = validate_hit_regions(cases[i].regions);
    EXPECT_EQ(result.ok(), cases[i].valid) << "case " << i;
    if (!result) {
      EXPECT_EQ(result.error().code, "WIDGET_REGION_INVALID");
    }
  }
  EXPECT_TRUE(validate_hit_regions(default_hit_regions(true)));
  EXPECT_TRUE(validate_hit_regions(default_hit_regions(false)));
}

TEST(HitRegions, ArgumentForms) {
  const auto parse = [](std::string_view text) { return parse_hit_regions(*json::parse(text)); };
  auto objects = parse(R"([{"x":52,"y":0,"width":216,"height":28.5},{"height":4,"width":3,"y":2,"x":1}])");
  ASSERT_TRUE(objects);
  ASSERT_EQ(objects->size(), 2u);
  EXPECT_EQ((*objects)[0].height, 28.5);
  EXPECT_EQ((*objects)[1].x, 1);
  EXPECT_EQ((*objects)[1].height, 4);
  auto arrays = parse("[[1, 2, 3, 4.25]]");
  ASSERT_TRUE(arrays);
  EXPECT_EQ((*arrays)[0].height, 4.25);
  EXPECT_TRUE(parse("[]"));  // the count is the validation's business

  for (const std::string_view refused :
       {R"({"x":1})", R"("regions")", R"([{"x":1,"y":2,"width":3}])", R"([{"x":1,"y":2,"width":3,"height":4,"z":0}])",
        R"([{"x":"1","y":2,"width":3,"height":4}])", R"([{"x":null,"y":2,"width":3,"height":4}])", "[[1,2,3]]",
        "[[1,2,3,4,5]]", "[[1,2,3,true]]", "[7]"}) {
    EXPECT_FALSE(parse(refused)) << refused;
  }
}

TEST(HitRegions, PhysicalRectanglesRoundOutwardsAndStayInTheWindow) {
  const BarGeometry scaled{1.25, 400, 275, 0, 0};
  EXPECT_EQ(to_physical_rect({52, 0, 216, 28}, scaled), (ShapeRect{65, 0, 335, 35}));
  EXPECT_EQ(to_physical_rect({2, 0, 316, 216}, scaled), (ShapeRect{2, 0, 398, 270}));
  EXPECT_EQ(to_physical_rect({0.5, 0.5, 1, 1}, BarGeometry{1, 320, 220, 0, 0}), (ShapeRect{0, 0, 2, 2}));

  // A frame around the client area moves the rectangles; what passes the window is cut off.
  const BarGeometry framed{1, 330, 230, 5, 10};
  EXPECT_EQ(to_physical_rect({0, 0, 320, 220}, framed), (ShapeRect{5, 10, 325, 230}));
  const BarGeometry small{2, 100, 60, 0, 0};
  EXPECT_EQ(to_physical_rect({40, 20, 100, 100}, small), (ShapeRect{80, 40, 100, 60}));
  EXPECT_FALSE(to_physical_rect({60, 0, 10, 10}, small).has_value());  // wholly outside

  // Every region outside: the whole window takes the pointer. A window without size cannot be shaped.
  const auto rects = to_physical_rects({{60, 0, 10, 10}, {0, 40, 10, 10}}, small);
  EXPECT_TRUE(rects.empty());
  EXPECT_EQ(*region_rects_or_full_window(rects, 100, 60), (std::vector<ShapeRect>{{0, 0, 100, 60}}));
  EXPECT_EQ(region_rects_or_full_window({}, 0, 60).error().code, "WIDGET_REGION_FAILED");
  EXPECT_EQ(region_rects_or_full_window({}, 100, 0).error().code, "WIDGET_REGION_FAILED");
}

TEST(HitRegions, CacheComparisons) {
  const BarGeometry g{1.5, 480, 330, 0, 0};
  EXPECT_FALSE(geometry_equals(std::nullopt, g));
  EXPECT_TRUE(geometry_equals(g, g));
  EXPECT_FALSE(geometry_equals(BarGeometry{1.5, 480, 330, 0, 1}, g));
  EXPECT_FALSE(geometry_equals(BarGeometry{-0.0, 1, 1, 0, 0}, BarGeometry{0.0, 1, 1, 0, 0}));  // by bit pattern
  EXPECT_TRUE(hit_regions_equal({{1, 2, 3, 4}}, {{1, 2, 3, 4}}));
  EXPECT_FALSE(hit_regions_equal({{1, 2, 3, 4}}, {{1, 2, 3, 4}, {1, 2, 3, 4}}));
  EXPECT_FALSE(hit_regions_equal({{1, 2, 3, 4}}, {{1, 2, 3, 4.5}}));
}

// ---- the bar on fake windows ---------------------------------------------------------------------------

class Bar : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto* label : {"bar", "workspace"}) {
      platform::WindowOptions options;
      options.label = label;
      options.visible = std::string_view(label) == "bar";
      windows.create_window(options);
    }
    put_on_monitor({0, 0, 1920, 1080}, 1.0);
    frames.frames["bar"].position = {100, 50};
    frames.frames["bar"].outer = frames.frames["bar"].inner = {320, 220};
    shapes.shapes["bar"].frame = {320, 220, 0, 0};
  }

  void put_on_monitor(platform::FrameRect area, double scale) {
    frames.frames["bar"].monitor = platform::FrameMonitor{area, area, scale};
    shapes.shapes["bar"].scale = scale;
  }
  std::vector<ShapeRect> shape() { return shapes.shapes["bar"].input_shape; }
  int shape_sets() { return shapes.shapes["bar"].sets; }
  std::vector<HitRegion> stored_regions() { return (*state.cache.lock())->regions; }
  std::vector<std::string> events_named(std::string_view name) {
    std::vector<std::string> payloads;
    for (const auto& e : emitter.sent()) {
      if (e.event == name) {
        EXPECT_EQ(e.label, "bar");
        payloads.push_back(e.payload);
      }
    }
    return payloads;
  }

  FakeWindowSystem windows;
  FakeWindowFrames frames;
  FakeWindowShapes shapes;
  WidgetState state;
  testing::RecordingEmitter emitter;
  BarServices services{windows, frames, shapes, state, emitter, nullptr};
};

TEST_F(Bar, LayoutPlacesTheBarAtTheTopOfItsMonitor) {
  struct Case {
    platform::FrameRect monitor;
    double scale;
    int start_x;
    bool centred;
    platform::FrameSize size;
    platform::FramePoint place;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1080}, 1.5, 0, true, {480, 330}, {720, 0}},
      {{0, 0, 1920, 1080}, 1.5, 1700, false, {480, 330}, {1440, 0}},
      {{-1280, 0, 1280, 800}, 1, 0, true, {320, 220}, {-800, 0}},
      {{-1280, 0, 1280, 800}, 1, -2000, false, {320, 220}, {-1280, 0}},
      {{0, 40, 200, 1000}, 2, 500, true, {200, 440}, {0, 40}},  // narrower than the bar: cut, at the left edge
      {{0, 0, 3840, 2160}, 16, 0, true, {3840, 2160}, {0, 0}},  // scale 16 is still accepted
  };
  for (const auto& c : cases) {
    SetUp();
    put_on_monitor(c.monitor, c.scale);
    frames.frames["bar"].position = {c.start_x, 300};
    auto laid_out = layout_bar_window(services, c.centred);
    ASSERT_TRUE(laid_out);
    EXPECT_TRUE(*laid_out);
    EXPECT_EQ(frames.frames["bar"].inner, c.size) << c.scale;
    EXPECT_EQ(frames.frames["bar"].position, c.place) << c.scale;
  }
}

TEST_F(Bar, LayoutWithoutAUsableMonitorChangesNothing) {
  for (const double scale : {0.0, -1.0, kNaN, kInf, 16.5}) {
    put_on_monitor({0, 0, 1920, 1080}, scale);
    EXPECT_FALSE(*layout_bar_window(services, true)) << scale;
  }
  put_on_monitor({0, 0, 0, 1080}, 1);
  EXPECT_FALSE(*layout_bar_window(services, true));
  frames.frames["bar"].monitor.reset();
  EXPECT_FALSE(*layout_bar_window(services, true));
  EXPECT_TRUE(std::find(frames.log.begin(), frames.log.end(), "move bar") == frames.log.end());
  EXPECT_TRUE(std::find(frames.log.begin(), frames.log.end(), "resize bar") == frames.log.end());
  EXPECT_EQ(shape_sets(), 0);
}

TEST_F(Bar, LayoutFailuresAreWindowActions) {
  for (const auto* op : {"outer", "position", "resize", "move"}) {
    SetUp();
    put_on_monitor({0, 0, 1920, 1080}, 2);  // every step has something to change
    frames.failing = {op};
    auto result = layout_bar_window(services, true);
    ASSERT_FALSE(result) << op;
    EXPECT_EQ(result.error().code, "WINDOW_ACTION") << op;
  }
  frames.failing.clear();
  FakeWindowSystem empty;
  BarServices without_bar{empty, frames, shapes, state, emitter, nullptr};
  EXPECT_EQ(layout_bar_window(without_bar, true).error().code, "WINDOW_ACTION");
}

TEST_F(Bar, LayoutFromAnotherThreadHandsEachStepToTheMainThread) {
  put_on_monitor({0, 0, 1920, 1080}, 1);
  auto result = std::async(std::launch::async, [this] { return layout_bar_window(services, true); });
  while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) windows.run_posted();
  windows.run_posted();  // the re-application of the regions, not awaited
  EXPECT_TRUE(*result.get());
  EXPECT_EQ(frames.frames["bar"].position, (platform::FramePoint{800, 0}));
  EXPECT_EQ(shape(), (std::vector<ShapeRect>{{52, 0, 268, 28}}));
}

TEST_F(Bar, AppliedRegionsAreCachedUntilGeometryOrListChanges) {
  auto bar = windows.window("bar");
  ASSERT_TRUE(*apply_hit_regions(services, *bar, std::nullopt));  // the collapsed default at start
  EXPECT_EQ(shape(), (std::vector<ShapeRect>{{52, 0, 268, 28}}));
  const std::vector<HitRegion> two{{0, 0, 10, 10}, {300, 200, 20, 20}};
  ASSERT_TRUE(*apply_hit_regions(services, *bar, two));
  ASSERT_TRUE(*apply_hit_regions(services, *bar, two));
  ASSERT_TRUE(*apply_hit_regions(services, *bar, std::nullopt));
  EXPECT_EQ(shape_sets(), 2);  // the repeats touched nothing
  EXPECT_EQ(shape(), (std::vector<ShapeRect>{{0, 0, 10, 10}, {300, 200, 320, 220}}));

  // The bar on a monitor with another scale: the same list is rebuilt for it.
  shapes.shapes["bar"].scale = 2;
  shapes.shapes["bar"].frame = {640, 440, 0, 0};
  ASSERT_TRUE(*apply_hit_regions(services, *bar, std::nullopt));
  EXPECT_EQ(shape_sets(), 3);
  EXPECT_EQ(shape(), (std::vector<ShapeRect>{{0, 0, 20, 20}, {600, 400, 640, 440}}));
}

// A bar just shown may still count as one pixel, or sit in a frame that does not yet hold it: no region
// reaches into it then. Shaping it whole would let clicks on the strip through once it has its size, so the
// list is kept and applied at the settled size the window system reports next.
TEST_F(Bar, RegionsWaitForAWindowThatHasItsSize) {
  auto bar = windows.window("bar");
  shapes.shapes["bar"].scale = 2;
  shapes.shapes["bar"].frame = {2, 2, 0, 0};
  ASSERT_TRUE(*apply_hit_regions(services, *bar, std::nullopt));
  EXPECT_EQ(shape_sets(), 0);
  shapes.settle("bar", {2, 2, 0, 0});  // still one pixel: it keeps waiting
  EXPECT_EQ(shape_sets(), 0);
  shapes.settle("bar", {640, 440, 0, 0});
  EXPECT_EQ(shape(), (std::vector<ShapeRect>{{104, 0, 536, 56}}));

  // A list given meanwhile is the one applied; a frame read before it holds the client waits the same way.
  const std::vector<HitRegion> corner{{0, 0, 10, 10}};
  shapes.shapes["bar"].frame = {640, 440, 700, 0};
  ASSERT_TRUE(*apply_hit_regions(services, *bar, corner));
  EXPECT_EQ(shape(), (std::vector<ShapeRect>{{104, 0, 536, 56}}));
  EXPECT_TRUE(hit_regions_equal(stored_regions(), corner));
  shapes.settle("bar", {640, 440, 0, 0});
  EXPECT_EQ(shape(), (std::vector<ShapeRect>{{0, 0, 20, 20}}));
  EXPECT_EQ(shape_sets(), 2);
}

TEST_F(Bar, FailedApplicationKeepsTheOldShapeAndCache) {
  auto bar = windows.window("bar");
  ASSERT_TRUE(*apply_hit_regions(services, *bar, std::nullopt));
  const auto before = shape();
  const std::vector<HitRegion> wide = default_hit_regions(true);

  struct Case {
    std::function<void()> plant;
    std::string_view code;
  };
  const Case cases[] = {
      {[&] { shapes.shapes["bar"].frame = {0, 220, 0, 0}; }, "WIDGET_REGION_FAILED"},  // window without width
      {[&] { shapes.shapes["bar"].scale = 17; }, "WIDGET_REGION_FAILED"},
      {[&] { shapes.failing = {"handle"}; }, "WIDGET_REGION_FAILED"},
      {[&] { shapes.failing = {"scale"}; }, "WIDGET_REGION_FAILED"},
      {[&] { shapes.failing = {"frame"}; }, "WIDGET_REGION_FAILED"},
      {[&] { shapes.failing = {"set"}; }, "WIDGET_REGION_FAILED"},
  };
  for (const auto& c : cases) {
    const auto saved = shapes.shapes["bar"];
    c.plant();
    auto result = apply_hit_regions(services, *bar, wide);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, c.code);
    shapes.failing.clear();
    shapes.shapes["bar"] = saved;
    EXPECT_TRUE(hit_regions_equal(stored_regions(), default_hit_regions(false)));
  }
  EXPECT_EQ(shape(), before);
  EXPECT_EQ(apply_hit_regions(services, *windows.window("workspace"), wide).error().code, "WIDGET_REGION_FAILED");
  // The next attempt applies again.
  ASSERT_TRUE(*apply_hit_regions(services, *bar, wide));
  EXPECT_EQ(shape(), (std::vector<ShapeRect>{{2, 0, 318, 216}}));
}

TEST_F(Bar, PoisonedStateIsNativeState) {
  try {
    auto guard = state.cache.lock();
    throw std::runtime_error("unwound while holding the lock");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(apply_hit_regions(services, *windows.window("bar"), std::nullopt).error().code, "NATIVE_STATE");
  EXPECT_EQ(apply_bar_expanded(services, true).error().code, "NATIVE_STATE");
}

// ---- set_widget_hit_regions ----------------------------------------------------------------------------

class HitRegionsCommand : public Bar {
 protected:
  // Runs the body on a worker, as the runtime would, while this thread serves the main thread's queue.
  CommandOutcome call(std::string args, std::string label = "bar",
                      std::chrono::milliseconds timeout = HIT_REGIONS_TIMEOUT, bool serve = true) {
    auto body = std::async(std::launch::async, [&, args, label] {
      json::Json object = *json::parse(args);
      CommandArgs command_args("set_widget_hit_regions", object);
      CommandContext context{"set_widget_hit_regions", label, command_args};
      return set_widget_hit_regions(context, services, timeout);
    });
    while (body.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      if (serve) windows.run_posted();
    }
    return body.get();
  }
};

TEST_F(HitRegionsCommand, ShapesTheBarFromEitherWindow) {
  for (const auto* label : {"bar", "workspace"}) {
    auto reply = call(R"({"regions":[{"x":2,"y":0,"width":316,"height":216}]})", label);
    ASSERT_TRUE(reply) << reply.error().json;
    EXPECT_EQ(*reply, R"({"applied":true,"platform":"linux"})");
  }
  EXPECT_EQ(shape(), (std::vector<ShapeRect>{{2, 0, 318, 216}}));
  EXPECT_EQ(shape_sets(), 1);  // the same list again changed nothing and still replied
  EXPECT_TRUE(hit_regions_equal(stored_regions(), default_hit_regions(true)));
}

TEST_F(HitRegionsCommand, RefusalsLeaveTheShapeAlone) {
  ASSERT_TRUE(call(R"({"regions":[[52,0,216,28]]})"));
  const auto before = shape();
  struct Case {
    std::string args;
    std::string label;
    std::string_view code;  // empty: the channel's argument error
  };
  const Case cases[] = {
      {R"({"regions":[]})", "bar", "WIDGET_REGION_INVALID"},
      {R"({"regions":[[0,0,1,1],[0,0,1,1],[0,0,1,1],[0,0,1,1],[0,0,1,1]]})", "bar", "WIDGET_REGION_INVALID"},
      {R"({"regions":[[-1,0,10,10]]})", "bar", "WIDGET_REGION_INVALID"},
      {R"({"regions":[[0,0,320.5,10]]})", "bar", "WIDGET_REGION_INVALID"},
      {R"({"regions":[[0,0,10,10]]})", "capture", "WIDGET_REGION_FAILED"},
      {R"({"regions":[{"x":0,"y":0,"width":10}]})", "bar", ""},
      {R"({})", "bar", ""},
  };
  for (const auto& c : cases) {
    auto reply = call(c.args, c.label);
    ASSERT_FALSE(reply) << c.args;
    if (c.code.empty()) {
      EXPECT_NE(reply.error().json.find("invalid args `regions` for command `set_widget_hit_regions`"),
                std::string::npos)
          << reply.error().json;
    } else {
      EXPECT_NE(reply.error().json.find(c.code), std::string::npos) << c.args << " " << reply.error().json;
    }
  }
  EXPECT_EQ(shape(), before);
  EXPECT_EQ(shape_sets(), 1);
}

TEST_F(HitRegionsCommand, MainThreadFailuresAndTheTwoSecondWait) {
  // Nobody serves the main thread: the body gives up after its wait, and the queued work still applies later.
  auto late = call(R"({"regions":[[0,0,10,10]]})", "bar", std::chrono::milliseconds(50), false);
  ASSERT_FALSE(late);
  EXPECT_NE(late.error().json.find("WIDGET_REGION_FAILED"), std::string::npos);
  windows.run_posted();
  EXPECT_EQ(shape(), (std::vector<ShapeRect>{{0, 0, 10, 10}}));

  // An error of the main thread's work is replied unchanged; a refused hand-over is a region failure.
  shapes.failing = {"frame"};
  EXPECT_NE(call(R"({"regions":[[0,0,20,20]]})").error().json.find("WIDGET_REGION_FAILED"), std::string::npos);
  shapes.failing.clear();
  windows.refuse_posts = true;
  EXPECT_NE(call(R"({"regions":[[0,0,20,20]]})").error().json.find("WIDGET_REGION_FAILED"), std::string::npos);
}

TEST_F(HitRegionsCommand, AfterTheActivationOnlyTheOpenIslandsListEndsTheOpenShape) {
  const std::vector<ShapeRect> open{{2, 0, 318, 216}};
  const std::vector<ShapeRect> pill{{52, 0, 268, 28}};
  const std::string pill_list = R"({"regions":[[52,0,216,28]]})";
  const std::string open_list = R"({"regions":[[2,0,316,216]]})";
  const std::string wider_list = R"({"regions":[[52,0,216,28],[0,0,320,220]]})";
  const std::string not_applied = R"({"applied":false,"platform":"linux"})";
  const std::string applied = R"({"applied":true,"platform":"linux"})";
  const std::string page_load = "page load";
  struct Step {
    std::string list;      // empty: the shortcut activates the bar; page_load: the bar's page reloads
    std::string reply;     // for a list
    std::vector<ShapeRect> shape;
  };
  struct Case {
    std::string_view name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      // The page's closing list, sent before it heard of the activation, comes after it: the island stays open
      // until the page gives the open island's list; its later closing list closes it.
      {"stale closing list",
       {{"", "", open}, {pill_list, not_applied, open}, {pill_list, not_applied, open}, {open_list, applied, open},
        {pill_list, applied, pill}}},
      // Any list that keeps the open island's rectangle counts as the page's answer.
      {"wider answer",
       {{"", "", open}, {wider_list, applied, {{52, 0, 268, 28}, {0, 0, 320, 220}}}, {pill_list, applied, pill}}},
      // Without an activation the page's lists apply in the order they come.
      {"no activation", {{open_list, applied, open}, {pill_list, applied, pill}, {pill_list, applied, pill}}},
      // An activation of an island already open waits for the page's open list just the same.
      {"activation while open",
       {{open_list, applied, open}, {"", "", open}, {pill_list, not_applied, open}, {open_list, applied, open},
        {pill_list, applied, pill}}},
      // The bar's page reloads before it answered the activation: the new page's island is closed and it never
      // answers, so its closing list is applied at once instead of leaving the empty open area over the windows
      // below until the island next opens.
      {"page reload while held",
       {{"", "", open}, {pill_list, not_applied, open}, {page_load, "", open}, {pill_list, applied, pill},
        {open_list, applied, open}, {pill_list, applied, pill}}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(apply_bar_expanded(services, false)) << c.name;  // a closed island to begin with
    int index = 0;
    for (const auto& step : c.steps) {
      if (step.list.empty()) {
        ASSERT_TRUE(activate_bar_window(services)) << c.name;
      } else if (step.list == page_load) {
        bar_page_load_started(services);
      } else {
        auto reply = call(step.list);
        ASSERT_TRUE(reply) << c.name << " step " << index << ": " << reply.error().json;
        EXPECT_EQ(*reply, step.reply) << c.name << " step " << index;
      }
      EXPECT_EQ(shape(), step.shape) << c.name << " step " << index;
      ++index;
    }
  }
}

TEST_F(Bar, NoHoldAfterANativeCloseOrAFailedActivation) {
  const std::vector<ShapeRect> narrower{{52, 0, 268, 40}};
  const auto applied = [&](std::vector<HitRegion> regions) {
    auto result = apply_page_hit_regions(services, *windows.fake("bar"), std::move(regions));
    return result && *result;
  };
  // The island closed natively after the activation: the page's lists apply as they come.
  ASSERT_TRUE(activate_bar_window(services));
  ASSERT_TRUE(apply_bar_expanded(services, false));
  EXPECT_TRUE(applied({{52, 0, 216, 40}}));
  EXPECT_EQ(shape(), narrower);

  // An activation that failed before the page heard of it: the page never answers it, so nothing is held.
  frames.failing = {"focus"};
  ASSERT_TRUE(activate_bar_window(services));
  frames.failing.clear();
  ASSERT_EQ(events_named(kNativeErrorEvent).size(), 1u);
  EXPECT_TRUE(applied({{52, 0, 216, 28}}));
  EXPECT_EQ(shape(), (std::vector<ShapeRect>{{52, 0, 268, 28}}));
}

// ---- expansion and activation --------------------------------------------------------------------------

TEST_F(Bar, ExpansionSetsTheDefaultRegionAndAlwaysReports) {
  ASSERT_TRUE(apply_bar_expanded(services, true));
  const int sets = shape_sets();
  ASSERT_TRUE(apply_bar_expanded(services, true));
  EXPECT_EQ(shape(), (std::vector<ShapeRect>{{2, 0, 318, 216}}));
  EXPECT_EQ(shape_sets(), sets);  // the second expansion did not rebuild the shape
  ASSERT_TRUE(apply_bar_expanded(services, false));
  EXPECT_EQ(shape(), (std::vector<ShapeRect>{{52, 0, 268, 28}}));
  EXPECT_TRUE(hit_regions_equal(stored_regions(), {{52, 0, 216, 28}}));
  EXPECT_EQ(events_named(kBarExpandedEvent), (std::vector<std::string>{"true", "true", "false"}));

  // A failure after the layout keeps the old regions and sends nothing.
  shapes.failing = {"set"};
  EXPECT_EQ(apply_bar_expanded(services, true).error().code, "WIDGET_REGION_FAILED");
  shapes.failing.clear();
  emitter.fail = true;
  EXPECT_EQ(apply_bar_expanded(services, true).error().code, "WINDOW_ACTION");
  EXPECT_EQ(events_named(kBarExpandedEvent).size(), 3u);
}

TEST_F(Bar, ActivationUnminimizesShowsExpandsFocusesAndReports) {
  frames.frames["bar"].state.minimized = true;
  const auto bar = windows.fake("bar");
  ASSERT_NE(bar, nullptr);
  bar->hide();
  ASSERT_TRUE(activate_bar_window(services));  // on the main thread: done before it returns
  EXPECT_FALSE(frames.frames["bar"].state.minimized);
  EXPECT_TRUE(bar->is_visible());
  EXPECT_TRUE(frames.frames["bar"].focused);
  EXPECT_EQ(shape(), (std::vector<ShapeRect>{{2, 0, 318, 216}}));
  std::vector<std::string> order;
  for (const auto& e : emitter.sent()) order.push_back(e.event + "=" + e.payload);
  EXPECT_EQ(order, (std::vector<std::string>{"tavik:bar-expanded=true", "tavik:bar-activated=true"}));
}

TEST_F(Bar, FailedActivationStepIsReportedToTheBarOnly) {
  frames.failing = {"outer"};
  ASSERT_TRUE(activate_bar_window(services));  // the command still replies null
  EXPECT_FALSE(frames.frames["bar"].focused);
  EXPECT_TRUE(events_named(kBarActivatedEvent).empty());
  EXPECT_EQ(events_named(kNativeErrorEvent),
            (std::vector<std::string>{
                R"({"code":"WINDOW_ACTION","message":"Das Fenster konnte nicht geöffnet oder positioniert werden."})"}));

  FakeWindowSystem empty;
  BarServices without_bar{empty, frames, shapes, state, emitter, nullptr};
  EXPECT_EQ(activate_bar_window(without_bar).error().code, "WINDOW_ACTION");
}

TEST_F(Bar, CommandsThroughTheDispatcher) {
  Runtime runtime{[](const std::string&) {}};
  Dispatcher dispatcher{runtime, [](const std::string&) {}};
  register_widget_commands(dispatcher, std::make_shared<BarServices>(services));
  struct Sink final : ReplySink {
    std::optional<std::pair<bool, std::string>> answer;
    void resolve(std::string json) override { answer = {true, std::move(json)}; }
    void reject(std::string json) override { answer = {false, std::move(json)}; }
  };
  const auto call = [&](std::string name, std::string args) {
    auto sink = std::make_shared<Sink>();
    EXPECT_TRUE(dispatcher.dispatch(
        CommandCall{std::move(name), "bar", std::make_shared<std::string>(std::move(args)), PendingReply(sink)}));
    return sink->answer;  // inline and direct commands answer before dispatch returns
  };
  EXPECT_EQ(call("widget_notch", "{}"), std::pair(true, std::string("null")));
  EXPECT_EQ(call("set_bar_expanded", R"({"expanded":false})"), std::pair(true, std::string("null")));
  EXPECT_EQ(shape(), (std::vector<ShapeRect>{{52, 0, 268, 28}}));
  EXPECT_FALSE(call("set_bar_expanded", R"({"expanded":"yes"})")->first);
  EXPECT_EQ(call("activate_bar", "{}"), std::pair(true, std::string("null")));
  EXPECT_EQ(events_named(kBarActivatedEvent), (std::vector<std::string>{"true"}));
  frames.failing = {"resize", "outer"};
  const auto refused = call("set_bar_expanded", R"({"expanded":true})");
  EXPECT_FALSE(refused->first);
  EXPECT_NE(refused->second.find("WINDOW_ACTION"), std::string::npos);
}

// ---- hover poll ------------------------------------------------------------------------------------------

std::vector<std::string> hover_payloads(const testing::RecordingEmitter& emitter) {
  std::vector<std::string> out;
  for (const auto& e : emitter.sent()) {
    EXPECT_EQ(e.event, kWidgetHoverEvent);
    EXPECT_EQ(e.label, "bar");
    out.push_back(e.payload);
  }
  return out;
}

TEST(HoverPoll, SendsChangesAtOnceAndRepeatsEverySixteenthTest) {
  using A = std::optional<HoverAnswer>;
  std::deque<A> script;
  for (int i = 0; i < 20; ++i) script.push_back(HoverAnswer::NotOver);  // first sends, 17th repeats
  script.push_back(HoverAnswer::Over);                                    // a change: sent at once
  script.push_back(std::nullopt);                                         // an error counts as not over
  for (int i = 0; i < 15; ++i) script.push_back(HoverAnswer::NotOver);
  script.push_back(HoverAnswer::NotOver);  // the 16th after the last sending
  script.push_back(HoverAnswer::Gone);
  platform::ScriptedPointerProbe probe(script);
  testing::RecordingEmitter emitter;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  bar_hover_poll(emitter, &probe, 7, stop, std::chrono::milliseconds(0));
  EXPECT_EQ(hover_payloads(emitter), (std::vector<std::string>{"false", "false", "true", "false", "false"}));
  EXPECT_EQ(probe.tests(), script.size());
  // Every test after the first was asked for before the pause ahead of it, so the poll does not wait for the
  // display's answer after it wakes.
  EXPECT_EQ(probe.prepared_tests(), script.size() - 1);
}

// A probe whose pauses may stand for up to `skip` tests each (tests that would repeat the last answer); it
// numbers every test, made or stood for, and the emitter notes the number of each test that sent.
struct SkippingProbe final : platform::PointerProbe {
  std::deque<std::optional<HoverAnswer>> script;
  int skip = 1;
  int number = 0;
  std::optional<HoverAnswer> test(platform::NativeHandle) override {
    ++number;
    auto answer = script.front();
    if (script.size() > 1) script.pop_front();
    return answer;
  }
  int pause_unchanged(std::chrono::milliseconds, int most) override {
    const int passed = std::max(1, std::min(most, skip));
    number += passed - 1;
    return passed;
  }
};

TEST(HoverPoll, PausesThatStandForTestsKeepTheSixteenthTestRepeat) {
  struct Case {
    int skip;
    int made;                          // tests made before the pointer comes over the bar
    std::vector<int> sent;             // numbers of the tests that sent
  };
  const Case cases[] = {
      {1, 20, {1, 17, 21}},
      {4, 10, {1, 17, 33, 41}},         // made: 1, 5, 9, 13, 17, 21, 25, 29, 33, 37; the change at 41
      {16, 4, {1, 17, 33, 49, 65}},     // every made test after the first sends
      {40, 4, {1, 17, 33, 49, 65}},     // never standing for the test that repeats
  };
  for (const auto& c : cases) {
    SkippingProbe probe;
    probe.skip = c.skip;
    for (int i = 0; i < c.made; ++i) probe.script.push_back(HoverAnswer::NotOver);
    probe.script.push_back(HoverAnswer::Over);
    probe.script.push_back(HoverAnswer::Gone);
    struct NumberingEmitter final : EventEmitter {
      SkippingProbe* probe = nullptr;
      std::vector<int> sent;
      Status emit_to_window(std::string_view, std::string_view, std::string) override {
        sent.push_back(probe->number);
        return {};
      }
      Status emit_to_all_windows(std::string_view, std::string) override { return {}; }
    } emitter;
    emitter.probe = &probe;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    bar_hover_poll(emitter, &probe, 7, stop, std::chrono::milliseconds(0));
    EXPECT_EQ(emitter.sent, c.sent) << "skip " << c.skip;
  }
}

TEST(HoverPoll, EndsOnStopOrFailedSendingAndWithoutAProbeReportsNotOver) {
  testing::RecordingEmitter emitter;
  auto stop = std::make_shared<std::atomic<bool>>(true);
  platform::ScriptedPointerProbe over({HoverAnswer::Over});
  bar_hover_poll(emitter, &over, 7, stop);
  EXPECT_EQ(over.tests(), 0u);

  stop->store(false);
  emitter.fail = true;
  bar_hover_poll(emitter, &over, 7, stop, std::chrono::milliseconds(0));  // would loop forever otherwise
  EXPECT_EQ(over.tests(), 1u);

  emitter.fail = false;
  std::thread poll([&] { bar_hover_poll(emitter, nullptr, 7, stop, std::chrono::milliseconds(1)); });
  while (emitter.sent().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop->store(true);  // as the bar's destruction does
  poll.join();
  const auto sent = hover_payloads(emitter);
  EXPECT_GE(sent.size(), 2u);
  for (const auto& p : sent) EXPECT_EQ(p, "false");
}

}  // namespace
}  // namespace tavik::widget
