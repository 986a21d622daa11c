/*
 * Gives every source of argument text the same body interface, so a reader handles a whole string
 * and arrived pieces alike, and delivers a call's one answer to its sink. Text already in memory
 * gets a body that ignores let_go, while a body passed in keeps its own behaviour.
 */
#include "lib/command_call.hpp"

#include <fmt/format.h>

namespace tavik {
namespace {

// A text that was never let go of: read again by joining its pieces.
class HeldPieces final : public platform::IpcBody {
 public:
  HeldPieces(TextPieces pieces, std::shared_ptr<std::string> whole) : pieces_(std::move(pieces)), whole_(std::move(whole)) {}
  const std::vector<std::string_view>& pieces() const override { return *pieces_; }
  void let_go(std::size_t) override {}
  bool read_again(std::string& text) override {
    text.clear();
    for (const auto piece : *pieces_) text.append(piece);
    return true;
  }

 private:
  TextPieces pieces_;
  std::shared_ptr<std::string> whole_;  // behind the one piece of a whole text
};

}  // namespace

ArgsText::ArgsText(std::shared_ptr<std::string> whole) : whole_(std::move(whole)) {
  // The view points into the string's buffer, so the body shares ownership of the string. A null
  // string leaves no body, which empty() reports.
  if (whole_) body_ = std::make_shared<HeldPieces>(std::make_shared<const std::vector<std::string_view>>(1, *whole_), whole_);
}

ArgsText::ArgsText(TextPieces pieces) {
  if (pieces) body_ = std::make_shared<HeldPieces>(std::move(pieces), nullptr);
}

ArgsText::ArgsText(std::shared_ptr<platform::IpcBody> body) : body_(std::move(body)) {}

Rejection reject_native(const NativeError& error) { return Rejection{native_error_json(error)}; }

Rejection reject_text(std::string_view text) {
  std::string out;
  json::append_quoted(out, text);
  return Rejection{std::move(out)};
}

void PendingReply::answer(CommandOutcome outcome) {
  if (!sink_) return;  // answered already
  // Emptied before the sink is called, so answered() is already true during resolve or reject.
  auto sink = std::move(sink_);
  sink_ = nullptr;
  if (outcome.ok()) {
    sink->resolve(std::move(outcome).value());
  } else {
    sink->reject(std::move(outcome).error().json);
  }
}

PendingReply::~PendingReply() {
  // A moved-from reply has no sink and stays silent here.
  if (sink_) answer(unexpected(reject_text("the command ended without an answer")));
}

}  // namespace tavik
