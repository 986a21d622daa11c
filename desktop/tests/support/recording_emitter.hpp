#pragma once
// An EventEmitter for tests that records what was sent.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "lib/events.hpp"

namespace tavik::testing {

struct SentEvent {
  std::string label;  // "*" for all windows
  std::string event;
  std::string payload;
};

class RecordingEmitter final : public EventEmitter {
 public:
  bool fail = false;
  // Called on the emitting thread with each event before it is recorded; set it before anything emits.
  std::function<void(const SentEvent&)> on_record;

  Status emit_to_window(std::string_view label, std::string_view event, std::string payload) override {
    return record(std::string(label), event, std::move(payload));
  }
  Status emit_to_all_windows(std::string_view event, std::string payload) override {
    return record("*", event, std::move(payload));
  }
  std::vector<SentEvent> sent() const {
    std::lock_guard<std::mutex> l(mutex_);
    return sent_;
  }

 private:
  Status record(std::string label, std::string_view event, std::string payload) {
    if (fail || !valid_event_name(event)) return fail_with(errors::WINDOW_ACTION);
    SentEvent sent{std::move(label), std::string(event), std::move(payload)};
    if (on_record) on_record(sent);
    std::lock_guard<std::mutex> l(mutex_);
    sent_.push_back(std::move(sent));
    return {};
  }
  static Status fail_with(const ErrorKind& kind) { return tavik::fail(kind); }
  mutable std::mutex mutex_;
  std::vector<SentEvent> sent_;
};

}  // namespace tavik::testing
