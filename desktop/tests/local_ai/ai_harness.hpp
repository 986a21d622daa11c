/*
 * Drives commands by name and follows a run through the events it leaves behind. A test routes the
 * provider's host to a loopback server, stores a key if the provider needs one, calls
 * start_local_ai and then polls the recorded events for the one that ends the run. One harness can
 * serve several runs, told apart by their request ids. Host mapping and the trusted certificate
 * are set through net::test_hooks rather than in the object, and destroying a harness clears them,
 * so harnesses should not overlap in time.
 */
#pragma once
// The AI commands behind a real dispatcher and runtime, with an in-memory credential store, recorded events
// and service hosts mapped to loopback servers.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command_caller.hpp"
#include "lib/dispatcher.hpp"
#include "local_ai/local_ai_commands.hpp"
#include "loopback_server.hpp"
#include "memory_credential_store.hpp"
#include "net/http_client.hpp"
#include "recording_emitter.hpp"
#include "tavik/json.hpp"

namespace tavik::local_ai::testing {

using json::Json;
using tavik::testing::BodyStep;
using tavik::testing::closed_port;
using tavik::testing::LoopbackServer;
using tavik::testing::ReceivedRequest;
using tavik::testing::reply_with;
using tavik::testing::ScriptedReply;
using tavik::testing::TestCertificates;
using Answer = tavik::testing::CommandAnswer;

// Tests store it for other providers too and search event payloads for it, so it must not resemble
// ordinary answer text.
inline constexpr std::string_view kOpenAiKey = "sk-test_0123456789abcdefXYZ";

// The blank line ends the event, so data must not contain a raw newline.
inline std::string sse(const std::string& data) { return "data: " + data + "\n\n"; }
inline std::string line(const std::string& data) { return data + "\n"; }

// Member order matters: panics is declared before runtime and dispatcher, whose callbacks write to
// it through this, and so is destroyed after them.
class AiHarness {
 public:
  NativeState state;
  tavik::testing::RecordingEmitter events;
  std::shared_ptr<platform::MemoryCredentialStore> keys = std::make_shared<platform::MemoryCredentialStore>();
  std::vector<std::string> panics;
  Runtime runtime{[this](const std::string& what) { panics.push_back(what); }};
  Dispatcher dispatcher{runtime, [this](const std::string& what) { panics.push_back(what); }};
  std::shared_ptr<AiServices> services;

  AiHarness() {
    services = std::make_shared<AiServices>(AiServices{
        state, events, runtime,
        [store = keys](std::string_view account) -> Expected<CredentialEntry, std::string> {
          // Opens an entry on the shared store per lookup, which is why a key stored after
          // construction is still found.
          return CredentialEntry(store, std::string(account));
        },
        AiHttpTimeouts{}});
    register_ai_commands(dispatcher, services);
    net::test_hooks::trust_ca_file(TestCertificates::get().ca_file.string());
  }
  // The runtime stops first, because runs may still use the host mapping and panics is read here
  // without a lock.
  ~AiHarness() {
    runtime.stop();
    net::test_hooks::clear();
    EXPECT_TRUE(panics.empty());
  }

  void store_key(std::string_view account, std::string_view key) {
    keys->entries[{"com.tavik.desktop", std::string(account)}] = std::string(key);
  }
  // The service host of a row (its chat address) is served by the loopback server.
  static void route(std::string host, std::uint16_t port, const LoopbackServer& server) {
    // The given port is the one the client dials, such as 443, not the port the loopback server
    // listens on.
    net::test_hooks::map_host(std::move(host), port, server.port());
  }

  Answer call(std::string name, std::string args, std::string label = "workspace") {
    auto answer = tavik::testing::call_command(dispatcher, std::move(name), std::move(args), std::move(label),
                                               std::chrono::minutes(5));
    return answer ? *answer : Answer{false, "\"not a command\"", {}};
  }


  // Payloads of the tavik:local-ai events of one request, in order.
  std::vector<Json> events_of(const std::string& request_id) const {
    std::vector<Json> out;
    for (const auto& sent : events.sent()) {
      if (sent.event != "tavik:local-ai") continue;
      Json payload = Json::parse(sent.payload);
      if (payload["requestId"] == request_id) out.push_back(std::move(payload));
    }
    return out;
  }

  // Waits for the closing event of a request and returns it; the limit only guards against a hang.
  Json closing(const std::string& request_id, std::chrono::milliseconds limit = std::chrono::minutes(5)) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      for (const auto& e : events_of(request_id)) {
        // Kinds other than text (done, error, cancelled) end a run. The first match wins, so for
        // an id used twice this returns the earlier run's event.
        if (e["kind"] != "text") return e;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A null value means that the limit ran out.
    return Json();
  }

  // Texts of the text events of a request.
  std::vector<std::string> texts_of(const std::string& request_id) const {
    std::vector<std::string> out;
    for (const auto& e : events_of(request_id)) {
      if (e["kind"] == "text") out.push_back(e["text"].get<std::string>());
    }
    return out;
  }

  // Reads the registry under its lock; failing to get the lock counts as not registered.
  bool registered(const std::string& request_id) {
    auto runs = state.ai_runs.lock();
    return runs && (*runs)->contains(request_id);
  }
};

// Arguments of start_local_ai; fields can be replaced before the call.
inline Json start_args(const std::string& request_id, const std::string& provider, const std::string& model) {
  return Json{{"requestId", request_id}, {"system", "Du bist Tavik."}, {"input", "Hallo"},
              {"provider", provider},    {"model", model},           {"effort", "high"},
              {"maxTokens", 4096}};
}

inline Json search_tool() {
  return Json::parse(
      R"({"type":"function","function":{"name":"search","description":"Sucht in den Quellen",)"
      R"("parameters":{"type":"object","properties":{"query":{"type":"string"}}}}})");
}

// Fresh hyphenated request ids.
inline std::string request_id(int n) {
  char text[40];
  // Pads n to twelve digits, so 10 ends in 000000000010. The 36 characters and the terminator fit
  // the buffer.
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

}  // namespace tavik::local_ai::testing
