#pragma once
// One call of a command from a page: its name, its raw JSON arguments, the calling window and the one-shot
// answer. A call is answered exactly once; a call dropped unanswered is answered with an error.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tavik/error.hpp"
#include "tavik/json.hpp"

namespace tavik {

// What a page's promise is rejected with: a NativeError record, or the channel's own error text as a JSON
// string (refused arguments, unknown names).
struct Rejection {
  std::string json;
};

Rejection reject_native(const NativeError& error);
// The channel's own error: a JSON string holding the text.
Rejection reject_text(std::string_view text);

using CommandOutcome = Expected<std::string /* JSON reply text */, Rejection>;

class ReplySink {
 public:
  virtual ~ReplySink() = default;
  virtual void resolve(std::string json) = 0;
  virtual void reject(std::string json) = 0;
};

class PendingReply {
 public:
  explicit PendingReply(std::shared_ptr<ReplySink> sink) : sink_(std::move(sink)) {}
  PendingReply(PendingReply&& other) noexcept : sink_(std::move(other.sink_)) {}
  PendingReply& operator=(PendingReply&&) = delete;
  ~PendingReply();

  void answer(CommandOutcome outcome);
  bool answered() const { return sink_ == nullptr; }

 private:
  std::shared_ptr<ReplySink> sink_;
};

// The raw JSON text of a call's arguments: whole, or as a function that joins the pieces in which it arrived.
// Whoever decodes the arguments takes it, so that a large argument is joined on that thread.
class ArgsText {
 public:
  ArgsText() = default;
  ArgsText(std::shared_ptr<std::string> whole) : whole_(std::move(whole)) {}  // NOLINT(google-explicit-constructor)
  ArgsText(std::function<std::string()> join) : join_(std::move(join)) {}     // NOLINT(google-explicit-constructor)
  // The text, or null when the call carried none; the first call joins the pieces.
  std::shared_ptr<std::string> take() {
    if (join_) {
      whole_ = std::make_shared<std::string>(join_());
      join_ = nullptr;
    }
    return std::move(whole_);
  }

 private:
  std::shared_ptr<std::string> whole_;
  std::function<std::string()> join_;
};

struct CommandCall {
  std::string name;
  std::string window_label;
  // The JSON arguments object; decoded by whoever runs the command.
  ArgsText args_json;
  PendingReply reply;
};

}  // namespace tavik
