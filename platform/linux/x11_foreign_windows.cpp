// Other programs' windows through xcb on a connection of our own. Every request that can fail is sent checked
// and its error is read here, so a window destroyed half-way is an error reply (never Xlib's default handler,
// which ends the process). Redirections, pixmaps and grabs are released on every path.

#include <poll.h>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tavik/platform/foreign_windows.hpp"
#include "tavik/utf8.hpp"
#include "xcb_support.hpp"

namespace tavik::platform {
namespace {

using xcb::Owned;

// Checks a void request; true when the server accepted it.
bool accepted(xcb_connection_t* c, xcb_void_cookie_t cookie) {
  // xcb_request_check waits for the server's verdict, so each call costs a round trip. It works
  // only with cookies from the _checked request variants; the error of an unchecked request
  // arrives in the event queue instead. The error is ours to free.
  xcb_generic_error_t* error = xcb_request_check(c, cookie);
  if (error == nullptr) return true;
  std::free(error);
  return false;
}

constexpr std::uint32_t kEscapeKeysym = 0xFF1B;
constexpr std::uint16_t kCrosshairGlyph = 34;  // the cursor font's crosshair; its mask is the next glyph

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  // The loop has no step of its own and relies on decode_utf8 to move i forward. A broken sequence
  // need not come from the other program: text_property cuts by bytes and can split the last
  // character.
  for (std::size_t i = 0; i < in.size();) append_utf8(out, decode_utf8(in, i));
  return out;
}

// Answers questions about other programs' windows over one xcb connection that the object owns. A
// query sends its requests, then collects the replies through Owned, and gives an empty answer
// when the window has vanished meanwhile. wait_at_rest and pick are the two that read events from
// the connection's queue. Atoms and the Composite version are asked once, in the constructor; the
// Escape keys for input and the watch for presses and changes are set up on first use.
class XcbForeignWindows final : public ForeignWindows {
 public:
  // Takes over the connection, which the destructor closes. screen points into the setup data that
  // xcb keeps with the connection, so it is valid just as long.
  XcbForeignWindows(xcb_connection_t* connection, xcb_screen_t* screen) : c_(connection), screen_(screen) {
    net_wm_pid_ = intern("_NET_WM_PID");
    net_wm_name_ = intern("_NET_WM_NAME");
    utf8_string_ = intern("UTF8_STRING");
    wm_state_ = intern("WM_STATE");
    net_wm_state_ = intern("_NET_WM_STATE");
    net_wm_state_hidden_ = intern("_NET_WM_STATE_HIDDEN");
    net_active_window_ = intern("_NET_ACTIVE_WINDOW");
    net_client_list_stacking_ = intern("_NET_CLIENT_LIST_STACKING");
    // This reply belongs to xcb's own cache and must not be freed, unlike the version reply below.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_composite_id);
    if (ext != nullptr && ext->present != 0) {
      Owned<xcb_composite_query_version_reply_t> version;
      version.reply = xcb_composite_query_version_reply(c_, xcb_composite_query_version(c_, 0, 4), &version.error);
      // Naming a window's pixmap, on which grab() depends, came with Composite 0.2. So 0.4 and 1.0
      // pass and 0.1 does not; a failed version query leaves version empty and the result false.
      composite_ = version && (version->major_version > 0 || version->minor_version >= 2);
    }
  }
  ~XcbForeignWindows() override { xcb_disconnect(c_); }

  bool composite_available() override { return composite_; }

  // The requests of one question go out together and their replies are read afterwards: the watcher asks these
  // for every window of a scan that has a time limit, and a busy display server answers each round trip late.
  std::optional<ForeignWindowFacts> facts(ForeignWindow window) override {
    if (broken()) return std::nullopt;
    auto read = read_facts(ask_facts(window));
    if (!read) return std::nullopt;
    // The climb to the frame waits for one reply per level, so it starts only once the window
    // itself is known to exist.
    const auto frame = top_level(window, read->parent);
    if (!frame) return std::nullopt;
    read->facts.frame = *frame;
    return read->facts;
  }

  // The questions of every window at once, then those about their frames one level at a time for all of them.
  std::vector<std::optional<ForeignWindowFacts>> facts_of(const std::vector<ForeignWindow>& windows) override {
    // out runs parallel to windows: entry i belongs to windows[i] and is empty when that window
    // could not be read. A window listed twice is asked and answered twice.
    std::vector<std::optional<ForeignWindowFacts>> out(windows.size());
    if (broken()) return out;
    std::vector<FactsQuestions> asked;
    asked.reserve(windows.size());
    for (const ForeignWindow window : windows) asked.push_back(ask_facts(window));
    // Per window still climbing: its index and the ancestor reached so far.
    std::vector<std::pair<std::size_t, xcb_window_t>> climbing;
    for (std::size_t i = 0; i < windows.size(); ++i) {
      auto read = read_facts(asked[i]);
      if (!read) continue;
      out[i] = read->facts;
      if (is_top(read->parent)) {
        out[i]->frame = windows[i];
      } else {
        // Example: client W sits in frame F, a child of the root. W's parent F is not the root, so
        // (i, F) is queued here; the first pass below finds that F's parent is the root and stores
        // F as the frame.
        climbing.emplace_back(i, read->parent);
      }
    }
    // Each pass sends one tree query for every window still climbing and only then reads the
    // replies, so the waiting grows with the depth of the tree and not with the number of windows.
    // The bound is the one top_level() uses.
    for (int depth = 1; depth < kMaxDepth && !climbing.empty(); ++depth) {
      std::vector<xcb_query_tree_cookie_t> trees;
      trees.reserve(climbing.size());
      for (const auto& [index, ancestor] : climbing) trees.push_back(xcb_query_tree(c_, ancestor));
      std::vector<std::pair<std::size_t, xcb_window_t>> next;
      for (std::size_t k = 0; k < climbing.size(); ++k) {
        const auto [index, ancestor] = climbing[k];
        Owned<xcb_query_tree_reply_t> tree;
        tree.reply = xcb_query_tree_reply(c_, trees[k], &tree.error);
        if (!tree) {
          // The facts were stored before the climb began, so they must be dropped when an ancestor
          // has gone; otherwise the entry would be returned without its frame.
          out[index].reset();
        } else if (is_top(tree->parent)) {
          out[index]->frame = ancestor;
        } else {
          next.emplace_back(index, tree->parent);
        }
      }
      climbing = std::move(next);
    }
    for (const auto& [index, ancestor] : climbing) out[index].reset();  // deeper than any frame
    return out;
  }

