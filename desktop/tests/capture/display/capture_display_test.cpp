// Window capture on a real X display (the harness's Xvfb with openbox and xcompmgr): a window of another
// process painted with a known pattern is captured through Composite and compared with ImageMagick's
// `import -window` of the same window; the picker is driven with xdotool; windows that vanish, are minimised or
// are too large give their codes, and the connection survives them.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "capture/capture_engine.hpp"
#include "png_reader.hpp"
#include "window_drop/window_drop_state.hpp"

namespace tavik::capture {
namespace {

using std::chrono::milliseconds;

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

std::vector<std::uint8_t> run_bytes(const std::string& command) {
  const std::string out = run(command);
  return {out.begin(), out.end()};
}

// The pattern window in a process of its own, ended with the test.
class PatternWindow {
 public:
  PatternWindow(int width, int height, const std::string& title) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::execl(TAVIK_PATTERN_WINDOW, TAVIK_PATTERN_WINDOW, std::to_string(width).c_str(),
              std::to_string(height).c_str(), title.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    FILE* out = ::fdopen(fds[0], "r");
    unsigned id = 0;
    if (out != nullptr && std::fscanf(out, "ready %u", &id) == 1) id_ = id;
    if (out != nullptr) std::fclose(out);
  }
  ~PatternWindow() { end(); }
  void end() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  platform::ForeignWindow id() const { return id_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  platform::ForeignWindow id_ = 0;
};

class CaptureOnDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    windows_ = platform::open_x11_foreign_windows();
    ASSERT_NE(windows_, nullptr) << "no display";
    ASSERT_TRUE(windows_->composite_available());
  }
  // Until the window manager has framed and shown it.
  bool managed_and_shown(platform::ForeignWindow window) {
    for (int i = 0; i < 200; ++i) {
      const auto f = windows_->facts(window);
      if (f && f->managed && f->viewable && f->frame != window) return true;
      std::this_thread::sleep_for(milliseconds(25));
    }
    return false;
  }
  std::unique_ptr<platform::ForeignWindows> windows_;
};

TEST_F(CaptureOnDisplay, PicturesEqualImportOfTheSameWindow) {
  PatternWindow pattern(333, 211, "Muster — Fenster");
  ASSERT_NE(pattern.id(), 0u);
  ASSERT_TRUE(managed_and_shown(pattern.id()));
  const auto facts = windows_->facts(pattern.id());
  EXPECT_EQ(facts->pid, static_cast<std::uint32_t>(pattern.pid()));
  EXPECT_TRUE(window_drop::is_capturable_window(*windows_, window_drop::target_of(pattern.id(), *facts)));

  // Partly covered by another window: Composite still gives the whole picture.
  PatternWindow cover(100, 100, "Decke");
  ASSERT_TRUE(managed_and_shown(cover.id()));
  run("xdotool windowmove " + std::to_string(cover.id()) + " 60 90");

  const auto record = capture_item_to_png(*windows_, pattern.id());
  ASSERT_TRUE(record) << record.error().code;
  EXPECT_EQ(record->name, "Muster — Fenster");
  EXPECT_EQ(record->width, 333u);
  EXPECT_EQ(record->height, 211u);
  const auto ours = testing::decode_png(record->bytes);
  ASSERT_TRUE(ours.ok);
  const auto theirs = testing::decode_png(run_bytes("import -window " + std::to_string(pattern.id()) + " png:-"));
  ASSERT_TRUE(theirs.ok);
  ASSERT_EQ(theirs.width, 333u);
  ASSERT_EQ(theirs.height, 211u);
  EXPECT_TRUE(ours.rgba == theirs.rgba);
  // One known cell: column 2, row 1 is red 85, green 60, blue 87.
  const std::size_t at = (std::size_t{1} * 16 * 333 + 2 * 16) * 4;
  EXPECT_EQ(std::vector<std::uint8_t>(ours.rgba.begin() + at, ours.rgba.begin() + at + 4),
            (std::vector<std::uint8_t>{85, 60, 87, 255}));
}

TEST_F(CaptureOnDisplay, VanishedMinimisedAndOversizedWindowsGiveTheirCodes) {
  {
    PatternWindow gone(50, 50, "Weg");
    ASSERT_TRUE(managed_and_shown(gone.id()));
    const auto id = gone.id();
    gone.end();
    for (int i = 0; i < 100 && windows_->facts(id); ++i) std::this_thread::sleep_for(milliseconds(20));
    const auto record = capture_item_to_png(*windows_, id);
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error().code, "CAPTURE_FAILED");
    // The grab of a window that no longer exists is an error reply, and the connection goes on.
    EXPECT_FALSE(windows_->grab(id, CAPTURE_MAX_PIXELS));
    EXPECT_TRUE(windows_->input());
  }
  {
    PatternWindow minimised(80, 60, "Klein");
    ASSERT_TRUE(managed_and_shown(minimised.id()));
    run("xdotool windowminimize " + std::to_string(minimised.id()));
    for (int i = 0; i < 100 && windows_->facts(minimised.id())->viewable; ++i) {
      std::this_thread::sleep_for(milliseconds(20));
    }
    EXPECT_TRUE(windows_->facts(minimised.id())->iconic);
    const auto record = capture_item_to_png(*windows_, minimised.id());
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error().code, "CAPTURE_TIMEOUT");
  }
  {
    PatternWindow huge(4097, 4096, "Riesig");
    ASSERT_TRUE(managed_and_shown(huge.id()));
    const auto rect = windows_->rect(huge.id());
    ASSERT_TRUE(rect);
    if (std::int64_t{rect->width} * rect->height > 16777216) {
      const auto record = capture_item_to_png(*windows_, huge.id());
      ASSERT_FALSE(record);
      EXPECT_EQ(record.error().code, "CAPTURE_SIZE");
    } else {
      ADD_FAILURE() << "the window manager shrank the window to " << rect->width << "x" << rect->height;
    }
  }
}

