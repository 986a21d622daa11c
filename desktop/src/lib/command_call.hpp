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
#include "tavik/platform/windowing.hpp"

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
// Whoever decodes the arguments reads it, on that thread, and lets it go; a body from the channel also lets
// each piece go as soon as the reader has passed it, and is read again whole only to word a refusal.
using TextPieces = std::shared_ptr<const std::vector<std::string_view>>;
class ArgsText {
 public:
  ArgsText() = default;
  ArgsText(std::shared_ptr<std::string> whole);        // NOLINT(google-explicit-constructor)
  ArgsText(TextPieces pieces);                         // NOLINT(google-explicit-constructor)
  ArgsText(std::shared_ptr<platform::IpcBody> body);  // NOLINT(google-explicit-constructor)
  // No text at all (not even an empty one).
  bool empty() const { return body_ == nullptr; }
  const std::vector<std::string_view>& pieces() const { return body_->pieces(); }
  // The reader is past the piece and never reads it again.
  void let_go(std::size_t index) const { body_->let_go(index); }
  // The whole text again, once pieces were let go.
  bool read_again(std::string& text) const { return body_->read_again(text); }
  // A whole text given by the caller, which it may overwrite; null for pieces.
  std::string* whole() const { return whole_.get(); }
  void release() {
    body_.reset();
    whole_.reset();
  }

 private:
  std::shared_ptr<platform::IpcBody> body_;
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