  std::vector<std::optional<ScreenRect>> rects_of(const std::vector<ForeignWindow>& windows) override {
    // As in facts_of, all requests leave before the first reply is read, and out keeps the order
    // of windows. One vanished window empties its own entry and leaves the others intact.
    std::vector<std::optional<ScreenRect>> out(windows.size());
    if (broken()) return out;
    std::vector<std::pair<xcb_get_geometry_cookie_t, xcb_translate_coordinates_cookie_t>> asked;
    asked.reserve(windows.size());
    for (const ForeignWindow window : windows) {
      asked.emplace_back(xcb_get_geometry(c_, window), xcb_translate_coordinates(c_, window, screen_->root, 0, 0));
    }
    for (std::size_t i = 0; i < windows.size(); ++i) out[i] = read_rect(asked[i].first, asked[i].second);
    return out;
  }

  InputAndClients input_and_clients() override {
    if (broken()) return {};
    // The three requests go out back to back, so the pointer, the keys and the window list
    // describe nearly the same moment. On the first call read_input also fetches the keyboard
    // mapping, which costs one more round trip.
    const auto pointer_cookie = xcb_query_pointer(c_, screen_->root);
    const auto keys_cookie = xcb_query_keymap(c_);
    const auto clients_cookie = clients_request();
    InputAndClients out;
    out.input = read_input(pointer_cookie, keys_cookie);
    if (clients_cookie) out.clients = read_clients(*clients_cookie);
    return out;
  }

  std::optional<ScreenRect> rect(ForeignWindow window) override {
    if (broken()) return std::nullopt;
    const auto geometry_cookie = xcb_get_geometry(c_, window);
    const auto origin_cookie = xcb_translate_coordinates(c_, window, screen_->root, 0, 0);
    return read_rect(geometry_cookie, origin_cookie);
  }

  std::optional<std::string> title(ForeignWindow window) override {
    if (broken()) return std::nullopt;
    if (net_wm_name_ != XCB_ATOM_NONE && utf8_string_ != XCB_ATOM_NONE) {
      // An empty _NET_WM_NAME of the right type still counts as the title. Only a property that is
      // missing, unreadable or of another type falls through to WM_NAME.
      if (auto text = text_property(window, net_wm_name_, utf8_string_)) return sanitize_utf8(*text);
    }
    if (auto text = text_property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING)) {
      std::string out;  // ISO Latin-1
      // Each Latin-1 byte is its own code point. The cast matters where char is signed: byte 0xE9
      // would become -23, but through unsigned char it is 233, U+00E9.
      for (const char ch : *text) append_utf8(out, static_cast<unsigned char>(ch));
      return out;
    }
    return std::nullopt;
  }

