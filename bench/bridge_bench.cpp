// The browser bridge's exchange for a capture of 100,000 characters: from the host's connect to the Ack
// opened (request sealed, framed and sent; the server's read, open, checks, replay cache and hand-over to a
// window; the sealed Ack read and opened), median of 200 runs, next to a plain loopback TCP echo of the same
// frame bytes (connect, send, read them all back) measured in the same run. The window hand-over is a no-op
// here: what it costs in the program is the page's, not the bridge's.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_server.hpp"
#include "tavik/random.hpp"
#include "tavik/stream_io.hpp"
#include "tavik/uuid.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace tavik;
using namespace tavik::bridge;

constexpr int kRuns = 200;
constexpr int kWarmUp = 10;
constexpr std::size_t kCaptureChars = 100'000;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

UniqueFd listen_on_loopback(std::uint16_t& port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd.get(), 128) != 0) {
    std::perror("listen");
    std::exit(1);
  }
  socklen_t size = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return fd;
}

UniqueFd connect_to(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  return fd;
}

// 100,000 characters of ordinary prose with some two-byte letters and line breaks.
std::string capture_text() {
  const std::u8string sentence = u8"Die Lichtreaktion läuft in den Thylakoiden ab; Wasser wird gespalten.\n";
  std::string text;
  std::size_t chars = 0;
  while (chars < kCaptureChars) {
    for (const char8_t byte : sentence) {
      if (chars == kCaptureChars) break;
      text.push_back(static_cast<char>(byte));
      if ((byte & 0xC0) != 0x80) ++chars;  // a character's first byte
    }
  }
  // A two-byte letter cut after its first byte would leave invalid text.
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0xC0) text.pop_back();
  return text;
}

// One exchange as the host makes it; false when no Ack for this request came back.
bool exchange(std::uint16_t port, const SecretBytes& key, const BrowserCapture& capture) {
  const auto id = new_uuid_v4();
  if (!id) return false;
  const BridgeRequest request{to_string(*id), unix_time_now(), std::string(kAllowedExtensionOrigin), capture};
  const UniqueFd fd = connect_to(port);
  const auto send = [&fd](Bytes bytes) { return write_all(fd.get(), bytes) == IoOutcome::Done; };
  if (!send_sealed_frame(write_bridge_request_json(request), key, send).ok()) return false;
  std::array<std::uint8_t, BridgeFrame::kHeaderSize> reply_header{};
  if (read_exact(fd.get(), reply_header) != IoOutcome::Done) return false;
  const std::uint32_t length = BridgeFrame::body_length(reply_header);
  if (!BridgeFrame::length_allowed(length, kHostMaxAckFrame)) return false;
  ByteBuffer body(length);
  if (read_exact(fd.get(), body) != IoOutcome::Done) return false;
  const auto plaintext = open_frame_body(body, key);
  if (!plaintext) return false;
  const auto ack = read_ack(std::string_view(reinterpret_cast<const char*>(plaintext->data()), plaintext->size()));
  return ack && ack->ok && ack->request_id == request.request_id;
}

// The peer: the same number of bytes sent and read back whole.
void echo(std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
  const UniqueFd fd = connect_to(port);
  std::vector<std::uint8_t> back(bytes.size());
  if (write_all(fd.get(), bytes) != IoOutcome::Done || read_exact(fd.get(), back) != IoOutcome::Done ||
      back != bytes) {
    std::fputs("echo failed\n", stderr);
    std::exit(1);
  }
}

}  // namespace

int main() {
  SecretBytes key(kKeySize);
  if (!fill_random(key)) return 1;
  const BrowserCapture capture{1, "Photosynthese – Lichtreaktion", "https://example.org/biologie/photosynthese",
                               capture_text(), "2026-12-14T02:40:00.250+01:00", "selection"};
  if (!check_browser_capture(capture)) {
    std::fputs("the benchmark's capture is not valid\n", stderr);
    return 1;
  }

  // The bridge server as the program runs it, its connections counted in windows of their own: the rate window
  // guards the program, not what is measured.
  BridgeServices services;
  services.window_visible = [](std::string_view) { return true; };
  services.emit = [](std::string_view, std::string_view, std::string) -> Status { return {}; };
  services.peer_user = platform::loopback_peer_user;
  auto windows = std::make_shared<std::atomic<int>>(0);
  services.monotonic_now = [windows] { return Clock::time_point{} + (++*windows) * (kRateWindow + kRateWindow); };
  std::uint16_t bridge_port = 0;
  UniqueFd bridge_listener = listen_on_loopback(bridge_port);
  std::atomic<bool> measured{false};
  std::thread server([&] {
    BridgeServer bridge(key, services);
    while (!measured) bridge.serve_turn(bridge_listener.get(), std::chrono::milliseconds(50));
  });

  // What one exchange sends, for the echo peer: a frame of a request of the same capture.
  const auto sample = seal_frame_body(
      write_bridge_request_json({"6ba7b810-9dad-11d1-80b4-00c04fd430c8", unix_time_now(),
                                 std::string(kAllowedExtensionOrigin), capture}),
      key);
  std::vector<std::uint8_t> frame_bytes;
  const auto sample_header = BridgeFrame::header(static_cast<std::uint32_t>(sample->size()));
  frame_bytes.insert(frame_bytes.end(), sample_header.begin(), sample_header.end());
  frame_bytes.insert(frame_bytes.end(), sample->begin(), sample->end());
  std::uint16_t echo_port = 0;
  UniqueFd echo_listener = listen_on_loopback(echo_port);
  std::thread echo_server([&] {
    for (int i = 0; i < kWarmUp + kRuns; ++i) {
      const UniqueFd fd(::accept4(echo_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      std::vector<std::uint8_t> received(frame_bytes.size());
      if (read_exact(fd.get(), received) == IoOutcome::Done) (void)write_all(fd.get(), received);
    }
  });

  std::vector<double> bridge_ms, echo_ms;
  for (int i = 0; i < kWarmUp + kRuns; ++i) {
    // Interleaved, so that both see the same machine load.
    auto start = Clock::now();
    if (!exchange(bridge_port, key, capture)) {
      std::fputs("the bridge exchange failed\n", stderr);
      return 1;
    }
    const double bridge_run = ms(Clock::now() - start);
    start = Clock::now();
    echo(echo_port, frame_bytes);
    const double echo_run = ms(Clock::now() - start);
    if (i >= kWarmUp) {
      bridge_ms.push_back(bridge_run);
      echo_ms.push_back(echo_run);
    }
  }
  measured = true;
  server.join();
  echo_server.join();

  const double bridge = median(bridge_ms), peer = median(echo_ms);
  std::printf("capture of %zu characters, frame of %zu bytes, median of %d runs\n", kCaptureChars, frame_bytes.size(),
              kRuns);
  std::printf("bridge exchange (connect to Ack opened): %.3f ms\n", bridge);
  std::printf("loopback TCP echo of the same bytes:     %.3f ms\n", peer);
  std::printf("ratio: %.2fx (target: at most 5x)\n", bridge / peer);
  return 0;
}
