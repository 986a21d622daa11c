// The bar's hover probe on a real (virtual) display: run through scripts/harness/with-display. A window of this
// process carries the collapsed bar's input shape (a strip at its top); the pointer is moved by another
// connection, as a student moves it.

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tavik/platform/window_shape.hpp"

namespace tavik::platform {
namespace {

using namespace std::chrono_literals;

class Display {
 public:
  Display() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_) == 0) screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  }
  ~Display() { xcb_disconnect(c_); }
  bool ok() const { return screen_ != nullptr; }

  // A mapped window of 320 x 220 carrying this process's id, with an input shape of the given strip.
  xcb_window_t window(const xcb_rectangle_t& strip) {
    const xcb_window_t w = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, 0, 0, 320, 220, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, 0, nullptr);
    auto* atom = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, 11, "_NET_WM_PID"), nullptr);
    const auto pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    std::free(atom);
    shape(w, strip);
    xcb_map_window(c_, w);
    sync();
    return w;
  }
  void shape(xcb_window_t w, const xcb_rectangle_t& strip) {
    xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, w, 0, 0, 1, &strip);
    sync();
  }
  void pointer(xcb_window_t relative_to, int x, int y) {
    xcb_warp_pointer(c_, XCB_WINDOW_NONE, relative_to, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                     static_cast<std::int16_t>(y));
    sync();
  }
  xcb_window_t root() const { return screen_->root; }

 private:
  // A round trip: the server has done what was sent, and has sent its reports to the probe's connection.
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  xcb_connection_t* c_;
  xcb_screen_t* screen_ = nullptr;
};

// A poll's probe answers from the display's reports between its full tests; a change reported while it pauses
// between two tests is the next test's answer, not the last full test's.
TEST(X11HoverProbe, AChangeReportedDuringThePauseIsTheNextTestsAnswer) {
  Display display;
  ASSERT_TRUE(display.ok()) << "no X display (run through scripts/harness/with-display)";
  const xcb_rectangle_t strip{52, 0, 216, 28};
  const xcb_window_t window = display.window(strip);
  auto probe = make_x11_hover_probe();
  ASSERT_NE(probe, nullptr);
  // Mapped: a window manager may take a moment to frame it.
  bool over = false;
  for (int i = 0; i < 300 && !over; ++i) {
    display.pointer(window, 160, 10);
    over = probe->test(window) == HoverAnswer::Over;
    if (!over) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(over) << "the probe never saw the pointer over the strip";

  struct Row {
    const char* name;
    int x, y;                      // the pointer, in the window
    xcb_rectangle_t shape;         // the input shape from then on
    HoverAnswer expected;
  };
  const xcb_rectangle_t grown{0, 0, 320, 220};
  const Row rows[] = {
      {"moved beside the strip, into the see-through part", 20, 100, strip, HoverAnswer::NotOver},
      {"back over the strip", 160, 10, strip, HoverAnswer::Over},
      {"out of the window", 600, 600, strip, HoverAnswer::NotOver},
      {"over the see-through part again", 20, 100, strip, HoverAnswer::NotOver},
      {"resting there while the shape grows under it", 20, 100, grown, HoverAnswer::Over},
      {"resting there while the shape shrinks away", 20, 100, strip, HoverAnswer::NotOver},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A few quiet pauses first, so that the next test would answer from the last one if the report were lost.
    for (int i = 0; i < 3; ++i) {
      probe->prepare(window);
      probe->pause(30ms);
      (void)probe->test(window);
    }
    display.pointer(window, row.x, row.y);
    display.shape(window, row.shape);
    probe->prepare(window);
    probe->pause(30ms);
    EXPECT_EQ(probe->test(window), row.expected);
  }
}

}  // namespace
}  // namespace tavik::platform
