/*
 * Takes a page's call through the permission check and then routes it by name prefix. Event
 * commands are answered at once, window commands act on the calling window, and the rest go to the
 * dispatcher with a one-shot reply built around the call's responder. The emitter works in the
 * other direction: it posts a closure that owns its strings, and the window system delivers the
 * event when that closure runs.
 */
#include "lib/command_channel.hpp"

#include <fmt/format.h>

#include "lib/permissions.hpp"

namespace tavik {
namespace {

constexpr std::string_view kEventPrefix = "plugin:event|";
constexpr std::string_view kWindowPrefix = "plugin:window|";

// Maps the two ways to answer onto the responder's flag: true for resolve, false for reject.
class ResponderSink final : public ReplySink {
 public:
  explicit ResponderSink(platform::IpcResponder respond) : respond_(std::move(respond)) {}
  void resolve(std::string json) override { respond_(true, std::move(json)); }
  void reject(std::string json) override { respond_(false, std::move(json)); }

 private:
  platform::IpcResponder respond_;
};

void answer(platform::IpcCall& call, const CommandOutcome& outcome) {
  if (outcome.ok()) {
    call.respond(true, outcome.value());
  } else {
    call.respond(false, outcome.error().json);
  }
}

}  // namespace

// The target is the window whose label the call carries; the arguments are not read, so a page
// cannot name another window here.
void CommandChannel::window_command(std::string_view operation, platform::IpcCall& call) {
  auto window = windows_.window(call.label);
  if (!window) {
    call.respond(false, reject_text(fmt::format("window not found: {}", call.label)).json);
    return;
  }
  bool done = false;
  // Operations that only act reply with JSON null; the two queries replace it.
  std::string reply = "null";
  if (operation == "close") {
    // A page closing its window hides it, as every close of a window does.
    done = window->hide();
  } else if (operation == "minimize") {
    done = window->minimize();
  } else if (operation == "toggle_maximize" || operation == "internal_toggle_maximize") {
    done = window->toggle_maximize();
  } else if (operation == "is_maximized") {
    // A query is done whatever it finds, so "false" goes out as a reply and not as a failure.
    done = true;
    reply = window->is_maximized() ? "true" : "false";
  } else if (operation == "is_visible") {
    done = true;
    reply = window->is_visible() ? "true" : "false";
  } else if (operation == "start_dragging") {
    done = window->start_dragging();
  } else {
    call.respond(false, reject_text(fmt::format("command {} not found", call.command)).json);
    return;
  }
  if (done) {
    call.respond(true, std::move(reply));
  } else {
    call.respond(false, reject_text(fmt::format("the window operation {} failed", operation)).json);
  }
}

void CommandChannel::on_call(platform::IpcCall call) {
  // The permissions decide first: the caller is the web view's window and its page, never the call's text.
  auto allowed = config::check_command(call.command, call.label,
                                       call.own_page ? config::PageOrigin::Local : config::PageOrigin::Remote);
  if (!allowed) {
    call.respond(false, reject_text(allowed.error()).json);
    return;
  }
  const std::string_view name = call.command;
  if (name.starts_with(kEventPrefix)) {
    // Listening is the page's own bookkeeping; events are delivered to every page that listens.
    const std::string_view operation = name.substr(kEventPrefix.size());
    // The first "plugin:event|listen" is answered with 1 and the next with 2; other event
    // operations that pass the permissions get null.
    answer(call, operation == "listen" ? CommandOutcome(std::to_string(next_listener_++)) : CommandOutcome("null"));
    return;
  }
  if (name.starts_with(kWindowPrefix)) {
    window_command(name.substr(kWindowPrefix.size()), call);
    return;
  }
  // Copied because the next statement moves the name out of the call, and the not-found text still
  // needs it.
  std::string command = call.command;
  CommandCall command_call{std::move(call.command), std::move(call.label), std::move(call.body),
                           PendingReply(std::make_shared<ResponderSink>(call.respond))};
  // The fallback answer relies on a false return leaving the reply in place: a PendingReply whose
  // sink was moved out ignores answer.
  if (!dispatcher_.dispatch(std::move(command_call))) {
    // The dispatcher leaves unknown names to the channel, which answers with its own not-found error.
    command_call.reply.answer(unexpected(reject_text(fmt::format("command {} not found", command))));
  }
}

Status WindowEventEmitter::emit_to_window(std::string_view label, std::string_view event, std::string payload_json) {
  if (!valid_event_name(event)) return fail(errors::WINDOW_ACTION);
  // The closure can run after the caller's views are gone, so it owns copies. It also holds this,
  // so the emitter must outlive it. Success means the closure was posted, not that a page received
  // the event.
  const bool handed_over = windows_.post([this, label = std::string(label), event = std::string(event),
                                          payload = std::move(payload_json)] {
    windows_.deliver_event(label, event, payload);
  });
  if (!handed_over) return fail(errors::WINDOW_ACTION);
  return {};
}

Status WindowEventEmitter::emit_to_all_windows(std::string_view event, std::string payload_json) {
  if (!valid_event_name(event)) return fail(errors::WINDOW_ACTION);
  const bool handed_over = windows_.post([this, event = std::string(event), payload = std::move(payload_json)] {
    // The window list is read when the closure runs, not when the event was sent.
    for (const auto& window : windows_.windows()) windows_.deliver_event(window->label(), event, payload);
  });
  if (!handed_over) return fail(errors::WINDOW_ACTION);
  return {};
}

}  // namespace tavik
