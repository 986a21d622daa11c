// The desktop end of the browser bridge, over a real loopback connection: whatever bytes a peer sends, a
// capture reaches a window only when the request opened with the key, read and passed every check, and the
// peer gets a reply exactly then — an Ack sealed with the key that names the request. The same request sent
// again is a replay: nothing reaches a window and nothing is answered.
//
// Input: one byte of choices (bit 0: the rest is a request's plaintext, framed and sealed here with the key;
// otherwise the rest is sent as it stands), then the bytes.
//
// One listener serves the whole run, and no connection of the harness outlives its input in TIME_WAIT (a run
// makes thousands of connections a second, which would use up the loopback ports): SO_LINGER 0 on the
// listener (which the accepted connections inherit) and on the peer makes each close a reset, and the peer
// never half-closes first (a side that sends the first FIN and then receives one is left in TIME_WAIT).
// Where the server needs the end of the stream to stop reading (less than a whole frame was sent), the peer
// ends the stream with a reset before the server takes the connection: such a request cannot be answered,
// and a capture that still reached a window breaks the property as before. TCP_NODELAY, inherited as well,
// puts each of the server's writes on the wire at once, so that its closing reset never drops reply bytes
// still held back. The fuzzer's timer interrupts blocking calls now and then (it installs its handler
// without SA_RESTART): the harness carries each call of its own through EINTR.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge_server.hpp"
#include "fuzz_check.hpp"
#include "tavik/bridge.hpp"
#include "tavik/unique_fd.hpp"
#include "tavik/url.hpp"

using namespace tavik::bridge;

namespace {

// The fixed wall clock the requests' sent_at is judged against (seeds use it).
constexpr std::uint64_t kNow = 1'765'700'000;

constexpr std::array<std::uint8_t, kKeySize> kKey = {
    0x3a, 0x91, 0x27, 0x4c, 0xe5, 0x0b, 0x68, 0xd2, 0x1f, 0x86, 0x5d, 0xb3, 0x70, 0x0e, 0x9a, 0x44,
    0xc1, 0x2d, 0x58, 0xf6, 0x13, 0x7b, 0xa0, 0x39, 0x8e, 0x62, 0xd7, 0x05, 0xbc, 0x4f, 0x96, 0x21};

struct Listener {
  tavik::UniqueFd fd;
  std::uint16_t port = 0;
};

// A close of the socket is a reset: nothing is left in TIME_WAIT.
bool reset_on_close(int fd) {
  const linger option{1, 0};
  return ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option) == 0;
}

