// Model calls through start_local_ai against a loopback server:
//  1. cancel: from cancel_local_ai to the closing "cancelled" event, median and max over 200 runs, next to the
//     time a thread blocked in recv needs to wake when its socket is shut down (the floor of stopping a wait);
//  2. text batches under a fast stream (32 bytes of text every 2 ms): from the server's write of a piece to
//     the text event that carries it, next to a plain TCP reader of the same stream from the same server.
// Both pairs are measured in the same run; the ratios are printed.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/dispatcher.hpp"
#include "local_ai/local_ai_commands.hpp"
#include "loopback_server.hpp"
#include "net/http_client.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using tavik::json::Json;
using tavik::testing::BodyStep;
using tavik::testing::LoopbackServer;
using tavik::testing::ReceivedRequest;
using tavik::testing::ScriptedReply;

constexpr int kCancelRuns = 200;
constexpr int kStreamPieces = 500;
constexpr std::size_t kPieceText = 32;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Summary {
  double median = 0;
  double max = 0;
};
Summary summarise(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return {};
  return {values[values.size() / 2], values.back()};
}

class TimedEmitter final : public tavik::EventEmitter {
 public:
  struct Event {
    Clock::time_point at;
    Json payload;
  };
  tavik::Status emit_to_window(std::string_view, std::string_view event, std::string payload) override {
    return emit_to_all_windows(event, std::move(payload));
  }
  tavik::Status emit_to_all_windows(std::string_view event, std::string payload) override {
    const auto at = Clock::now();
    if (event != "tavik:local-ai") return {};
    std::lock_guard<std::mutex> l(mutex_);
    events_.push_back({at, Json::parse(payload)});
    cv_.notify_all();
    return {};
  }
  // Waits for the closing event of a request.
  Event closing(const std::string& id) {
    std::unique_lock<std::mutex> l(mutex_);
    Event found;
    cv_.wait_for(l, std::chrono::seconds(30), [&] {
      for (const auto& e : events_) {
        if (e.payload["requestId"] == id && e.payload["kind"] != "text") {
          found = e;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  std::vector<Event> of(const std::string& id) {
    std::lock_guard<std::mutex> l(mutex_);
    std::vector<Event> out;
    for (const auto& e : events_) {
      if (e.payload["requestId"] == id) out.push_back(e);
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

class Sink final : public tavik::ReplySink {
 public:
  void resolve(std::string json) override { promise.set_value(std::move(json)); }
  void reject(std::string json) override { promise.set_value(std::move(json)); }
  std::promise<std::string> promise;
};

std::string call(tavik::Dispatcher& dispatcher, std::string name, std::string args) {
  auto sink = std::make_shared<Sink>();
  auto future = sink->promise.get_future();
  dispatcher.dispatch({std::move(name), "workspace", std::make_shared<std::string>(std::move(args)),
                       tavik::PendingReply(sink)});
  return future.get();
}

std::string request_id(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

Json start_args(const std::string& id, const std::string& model) {
  return Json{{"requestId", id}, {"system", "s"}, {"input", "Hallo"}, {"provider", "lmstudio"},
              {"model", model},  {"effort", "high"}, {"maxTokens", 4096}};
}

std::string piece_text(int seq) {
  std::string text = std::to_string(seq);
  text.insert(0, 5 - text.size(), '0');
  text.append(kPieceText - text.size(), '0');
  return text;
}

// The floor of stopping a wait: a thread blocked in recv, woken by a shutdown of its socket.
std::vector<double> recv_wake_latencies(int rounds) {
  std::vector<double> out;
  for (int i = 0; i < rounds; ++i) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) break;
    std::promise<Clock::time_point> woke;
    std::thread reader([&] {
      char byte;
      (void)::recv(fds[0], &byte, 1, 0);
      woke.set_value(Clock::now());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto start = Clock::now();
    ::shutdown(fds[0], SHUT_RDWR);
    out.push_back(ms(woke.get_future().get() - start));
    reader.join();
    ::close(fds[0]);
    ::close(fds[1]);
  }
  return out;
}

}  // namespace

int main() {
  tavik::NativeState state;
  TimedEmitter events;
  tavik::Runtime runtime{[](const std::string& what) { std::fprintf(stderr, "panic: %s\n", what.c_str()); }};
  tavik::Dispatcher dispatcher{runtime, [](const std::string&) {}};
  auto services = std::make_shared<tavik::local_ai::AiServices>(tavik::local_ai::AiServices{
      state, events, runtime,
      [](std::string_view) -> tavik::Expected<tavik::CredentialEntry, std::string> {
        return tavik::unexpected(std::string("no keys in this benchmark"));
      },
      {}});
  tavik::local_ai::register_ai_commands(dispatcher, services);

  std::mutex sent_mutex;
  std::map<int, Clock::time_point> sent_at;  // piece -> time of its write (stream part)
  std::atomic<int> requests{0};
  LoopbackServer server([&](const ReceivedRequest& request, int) {
    ++requests;
    if (request.body.find("\"hold\"") != std::string::npos) {
      ScriptedReply held;
      held.hold_before_head = true;
      return held;
    }
    ScriptedReply reply;
    reply.headers.emplace_back("Content-Type", "text/event-stream");
    for (int i = 0; i < kStreamPieces; ++i) {
      const Json event{{"choices", {{{"index", 0}, {"delta", {{"content", piece_text(i)}}}}}}};
      reply.body.push_back({"data: " + event.dump() + "\n\n", std::chrono::milliseconds(2)});
    }
    reply.body.push_back({"data: [DONE]\n\n"});
    reply.on_send = [&](std::size_t step) {
      std::lock_guard<std::mutex> l(sent_mutex);
      sent_at[static_cast<int>(step)] = Clock::now();
    };
    return reply;
  });
  tavik::net::test_hooks::map_host("127.0.0.1", 1234, server.port());

  // 1. Cancel to closing event.
  std::vector<double> cancel_ms;
  for (int i = 0; i < kCancelRuns; ++i) {
    const std::string id = request_id(i);
    const int before = requests.load();
    call(dispatcher, "start_local_ai", start_args(id, "hold").dump());
    while (requests.load() == before) std::this_thread::sleep_for(std::chrono::microseconds(200));
    // Let the run settle into its wait for a varying time.
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + i % 80));
    const auto start = Clock::now();
    call(dispatcher, "cancel_local_ai", Json{{"requestId", id}}.dump());
    const auto closing = events.closing(id);
    if (closing.payload["kind"] != "cancelled") {
      std::fprintf(stderr, "run %d ended %s\n", i, closing.payload.dump().c_str());
      return 1;
    }
    cancel_ms.push_back(ms(closing.at - start));
  }
  const Summary cancel = summarise(cancel_ms);
  const Summary wake = summarise(recv_wake_latencies(kCancelRuns));

  // 2. Text-batch latency under a fast stream, and a plain TCP reader of the same stream.
  std::vector<double> batch_ms;
  {
    sent_at.clear();
    const std::string id = request_id(10'000);
    call(dispatcher, "start_local_ai", start_args(id, "fast").dump());
    events.closing(id);
    std::lock_guard<std::mutex> l(sent_mutex);
    for (const auto& e : events.of(id)) {
      if (e.payload["kind"] != "text") continue;
      const std::string text = e.payload["text"];
      const int last = std::stoi(text.substr(text.size() - kPieceText, 5));
      batch_ms.push_back(ms(e.at - sent_at.at(last)));
    }
  }
  std::vector<double> peer_ms;
  {
    sent_at.clear();
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), server.port()});
    const std::string body = start_args("x", "fast").dump();
    const std::string head = "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body;
    asio::write(socket, asio::buffer(head));
    std::string received;
    int next = 0;
    char buffer[16384];
    asio::error_code ec;
    while (next < kStreamPieces) {
      const std::size_t n = socket.read_some(asio::buffer(buffer), ec);
      const auto at = Clock::now();
      if (ec) break;
      received.append(buffer, n);
      std::lock_guard<std::mutex> l(sent_mutex);
      while (next < kStreamPieces && received.find(piece_text(next)) != std::string::npos) {
        peer_ms.push_back(ms(at - sent_at.at(next)));
        ++next;
      }
    }
  }
  const Summary batch = summarise(batch_ms);
  const Summary peer = summarise(peer_ms);

  std::printf("cancel to closing event (%d runs): median %.2f ms, max %.2f ms\n", kCancelRuns, cancel.median,
              cancel.max);
  std::printf("peer, recv woken by shutdown:     median %.3f ms, max %.3f ms\n", wake.median, wake.max);
  std::printf("ratio (median): %.1fx; target: max at most 5 ms (before the cancel woke the transfer: median 47 ms, "
              "max 80 ms, polled every 80 ms)\n",
              cancel.median / wake.median);
  std::printf("text batch latency (%zu events from %d pieces): median %.3f ms, max %.3f ms\n", batch_ms.size(),
              kStreamPieces, batch.median, batch.max);
  std::printf("peer, plain TCP reader:            median %.3f ms, max %.3f ms\n", peer.median, peer.max);
  std::printf("ratio (median): %.2fx\n", batch.median / peer.median);
  runtime.stop();
  return cancel.max < 200.0 ? 0 : 1;
}
