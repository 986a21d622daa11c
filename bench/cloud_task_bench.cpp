// Cloud tasks through start_task against a loopback TLS endpoint:
//  1. a task stream of almost 4 MiB in small events: from start_task to the last emitted event, next to
//     `curl -sN` reading the same stream from the same server (best of several alternating rounds);
//  2. one event after a pause: from the server's write to the emitted event, next to a plain TLS reader of the
//     same stream from the same server.
// Both pairs are measured in the same run; the ratios are printed. Target for 1: at most 1.5x.

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// Asio's scheduler trips GCC's null-dereference analysis when inlined at -O3.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>
#include <asio/write.hpp>
#pragma GCC diagnostic pop

#include "cloud/cloud_commands.hpp"
#include "command_caller.hpp"
#include "lib/dispatcher.hpp"
#include "loopback_server.hpp"
#include "memory_credential_store.hpp"
#include "net/http_client.hpp"
#include "store/session.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using tavik::json::Json;
using tavik::testing::BodyStep;
using tavik::testing::LoopbackServer;
using tavik::testing::ReceivedRequest;
using tavik::testing::ScriptedReply;
using tavik::testing::TestCertificates;

// An upper bound for the generated body, 4,193,280 bytes; task_stream stays at or below it,
// closing event included.
constexpr std::size_t kStreamBytes = 4'194'304 - 1'024;
constexpr std::size_t kPieceBytes = 16'384;
constexpr int kRounds = 5;
// Counts only the progress events. The closing "done" makes 41 writes and 41 pauses, so each
// paused stream lasts at least about 1.6 s.
constexpr int kPausedEvents = 40;
constexpr auto kPause = std::chrono::milliseconds(40);

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Events of about 120 bytes, as a task streams its text; the last one is "done".
std::string task_stream(std::size_t* events) {
  std::string body;
  body.reserve(kStreamBytes);
  const std::string done = "data: {\"type\":\"done\"}\n\n";
  std::size_t n = 0;
  while (true) {
    const std::string block = "id: 6a1f0c3e-2b4d-4e8f-9a0b-1c2d3e4f5a6b:" + std::to_string(n + 1) +
                              "\ndata: {\"type\":\"text\",\"text\":\"Die Photosynthese wandelt Licht in chemische "
                              "Energie um.\"}\n\n";
    // Room for the closing event is kept back on every pass, so appending it after the loop can't
    // cross the limit. With these texts 30,914 blocks fit, the body ends at 4,193,221 bytes and
    // *events becomes 30,915.
    if (body.size() + block.size() + done.size() > kStreamBytes) break;
    body += block;
    ++n;
  }
  body += done;
  *events = n + 1;
  return body;
}

