#pragma once
// Calls a command through a dispatcher as the command channel does, and waits for its one answer.

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "lib/dispatcher.hpp"

namespace tavik::testing {

struct CommandAnswer {
  bool ok = false;
  std::string json;
  std::thread::id thread;  // the thread that answered

  json::Json value() const { return json::Json::parse(json); }
  // The code of a NativeError answer, else empty.
  std::string code() const {
    auto parsed = json::parse(json);
    if (!parsed || !parsed->is_object() || !parsed->contains("code")) return "";
    return (*parsed)["code"].get<std::string>();
  }
};

class PromiseSink final : public ReplySink {
 public:
  void resolve(std::string json) override { promise_.set_value({true, std::move(json), std::this_thread::get_id()}); }
  void reject(std::string json) override { promise_.set_value({false, std::move(json), std::this_thread::get_id()}); }
  std::future<CommandAnswer> future() { return promise_.get_future(); }

 private:
  std::promise<CommandAnswer> promise_;
};

// Nothing when the dispatcher did not take the call; {false, "\"no answer\""} when none came in time.
inline std::optional<CommandAnswer> call_command(Dispatcher& dispatcher, std::string name, std::string args,
                                                 std::string label,
                                                 std::chrono::seconds timeout = std::chrono::seconds(120)) {
  auto sink = std::make_shared<PromiseSink>();
  auto future = sink->future();
  CommandCall call{std::move(name), std::move(label), std::make_shared<std::string>(std::move(args)),
                   PendingReply(sink)};
  if (!dispatcher.dispatch(std::move(call))) return std::nullopt;
  if (future.wait_for(timeout) != std::future_status::ready) return CommandAnswer{false, "\"no answer\"", {}};
  return future.get();
}

}  // namespace tavik::testing
