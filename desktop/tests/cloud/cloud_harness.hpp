#pragma once
// The cloud commands behind a real dispatcher and runtime: the cloud endpoint and the Supabase project are
// loopback TLS servers reached through the test host mapping and CA, the sign-in session lives in a private
// store folder with an in-memory key, and events are recorded.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cloud/cloud_commands.hpp"
#include "command_caller.hpp"
#include "lib/dispatcher.hpp"
#include "loopback_server.hpp"
#include "memory_credential_store.hpp"
#include "net/http_client.hpp"
#include "recording_emitter.hpp"
#include "store/session.hpp"
#include "tavik/envelope.hpp"
#include "tavik/json.hpp"

namespace tavik::cloud::testing {

using json::Json;
using tavik::testing::BodyStep;
using tavik::testing::LoopbackServer;
using tavik::testing::ReceivedRequest;
using tavik::testing::reply_with;
using tavik::testing::ReplyScript;
using tavik::testing::ScriptedReply;
using tavik::testing::TestCertificates;
using Answer = tavik::testing::CommandAnswer;

inline constexpr std::string_view kApiUrl = "https://cloud.example.com";
inline constexpr std::string_view kSupabaseUrl = "https://project.supabase.co";
inline constexpr std::string_view kToken = "eyJ.access-token.sig";

// Fresh hyphenated ids.
inline std::string uuid(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

class CloudHarness {
 public:
  NativeState state;
  tavik::testing::RecordingEmitter events;
  std::vector<std::string> panics;
  Runtime runtime{[this](const std::string& what) { panics.push_back(what); }};
  Dispatcher dispatcher{runtime, [this](const std::string& what) { panics.push_back(what); }};
  std::filesystem::path root;
  std::shared_ptr<platform::MemoryCredentialStore> credentials = std::make_shared<platform::MemoryCredentialStore>();
  std::shared_ptr<CloudServices> services;

  CloudHarness() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavik-cloud-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    root = pattern;
    const CredentialEntry entry(credentials, std::string(kStoreKeyAccount));
    store::StoreFiles files;
    files.folder = [folder = root / "com.tavik.desktop"] { return std::optional<std::filesystem::path>(folder); };
    files.key = [entry](bool create) { return get_or_create_store_key(entry, create); };
    services = std::make_shared<CloudServices>(CloudServices{state, events, runtime, files, {}});
    register_cloud_commands(dispatcher, services);
    configure(std::string(kApiUrl), std::string(kSupabaseUrl));
    net::test_hooks::trust_ca_file(TestCertificates::get().ca_file.string());
  }
  ~CloudHarness() {
    runtime.stop();
    net::test_hooks::clear();
    std::filesystem::remove_all(root);
    EXPECT_TRUE(panics.empty());
  }

  void configure(std::string api_url, std::string supabase_url) {
    auto settings = state.settings.lock();
    (*settings)->apiUrl = std::move(api_url);
    (*settings)->supabaseUrl = std::move(supabase_url);
  }
  // Both services are served by the server.
  static void serve(const LoopbackServer& server) {
    net::test_hooks::map_host("cloud.example.com", 443, server.port());
    net::test_hooks::map_host("project.supabase.co", 443, server.port());
  }
  // Stores a sign-in session (a JSON text) for the configured Supabase project.
  void store_session(std::string_view session_json) {
    store::SessionEnvelope record;
    record.supabaseOrigin = std::string(kSupabaseUrl);
    record.session = SecretString(session_json.data(), session_json.size());
    const SecretString text = store::write_session_envelope_json(record);
    ASSERT_TRUE(store::write_store_file(store::kSessionFile, std::string_view(text.data(), text.size()),
                                        services->files)
                    .ok());
  }
  void sign_in() { store_session(R"({"access_token":")" + std::string(kToken) + R"(","refresh_token":"r"})"); }

  Answer call(std::string name, const Json& args, std::string label = "workspace") {
    auto answer = tavik::testing::call_command(dispatcher, std::move(name), args.dump(), std::move(label),
                                               std::chrono::minutes(5));
    return answer ? *answer : Answer{false, "\"not a command\"", {}};
  }

  // Payloads of the tavik:task-event events of one request, in order.
  std::vector<Json> task_events(const std::string& request_id) const {
    std::vector<Json> out;
    for (const auto& sent : events.sent()) {
      if (sent.event != "tavik:task-event") continue;
      EXPECT_EQ(sent.label, "*");
      Json payload = Json::parse(sent.payload);
      if (payload["requestId"] == request_id) out.push_back(std::move(payload));
    }
    return out;
  }
  // Waits until the request's events hold an ending one ("done" or "error") and the reader has left the
  // registry; returns the events. The limit only guards against a hang.
  std::vector<Json> finished(const std::string& request_id,
                             std::chrono::milliseconds limit = std::chrono::minutes(5)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      // The registry first: a reader emits all its events before it leaves it, so events read after it has
      // left are complete (read before, they could miss a reader that ran to its end in between).
      const bool running = registered(request_id);
      auto got = task_events(request_id);
      const bool ended = !got.empty() && (got.back()["event"]["type"] == "done" || got.back()["event"]["type"] == "error");
      if (ended && !running) return got;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "the task " << request_id << " did not end";
    return task_events(request_id);
  }
  bool registered(const std::string& request_id) {
    auto runs = state.ai_runs.lock();
    return runs && (*runs)->contains(request_id);
  }
  std::optional<std::string> recorded_task_id(const std::string& request_id) {
    auto ids = state.cloud_task_ids.lock();
    const auto it = (*ids)->find(request_id);
    return it == (*ids)->end() ? std::nullopt : std::optional<std::string>(it->second);
  }
};

// A task's event stream as the endpoint sends it.
inline std::string sse_block(const std::string& data, const std::string& id = "") {
  return (id.empty() ? "" : "id: " + id + "\n") + "data: " + data + "\n\n";
}
inline ScriptedReply event_stream(std::vector<BodyStep> steps) {
  ScriptedReply reply;
  reply.headers.emplace_back("Content-Type", "text/event-stream");
  reply.body = std::move(steps);
  return reply;
}

}  // namespace tavik::cloud::testing