// Records when each event is emitted while main waits on another thread; the mutex guards every
// field. The order per measurement is reset, start the command, wait_end, and then times if the
// single timestamps are needed.
class TimedEmitter final : public tavik::EventEmitter {
 public:
  // The window label is dropped and both ways of emitting end in one path, so the count doesn't
  // depend on which one the command uses.
  tavik::Status emit_to_window(std::string_view, std::string_view event, std::string payload) override {
    return emit_to_all_windows(event, std::move(payload));
  }
  tavik::Status emit_to_all_windows(std::string_view, std::string payload) override {
    // The clock is read before the lock is taken, so waiting for the mutex doesn't add to the
    // measured time.
    const auto at = Clock::now();
    std::lock_guard<std::mutex> l(mutex_);
    ++count_;
    last_ = at;
    times_.push_back(at);
    // A plain text search that relies on compact JSON: with a space after the colon, "done" would
    // go unnoticed and wait_end would run into its timeout. A payload with a "code" key also ends
    // the wait, so a failed task is reported at once instead of after 60 s.
    if (payload.find("\"type\":\"done\"") != std::string::npos || payload.find("\"code\"") != std::string::npos) {
      ended_ = true;
      if (payload.find("\"code\"") != std::string::npos) std::fprintf(stderr, "task failed: %s\n", payload.c_str());
      // Only the end is waited for: waking the waiter at every event would measure this thread hand-off.
      cv_.notify_all();
    }
    return {};
  }
  void reset() {
    std::lock_guard<std::mutex> l(mutex_);
    count_ = 0;
    ended_ = false;
    times_.clear();
  }
  // Waits for the ending event; the number of events and the time of the last.
  std::pair<std::size_t, Clock::time_point> wait_end() {
    // After 60 s without an ending event this returns whatever was counted so far, so the caller
    // has to check the count. reset leaves last_ alone, so the time means something only when the
    // count is above zero.
    std::unique_lock<std::mutex> l(mutex_);
    cv_.wait_for(l, std::chrono::seconds(60), [&] { return ended_; });
    return {count_, last_};
  }
  std::vector<Clock::time_point> times() {
    std::lock_guard<std::mutex> l(mutex_);
    return times_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t count_ = 0;
  bool ended_ = false;
  Clock::time_point last_;
  std::vector<Clock::time_point> times_;
};

// Builds the arguments with n as the last twelve digits of the id: 3 gives
// 00000000-0000-4000-8000-000000000003. That is 36 characters and a terminator, within the 40 of
// the buffer. Each call in main passes a different n.
Json start_args(int n) {
  char id[40];
  std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
  return Json{{"request", {{"requestId", id}, {"prompt", "Fasse zusammen"}, {"context", Json::array()}, {"research", false}}},
              {"expectedOrigin", "https://cloud.example.com"}};
}

}  // namespace