  Expected<WindowPixels, GrabFailure> grab(ForeignWindow window, std::uint64_t max_pixels) override {
    if (broken() || !composite_) return unexpected(GrabFailure::Failed);
    Owned<xcb_get_geometry_reply_t> geometry;
    geometry.reply = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), &geometry.error);
    if (!geometry) return unexpected(GrabFailure::Failed);
    // Widening comes before the multiplication: 65535 by 65535 is 4294836225, too much for the int
    // to which two 16-bit values are promoted. The limit is tested before anything is redirected
    // or copied, so a refused window is left untouched.
    const std::uint64_t pixels = std::uint64_t{geometry->width} * geometry->height;
    if (pixels > max_pixels) return unexpected(GrabFailure::TooLarge);
    const auto masks = visual_masks(window);
    if (!masks) return unexpected(GrabFailure::Failed);

    // Redirection gives the window its own off-screen storage, so its pixels can be read even
    // where other windows cover it. Automatic mode lets the server go on painting it to the
    // screen. From here on each path must reach the unredirect below.
    if (!accepted(c_, xcb_composite_redirect_window_checked(c_, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC))) {
      return unexpected(GrabFailure::Failed);
    }
    // Starts as a failure, so a refused pixmap, as for a window that is not viewable, skips the
    // reading but still passes through the unredirect.
    Expected<WindowPixels, GrabFailure> result = unexpected(GrabFailure::Failed);
    const xcb_pixmap_t pixmap = xcb_generate_id(c_);
    if (accepted(c_, xcb_composite_name_window_pixmap_checked(c_, window, pixmap))) {
      result = read_image(pixmap, geometry->width, geometry->height, *masks);
      (void)accepted(c_, xcb_free_pixmap_checked(c_, pixmap));
    }
    // Fails harmlessly when the window is gone by now.
    (void)accepted(c_, xcb_composite_unredirect_window_checked(c_, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
    return result;
  }

  // Lets the user choose a window by clicking it: takes the pointer and the keyboard for this
  // connection, hands over to wait_for_pick, then releases both. start_deadline limits only the
  // time spent getting the two grabs; the wait for the click itself has no limit.
  PickAnswer pick(std::chrono::steady_clock::time_point start_deadline) override {
    if (broken()) return {PickOutcome::Failed, 0};
    const auto escapes = escape_keycodes();
    const xcb_cursor_t cursor = crosshair_cursor();
    bool pointer = false;
    bool keyboard = false;
    // A grab is refused while another program holds one, for example with an open menu, so it is
    // tried again every 20 ms. Each device is remembered once taken, and the keyboard is tried
    // only after the pointer. The deadline is tested after the attempts, so there is one attempt
    // even when it has already passed.
    for (;;) {
      if (!pointer) pointer = grab_pointer(cursor);
      if (pointer && !keyboard) keyboard = grab_keyboard();
      if ((pointer && keyboard) || broken() || std::chrono::steady_clock::now() >= start_deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // NotStarted remains the answer when the deadline came before both grabs were held; the one
    // that was obtained is still released below.
    PickAnswer answer{PickOutcome::NotStarted, 0};
    if (pointer && keyboard) answer = wait_for_pick(escapes);
    if (keyboard) xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
    if (pointer) xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    if (cursor != XCB_NONE) xcb_free_cursor(c_, cursor);
    // The release requests are unchecked and only sit in xcb's output buffer. Without the flush
    // the user's pointer and keyboard could stay grabbed until some later request happened to send
    // them.
    xcb_flush(c_);
    if (broken()) return {PickOutcome::Failed, 0};
    return answer;
  }

  std::optional<InputState> input() override {
    if (broken()) return std::nullopt;
    const auto pointer_cookie = xcb_query_pointer(c_, screen_->root);
    const auto keys_cookie = xcb_query_keymap(c_);
    return read_input(pointer_cookie, keys_cookie);
  }

  std::optional<ForeignWindow> active_window() override {
    if (broken() || net_active_window_ == XCB_ATOM_NONE) return std::nullopt;
    Owned<xcb_get_property_reply_t> property;
    property.reply = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, screen_->root, net_active_window_, XCB_ATOM_WINDOW, 0, 1), &property.error);
    if (!property) return std::nullopt;
    // Two kinds of nothing are kept apart: an empty optional means the question could not be
    // answered, while window 0 means the server answered but the root names no active window. The
    // length test also guards the four-byte copy below.
    if (property->format != 32 || xcb_get_property_value_length(property.reply) < 4) return ForeignWindow{0};
    std::uint32_t window = 0;
    std::memcpy(&window, xcb_get_property_value(property.reply), sizeof window);
    return window;
  }

  std::optional<std::vector<ForeignWindow>> clients_front_to_back() override {
    if (broken()) return std::nullopt;
    const auto cookie = clients_request();
    if (!cookie) return std::nullopt;
    return read_clients(*cookie);
  }

  // The first wait asks the server to report presses and changes to this connection and says "changed" (what
  // came before is unknown); later waits read the reports in the order the server made them.
  RestReport wait_at_rest(std::chrono::milliseconds timeout) override {
    // One fixed end time serves the whole call, so events that wake it early do not lengthen the
    // wait.
    const auto until = std::chrono::steady_clock::now() + timeout;
    RestReport out{false, false};
    if (rest_watch_ == RestWatch::NotAsked) {
      // Asked once only: if the server refuses, the state stays Unavailable and later calls go
      // straight to the sleep below.
      rest_watch_ = watch_rest() ? RestWatch::Watching : RestWatch::Unavailable;
      out.changed = true;
    }
    if (rest_watch_ != RestWatch::Watching || broken()) {
      // Sleeping out the timeout keeps the caller's pace; an immediate return would turn a loop
      // around this method into a busy one.
      std::this_thread::sleep_until(until);
      return {};
    }
    pollfd connection{xcb_get_file_descriptor(c_), POLLIN, 0};
    for (;;) {
      // The queue must be drained before ppoll. xcb may already have read events off the socket
      // while it fetched some reply, and for those the descriptor would never become readable.
      while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
        const RestEvent kind = classify(event);
        std::free(event);
        if (kind == RestEvent::Press) {
          out.pressed = true;
          return out;  // what came after the press is read by the next wait
        }
        if (kind == RestEvent::Change) out.changed = true;
      }
      if (broken()) {
        std::this_thread::sleep_until(until);
        return {};
      }
      // Time is checked only after the queue is empty, so a timeout of zero still reports what has
      // already arrived.
      const auto left = until - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return out;
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
      // tv_nsec must stay below one second, hence the split: 1.25 s left becomes 1 second and
      // 250000000 nanoseconds.
      const timespec wait{static_cast<time_t>(seconds.count()),
                          static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
      connection.revents = 0;
      const int ready = ::ppoll(&connection, 1, &wait, nullptr);
      // An interrupted wait is no failure: the loop polls again and computes the remaining time
      // anew. A timeout, where ready is 0, also goes round once more and leaves through the test
      // of left.
      if (ready < 0 && errno != EINTR) {
        std::this_thread::sleep_until(until);
        return {};
      }
    }
  }

 private:
  // NotAsked turns into Watching or Unavailable on the first wait and never comes back.
  enum class RestWatch { NotAsked, Watching, Unavailable };
  enum class RestEvent { Press, Change, Other };

  // The input extension's requests and event, as its protocol lays them out (xcb is built here without the
  // input extension's bindings).
  static constexpr std::uint8_t kXiQueryVersion = 47;
  static constexpr std::uint8_t kXiSelectEvents = 46;
  static constexpr std::uint16_t kXiRawButtonPress = 15;
  static constexpr std::uint16_t kXiAllMasterDevices = 1;
  static constexpr std::uint8_t kGenericEvent = 35;

  // Sends one request of the input extension (`body` after the four header bytes that xcb fills in).
  unsigned int xi_request(std::uint8_t minor, std::vector<std::uint8_t> body, bool has_reply) {
    std::vector<std::uint8_t> bytes(4, 0);
    bytes[1] = minor;
    bytes.insert(bytes.end(), body.begin(), body.end());
    // xcb_send_request needs two free iovec entries in front of the ones it is given, for its own
    // use. That is why the request starts at parts + 2 and the first two are left unset.
    iovec parts[4];
    parts[2].iov_base = bytes.data();
    parts[2].iov_len = bytes.size();
    parts[3].iov_base = nullptr;
    // Requests must fill whole four-byte units. 20 bytes give (4 - 0) % 4 = 0 bytes of padding and
    // 21 give 3; the outer remainder turns a full 4 into 0. With a null base xcb supplies the zero
    // bytes itself.
    parts[3].iov_len = (4 - bytes.size() % 4) % 4;
    // The last field tells xcb that no reply will come. Set wrongly, it would make xcb miscount
    // replies or wait for one that never arrives.
    const xcb_protocol_request_t request{2, &input_extension_id(), minor, static_cast<std::uint8_t>(has_reply ? 0 : 1)};
    return xcb_send_request(c_, XCB_REQUEST_CHECKED, parts + 2, &request);
  }

  // Raw presses of every button from the master pointers (version 2.2, under which the server reports them even
  // while another program holds the pointer), and the root's children and stacking list.
  bool watch_rest() {
    if (broken()) return false;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &input_extension_id());
    if (ext == nullptr || ext->present == 0) return false;
    // classify() compares this number with incoming events, because extension opcodes are handed
    // out by the running server and are not fixed.
    xi_opcode_ = ext->major_opcode;
    {
      // The version has to be announced before events are selected, since the server treats each
      // client by the version it named. The server's answer may be lower than the 2.2 asked for,
      // so it is checked: 2.2 and 3.0 pass, 2.1 does not.
      const unsigned int sequence = xi_request(kXiQueryVersion, {2, 0, 2, 0}, true);
      xcb_generic_error_t* error = nullptr;
      auto* reply = static_cast<std::uint8_t*>(xcb_wait_for_reply(c_, sequence, &error));
      std::free(error);
      if (reply == nullptr) return false;
      std::uint16_t major = 0;
      std::uint16_t minor = 0;
      // The two numbers follow the eight bytes with which each X reply begins. The reply is raw
      // bytes, so they are copied out rather than read through a cast pointer.
      std::memcpy(&major, reply + 8, 2);
      std::memcpy(&minor, reply + 10, 2);
      std::free(reply);
      if (major < 2 || (major == 2 && minor < 2)) return false;
    }
    // The body is the window in bytes 0 to 3, the number of masks in 4 and 5, two bytes of
    // padding, the device in 8 and 9, the mask length in four-byte words in 10 and 11, then the
    // mask itself. With the header this makes 20 bytes.
    std::vector<std::uint8_t> select(12, 0);
    std::memcpy(select.data(), &screen_->root, 4);
    const std::uint16_t masks = 1;
    std::memcpy(select.data() + 4, &masks, 2);
    const std::uint16_t device = kXiAllMasterDevices;
    const std::uint16_t mask_words = 1;
    std::memcpy(select.data() + 8, &device, 2);
    std::memcpy(select.data() + 10, &mask_words, 2);
    const std::uint32_t mask = 1u << kXiRawButtonPress;
    select.resize(16);
    std::memcpy(select.data() + 12, &mask, 4);
    const unsigned int selected = xi_request(kXiSelectEvents, std::move(select), false);
    if (!accepted(c_, xcb_void_cookie_t{selected})) return false;
    // An event mask on the root belongs to this connection alone, so setting it does not disturb
    // the window manager's own selection. Notify events may go to many clients at once.
    const std::uint32_t root_mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    return accepted(c_, xcb_change_window_attributes_checked(c_, screen_->root, XCB_CW_EVENT_MASK, &root_mask));
  }

  // xcb stores its index for the extension inside this object and looks it up again on later
  // requests, so there must be one instance that outlives them all; hence the static.
  static xcb_extension_t& input_extension_id() {
    static xcb_extension_t id{"XInputExtension", 0};
    return id;
  }

  RestEvent classify(const xcb_generic_event_t* event) const {
    // The top bit only marks events that another client sent with SendEvent; it is masked off so
    // that those are sorted by their type as well.
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == 0) return RestEvent::Change;  // an error: be safe
    if (type == kGenericEvent) {
      // In a generic event byte 1 is the extension's opcode, bytes 8 and 9 are the event type, and
      // for a raw button press bytes 16 to 19 hold the button. Presses of other buttons than 1
      // count as Other, although the server reports them too.
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(event);
      std::uint16_t event_type = 0;
      std::uint32_t detail = 0;
      std::memcpy(&event_type, bytes + 8, 2);
      std::memcpy(&detail, bytes + 16, 4);
      return bytes[1] == xi_opcode_ && event_type == kXiRawButtonPress && detail == 1 ? RestEvent::Press
                                                                                      : RestEvent::Other;
    }
    switch (type) {
      case XCB_CREATE_NOTIFY:
      case XCB_DESTROY_NOTIFY:
      case XCB_UNMAP_NOTIFY:
      case XCB_MAP_NOTIFY:
      case XCB_REPARENT_NOTIFY:
      case XCB_CONFIGURE_NOTIFY:
      case XCB_GRAVITY_NOTIFY:
      case XCB_CIRCULATE_NOTIFY:
        return RestEvent::Change;
      case XCB_PROPERTY_NOTIFY:
        // Many properties of the root change without any window moving, so only the stacking list
        // counts as a change.
        return reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom == net_client_list_stacking_
                   ? RestEvent::Change
                   : RestEvent::Other;
      default:
        return RestEvent::Other;
    }
  }

  // Bounds the climb towards the root. Other programs can move windows between two queries, so the
  // number of steps is not left to the tree itself.
  static constexpr int kMaxDepth = 64;

  // The cookies of one window's requests, sent by ask_facts and redeemed by read_facts. A cookie
  // can be redeemed once only. The optional ones are empty when the server gave no atom for the
  // property.
  struct FactsQuestions {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_query_tree_cookie_t tree;
    xcb_get_property_cookie_t state;
    std::optional<xcb_get_property_cookie_t> net_state;
    std::optional<xcb_get_property_cookie_t> pid;
  };
  struct FactsRead {
    ForeignWindowFacts facts;  // all but the frame
    xcb_window_t parent = XCB_WINDOW_NONE;
  };

  FactsQuestions ask_facts(xcb_window_t window) {
    // Without the hidden atom there is nothing to look for in the state list, so passing NONE
    // makes property_request skip that question.
    const xcb_atom_t hidden_from = net_wm_state_hidden_ == XCB_ATOM_NONE ? xcb_atom_t{XCB_ATOM_NONE} : net_wm_state_;
    return FactsQuestions{xcb_get_window_attributes(c_, window), xcb_query_tree(c_, window),
                          xcb_get_property(c_, 0, window, wm_state_, wm_state_, 0, 2),
                          property_request(window, hidden_from, XCB_ATOM_ATOM, 64),
                          property_request(window, net_wm_pid_, XCB_ATOM_CARDINAL, 1)};
  }

  // Reads every answer of `q`; nothing when the window's attributes or place in the tree could not be read.
  std::optional<FactsRead> read_facts(const FactsQuestions& q) {
    // All replies are collected before the first test. Returning early would leave the remaining
    // ones stored in xcb's memory, with nobody to take them.
    Owned<xcb_get_window_attributes_reply_t> attributes;
    attributes.reply = xcb_get_window_attributes_reply(c_, q.attributes, &attributes.error);
    Owned<xcb_query_tree_reply_t> tree;
    tree.reply = xcb_query_tree_reply(c_, q.tree, &tree.error);
    Owned<xcb_get_property_reply_t> state;
    state.reply = xcb_get_property_reply(c_, q.state, &state.error);
    const auto net_states = cardinals_of(q.net_state);
    const auto pids = cardinals_of(q.pid);
    if (!attributes || !tree) return std::nullopt;

    FactsRead out;
    ForeignWindowFacts& f = out.facts;
    out.parent = tree->parent;
    f.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    // Window managers put WM_STATE on the client windows they manage, so its mere presence marks
    // the window as managed. Its first value is the state, and the length test keeps the copy
    // within the reply.
    if (state && state->format == 32 && xcb_get_property_value_length(state.reply) >= 4) {
      f.managed = true;
      std::uint32_t value = 0;
      std::memcpy(&value, xcb_get_property_value(state.reply), sizeof value);
      f.iconic = value == 3;  // IconicState
    }
    // Some window managers show minimising through this list and not through WM_STATE, so either
    // of the two is enough to set iconic.
    for (const std::uint32_t atom : net_states) {
      if (atom == net_wm_state_hidden_) f.iconic = true;
    }
    if (!pids.empty()) f.pid = pids.front();
    return out;
  }

  // Whether a window whose parent is `parent` is a child of the root (or the root itself).
  bool is_top(xcb_window_t parent) const { return parent == screen_->root || parent == XCB_WINDOW_NONE; }

  std::optional<ScreenRect> read_rect(xcb_get_geometry_cookie_t geometry_cookie,
                                      xcb_translate_coordinates_cookie_t origin_cookie) {
    Owned<xcb_get_geometry_reply_t> geometry;
    geometry.reply = xcb_get_geometry_reply(c_, geometry_cookie, &geometry.error);
    Owned<xcb_translate_coordinates_reply_t> origin;
    origin.reply = xcb_translate_coordinates_reply(c_, origin_cookie, &origin.error);
    if (!geometry || !origin) return std::nullopt;
    // The position comes from translating the window's own corner (0, 0) to the root, because
    // geometry gives x and y relative to the parent. A borderless client at (4, 30) in a
    // borderless frame at (100, 100) yields (104, 130).
    return ScreenRect{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
  }

  std::optional<InputState> read_input(xcb_query_pointer_cookie_t pointer_cookie, xcb_query_keymap_cookie_t keys_cookie) {
    Owned<xcb_query_pointer_reply_t> pointer;
    pointer.reply = xcb_query_pointer_reply(c_, pointer_cookie, &pointer.error);
    Owned<xcb_query_keymap_reply_t> keys;
    keys.reply = xcb_query_keymap_reply(c_, keys_cookie, &keys.error);
    if (!pointer || !keys) return std::nullopt;
    // The mapping is fetched once and kept, so that frequent calls do not pay for it each time.
    // pick() does not use this copy but reads the mapping afresh.
    if (!escapes_known_) {
      escapes_ = escape_keycodes();
      escapes_known_ = true;
    }
    InputState s;
    s.button1 = (pointer->mask & XCB_BUTTON_MASK_1) != 0;
    s.x = pointer->root_x;
    s.y = pointer->root_y;
    for (const std::uint8_t code : escapes_) {
      // The server sends 256 key states as 32 bytes, lowest bit first. Keycode 9 is byte 9 / 8 =
      // 1, bit 9 % 8 = 1. Any one of the Escape keys being down is enough.
      if ((keys->keys[code / 8] & (1u << (code % 8))) != 0) s.escape = true;
    }
    return s;
  }

  std::optional<xcb_get_property_cookie_t> clients_request() {
    if (net_client_list_stacking_ == XCB_ATOM_NONE) return std::nullopt;
    // The limit counts four-byte units, here one window each, so at most 4096 windows are
    // returned, counted from the bottom of the stack.
    return xcb_get_property(c_, 0, screen_->root, net_client_list_stacking_, XCB_ATOM_WINDOW, 0, 4096);
  }

  std::optional<std::vector<ForeignWindow>> read_clients(xcb_get_property_cookie_t cookie) {
    Owned<xcb_get_property_reply_t> property;
    property.reply = xcb_get_property_reply(c_, cookie, &property.error);
    if (!property) return std::nullopt;
    std::vector<ForeignWindow> out;
    // A missing property comes back with format 0 and gives an empty list. That differs from the
    // empty optional above, which means that the request failed.
    if (property->format == 32) {
      const auto count = static_cast<std::size_t>(xcb_get_property_value_length(property.reply)) / 4;
      out.resize(count);
      if (count > 0) std::memcpy(out.data(), xcb_get_property_value(property.reply), count * 4);
    }
    std::reverse(out.begin(), out.end());  // the property lists the bottom window first
    return out;
  }

  // xcb keeps a connection error for good: once this is true, no later request on c_ can succeed.
  // Public queries therefore test it first instead of sending requests in vain.
  bool broken() const { return xcb_connection_has_error(c_) != 0; }

  xcb_atom_t intern(const char* name) {
    // The 0 in the request tells the server to create the atom if no program has used the name
    // yet. XCB_ATOM_NONE therefore means that the request failed, not that the name was new.
    Owned<xcb_intern_atom_reply_t> atom;
    atom.reply = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), &atom.error);
    return atom ? atom->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }

  // A property request, or none (sequence 0) when the property's name is unknown.
  std::optional<xcb_get_property_cookie_t> property_request(xcb_window_t window, xcb_atom_t property_atom,
                                                           xcb_atom_t type, std::uint32_t limit) {
    if (property_atom == XCB_ATOM_NONE) return std::nullopt;
    return xcb_get_property(c_, 0, window, property_atom, type, 0, limit);
  }

  // The 32-bit values of a requested property; empty when it is missing or unreadable.
  std::vector<std::uint32_t> cardinals_of(std::optional<xcb_get_property_cookie_t> cookie) {
    if (!cookie) return {};
    Owned<xcb_get_property_reply_t> property;
    property.reply = xcb_get_property_reply(c_, *cookie, &property.error);
    if (!property || property->format != 32) return {};
    // The length is in bytes and xcb delivers 32-bit values packed, also on 64-bit systems: 12
    // bytes are 3 values.
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(property.reply)) / 4;
    std::vector<std::uint32_t> out(count);
    if (count > 0) std::memcpy(out.data(), xcb_get_property_value(property.reply), count * 4);
    return out;
  }

  std::optional<std::string> text_property(xcb_window_t window, xcb_atom_t property_atom, xcb_atom_t type) {
    Owned<xcb_get_property_reply_t> property;
    // Titles beyond 64 KiB are cut.
    property.reply =
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, property_atom, type, 0, 16384), &property.error);
    // If the property has another type than the one asked for, the server still replies, with the
    // real type and no data. The comparison keeps that from passing as an empty title.
    if (!property || property->type != type || property->format != 8) return std::nullopt;
    const auto length = static_cast<std::size_t>(xcb_get_property_value_length(property.reply));
    return std::string(static_cast<const char*>(xcb_get_property_value(property.reply)), length);
  }

  // The window's ancestor just below the root (the window manager's frame, or the window itself), from the
  // window's parent upwards.
  std::optional<xcb_window_t> top_level(xcb_window_t window, xcb_window_t parent) {
    if (is_top(parent)) return window;
    xcb_window_t current = parent;
    for (int depth = 1; depth < kMaxDepth; ++depth) {
      Owned<xcb_query_tree_reply_t> tree;
      tree.reply = xcb_query_tree_reply(c_, xcb_query_tree(c_, current), &tree.error);
      if (!tree) return std::nullopt;
      if (is_top(tree->parent)) return current;
      current = tree->parent;
    }
    return std::nullopt;
  }

  struct Masks {
    std::uint32_t red, green, blue;
  };
  // Finds how red, green and blue are packed in the window's pixels. The attributes give only the
  // visual's number, so it is looked up among the visuals of every screen and depth in the setup
  // data.
  std::optional<Masks> visual_masks(xcb_window_t window) {
    Owned<xcb_get_window_attributes_reply_t> attributes;
    attributes.reply = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), &attributes.error);
    if (!attributes) return std::nullopt;
    for (auto s = xcb_setup_roots_iterator(xcb_get_setup(c_)); s.rem > 0; xcb_screen_next(&s)) {
      for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem > 0; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
          if (v.data->visual_id != attributes->visual) continue;
          // In the other visual classes a pixel is an index into a colour map or a grey level,
          // which masks cannot describe, so such a window cannot be grabbed.
          if (v.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR && v.data->_class != XCB_VISUAL_CLASS_DIRECT_COLOR) {
            return std::nullopt;
          }
          return Masks{v.data->red_mask, v.data->green_mask, v.data->blue_mask};
        }
      }
    }
    return std::nullopt;
  }

  Expected<WindowPixels, GrabFailure> read_image(xcb_pixmap_t pixmap, std::uint16_t width, std::uint16_t height,
                                                 const Masks& masks) {
    Owned<xcb_get_image_reply_t> image;
    // The size was measured earlier. If the window has shrunk since, the area reaches outside the
    // pixmap and the server answers with an error, which ends as Failed below.
    image.reply = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0, width, height, ~0u), &image.error);
    if (!image || width == 0 || height == 0) return unexpected(GrabFailure::Failed);
    const xcb_setup_t* setup = xcb_get_setup(c_);
    std::uint8_t bits = 0;
    // Depth is not storage size: a pixmap of depth 24 is commonly stored with 32 bits per pixel.
    // An unlisted depth leaves bits at 0, which the next test rejects.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f)) {
      if (f.data->depth == image->depth) bits = f.data->bits_per_pixel;
    }
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return unexpected(GrabFailure::Failed);
    const auto length = static_cast<std::size_t>(xcb_get_image_data_length(image.reply));
    // Rows can be padded, so the stride is derived from the data received. For 100 by 50 pixels at
    // 32 bits, 20000 bytes give a stride of 400, exactly the 100 * 4 that the next test requires.
    // height cannot be 0 here.
    const std::size_t stride = length / height;
    if (stride < std::size_t{width} * (bits / 8)) return unexpected(GrabFailure::Failed);
    WindowPixels out;
    out.width = width;
    out.height = height;
    out.stride = static_cast<std::uint32_t>(stride);
    out.bits_per_pixel = bits;
    out.msb_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    out.red_mask = masks.red;
    out.green_mask = masks.green;
    out.blue_mask = masks.blue;
    const std::uint8_t* data = xcb_get_image_data(image.reply);
    out.data.assign(data, data + stride * height);
    return out;
  }

  std::vector<std::uint8_t> escape_keycodes() {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const std::uint8_t first = setup->min_keycode;
    // Both ends of the range count. With the usual limits 8 and 255 this is 248, which fits the
    // request's one-byte count.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Owned<xcb_get_keyboard_mapping_reply_t> mapping;
    mapping.reply = xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, first, static_cast<std::uint8_t>(count)), &mapping.error);
    std::vector<std::uint8_t> out;
    if (!mapping || mapping->keysyms_per_keycode == 0) return out;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.reply);
    const int total = xcb_get_keyboard_mapping_keysyms_length(mapping.reply);
    for (int i = 0; i < total; ++i) {
      // The table holds keysyms_per_keycode entries for each key in turn, so division finds the
      // key: with first = 8 and 7 entries per key, index 7 gives 8 + 7 / 7 = 9. A key with Escape
      // in two columns is listed twice, which does no harm to the lookups.
      if (syms[i] == kEscapeKeysym) out.push_back(static_cast<std::uint8_t>(first + i / mapping->keysyms_per_keycode));
    }
    return out;
  }

  xcb_cursor_t crosshair_cursor() {
    const xcb_font_t font = xcb_generate_id(c_);
    // The 6 is the length of the font's name. Without the font or the glyph the result is
    // XCB_NONE, and the grab then leaves the pointer's usual look, so picking still works.
    if (!accepted(c_, xcb_open_font_checked(c_, font, 6, "cursor"))) return XCB_NONE;
    const xcb_cursor_t cursor = xcb_generate_id(c_);
    // Black foreground on a white mask. The cursor remains valid after its font is closed below.
    const bool made = accepted(c_, xcb_create_glyph_cursor_checked(c_, cursor, font, font, kCrosshairGlyph,
                                                                   kCrosshairGlyph + 1, 0, 0, 0, 0xFFFF, 0xFFFF,
                                                                   0xFFFF));
    xcb_close_font(c_, font);
    return made ? cursor : XCB_NONE;
  }

  bool grab_pointer(xcb_cursor_t cursor) {
    Owned<xcb_grab_pointer_reply_t> grab;
    grab.reply = xcb_grab_pointer_reply(
        c_,
        xcb_grab_pointer(c_, 0, screen_->root, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, cursor, XCB_CURRENT_TIME),
        &grab.error);
    // A refusal is a normal reply whose status says why, so a reply alone does not prove that the
    // grab is held.
    return grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
  }

  bool grab_keyboard() {
    Owned<xcb_grab_keyboard_reply_t> grab;
    grab.reply = xcb_grab_keyboard_reply(
        c_, xcb_grab_keyboard(c_, 0, screen_->root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        &grab.error);
    return grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
  }

  // The managed client window in the tree below a top-level window, breadth first.
  std::optional<xcb_window_t> managed_client(xcb_window_t top) {
    std::vector<xcb_window_t> level{top};
    // Looks at the top-level window itself and three levels below it, which covers the usual
    // nesting of frames without walking a program's whole tree of inner windows.
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
      std::vector<xcb_window_t> next;
      for (const xcb_window_t w : level) {
        Owned<xcb_get_property_reply_t> state;
        state.reply = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, wm_state_, wm_state_, 0, 1), &state.error);
        if (state && state->format == 32 && xcb_get_property_value_length(state.reply) >= 4) return w;
        Owned<xcb_query_tree_reply_t> tree;
        tree.reply = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), &tree.error);
        // A window that vanished meanwhile is passed over, and the search goes on with the rest of
        // its level.
        if (!tree) continue;
        const xcb_window_t* children = xcb_query_tree_children(tree.reply);
        // Topmost child first.
        for (int i = xcb_query_tree_children_length(tree.reply) - 1; i >= 0; --i) next.push_back(children[i]);
      }
      level = std::move(next);
    }
    return std::nullopt;
  }

  // Works through events until the user decides. It runs with both grabs held and leaves their
  // release to pick(). Every event is freed on each way out of the loop.
  PickAnswer wait_for_pick(const std::vector<std::uint8_t>& escapes) {
    std::optional<PickAnswer> decided;
    std::uint8_t pressed_button = 0;
    for (;;) {
      xcb_generic_event_t* event = xcb_wait_for_event(c_);
      // xcb_wait_for_event returns null only when the connection has failed, so waiting on would
      // be pointless.
      if (event == nullptr) return {PickOutcome::Failed, 0};
      const std::uint8_t type = event->response_type & 0x7F;
      if (type == XCB_BUTTON_PRESS && !decided) {
        const auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
        // The event is relative to the root, so child is the top-level window under the pointer,
        // and XCB_WINDOW_NONE means bare background. A click there, or on something without a
        // managed client, decides nothing and the user can try again.
        if (press->detail == 1 && press->child != XCB_WINDOW_NONE) {
          if (const auto client = managed_client(press->child)) decided = PickAnswer{PickOutcome::Picked, *client};
        } else if (press->detail == 3) {
          decided = PickAnswer{PickOutcome::Cancelled, 0};
        }
        // Remembers which button decided, so that the release of another button held at the same
        // time does not end the wait too early.
        if (decided) pressed_button = press->detail;
      } else if (type == XCB_BUTTON_RELEASE && decided) {
        // The release of the deciding click stays with us too, so the window below sees neither half.
        if (reinterpret_cast<xcb_button_release_event_t*>(event)->detail == pressed_button) {
          std::free(event);
          return *decided;
        }
      } else if (type == XCB_KEY_PRESS && !decided) {
        const std::uint8_t code = reinterpret_cast<xcb_key_press_event_t*>(event)->detail;
        // Escape cancels at once, without waiting for its release, but only while no click has
        // decided yet.
        if (std::find(escapes.begin(), escapes.end(), code) != escapes.end()) {
          std::free(event);
          return {PickOutcome::Cancelled, 0};
        }
      }
      std::free(event);
    }
  }

  xcb_connection_t* c_;
  xcb_screen_t* screen_;
  bool composite_ = false;
  bool escapes_known_ = false;
  std::vector<std::uint8_t> escapes_;
  xcb_atom_t net_wm_pid_ = XCB_ATOM_NONE;
  xcb_atom_t net_wm_name_ = XCB_ATOM_NONE;
  xcb_atom_t utf8_string_ = XCB_ATOM_NONE;
  xcb_atom_t wm_state_ = XCB_ATOM_NONE;
  xcb_atom_t net_wm_state_ = XCB_ATOM_NONE;
  xcb_atom_t net_wm_state_hidden_ = XCB_ATOM_NONE;
  xcb_atom_t net_active_window_ = XCB_ATOM_NONE;
  xcb_atom_t net_client_list_stacking_ = XCB_ATOM_NONE;
  RestWatch rest_watch_ = RestWatch::NotAsked;
  std::uint8_t xi_opcode_ = 0;
};

}  // namespace

// Returns null when no display can be reached. Otherwise the connection passes to the new object,
// which closes it in its destructor.
std::unique_ptr<ForeignWindows> open_x11_foreign_windows() {
  const xcb::Connection display = xcb::connect_default_screen();
  if (display.connection == nullptr) return nullptr;
  return std::make_unique<XcbForeignWindows>(display.connection, display.screen);
}

}  // namespace tavik::platform