bool no_delay(int fd) {
  const int on = 1;
  return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

// Waits until the socket is ready for the events, through interruptions; false on an error.
bool wait_ready(int fd, short events) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, -1);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// Connects to the listener. A connect() that a signal interrupts goes on by itself, so its outcome is waited
// for rather than asked for again.
bool connect_to(int fd, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
  if (errno != EINTR && errno != EINPROGRESS) return false;
  if (!wait_ready(fd, POLLOUT)) return false;
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

const Listener& listener() {
  static const Listener l = [] {
    Listener out{tavik::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), 0};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    TAVIK_FUZZ_CHECK(out.fd.ok() && reset_on_close(out.fd.get()) && no_delay(out.fd.get()));
    TAVIK_FUZZ_CHECK(::bind(out.fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    TAVIK_FUZZ_CHECK(::listen(out.fd.get(), 16) == 0);
    socklen_t size = sizeof address;
    TAVIK_FUZZ_CHECK(::getsockname(out.fd.get(), reinterpret_cast<sockaddr*>(&address), &size) == 0);
    out.port = ntohs(address.sin_port);
    return out;
  }();
  return l;
}

struct Exchange {
  std::vector<std::string> emitted;  // payloads handed to a window
  std::string reply;                 // what the peer read back
};

// Whether the bytes hold what the server reads of a request without needing the stream's end: a whole frame
// (the header and the body it announces), or a header announcing a length that is never read.
bool whole_frame(std::string_view bytes) {
  if (bytes.size() < BridgeFrame::kHeaderSize) return false;
  const std::span<const std::uint8_t, BridgeFrame::kHeaderSize> header(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), BridgeFrame::kHeaderSize);
  const std::uint32_t length = BridgeFrame::body_length(header);
  return !BridgeFrame::length_allowed(length, kMaxFrame) || bytes.size() - BridgeFrame::kHeaderSize >= length;
}

// Sends the bytes, lets the server take the connection and reads the reply; a request that is not whole is
// reset before the server takes it.
Exchange exchange(BridgeServer& server, const std::vector<std::string>& emitted_before, std::vector<std::string>& sink,
                  std::string_view bytes) {
  const Listener& l = listener();
  tavik::UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  TAVIK_FUZZ_CHECK(client.ok() && reset_on_close(client.get()) && connect_to(client.get(), l.port));
  // Sent before the server reads: what the socket buffers cannot take is not sent (the request is then not
  // whole, and the server sees the stream end early), so a long input never waits on itself.
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(client.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  if (!whole_frame(bytes.substr(0, sent))) client.reset();
  // The connection waits in the listener's queue before the server is asked to take it, so that its accept()
  // never blocks (and cannot be interrupted).
  TAVIK_FUZZ_CHECK(wait_ready(l.fd.get(), POLLIN));
  server.accept_and_serve(l.fd.get());
  Exchange out;
  std::array<char, 4096> buffer{};
  while (client.ok()) {
    const ssize_t n = ::recv(client.get(), buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.reply.append(buffer.data(), static_cast<std::size_t>(n));
  }
  out.emitted.assign(sink.begin() + static_cast<std::ptrdiff_t>(emitted_before.size()), sink.end());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool seal = (data[0] & 1) != 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const tavik::Bytes key(kKey);

  std::string sent(rest);
  if (seal) {
    const auto body = seal_frame_body(rest, key);
    TAVIK_FUZZ_CHECK(body.ok());
    const auto header = BridgeFrame::header(static_cast<std::uint32_t>(body->size()));
    sent.assign(header.begin(), header.end());
    sent.append(reinterpret_cast<const char*>(body->data()), body->size());
  }

  std::vector<std::string> sink;
  BridgeServices services;
  services.window_visible = [](std::string_view) { return false; };
  services.emit = [&sink](std::string_view label, std::string_view event, std::string payload) -> tavik::Status {
    TAVIK_FUZZ_CHECK(label == "bar" && event == kBrowserContextEvent);
    sink.push_back(std::move(payload));
    return {};
  };
  services.wall_seconds = [] { return kNow; };
  // The harness's own connections: the peer's owner is not what is fuzzed.
  services.peer_user = [](int) { return tavik::platform::PeerUser::Own; };
  // Each connection a minute after the last, so that the rate window never refuses one.
  services.monotonic_now = [t = std::chrono::steady_clock::time_point{}]() mutable {
    t += std::chrono::seconds(61);
    return t;
  };
  BridgeServer server(tavik::SecretBytes(kKey.begin(), kKey.end()), services);

  const auto first = exchange(server, {}, sink, sent);
  TAVIK_FUZZ_CHECK(first.emitted.size() <= 1);
  TAVIK_FUZZ_CHECK(first.emitted.empty() == first.reply.empty());
  if (first.emitted.empty()) return 0;

  // Only a sealed request gets through, and only one that reads and passes the checks.
  TAVIK_FUZZ_CHECK(seal);
  const auto request = read_bridge_request(rest);
  TAVIK_FUZZ_CHECK(request && request->origin == kAllowedExtensionOrigin && is_uuid_text(request->request_id));
  TAVIK_FUZZ_CHECK(check_browser_capture(request->capture).ok());
  // The window gets the capture with its address as parsed: parsing that form again changes nothing.
  const auto accepted = accept_browser_capture(request->capture);
  TAVIK_FUZZ_CHECK(accepted.ok());
  const auto shown = read_browser_capture(first.emitted[0]);
  TAVIK_FUZZ_CHECK(shown && *shown == *accepted);
  const auto reparsed = tavik::parse_url(shown->url);
  TAVIK_FUZZ_CHECK(reparsed.ok() && reparsed->href() == shown->url);

  // The reply: one frame whose body opens with the key to the Ack of this request.
  TAVIK_FUZZ_CHECK(first.reply.size() > BridgeFrame::kHeaderSize);
  const auto* reply = reinterpret_cast<const std::uint8_t*>(first.reply.data());
  const std::span<const std::uint8_t, BridgeFrame::kHeaderSize> reply_header(reply, BridgeFrame::kHeaderSize);
  TAVIK_FUZZ_CHECK(BridgeFrame::body_length(reply_header) == first.reply.size() - BridgeFrame::kHeaderSize);
  const auto opened = open_frame_body(tavik::Bytes(reply + BridgeFrame::kHeaderSize, first.reply.size() -
                                                   BridgeFrame::kHeaderSize), key);
  TAVIK_FUZZ_CHECK(opened.ok());
  const auto ack = read_ack(std::string_view(reinterpret_cast<const char*>(opened->data()), opened->size()));
  TAVIK_FUZZ_CHECK(ack && ack->ok && ack->request_id == request->request_id);

  // The same request again is a replay.
  const std::vector<std::string> before = sink;
  const auto again = exchange(server, before, sink, sent);
  TAVIK_FUZZ_CHECK(again.emitted.empty() && again.reply.empty());
  return 0;
}
