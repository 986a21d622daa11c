/*
 * Runs the workspace window's placement and opening code against fake windows, frames and events,
 * so sizes, positions and failures can be set by hand and read back. The pure size calculation and
 * the UUID check are tried alone first. Placement is then tested on a fake frame, opening adds
 * argument checks and events on top of it, and the open_workspace command adds a reply that waits
 * for the window to be seen. The last tests drive the repeating placement pass and then its real
 * thread, which outlives its test and so needs state that outlives it too.
 */
#include "windows/workspace_window.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "command_caller.hpp"
#include "fake_window_frames.hpp"
#include "fake_window_system.hpp"
#include "lib/diagnostic_log.hpp"
#include "lib/fatal_errors.hpp"
#include "lib/panic.hpp"
#include "recording_emitter.hpp"
#include "windows/windows_commands.hpp"

namespace tavik::windows {
namespace {

using platform::FakeWindowFrames;
using platform::FrameMonitor;
using platform::FramePoint;
using platform::FrameSize;

// The frame is outer minus inner size, and the room is the work area minus that frame. In the
// first row the frame is 16 x 39, so the room is 1904 x 1001: the width 1620 stays, the height
// 1141 becomes 1001, and the outer height is 1001 + 39 = 1040. The minimum of 540 x 430 is
// multiplied by the scale, here to 810 x 645.
TEST(WorkspaceTargetSize, FitsTheMinimumAndTheRoomOfTheWorkArea) {
  struct Case {
    const char* name;
    double scale;
    std::uint32_t work_w, work_h, outer_w, outer_h, inner_w, inner_h;
    // Holds inner size, outer size and minimum inner size, in that order. No value means the input
    // is refused: a scale that is not above 0 and at most 16, or a zero width or height.
    std::optional<WorkspaceGeometry> expected;
  };
  // NaN compares false with every number, so a check that only rejects "too small" or "too large"
  // would let it through; hence a row of its own.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // When the room is smaller than the scaled minimum, the room wins: at scale 2 the minimum would
  // be 1080 x 860, but only 984 x 661 is left. In the last row the frame (50) exceeds the work
  // area (10); the room stops at 1 instead of wrapping around below zero, so the outer size 51 may
  // exceed the work area.
  const Case cases[] = {
      {"scale 1.5: shrinks to the room", 1.5, 1920, 1040, 1636, 1180, 1620, 1141,
       WorkspaceGeometry{1620, 1001, 1636, 1040, 810, 645}},
      {"too small grows to the minimum", 1.0, 3000, 2000, 500, 400, 500, 400,
       WorkspaceGeometry{540, 430, 540, 430, 540, 430}},
      {"minimum limited by the room", 2.0, 1000, 700, 1016, 739, 1000, 700,
       WorkspaceGeometry{984, 661, 1000, 700, 984, 661}},
      {"scale 16 accepted", 16.0, 20000, 20000, 9000, 7000, 9000, 7000,
       WorkspaceGeometry{9000, 7000, 9000, 7000, 8640, 6880}},
      {"scale 0", 0.0, 1920, 1080, 800, 600, 800, 600, std::nullopt},
      {"scale NaN", nan, 1920, 1080, 800, 600, 800, 600, std::nullopt},
      {"scale 16.5", 16.5, 1920, 1080, 800, 600, 800, 600, std::nullopt},
      {"empty work area", 1.0, 0, 1080, 800, 600, 800, 600, std::nullopt},
      {"empty window", 1.0, 1920, 1080, 800, 600, 0, 600, std::nullopt},
      {"frame wider than the work area", 1.0, 10, 10, 100, 100, 50, 50, WorkspaceGeometry{1, 1, 51, 51, 1, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(workspace_target_size(c.scale, c.work_w, c.work_h, c.outer_w, c.outer_h, c.inner_w, c.inner_h),
              c.expected)
        << c.name;
  }
}

// Braces and the urn:uuid: prefix count only around the hyphenated form, and upper case is
// accepted in the prefix as well as in the digits. The last row has the right shape but ends in
// "g", which is no hex digit.
TEST(UuidText, AcceptsTheFourFormsOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"0f8fad5bd9cb469fa16570867728950e", true},
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}", true},
      {"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"URN:UUID:0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"abc", false},
      {"", false},
      {"urn:uuid:0f8fad5bd9cb469fa16570867728950e", false},
      {"{0f8fad5bd9cb469fa16570867728950e}", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950g", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(is_uuid_text(text), ok) << text;
}

// The window system and the frames are separate fakes that meet only in the label "workspace", so
// both need an entry under it. The services are built from the three members above them and must
// stay declared after them.
struct Fixture {
  platform::FakeWindowSystem windows;
  FakeWindowFrames frames;
  testing::RecordingEmitter events;
  WorkspaceServices services{windows, frames, events};

  Fixture() {
    platform::WindowOptions o;
    o.label = "workspace";
    // Starts hidden, so a test that finds the window visible knows the code under test showed it.
    o.visible = false;
    windows.create_window(o);
    FakeWindowFrames::Frame f;
    // The work area is 40 rows shorter than the monitor, which shows which of the two is used: a
    // 760 high window pushed up from below ends at y = 280 (1040 - 760), not at 320.
    f.monitor = FrameMonitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0};
    f.position = {100, 100};
    // Inner and outer size are equal, so the frame is zero and expected positions follow from the
    // inner size alone.
    f.inner = {1080, 760};
    f.outer = {1080, 760};
    frames.frames["workspace"] = f;
  }
  // A reference into the fake's own map: what a test writes here is what the placement code reads,
  // and its changes show up here afterwards.
  FakeWindowFrames::Frame& frame() { return frames.frames["workspace"]; }
};

// The size is settled before the position, since the position depends on it. Off the right edge, x
// = 1800 becomes 1920 - 1080 = 840. A window 1200 high is first cut to 1040, which leaves y = 0 as
// the only place where it fits.
TEST(PlaceWorkspace, MovesBackInsideTheWorkAreaAndGrowsToTheMinimum) {
  struct Case {
    const char* name;
    FramePoint position;
    FrameSize inner;
    FramePoint expected_position;
    FrameSize expected_inner;
  };
  const Case cases[] = {
      {"fits: unchanged", {100, 100}, {1080, 760}, {100, 100}, {1080, 760}},
      {"off the right edge", {1800, 100}, {1080, 760}, {840, 100}, {1080, 760}},
      {"below the work area", {100, 900}, {1080, 760}, {100, 280}, {1080, 760}},
      {"left of the work area", {-300, -20}, {1080, 760}, {0, 0}, {1080, 760}},
      {"shrunk below the minimum", {10, 10}, {500, 400}, {10, 10}, {540, 430}},
      {"taller than the work area", {0, 300}, {1000, 1200}, {0, 0}, {1000, 1040}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.frame().position = c.position;
    f.frame().inner = c.inner;
    // Keeps the frame at zero for the row's size; the fixture's old outer size would otherwise
    // give a wrong frame.
    f.frame().outer = c.inner;
    ASSERT_TRUE(place_workspace_window(f.services)) << c.name;
    EXPECT_EQ(f.frame().position, c.expected_position) << c.name;
    EXPECT_EQ(f.frame().inner, c.expected_inner) << c.name;
    // The minimum size is set in every row, even where the window neither moves nor grows.
    EXPECT_EQ(f.frame().min_inner, (FrameSize{540, 430})) << c.name;
  }
}

// At (1900, 1000) a normal window would be moved to (840, 280), so an unchanged position shows
// that the state stopped the placement.
TEST(PlaceWorkspace, LeavesMinimizedMaximizedAndFullScreenWindowsAlone) {
  for (int which = 0; which < 3; ++which) {
    Fixture f;
    f.frame().position = {1900, 1000};
    f.frame().state.minimized = which == 0;
    f.frame().state.maximized = which == 1;
    f.frame().state.fullscreen = which == 2;
    ASSERT_TRUE(place_workspace_window(f.services));
    EXPECT_TRUE(f.frames.log.empty()) << which;
    EXPECT_EQ(f.frame().position, (FramePoint{1900, 1000}));
  }
}

TEST(PlaceWorkspace, FailedQueriesAndChangesAreWindowAction) {
  for (const char* op : {"state", "position", "outer", "inner", "min", "resize", "move"}) {
    Fixture f;
    // Chosen so that every step is needed and each failure is reached: 500 x 400 must grow to 540
    // x 430, and at (1800, 900) that size sticks out of the work area and must move.
    f.frame().position = {1800, 900};
    f.frame().inner = f.frame().outer = {500, 400};
    f.frames.failing.insert(op);
    auto r = place_workspace_window(f.services);
    ASSERT_FALSE(r) << op;
    EXPECT_EQ(r.error().code, "WINDOW_ACTION") << op;
  }
  Fixture none;  // no monitor: nothing is done, no error
  none.frame().monitor.reset();
  EXPECT_TRUE(place_workspace_window(none.services));
  EXPECT_TRUE(none.frames.log.empty());
}

// The events go out as source, document, panel, although the panel comes before the document in
// the arguments. The ids are sent in the spelling they came in, braces included.
TEST(OpenWorkspace, ShowsFocusesAndSendsTheEventsInOrder) {
  Fixture f;
  f.frame().state.minimized = true;
  f.frame().position = {1800, 100};
  const std::string braced = "{0f8fad5b-d9cb-469f-a165-70867728950e}";
  ASSERT_TRUE(open_workspace_window(f.services, braced, std::string("settings"),
                                    std::string("0f8fad5bd9cb469fa16570867728950e")));
  const auto workspace = f.windows.fake("workspace");
  ASSERT_NE(workspace, nullptr);
  EXPECT_TRUE(workspace->is_visible());
  EXPECT_TRUE(f.frame().focused);
  EXPECT_FALSE(f.frame().state.minimized);
  EXPECT_EQ(f.frame().position, (FramePoint{840, 100}));
  const auto sent = f.events.sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].event, "tavik:open-source");
  EXPECT_EQ(sent[0].payload, R"({"sourceId":"{0f8fad5b-d9cb-469f-a165-70867728950e}"})");
  EXPECT_EQ(sent[1].event, "tavik:open-document");
  EXPECT_EQ(sent[1].payload, R"({"documentId":"0f8fad5bd9cb469fa16570867728950e"})");
  EXPECT_EQ(sent[2].event, "tavik:show-panel");
  EXPECT_EQ(sent[2].payload, R"({"panel":"settings"})");
  for (const auto& e : sent) EXPECT_EQ(e.label, "workspace");
}

// All arguments are checked before the first window call, so a refusal leaves the window hidden
// and minimized as it was. Panel names are case-sensitive, and an empty name is an error, not the
// same as no panel.
TEST(OpenWorkspace, RefusesBadArgumentsBeforeTouchingTheWindow) {
  struct Case {
    std::optional<std::string> source, panel, document;
    const char* code;
  };
  const Case cases[] = {
      {std::string("abc"), std::nullopt, std::nullopt, "SOURCE_INVALID"},
      {std::nullopt, std::nullopt, std::string("abc"), "SOURCE_INVALID"},
      {std::nullopt, std::string("Settings"), std::nullopt, "PANEL_INVALID"},
      {std::nullopt, std::string(""), std::nullopt, "PANEL_INVALID"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.frame().state.minimized = true;
    auto r = open_workspace_window(f.services, c.source, c.panel, c.document);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_TRUE(f.frames.log.empty());
    EXPECT_TRUE(f.frame().state.minimized);
    const auto workspace = f.windows.fake("workspace");
    ASSERT_NE(workspace, nullptr);
    EXPECT_FALSE(workspace->is_visible());
  }
}

TEST(OpenWorkspace, WithoutArgumentsSendsNothingAndFailuresAreWindowAction) {
  Fixture plain;
  ASSERT_TRUE(open_workspace_window(plain.services, std::nullopt, std::nullopt, std::nullopt));
  EXPECT_TRUE(plain.events.sent().empty());

  // A panel has to be given here: without arguments nothing is sent, and the failing emitter would
  // go unnoticed.
  Fixture emit_fails;
  emit_fails.events.fail = true;
  auto r = open_workspace_window(emit_fails.services, std::nullopt, std::string("account"), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "WINDOW_ACTION");

  // The fixture does not minimize the window, yet a failing unminimize fails the call: it is asked
  // for whatever the state.
  for (const char* op : {"unminimize", "focus"}) {
    Fixture f;
    f.frames.failing.insert(op);
    auto failed = open_workspace_window(f.services, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(failed) << op;
    EXPECT_EQ(failed.error().code, "WINDOW_ACTION");
  }

  // Here no window was ever created, which is reported as an error and not passed over.
  platform::FakeWindowSystem empty;
  FakeWindowFrames frames;
  testing::RecordingEmitter events;
  WorkspaceServices missing{empty, frames, events};
  auto no_window = open_workspace_window(missing, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(no_window);
  EXPECT_EQ(no_window.error().code, "WINDOW_ACTION");
}

// The open_workspace command answers once the workspace it showed is seen: a window that waits unseen for its page
// keeps the caller's request open until its page's report (or the time limit) makes it seen, or until it is
// hidden meanwhile; a window already seen, and a refused call, are answered at once.
TEST(OpenWorkspaceCommand, AnswersOnceTheWorkspaceIsSeen) {
  enum class Then { Seen, Hidden };
  struct Case {
    const char* name;
    bool waits_unseen;  // the window waits for its page after it is shown
    bool shown_before;  // the workspace is already up when the command comes
    Then then;
  };
  const Case cases[] = {
      {"the page reports what it shows drawn", true, false, Then::Seen},
      {"hidden again before its page reports", true, false, Then::Hidden},
      {"already shown and seen", true, true, Then::Seen},
      {"shown as it is, without waiting", false, false, Then::Seen},
  };
  for (const auto& c : cases) {
    Fixture f;
    Runtime runtime{[](const std::string&) {}};
    Dispatcher dispatcher{runtime, [](const std::string&) {}};
    register_windows_commands(dispatcher, f.services);
    const auto workspace = f.windows.fake("workspace");
    ASSERT_NE(workspace, nullptr);
    workspace->shows_unseen = c.waits_unseen;
    if (c.shown_before) {
      workspace->show();
      workspace->make_seen();
    }
    // Two calls while it comes up (the bar's and the tray's): both wait, and both are answered.
    std::vector<std::future<testing::CommandAnswer>> answers;
    // The future is taken before the sink goes into the call, because the reply may already be
    // given when dispatch returns.
    for (int i = 0; i < 2; ++i) {
      auto sink = std::make_shared<testing::PromiseSink>();
      answers.push_back(sink->future());
      ASSERT_TRUE(dispatcher.dispatch(CommandCall{"open_workspace", "bar", std::make_shared<std::string>("{}"),
                                                  PendingReply(sink)}));
    }
    EXPECT_TRUE(workspace->is_visible()) << c.name;
    const bool waits = c.waits_unseen && !c.shown_before;
    for (auto& answer : answers) {
      // A wait of zero only looks: the answer must already be there when nothing holds it back,
      // and must still be open while the window is visible but not yet seen.
      EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready, !waits) << c.name;
    }
    // Hiding also ends the wait, and with the same successful "null" answer, so a caller cannot
    // tell from it that the window was never seen.
    if (c.then == Then::Hidden) {
      workspace->hide();
    } else {
      workspace->make_seen();
    }
    for (auto& answer : answers) {
      ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready) << c.name;
      const auto got = answer.get();
      EXPECT_TRUE(got.ok) << c.name;
      EXPECT_EQ(got.json, "null") << c.name;
    }
  }

  // A refused call is answered at once and shows nothing.
  Fixture f;
  Runtime runtime{[](const std::string&) {}};
  Dispatcher dispatcher{runtime, [](const std::string&) {}};
  register_windows_commands(dispatcher, f.services);
  // With this set, a reply tied to the window being seen would stay open, so an answer that is
  // ready at once shows that the refusal skips the wait.
  f.windows.fake("workspace")->shows_unseen = true;
  auto sink = std::make_shared<testing::PromiseSink>();
  auto refused = sink->future();
  ASSERT_TRUE(dispatcher.dispatch(CommandCall{"open_workspace", "bar",
                                              std::make_shared<std::string>(R"({"panel":"nowhere"})"),
                                              PendingReply(sink)}));
  ASSERT_EQ(refused.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  const auto answer = refused.get();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.code(), "PANEL_INVALID");
  EXPECT_FALSE(f.windows.fake("workspace")->is_visible());
}

TEST(PlacementLoop, EachPassLaysTheBarOutAndFitsTheWorkspaceOnlyWhileItIsShown) {
  Fixture f;
  // Sticks out on both axes, so the second pass has something to correct: 1920 - 1080 = 840 and
  // 1040 - 760 = 280.
  f.frame().position = {1800, 900};
  int layouts = 0;
  placement_pass(f.services, [&] { ++layouts; });
  EXPECT_EQ(layouts, 1);
  EXPECT_TRUE(f.frames.log.empty());  // hidden: neither asked about nor moved
  EXPECT_EQ(f.frame().position, (FramePoint{1800, 900}));

  ASSERT_TRUE(f.windows.fake("workspace")->show());
  placement_pass(f.services, [&] { ++layouts; });
  EXPECT_EQ(layouts, 2);
  EXPECT_EQ(f.frame().position, (FramePoint{840, 280}));
  EXPECT_EQ(f.frame().min_inner, (FrameSize{540, 430}));
}

// A failure inside the re-placement loop is a panic of its thread: reported (log line and message box), and
// the program goes on. A thread started any other way would end the process through std::terminate.
TEST(PlacementLoop, AnEscapingExceptionIsReportedAndTheProgramGoesOn) {
  char pattern[] = "/tmp/tavik-placement-test.XXXXXX";
  const std::filesystem::path root = ::mkdtemp(pattern);
  store_log_folder(root);
  struct Boxes {
    std::mutex mutex;
    std::condition_variable shown;
    std::vector<std::string> texts;
  };
  // Shared with the presenter, whose copy keeps the mutex and the texts alive should the detached
  // thread still call it after the test returns.
  auto boxes = std::make_shared<Boxes>();
  set_message_box_presenter([boxes](const std::string& text) {
    std::lock_guard<std::mutex> l(boxes->mutex);
    boxes->texts.push_back(text);
    boxes->shown.notify_all();
  });
  // The loop's thread is detached; what it refers to stays for the rest of the process.
  static Fixture f;
  start_window_placement_loop(f.services, [] { panic("bar layout lost"); }, std::chrono::milliseconds(10));
  {
    std::unique_lock<std::mutex> l(boxes->mutex);
    // The condition also covers a box shown before the wait began; the five minutes only keep a
    // failure from hanging the run.
    ASSERT_TRUE(boxes->shown.wait_for(l, std::chrono::minutes(5), [&] { return !boxes->texts.empty(); }));
    EXPECT_EQ(boxes->texts.front().find("Tavik"), 0u) << boxes->texts.front();
  }
  // Read as soon as the box has appeared, so this relies on the panic's log line being written
  // before the box is shown.
  std::ifstream log(root / "tavik.log");
  std::ostringstream text;
  text << log.rdbuf();
  const std::string line = text.str();
  EXPECT_NE(line.find(" panic "), std::string::npos) << line;
  EXPECT_NE(line.find("thread=unnamed"), std::string::npos) << line;
  EXPECT_NE(line.find("bar layout lost"), std::string::npos) << line;
  // The presenter and the log state last beyond this test, so both are put back before the log
  // folder is removed.
  set_message_box_presenter(nullptr);
  testing_only::reset_log_state();
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace tavik::windows
