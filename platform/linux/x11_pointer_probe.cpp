// The hover test on a connection of its own to the X display, through xcb: every failure (a vanished
// window included) comes back as an error reply, and no process-wide error handler is involved.

#include <poll.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "tavik/platform/window_shape.hpp"
#include "xcb_support.hpp"

namespace tavik::platform {
namespace {

using xcb::Owned;

// The reply to a request sent earlier: taken from what has already arrived when it is there (one read without
// waiting, which also takes in the replies sent with it), else waited for.
template <class Reply>
void take(xcb_connection_t* c, unsigned int sequence, Owned<Reply>& out) {
  void* reply = nullptr;
  if (xcb_poll_for_reply(c, sequence, &reply, &out.error) == 0) reply = xcb_wait_for_reply(c, sequence, &out.error);
  out.reply = static_cast<Reply*>(reply);
}

// One test's questions, sent together: the window's attributes (does it exist, is it shown), its owner, its
// parent, and the pointer as seen from the parent it had at the last test.
struct Questions {
  xcb_window_t window = XCB_WINDOW_NONE;
  xcb_window_t parent = XCB_WINDOW_NONE;
  xcb_get_window_attributes_cookie_t attributes{};
  std::optional<xcb_get_property_cookie_t> pid;
  xcb_query_tree_cookie_t tree{};
  xcb_query_pointer_cookie_t pointer{};
};

// With answers from events: a full test on every 16th test at the least, whatever the display reported.
constexpr int kFullTestEvery = 16;

class XcbPointerProbe final : public PointerProbe {
 public:
  XcbPointerProbe(xcb_connection_t* connection, xcb_window_t root, bool from_events)
      : c_(connection), root_(root), pid_(::getpid()), from_events_(from_events) {
    Owned<xcb_intern_atom_reply_t> atom;
    atom.reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 1, 11, "_NET_WM_PID"), &atom.error);
    if (atom) pid_atom_ = atom->atom;
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c_, &xcb_shape_id);
    shape_ = shape != nullptr && shape->present != 0;
  }
  ~XcbPointerProbe() override {
    discard();
    xcb_disconnect(c_);
  }

  // The server finds the window under the pointer by the windows' input shapes, from the root down, so a
  // pointer over a see-through part of the window finds the window below. The pointer asked for from the
  // window's parent names the parent's child on the way to that window: the window itself exactly when the
  // pointer is over its input shape and nothing above covers it there. All of a test is one round trip, and
  // none at all when prepared: a second one only after the window was given a new parent (the window
  // manager frames a window anew whenever it is shown).
  //
  // A probe that answers from events asks the server to report to it whatever could change the answer: the
  // pointer crossing into or out of the window (the server reports that also when the pointer rests and a window
  // or shape changes around it), the window shown, hidden, moved, given a new parent or destroyed, and its input
  // shape changed. While nothing was reported since the last full test, the test gives that test's answer again
  // without asking; a full test runs on every 16th test all the same, for what another program's hold on the
  // pointer keeps from being reported.
  std::optional<HoverAnswer> test(NativeHandle handle) override {
    if (xcb_connection_has_error(c_) != 0) return std::nullopt;
    const auto window = static_cast<xcb_window_t>(handle);
    if (from_events_) {
      if (window != watched_) watch(window);
      // A quiet pause has read what arrived during it; otherwise the connection is read now.
      const bool quiet = std::exchange(quiet_, false);
      const bool reported = std::exchange(reported_, false) || (!quiet && take_events());
      if (!reported && last_ && !pending_ && since_full_ + 1 < kFullTestEvery) {
        ++since_full_;
        return last_;
      }
      if (reported) discard();  // asked before the change that was reported
    }
    Questions asked;
    if (pending_ && pending_->window == window) {
      asked = *pending_;
      pending_.reset();
    } else {
      discard();
      asked = ask(window);
    }
    bool reparented = false;
    auto answer = read(asked, reparented);
    if (reparented) answer = read(ask(window), reparented);
    if (reparented) answer.reset();
    if (from_events_) {
      since_full_ = 0;
      // A change reported while the answers came makes the next test a full one again.
      last_ = take_events() ? std::nullopt : answer;
    }
    return answer;
  }

  // Between tests that answer from reports, the pause is a wait on the connection: a report arriving ends the
  // wait early only to be taken in, and the pause goes on to its end. With a test's questions out, their answers
  // would end it early, so it is a plain sleep then, as for a probe that asks every time.
  void pause(std::chrono::milliseconds interval) override {
    quiet_ = false;
    if (!from_events_ || pending_ || xcb_connection_has_error(c_) != 0) {
      std::this_thread::sleep_for(interval);
      return;
    }
    const auto until = std::chrono::steady_clock::now() + interval;
    pollfd connection{xcb_get_file_descriptor(c_), POLLIN, 0};
    for (;;) {
      const auto left = until - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) break;
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
      const timespec wait{static_cast<time_t>(seconds.count()),
                          static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
      connection.revents = 0;
      const int ready = ::ppoll(&connection, 1, &wait, nullptr);
      if (ready == 0) {
        quiet_ = true;  // nothing arrived that was not taken in
        return;
      }
      if (ready < 0 && errno == EINTR) continue;
      if (ready > 0 && (connection.revents & POLLIN) != 0) {
        if (take_events()) reported_ = true;
        if (xcb_connection_has_error(c_) == 0) continue;
      }
      // A connection that failed (the next test says so) or a wait that cannot be made: the rest is slept.
      std::this_thread::sleep_until(until);
      return;
    }
    // Over while taking in a report: what arrived since is read by the next test.
  }

  // The tests in between would answer from the last full test (nothing reported, no full test due): they are
  // counted, not woken for. The questions of a full test due after the pauses go out one interval before it.
  int pause_unchanged(std::chrono::milliseconds interval, int most) override {
    const int can = std::min(most, kFullTestEvery - since_full_);
    if (!from_events_ || pending_ || !last_ || reported_ || can <= 1 || xcb_connection_has_error(c_) != 0) {
      pause(interval);
      return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto last = start + interval * (can - 1);
    quiet_ = false;
    int passed = can;
    if (wait_for_report(last)) {
      reported_ = true;
      // Over at the end of the interval in which the report came.
      const auto into = std::chrono::steady_clock::now() - start;
      passed = std::clamp(static_cast<int>(into / interval) + 1, 1, can);
      std::this_thread::sleep_until(start + interval * passed);
    } else {
      const bool full_due = since_full_ + can >= kFullTestEvery;
      if (full_due && known_window_ == watched_) {
        pending_ = ask(watched_);
        xcb_flush(c_);
      }
      std::this_thread::sleep_until(last + interval);
    }
    since_full_ += passed - 1;
    return passed;
  }

  void prepare(NativeHandle handle) override {
    const auto window = static_cast<xcb_window_t>(handle);
    if (xcb_connection_has_error(c_) != 0 || (pending_ && pending_->window == window)) return;
    // The next test answers from the last one unless the display reports a change meanwhile.
    if (from_events_ && window == watched_ && last_ && since_full_ + 1 < kFullTestEvery) return;
    discard();
    pending_ = ask(window);
    xcb_flush(c_);
  }

 private:
  Questions ask(xcb_window_t window) {
    if (window != known_window_) {
      known_window_ = window;
      known_parent_ = root_;  // a guess: the answer names the real parent
    }
    Questions q;
    q.window = window;
    q.parent = known_parent_;
    q.attributes = xcb_get_window_attributes(c_, window);
    if (pid_atom_ != XCB_ATOM_NONE) q.pid = xcb_get_property(c_, 0, window, pid_atom_, XCB_ATOM_CARDINAL, 0, 1);
    q.tree = xcb_query_tree(c_, window);
    q.pointer = xcb_query_pointer(c_, q.parent);
    return q;
  }

  // Reads the answers of `q` (all of them, whatever they say). `reparented` tells that the pointer was asked
  // of a window that is no longer the parent: the test must be asked again.
  std::optional<HoverAnswer> read(const Questions& q, bool& reparented) {
    reparented = false;
    Owned<xcb_get_window_attributes_reply_t> attributes;
    take(c_, q.attributes.sequence, attributes);
    const bool owned = owned_by_this_process(q.pid);
    Owned<xcb_query_tree_reply_t> tree;
    take(c_, q.tree.sequence, tree);
    Owned<xcb_query_pointer_reply_t> pointer;
    take(c_, q.pointer.sequence, pointer);
    if (tree && q.window == known_window_) known_parent_ = tree->parent;

    // 1. A window of this process that still exists; a window that vanished answers with an error.
    if (!attributes) return attributes.error != nullptr ? std::optional(HoverAnswer::Gone) : std::nullopt;
    if (!owned) return HoverAnswer::Gone;
    // 2. A hidden window is never under the pointer.
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) return HoverAnswer::NotOver;
    if (!tree) return std::nullopt;
    if (tree->parent != q.parent) {
      reparented = true;
      return std::nullopt;
    }
    // 3-6. Over the window's input shape, and not covered there.
    if (!pointer) return std::nullopt;
    if (pointer->same_screen == 0) return HoverAnswer::NotOver;
    return pointer->child == q.window ? HoverAnswer::Over : HoverAnswer::NotOver;
  }

  // Whether the window's _NET_WM_PID, asked for with `cookie`, names this process (the reply is always taken).
  bool owned_by_this_process(std::optional<xcb_get_property_cookie_t> cookie) {
    if (!cookie) return false;
    Owned<xcb_get_property_reply_t> property;
    take(c_, cookie->sequence, property);
    if (!property || property->format != 32 || xcb_get_property_value_length(property.reply) < 4) return false;
    std::uint32_t pid = 0;
    std::memcpy(&pid, xcb_get_property_value(property.reply), sizeof pid);
    return pid == static_cast<std::uint32_t>(pid_);
  }

  // Asks the server to report to this connection what could change the window's answer; forgets the answer
  // of another window.
  void watch(xcb_window_t window) {
    watched_ = window;
    last_.reset();
    since_full_ = 0;
    const std::uint32_t mask =
        XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &mask);
    if (shape_) xcb_shape_select_input(c_, window, 1);
  }

  // Waits on the connection until `until`; true as soon as a report was taken in, false when none came (or the
  // wait cannot be made: the next test finds a failed connection).
  bool wait_for_report(std::chrono::steady_clock::time_point until) {
    pollfd connection{xcb_get_file_descriptor(c_), POLLIN, 0};
    for (;;) {
      if (take_events()) return true;
      const auto left = until - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero() || xcb_connection_has_error(c_) != 0) return false;
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
      const timespec wait{static_cast<time_t>(seconds.count()),
                          static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
      connection.revents = 0;
      const int ready = ::ppoll(&connection, 1, &wait, nullptr);
      if (ready == 0) return false;
      if (ready < 0 && errno != EINTR) {
        std::this_thread::sleep_until(until);
        return false;
      }
    }
  }

  // Whether the server reported anything (an error of the requests above included) since the last call; takes
  // what arrived without waiting.
  bool take_events() {
    bool any = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
      any = true;
      std::free(event);
    }
    return any;
  }

  // Lets the answers of a prepared test go unread.
  void discard() {
    if (!pending_) return;
    xcb_discard_reply(c_, pending_->attributes.sequence);
    if (pending_->pid) xcb_discard_reply(c_, pending_->pid->sequence);
    xcb_discard_reply(c_, pending_->tree.sequence);
    xcb_discard_reply(c_, pending_->pointer.sequence);
    pending_.reset();
  }

  xcb_connection_t* c_;
  xcb_window_t root_;
  const pid_t pid_;
  xcb_atom_t pid_atom_ = XCB_ATOM_NONE;
  // The window tested last and its parent at that test.
  xcb_window_t known_window_ = XCB_WINDOW_NONE;
  xcb_window_t known_parent_ = XCB_WINDOW_NONE;
  std::optional<Questions> pending_;
  // Answers from events: the window whose changes are reported, the last full test's answer while nothing was
  // reported since, and the tests since that full test.
  const bool from_events_;
  bool shape_ = false;
  xcb_window_t watched_ = XCB_WINDOW_NONE;
  std::optional<HoverAnswer> last_;
  int since_full_ = 0;
  // What the last pause found: a report taken in during it, and whether it ended with nothing left to read.
  bool reported_ = false;
  bool quiet_ = false;
};

std::unique_ptr<PointerProbe> open_probe(bool from_events) {
  const xcb::Connection display = xcb::connect_default_screen();
  if (display.connection == nullptr) return nullptr;
  return std::make_unique<XcbPointerProbe>(display.connection, display.screen->root, from_events);
}

}  // namespace

std::unique_ptr<PointerProbe> make_x11_pointer_probe() { return open_probe(false); }

std::unique_ptr<PointerProbe> make_x11_hover_probe() { return open_probe(true); }

}  // namespace tavik::platform