// Returns 1 when the session can't be stored or a round of the first measurement fails. A missed
// target shows only in the printed ratio and still returns 0.
int main() {
  // The endpoint: the whole stream at once, or (for "paused") one event after each pause.
  std::size_t stream_events = 0;
  const std::string stream = task_stream(&stream_events);
  // Written by the reply's on_send callback and read by main, hence the mutex. Both are declared
  // before the server, whose handler holds references to them, so they outlive it.
  std::mutex sent_mutex;
  std::vector<Clock::time_point> sent_at;
  LoopbackServer server(
      [&](const ReceivedRequest& request, int) {
        ScriptedReply reply;
        reply.headers.emplace_back("Content-Type", "text/event-stream");
        if (request.body.find("paused") == std::string::npos) {
          // substr shortens the last piece by itself: 4,193,221 bytes become 255 full pieces and
          // one of 15,301 bytes.
          for (std::size_t at = 0; at < stream.size(); at += kPieceBytes) reply.body.push_back({stream.substr(at, kPieceBytes)});
          return reply;
        }
        for (int i = 0; i < kPausedEvents; ++i) {
          reply.body.push_back({"data: {\"type\":\"progress\",\"step\":" + std::to_string(i) + "}\n\n", kPause});
        }
        reply.body.push_back({"data: {\"type\":\"done\"}\n\n", kPause});
        // Set only on the paused reply, so the first measurement adds nothing to sent_at. Each
        // body step holds exactly one event, which is what lets entry i be paired with event i
        // later.
        reply.on_send = [&](std::size_t) {
          std::lock_guard<std::mutex> l(sent_mutex);
          sent_at.push_back(Clock::now());
        };
        return reply;
      },
      true);
  const auto& certs = TestCertificates::get();
  // The host name stays cloud.example.com and only the connection is redirected to the loopback
  // port. curl gets the same through --connect-to and --cacert below, so both sides talk to one
  // endpoint under one name.
  tavik::net::test_hooks::map_host("cloud.example.com", 443, server.port());
  tavik::net::test_hooks::trust_ca_file(certs.ca_file.string());

  // The program's side: settings, a signed-in session in a private store, the cloud commands.
  char pattern[] = "/tmp/tavik-cloud-bench-XXXXXX";
  const std::filesystem::path root = ::mkdtemp(pattern);
  tavik::NativeState state;
  {
    auto settings = state.settings.lock();
    (*settings)->apiUrl = "https://cloud.example.com";
    (*settings)->supabaseUrl = "https://project.supabase.co";
  }
  auto credentials = std::make_shared<tavik::platform::MemoryCredentialStore>();
  const tavik::CredentialEntry entry(credentials, std::string(tavik::kStoreKeyAccount));
  tavik::store::StoreFiles files;
  // Both callbacks capture by value, so they don't depend on these locals staying alive.
  files.folder = [root] { return std::optional<std::filesystem::path>(root / "com.tavik.desktop"); };
  files.key = [entry](bool create) { return tavik::get_or_create_store_key(entry, create); };
  tavik::store::SessionEnvelope record;
  record.supabaseOrigin = "https://project.supabase.co";
  // The token is the one in curl's Authorization header and the origin above repeats supabaseUrl
  // from the settings; change them together.
  record.session = tavik::SecretString(R"({"access_token":"bench-token"})");
  const tavik::SecretString envelope = tavik::store::write_session_envelope_json(record);
  if (!tavik::store::write_store_file(tavik::store::kSessionFile, std::string_view(envelope.data(), envelope.size()),
                                      files)) {
    std::fprintf(stderr, "the session could not be stored\n");
    return 1;
  }
  // Declared after state and before the runtime and the dispatcher, so both objects the commands
  // refer to are destroyed after those two.
  TimedEmitter events;
  tavik::Runtime runtime{[](const std::string& what) { std::fprintf(stderr, "panic: %s\n", what.c_str()); }};
  tavik::Dispatcher dispatcher{runtime, [](const std::string&) {}};
  tavik::cloud::register_cloud_commands(
      dispatcher, std::make_shared<tavik::cloud::CloudServices>(tavik::cloud::CloudServices{state, events, runtime, files, {}}));

  // Only the "request" part is posted, without expectedOrigin. --fail turns an HTTP error status
  // into a non-zero exit, which the round checks. The JSON sits in single quotes for the shell, so
  // the prompt must not contain one.
  const std::string curl = "curl -sN -o /dev/null --fail --cacert '" + certs.ca_file.string() +
                           "' --connect-to cloud.example.com:443:127.0.0.1:" + std::to_string(server.port()) +
                           " -X POST -H 'Authorization: Bearer bench-token' -H 'Accept: text/event-stream'"
                           " -H 'Content-Type: application/json' --data-raw '" + start_args(0)["request"].dump() +
                           "' https://cloud.example.com/v1/tasks";

  // 1. The whole stream, alternating rounds.
  double best_task = 1e9;
  double best_curl = 1e9;
  // Alternating lets a change in machine load touch both sides, and the minimum drops disturbed
  // rounds. The two minima may come from different rounds.
  for (int round = 0; round < kRounds; ++round) {
    events.reset();
    const auto start = Clock::now();
    tavik::testing::call_command(dispatcher, "start_task", start_args(round + 1).dump(), "workspace");
    const auto [count, last] = events.wait_end();
    // A lost event, an error event in mid-stream or a timeout all show up as a wrong count, so a
    // partial stream never becomes a best time.
    if (count != stream_events) {
      std::fprintf(stderr, "round %d: %zu events of %zu\n", round, count, stream_events);
      return 1;
    }
    best_task = std::min(best_task, ms(last - start));
    // This time includes starting the shell and curl as well as the connection and TLS handshake,
    // not the transfer alone.
    const auto curl_start = Clock::now();
    if (std::system(curl.c_str()) != 0) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    best_curl = std::min(best_curl, ms(Clock::now() - curl_start));
  }

  // 2. One event after a pause, and a plain TLS reader of the same stream.
  std::vector<double> event_ms;
  {
    events.reset();
    // Emptied before the request goes out, so that index 0 is this stream's first write.
    sent_mutex.lock();
    sent_at.clear();
    sent_mutex.unlock();
    Json args = start_args(100);
    args["request"]["mode"] = "paused";
    tavik::testing::call_command(dispatcher, "start_task", args.dump(), "workspace");
    events.wait_end();
    const auto times = events.times();
    std::lock_guard<std::mutex> l(sent_mutex);
    // Pairs by position, write i with emitted event i. The shorter list sets the limit, so a
    // stream that broke off yields fewer samples and no access past the end.
    for (std::size_t i = 0; i < std::min(times.size(), sent_at.size()); ++i) event_ms.push_back(ms(times[i] - sent_at[i]));
  }
  std::vector<double> peer_ms;
  {
    sent_mutex.lock();
    sent_at.clear();
    sent_mutex.unlock();
    asio::io_context io;
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.load_verify_file(certs.ca_file.string());
    tls.set_verify_mode(asio::ssl::verify_peer);
    asio::ssl::stream<asio::ip::tcp::socket> socket(io, tls);
    // The server name travels in the first handshake message, so it has to be set before
    // handshake.
    SSL_set_tlsext_host_name(socket.native_handle(), "cloud.example.com");
    socket.lowest_layer().connect({asio::ip::make_address("127.0.0.1"), server.port()});
    socket.handshake(asio::ssl::stream_base::client);
    const std::string body = R"({"mode":"paused"})";
    // The handler chooses its reply by the word "paused" in the body alone, so this short request
    // gets the same events as the task did.
    const std::string head = "POST /v1/tasks HTTP/1.1\r\nHost: cloud.example.com\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body;
    asio::write(socket, asio::buffer(head));
    std::string received;
    std::size_t seen = 0;
    char buffer[16384];
    asio::error_code ec;
    while (seen < static_cast<std::size_t>(kPausedEvents) + 1) {
      // Returns as soon as some bytes are there, and the clock is read before any parsing, so the
      // scan below isn't part of the latency.
      const std::size_t n = socket.read_some(asio::buffer(buffer), ec);
      const auto at = Clock::now();
      if (ec) break;
      received.append(buffer, n);
      std::size_t blocks = 0;
      // The whole text is scanned again after each read, so an event split over two reads counts
      // once its second newline arrives. The header block ends in CRLF CRLF, which contains no
      // "\n\n" and so isn't counted.
      for (std::size_t p = received.find("\n\n"); p != std::string::npos; p = received.find("\n\n", p + 2)) ++blocks;
      // Taken after the read and released at the end of each pass; held during a blocking read it
      // would stall the server's on_send. With seen at 2 and three blocks received, the loop
      // records at - sent_at[2] and moves seen to 3.
      std::lock_guard<std::mutex> l(sent_mutex);
      while (seen < blocks && seen < sent_at.size()) peer_ms.push_back(ms(at - sent_at[seen++]));
    }
  }
  std::sort(event_ms.begin(), event_ms.end());
  std::sort(peer_ms.begin(), peer_ms.end());
  // With all 41 samples index 20 is the exact middle; for an even number this takes the upper of
  // the two. No samples give 0.
  const double event_median = event_ms.empty() ? 0 : event_ms[event_ms.size() / 2];
  const double peer_median = peer_ms.empty() ? 0 : peer_ms[peer_ms.size() / 2];

  std::printf("task stream of %zu bytes in %zu events, start_task to the last event (best of %d): %.1f ms\n",
              stream.size(), stream_events, kRounds, best_task);
  std::printf("peer, curl -sN of the same stream:                                          %.1f ms\n", best_curl);
  std::printf("ratio: %.2fx (target at most 1.5x)\n", best_task / best_curl);
  std::printf("one event after a %lld ms pause, write to emitted event (%zu events): median %.3f ms, max %.3f ms\n",
              static_cast<long long>(kPause.count()), event_ms.size(), event_median,
              event_ms.empty() ? 0 : event_ms.back());
  std::printf("peer, plain TLS reader of the same stream:                    median %.3f ms, max %.3f ms\n",
              peer_median, peer_ms.empty() ? 0 : peer_ms.back());
  // A zero median, as when the peer read nothing, prints 0 instead of dividing by it.
  std::printf("ratio (median): %.2fx\n", peer_median > 0 ? event_median / peer_median : 0);
  runtime.stop();
  std::filesystem::remove_all(root);
  return 0;
}