TEST_F(CaptureOnDisplay, PickerPicksTheClickedWindowAndCancelsOnEscapeOrTheRightButton) {
  PatternWindow pattern(300, 200, "Wahl");
  ASSERT_TRUE(managed_and_shown(pattern.id()));
  const auto rect = windows_->rect(pattern.id());
  ASSERT_TRUE(rect);
  const std::string inside = std::to_string(rect->left + 150) + " " + std::to_string(rect->top + 100);

  struct Case {
    const char* what;
    std::string action;  // repeated until the picker answers (the first ones may come before its grab)
    platform::PickOutcome outcome;
  };
  const Case cases[] = {
      {"left click", "xdotool mousemove " + inside + " click 1", platform::PickOutcome::Picked},
      {"Escape", "xdotool key Escape", platform::PickOutcome::Cancelled},
      {"right button", "xdotool mousemove " + inside + " click 3", platform::PickOutcome::Cancelled},
  };
  for (const auto& c : cases) {
    auto picker = std::async(std::launch::async, [] {
      auto own = platform::open_x11_foreign_windows();  // the picker's thread has its own connection
      return own->pick(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    });
    while (picker.wait_for(milliseconds(250)) != std::future_status::ready) run(c.action);
    const auto answer = picker.get();
    EXPECT_EQ(answer.outcome, c.outcome) << c.what;
    if (c.outcome == platform::PickOutcome::Picked) {
      EXPECT_EQ(answer.window, pattern.id());
    }
  }

  // The pointer held by someone else: the picker gives up after its start time.
  auto holder = std::async(std::launch::async, [] {
    auto own = platform::open_x11_foreign_windows();
    return own->pick(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  });
  std::this_thread::sleep_for(milliseconds(500));
  auto late = platform::open_x11_foreign_windows();
  const auto refused = late->pick(std::chrono::steady_clock::now() + milliseconds(300));
  EXPECT_EQ(refused.outcome, platform::PickOutcome::NotStarted);
  while (holder.wait_for(milliseconds(100)) != std::future_status::ready) run("xdotool key Escape");
}

TEST_F(CaptureOnDisplay, WatcherProbesSeeButtonEscapeActiveWindowAndStacking) {
  PatternWindow pattern(200, 150, "Ziehen");
  ASSERT_TRUE(managed_and_shown(pattern.id()));
  run("xdotool windowactivate --sync " + std::to_string(pattern.id()));
  EXPECT_EQ(windows_->active_window(), pattern.id());
  const auto stacking = windows_->clients_front_to_back();
  ASSERT_TRUE(stacking);
  ASSERT_FALSE(stacking->empty());
  EXPECT_EQ(stacking->front(), pattern.id());

  run("xdotool mousemove 5 5 mousedown 1");
  EXPECT_TRUE(windows_->input()->button1);
  run("xdotool mouseup 1 keydown Escape");
  const auto held = windows_->input();
  EXPECT_FALSE(held->button1);
  EXPECT_TRUE(held->escape);
  run("xdotool keyup Escape");
  EXPECT_FALSE(windows_->input()->escape);

  // Asked together (as the watcher's scan asks them), the questions give what they give one at a time: for a window
  // in its frame, for the frame (a child of the root), and for an id no window has.
  const auto together = windows_->input_and_clients();
  ASSERT_TRUE(together.input);
  EXPECT_FALSE(together.input->button1);
  EXPECT_EQ(together.clients, windows_->clients_front_to_back());
  const platform::ForeignWindow frame = windows_->facts(pattern.id())->frame;
  const std::vector<platform::ForeignWindow> asked{pattern.id(), frame, 0x1fffffu};
  const auto facts = windows_->facts_of(asked);
  const auto rects = windows_->rects_of(asked);
  ASSERT_EQ(facts.size(), asked.size());
  ASSERT_EQ(rects.size(), asked.size());
  for (std::size_t i = 0; i < asked.size(); ++i) {
    const auto one = windows_->facts(asked[i]);
    ASSERT_EQ(facts[i].has_value(), one.has_value()) << i;
    if (one) {
      EXPECT_EQ(facts[i]->frame, one->frame) << i;
      EXPECT_EQ(facts[i]->pid, one->pid) << i;
      EXPECT_EQ(facts[i]->viewable, one->viewable) << i;
      EXPECT_EQ(facts[i]->managed, one->managed) << i;
      EXPECT_EQ(facts[i]->iconic, one->iconic) << i;
    }
    EXPECT_EQ(rects[i], windows_->rect(asked[i])) << i;
  }
  EXPECT_EQ(facts[1]->frame, frame);
  EXPECT_FALSE(facts[2]);
}

}  // namespace
}  // namespace tavik::capture
