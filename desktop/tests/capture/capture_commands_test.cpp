// The capture commands and the drop offer, through the dispatcher as a page calls them.

#include <gtest/gtest.h>

#include <unistd.h>

#include "capture/capture_commands.hpp"
#include "command_caller.hpp"
#include "fake_foreign_windows.hpp"
#include "tavik/uuid.hpp"

namespace tavik::capture {
namespace {

using platform::FakeForeignWindows;
using platform::PickOutcome;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using window_drop::WindowDropOffer;
using window_drop::WindowTarget;

constexpr platform::ForeignWindow kWindow = 0x1400007;
constexpr std::uint32_t kPid = 4242;
constexpr platform::ForeignWindow kFrame = 0x600021;

FakeForeignWindows::Window dropped_window() {
  FakeForeignWindows::Window w;
  w.facts = {true, false, true, kPid, kFrame};
  w.rect = {100, 100, 2, 1};
  w.title = "Rechner";
  platform::WindowPixels p;
  p.width = 2;
  p.height = 1;
  p.stride = 8;
  p.data = {1, 2, 3, 0, 4, 5, 6, 0};
  w.pixels = p;
  return w;
}

class CaptureCommands : public ::testing::Test {
 protected:
  CaptureCommands() {
    services_ = std::make_shared<CaptureServices>(CaptureServices{drops_, [this] { return open(); }, {}});
    services_->clock.now = [this] { return now_; };
    services_->clock.sleep = [this](milliseconds d) { now_ += d; };
    register_capture_commands(dispatcher_, services_);
    desktop_.windows[kWindow] = dropped_window();
  }

  // Each call gets the one scripted desktop as its own connection.
  std::unique_ptr<platform::ForeignWindows> open() {
    ++opened_;
    if (!display_) return nullptr;
    struct Borrowed final : platform::ForeignWindows {
      FakeForeignWindows& d;
      explicit Borrowed(FakeForeignWindows& desktop) : d(desktop) {}
      bool composite_available() override { return d.composite_available(); }
      std::optional<platform::ForeignWindowFacts> facts(platform::ForeignWindow w) override { return d.facts(w); }
      std::optional<platform::ScreenRect> rect(platform::ForeignWindow w) override { return d.rect(w); }
      std::optional<std::string> title(platform::ForeignWindow w) override { return d.title(w); }
      Expected<platform::WindowPixels, platform::GrabFailure> grab(platform::ForeignWindow w, std::uint64_t m) override {
        return d.grab(w, m);
      }
      platform::PickAnswer pick(steady_clock::time_point deadline) override { return d.pick(deadline); }
      std::optional<platform::InputState> input() override { return d.input(); }
      std::optional<platform::ForeignWindow> active_window() override { return d.active_window(); }
      std::optional<std::vector<platform::ForeignWindow>> clients_front_to_back() override {
        return d.clients_front_to_back();
      }
    };
    return std::make_unique<Borrowed>(desktop_);
  }

  std::string offer(std::string token = "") {
    if (token.empty()) token = to_string(*new_uuid_v4());
    auto slot = drops_.offer.lock();
    **slot = WindowDropOffer{token, now_, WindowTarget{kWindow, kPid, kFrame}};
    return token;
  }

  testing::CommandAnswer call(std::string_view name, const std::string& args, std::string label = "bar") {
    auto answer = testing::call_command(dispatcher_, std::string(name), args, std::move(label));
    return answer.value_or(testing::CommandAnswer{false, "\"not taken\"", {}});
  }
  testing::CommandAnswer drop(const std::string& token, std::string label = "bar") {
    return call("capture_dropped_window", R"({"token":")" + token + R"("})", std::move(label));
  }

