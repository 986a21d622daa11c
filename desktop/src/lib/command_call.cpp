#include "lib/command_call.hpp"

#include <fmt/format.h>

namespace tavik {

Rejection reject_native(const NativeError& error) { return Rejection{native_error_json(error)}; }

Rejection reject_text(std::string_view text) {
  std::string out;
  json::append_quoted(out, text);
  return Rejection{std::move(out)};
}

void PendingReply::answer(CommandOutcome outcome) {
  if (!sink_) return;  // answered already
  auto sink = std::move(sink_);
  sink_ = nullptr;
  if (outcome.ok()) {
    sink->resolve(std::move(outcome).value());
  } else {
    sink->reject(std::move(outcome).error().json);
  }
}

PendingReply::~PendingReply() {
  if (sink_) answer(unexpected(reject_text("the command ended without an answer")));
}

}  // namespace tavik
