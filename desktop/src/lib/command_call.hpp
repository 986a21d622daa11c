#pragma once
// One call of a command from a page: its name, its raw JSON arguments, the calling window and the one-shot
// answer. A call is answered exactly once; a call dropped unanswered is answered with an error.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// The raw JSON text of a call's arguments: whole, or the pieces in which it arrived, which the pointer keeps.
// Whoever decodes the arguments reads it, on that thread, and lets it go.
using TextPieces = std::shared_ptr<const std::vector<std::string_view>>;
class ArgsText {
 public:
  ArgsText() = default;
  ArgsText(std::shared_ptr<std::string> whole)  // NOLINT(google-explicit-constructor)
      : pieces_(whole ? std::make_shared<const std::vector<std::string_view>>(1, *whole) : nullptr),
        whole_(std::move(whole)) {}
  ArgsText(TextPieces pieces) : pieces_(std::move(pieces)) {}  // NOLINT(google-explicit-constructor)
  // No text at all (not even an empty one).
  bool empty() const { return pieces_ == nullptr; }
  const std::vector<std::string_view>& pieces() const { return *pieces_; }
  // A whole text given by the caller, which it may overwrite; null for pieces.
  std::string* whole() const { return whole_.get(); }
  void release() {
    pieces_.reset();
    whole_.reset();
  }

 private:
  TextPieces pieces_;
  std::shared_ptr<std::string> whole_;
};

struct CommandCall {
  std::string name;
  std::string window_label;
  // The JSON arguments object; decoded by whoever runs the command.
  ArgsText args_json;
  PendingReply reply;
};

}  // namespace tavik