  Runtime runtime_{[](const std::string&) {}};
  Dispatcher dispatcher_{runtime_, [](const std::string&) {}};
  window_drop::WindowDropState drops_;
  FakeForeignWindows desktop_;
  bool display_ = true;
  int opened_ = 0;
  steady_clock::time_point now_ = steady_clock::time_point{} + std::chrono::hours(2);
  std::shared_ptr<CaptureServices> services_;
};

TEST_F(CaptureCommands, DroppedWindowIsCapturedOnceForTheRightTokenFromTheBar) {
  const std::string token = offer();
  // From the workspace, even with the right token: expired, and the offer is still there for the bar.
  EXPECT_EQ(drop(token, "workspace").code(), "WINDOW_DROP_EXPIRED");
  // A token one character short, or one character off: expired, the offer stays usable.
  EXPECT_EQ(drop(token.substr(0, 35)).code(), "WINDOW_DROP_EXPIRED");
  std::string off = token;
  off[0] = off[0] == 'a' ? 'b' : 'a';
  EXPECT_EQ(drop(off).code(), "WINDOW_DROP_EXPIRED");

  const auto first = drop(token);
  ASSERT_TRUE(first.ok) << first.json;
  const auto record = first.value();
  EXPECT_EQ(record["name"], "Rechner");
  EXPECT_EQ(record["width"], 2);
  EXPECT_EQ(record["mime"], "image/png");
  EXPECT_EQ(drop(token).code(), "WINDOW_DROP_EXPIRED");  // used once
  EXPECT_EQ(call("capture_dropped_window", "{}").ok, false);  // the token is required
}

TEST_F(CaptureCommands, OfferLivesTenSeconds) {
  const std::string token = offer();
  now_ += std::chrono::seconds(10);
  auto target = window_drop::take_window_drop_offer(drops_, token, now_);
  ASSERT_TRUE(target);  // exactly 10 s still holds
  EXPECT_EQ(target->window, kWindow);

  const std::string late = offer();
  now_ += milliseconds(10500);
  EXPECT_EQ(drop(late).code(), "WINDOW_DROP_EXPIRED");
  EXPECT_FALSE(drops_.offer.lock().value()->has_value());  // the old offer is cleared
}

TEST_F(CaptureCommands, DroppedWindowThatChangedSinceTheDropHasExpired) {
  struct Case {
    const char* what;
    std::function<void(FakeForeignWindows::Window&)> change;
  };
  const Case cases[] = {
      {"minimised", [](auto& w) { w.facts.iconic = true; }},
      {"hidden", [](auto& w) { w.facts.viewable = false; }},
      {"id now of another process", [](auto& w) { w.facts.pid = kPid + 1; }},
      {"id reused for a new window of the same process", [](auto& w) { w.facts.frame = kFrame + 5; }},
      {"no longer a managed client", [](auto& w) { w.facts.managed = false; }},
      {"a window of this program", [](auto& w) { w.facts.pid = static_cast<std::uint32_t>(::getpid()); }},
  };
  for (const auto& c : cases) {
    desktop_.windows[kWindow] = dropped_window();
    c.change(desktop_.windows[kWindow]);
    EXPECT_EQ(drop(offer()).code(), "WINDOW_DROP_EXPIRED") << c.what;
  }
  desktop_.windows.erase(kWindow);
  EXPECT_EQ(drop(offer()).code(), "WINDOW_DROP_EXPIRED") << "closed";
  EXPECT_EQ(desktop_.grabs, 0);
}

TEST_F(CaptureCommands, DroppedWindowIsCheckedAgainJustBeforeTheGrab) {
  // The id passes the command's check, then names another window by the time the engine looks at it.
  const std::function<void(FakeForeignWindows::Window&)> changes[] = {
      [](auto& w) { w.facts.pid = kPid + 1; },
      [](auto& w) { w.facts.frame = kFrame + 5; },
      [](auto& w) { w.facts.iconic = true; },
  };
  for (const auto& change : changes) {
    desktop_.windows[kWindow] = dropped_window();
    int looks = 0;
    desktop_.before_facts = [&] {
      if (++looks == 2) change(desktop_.windows[kWindow]);
    };
    desktop_.grabs = 0;
    EXPECT_EQ(drop(offer()).code(), "CAPTURE_FAILED");
    EXPECT_EQ(desktop_.grabs, 0);
  }
  desktop_.before_facts = nullptr;
}

TEST_F(CaptureCommands, PickerAnswersDecideTheReply) {
  struct Case {
    PickOutcome outcome;
    bool ok;
    std::string json_or_code;
  };
  const Case cases[] = {{PickOutcome::Cancelled, true, "null"},
                        {PickOutcome::NotStarted, false, "CAPTURE_FAILED"},
                        {PickOutcome::Failed, false, "CAPTURE_FAILED"}};
  for (const auto& c : cases) {
    desktop_.pick_answer = {c.outcome, 0};
    const auto answer = call("capture_window", "{}", "workspace");
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(answer.ok ? answer.json : answer.code(), c.json_or_code);
  }
  // The picker is given 5 s to take the pointer and the keyboard.
  ASSERT_TRUE(desktop_.pick_deadline);
  EXPECT_EQ(*desktop_.pick_deadline - now_, std::chrono::seconds(5));

  // A picked window is captured as it is, even one that a drop would refuse.
  desktop_.windows[kWindow].facts.pid = static_cast<std::uint32_t>(::getpid());
  desktop_.pick_answer = {PickOutcome::Picked, kWindow};
  const auto picked = call("capture_window", "{}", "bar");
  ASSERT_TRUE(picked.ok) << picked.json;
  EXPECT_EQ(picked.value()["height"], 1);
}

TEST_F(CaptureCommands, WithoutCompositeThePickerIsUnsupportedAndADropFails) {
  desktop_.composite = false;
  EXPECT_EQ(call("capture_window", "{}").code(), "CAPTURE_UNSUPPORTED");
  EXPECT_EQ(drop(offer()).code(), "CAPTURE_FAILED");
  display_ = false;
  EXPECT_EQ(call("capture_window", "{}").code(), "CAPTURE_UNSUPPORTED");
  EXPECT_FALSE(desktop_.pick_deadline);
}

}  // namespace
}  // namespace tavik::capture
