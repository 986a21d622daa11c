#pragma once
// The desktop end of the pages' command channel: every call is checked against the command permissions
// before anything else, the framework's window and event commands are answered here, and every other call
// goes to the dispatcher. Events go to the pages through the window system, on the main thread.

#include <atomic>

#include "lib/dispatcher.hpp"
#include "lib/events.hpp"
#include "tavik/platform/windowing.hpp"

namespace tavik {

class CommandChannel {
 public:
  CommandChannel(platform::WindowSystem& windows, Dispatcher& dispatcher) : windows_(windows), dispatcher_(dispatcher) {}
  // Main thread, once per call.
  void on_call(platform::IpcCall call);

 private:
  void window_command(std::string_view operation, platform::IpcCall& call);
  platform::WindowSystem& windows_;
  Dispatcher& dispatcher_;
  std::atomic<long long> next_listener_{1};
};

// Events through the window system: from any thread; the delivery itself runs on the main thread, in the
// order the events were sent.
class WindowEventEmitter final : public EventEmitter {
 public:
  explicit WindowEventEmitter(platform::WindowSystem& windows) : windows_(windows) {}
  Status emit_to_window(std::string_view label, std::string_view event, std::string payload_json) override;
  Status emit_to_all_windows(std::string_view event, std::string payload_json) override;

 private:
  platform::WindowSystem& windows_;
};

}  // namespace tavik
