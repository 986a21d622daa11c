// Model calls through start_local_ai against a loopback server:
//  1. cancel: from cancel_local_ai to the closing "cancelled" event, 200 runs, next to a peer measured round by
//     round in the same run under the same conditions: a thread of the same kind (long-lived, default priority)
//     that waits in poll() on a socket pair and is woken by a one-byte write, as the run's wait in
//     curl_multi_poll is woken by curl_multi_wakeup. The peer is the scheduler's share of ours: the time a
//     sleeping thread needs to run again on this machine.
//  2. text batches under a fast stream (32 bytes of text every 2 ms): from the server's write of a piece to
//     the text event that carries it, next to a plain TCP reader of the same stream from the same server.
// Both pairs are measured in the same run; the ratios are printed.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

// Asio's scheduler trips GCC's null-dereference analysis when inlined at -O3.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#pragma GCC diagnostic pop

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

constexpr double kCancelTargetMs = 5.0;

struct Summary {
  double median = 0;
  double p90 = 0;
  double p99 = 0;
  double max = 0;
};
// Nearest-rank percentiles.
Summary summarise(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const auto rank = [&](double p) {
    const auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(index, 1, values.size()) - 1];
  };
  return {rank(0.5), rank(0.9), rank(0.99), values.back()};
}

std::string load_average() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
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

// The peer: a long-lived thread in poll() on a socket pair, woken by a one-byte write.
class PollWaker {
 public:
  PollWaker() {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) != 0) throw std::runtime_error("socketpair");
    thread_ = std::thread([this] { wait_loop(); });
  }
  ~PollWaker() {
    (void)::write(fds_[0], "q", 1);
    thread_.join();
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  PollWaker(const PollWaker&) = delete;
  PollWaker& operator=(const PollWaker&) = delete;

  // Lets the thread sit in its wait for settle, then wakes it: milliseconds from the write to its waking.
  double wake_after(std::chrono::milliseconds settle) {
    std::unique_lock<std::mutex> l(mutex_);
    cv_.wait(l, [&] { return waiting_; });
    const int wakes = wakes_;
    l.unlock();
    std::this_thread::sleep_for(settle);
    const auto start = Clock::now();
    (void)::write(fds_[0], "w", 1);
    l.lock();
    cv_.wait(l, [&] { return wakes_ != wakes; });
    return ms(woke_at_ - start);
  }

 private:
  void wait_loop() {
    for (;;) {
      {
        std::lock_guard<std::mutex> l(mutex_);
        waiting_ = true;
      }
      cv_.notify_all();
      pollfd wait{fds_[1], POLLIN, 0};
      (void)::poll(&wait, 1, -1);
      const auto at = Clock::now();
      char byte = 0;
      (void)::read(fds_[1], &byte, 1);
      if (byte == 'q') return;
      {
        std::lock_guard<std::mutex> l(mutex_);
        woke_at_ = at;
        waiting_ = false;
        ++wakes_;
      }
      cv_.notify_all();
    }
  }

  int fds_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool waiting_ = false;  // the thread is on its way into poll()
  int wakes_ = 0;
  Clock::time_point woke_at_;
};

void print_row(const char* name, const Summary& s) {
  std::printf("  %-44s %8.2f %8.2f %8.2f %8.2f\n", name, s.median, s.p90, s.p99, s.max);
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

  // 1. Cancel to closing event, each round next to one wake-up of the peer after the same settling time; the
  //    order within a round alternates.
  const std::string load_before = load_average();
  std::vector<double> cancel_ms;
  std::vector<double> wake_ms;
  PollWaker waker;
  const auto cancel_once = [&](int i, std::chrono::milliseconds settle) -> bool {
    const std::string id = request_id(i);
    const int before = requests.load();
    call(dispatcher, "start_local_ai", start_args(id, "hold").dump());
    while (requests.load() == before) std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::this_thread::sleep_for(settle);
    const auto start = Clock::now();
    call(dispatcher, "cancel_local_ai", Json{{"requestId", id}}.dump());
    const auto closing = events.closing(id);
    if (closing.payload["kind"] != "cancelled") {
      std::fprintf(stderr, "run %d ended %s\n", i, closing.payload.dump().c_str());
      return false;
    }
    cancel_ms.push_back(ms(closing.at - start));
    return true;
  };
  for (int i = 0; i < kCancelRuns; ++i) {
    // Both waits settle for a varying time.
    const std::chrono::milliseconds settle(1 + i % 80);
    if (i % 2 == 0 && !cancel_once(i, settle)) return 1;
    wake_ms.push_back(waker.wake_after(settle));
    if (i % 2 == 1 && !cancel_once(i, settle)) return 1;
  }
  const std::string load_after = load_average();
  const Summary cancel = summarise(cancel_ms);
  const Summary wake = summarise(wake_ms);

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

  std::printf("cancel to closing event, %d runs, each next to one wake-up of the peer (load %s at the start, %s at "
              "the end)\n",
              kCancelRuns, load_before.c_str(), load_after.c_str());
  std::printf("  %-44s %8s %8s %8s %8s\n", "ms", "median", "p90", "p99", "max");
  print_row("ours: cancel_local_ai to the closing event", cancel);
  print_row("peer: poll() woken by a write, other thread", wake);
  std::printf("  ratio ours/peer: median %.2fx, p99 %.2fx, max %.2fx\n", cancel.median / wake.median,
              cancel.p99 / wake.p99, cancel.max / wake.max);
  std::printf("  target: max at most %.0f ms: %s (ours %.2f ms). Before the cancel woke the transfer: median 47 ms, "
              "max 80 ms, polled every 80 ms\n",
              kCancelTargetMs, cancel.max <= kCancelTargetMs ? "met" : "missed", cancel.max);
  if (wake.max > kCancelTargetMs) {
    std::printf("  the peer's own max is %.2f ms: this machine's scheduling latency is above the target; judge ours "
                "by the peer here\n",
                wake.max);
  }
  std::printf("text batch latency (%zu events from %d pieces): median %.3f ms, max %.3f ms\n", batch_ms.size(),
              kStreamPieces, batch.median, batch.max);
  std::printf("peer, plain TCP reader:            median %.3f ms, max %.3f ms\n", peer.median, peer.max);
  std::printf("ratio (median): %.2fx\n", batch.median / peer.median);
  runtime.stop();
  return cancel.max < 200.0 ? 0 : 1;
}
