// The bridge's desktop end on a real loopback listener, with clocks, windows and the credential store in
// the test's hands; and tavik_native_host's run against it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "bridge/bridge_server.hpp"
#include "bridge/native_host.hpp"
#include "fake_window_system.hpp"
#include "lib/diagnostic_log.hpp"
#include "memory_credential_store.hpp"
#include "tavik/app_identifier.hpp"
#include "tavik/random.hpp"
#include "tavik/stream_io.hpp"

namespace tavik::bridge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t kNow = 1'714'557'600;
constexpr std::string_view kRequestId = "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}";

BrowserCapture capture() {
  return {1, "Seite", "https://example.org/", "Ausgewählter Text", "2024-05-01T10:00:00Z", "selection"};
}

BridgeRequest request(std::string id = std::string(kRequestId), std::uint64_t sent_at = kNow) {
  return {std::move(id), sent_at, std::string(kAllowedExtensionOrigin), capture()};
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string frame(const ByteBuffer& body, std::optional<std::uint32_t> length = std::nullopt) {
  const auto header = BridgeFrame::header(length.value_or(static_cast<std::uint32_t>(body.size())));
  std::string out(header.begin(), header.end());
  out.append(body.begin(), body.end());
  return out;
}

struct Emitted {
  std::string label, event, payload;
};

class BridgeServerTest : public ::testing::Test {
 public:
  void SetUp() override {
    key_.resize(kKeySize);
    ASSERT_TRUE(fill_random(key_));
    listener_ = listen_on_loopback();
    server_ = std::make_unique<BridgeServer>(key_, services());
  }

  static UniqueFd listen_on_loopback() {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd.get(), 128), 0);
    return fd;
  }
  static std::uint16_t port_of(int listener) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
  }
  std::uint16_t port() const { return port_of(listener_.get()); }

  static UniqueFd connect_to(std::uint16_t port) {
    UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return client;
  }

  // Everything the peer sends until it ends the stream (or the deadline passes).
  static std::string read_to_end(int fd, Deadline deadline) {
    std::string answer;
    std::array<char, 4096> buffer{};
    while (std::chrono::steady_clock::now() < *deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      answer.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return answer;
  }

  BridgeServices services() {
    BridgeServices s;
    s.window_visible = [this](std::string_view label) {
      std::lock_guard lock(mutex_);
      return label == "workspace" && workspace_visible_;
    };
    s.emit = [this](std::string_view label, std::string_view event, std::string payload) -> Status {
      std::lock_guard lock(mutex_);
      if (!emit_works_) return fail(errors::NATIVE_STATE);
      emitted_.push_back({std::string(label), std::string(event), std::move(payload)});
      return {};
    };
    s.credentials = store_;
    s.wall_seconds = [this] { return wall_.load(); };
    s.monotonic_now = [this] { return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(mono_.load())); };
    s.peer_user = platform::loopback_peer_user;  // the system's answer: every peer here is the test's own
    return s;
  }

  // The descriptors the server holds for connections accepted on the port: the sockets of this process whose
  // own end is that port and that have a peer (the listener has none).
  static std::size_t server_connections(std::uint16_t port) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      const int fd = std::atoi(entry.path().filename().c_str());
      struct stat info {};
      if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
      sockaddr_storage local{}, peer{};
      socklen_t local_size = sizeof local, peer_size = sizeof peer;
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 || local.ss_family != AF_INET ||
          ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port) != port)
        continue;
      if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) == 0) ++count;
    }
    return count;
  }

  // Whether the server has ended the client's connection (its end of the stream, or a reset), without waiting.
  static bool ended_by_server(int client) {
    char byte = 0;
    const ssize_t n = ::recv(client, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }

  // Sends the bytes on a fresh connection that the server serves, and returns everything it answered.
  std::string exchange(std::string_view bytes) {
    std::thread serving([this] { server_->accept_and_serve(listener_.get()); });
    UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    (void)write_all(client.get(), bytes_of(bytes), deadline_in(2min));  // only against a hang
    std::string answer;
    std::array<char, 4096> buffer{};
    for (;;) {
      const ssize_t n = ::recv(client.get(), buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      answer.append(buffer.data(), static_cast<std::size_t>(n));
    }
    serving.join();
    return answer;
  }

  std::string sealed(std::string_view plaintext, const SecretBytes& key) { return frame(*seal_frame_body(plaintext, key)); }
  std::string sealed(const BridgeRequest& r) { return sealed(write_bridge_request_json(r), key_); }

  // The Ack's plaintext in an answer, or "<none>".
  std::string opened_ack(const std::string& answer) {
    if (answer.size() < 4) return "<none>";
    std::array<std::uint8_t, 4> header{};
    std::memcpy(header.data(), answer.data(), 4);
    EXPECT_EQ(BridgeFrame::body_length(header), answer.size() - 4);
    const auto opened = open_frame_body(bytes_of(std::string_view(answer).substr(4)), key_);
    if (!opened) return "<unopenable>";
    return std::string(opened->begin(), opened->end());
  }

  std::vector<Emitted> emitted() {
    std::lock_guard lock(mutex_);
    return emitted_;
  }

  SecretBytes key_;
  std::shared_ptr<platform::MemoryCredentialStore> store_ = std::make_shared<platform::MemoryCredentialStore>();
  UniqueFd listener_;
  std::unique_ptr<BridgeServer> server_;
  std::atomic<std::uint64_t> wall_{kNow};
  std::atomic<std::int64_t> mono_{1'000'000'000'000};
  std::mutex mutex_;
  bool workspace_visible_ = false;
  bool emit_works_ = true;
  std::vector<Emitted> emitted_;
};

TEST_F(BridgeServerTest, AcceptedCaptureGoesToOneWindowAndIsAcknowledgedWithTheIdAsReceived) {
  for (const bool visible : {false, true}) {
    SCOPED_TRACE(visible ? "workspace visible" : "workspace hidden");
    workspace_visible_ = visible;
    const std::string id = visible ? "urn:UUID:6ba7b810-9dad-11d1-80b4-00c04fd430c8" : std::string(kRequestId);
    const std::string answer = exchange(sealed(request(id)));
    EXPECT_EQ(opened_ack(answer), R"({"request_id":")" + id + R"(","ok":true})");
    const auto events = emitted();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].label, visible ? "workspace" : "bar");
    EXPECT_EQ(events[0].event, "tavik:browser-context");
    EXPECT_EQ(events[0].payload, browser_context_payload(capture()));
    emitted_.clear();
  }
}

// A host that stopped waiting for its Ack ends its side of the connection and reports the capture as failed: a
// request read after that is not handed over (its sender, here the same request on a connection that stays open,
// is served as before). Nothing else tells the server that the host gave up: the connection's time has not run out.
TEST_F(BridgeServerTest, ARequestWhoseHostGaveUpIsNotHandedOver) {
  for (const bool gave_up : {true, false}) {
    SCOPED_TRACE(gave_up ? "the host ended its side after the frame" : "the host waits");
    const BridgeRequest r = request(gave_up ? "6ba7b810-9dad-11d1-80b4-00c04fd430c8" : "6ba7b811-9dad-11d1-80b4-00c04fd430c8");
    const UniqueFd client = connect_to(port());
    ASSERT_EQ(write_all(client.get(), bytes_of(sealed(r)), deadline_in(2min)), IoOutcome::Done);
    if (gave_up) {
      ASSERT_EQ(::shutdown(client.get(), SHUT_WR), 0);
    }
    server_->accept_and_serve(listener_.get());
    const std::string answer = read_to_end(client.get(), deadline_in(2min));
    if (gave_up) {
      EXPECT_EQ(answer, "");
      EXPECT_TRUE(emitted().empty());
    } else {
      EXPECT_EQ(opened_ack(answer), R"({"request_id":")" + r.request_id + R"(","ok":true})");
      EXPECT_EQ(emitted().size(), 1u);
    }
  }
}

TEST_F(BridgeServerTest, RefusedRequestsEndWithoutAReply) {
  const SecretBytes other_key(kKeySize, 0x42);
  const std::string valid_json = write_bridge_request_json(request());
  struct Row {
    std::string name;
    std::function<std::string(BridgeServerTest&)> bytes;
  };
  const auto with = [](std::function<void(BridgeRequest&)> change) {
    return [change](BridgeServerTest& t) {
      BridgeRequest r = request();
      change(r);
      return t.sealed(r);
    };
  };
  const Row rows[] = {
      {"origin without its final /",
       with([](BridgeRequest& r) { r.origin = std::string(kAllowedExtensionOrigin.substr(0, kAllowedExtensionOrigin.size() - 1)); })},
      {"request id of 35 characters", with([](BridgeRequest& r) { r.request_id = "6ba7b810-9dad-11d1-80b4-00c04fd430c"; })},
      {"241-character title", with([](BridgeRequest& r) { r.capture.title = std::string(241, 't'); })},
      {"sent 6 s ahead", with([](BridgeRequest& r) { r.sent_at = kNow + 6; })},
      {"sent 31 s before", with([](BridgeRequest& r) { r.sent_at = kNow - 31; })},
      {"sent at the largest time", with([](BridgeRequest& r) { r.sent_at = UINT64_MAX; })},
      {"a second value after the request", [&](BridgeServerTest& t) { return t.sealed(valid_json + " {}", t.key_); }},
      {"sealed with the key of an earlier start", [&](BridgeServerTest& t) { return t.sealed(valid_json, other_key); }},
      {"frame length 0", [](BridgeServerTest&) { return frame({}, 0); }},
      {"frame length 33",
       [&](BridgeServerTest& t) {
         const std::string whole = t.sealed(valid_json, t.key_);
         return frame(ByteBuffer(whole.begin() + 4, whole.begin() + 4 + 33));
       }},
      {"frame length 1,048,577", [](BridgeServerTest&) { return frame(ByteBuffer(100, 1), 1'048'577); }},
      {"frame shorter than its length", [&](BridgeServerTest& t) { return t.sealed(valid_json, t.key_).substr(0, 40); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(exchange(row.bytes(*this)), "");
  }
  EXPECT_TRUE(emitted().empty());
}

// The URL parser accepts addresses whose text differs from what they mean: tabs and newlines are dropped,
// C0 controls and spaces trimmed, backslashes read as slashes, dot segments resolved. The page is handed the
// address as parsed and serialised (the meaning the checks judged), never the text as it came.
TEST_F(BridgeServerTest, ThePageReceivesTheCheckedAddressInItsParsedForm) {
  struct Row {
    std::string received;
    std::string shown;
  };
  const Row rows[] = {
      {"\thttps://example.org/", "https://example.org/"},
      {"http:\\\\evil.example\\x", "http://evil.example/x"},
      {"https://exa\nmple.org/pa\tth", "https://example.org/path"},
      {"http://evil.example\r\n/x", "http://evil.example/x"},
      {" https://example.org/ x ", "https://example.org/%20x"},
      {"https://example.org/\x01", "https://example.org/"},
      {"HTTPS://Example.ORG:443/a/./b/../c", "https://example.org/a/c"},
      {"https://:@example.org/", "https://example.org/"},
      {"https://\xe4\xbe\x8b\xe3\x81\x88.jp/", "https://xn--r8jz45g.jp/"},
      {"https://example.org/page?q=1#top", "https://example.org/page?q=1#top"},
  };
  char last = '0';
  for (const Row& row : rows) {
    SCOPED_TRACE(row.received);
    emitted_.clear();
    BridgeRequest r = request(std::string("6ba7b810-9dad-11d1-80b4-00c04fd430c") + last++);
    r.capture.url = row.received;
    EXPECT_NE(opened_ack(exchange(sealed(r))), "<none>");
    const auto events = emitted();
    ASSERT_EQ(events.size(), 1u);
    const auto shown = read_browser_capture(events[0].payload);
    ASSERT_TRUE(shown.has_value()) << events[0].payload;
    EXPECT_EQ(shown->url, row.shown);
    BrowserCapture expected = r.capture;
    expected.url = row.shown;
    EXPECT_EQ(events[0].payload, browser_context_payload(expected)) << "only the address is rewritten";
  }
}

TEST_F(BridgeServerTest, FreshnessAcceptsFromThirtySecondsBeforeToFiveAhead) {
  char last = '0';
  for (const std::uint64_t sent_at : {kNow + 5, kNow - 30, kNow}) {
    const std::string id = std::string("6ba7b810-9dad-11d1-80b4-00c04fd430c") + ++last;
    EXPECT_NE(opened_ack(exchange(sealed(request(id, sent_at)))), "<none>") << sent_at;
  }
  EXPECT_EQ(emitted().size(), 3u);
}

TEST_F(BridgeServerTest, ARequestIsAcceptedOnceEvenWhenItsWindowCouldNotBeReached) {
  EXPECT_NE(opened_ack(exchange(sealed(request()))), "<none>");
  EXPECT_EQ(exchange(sealed(request())), "") << "replayed";
  // The same id in another form is another text.
  const std::string other_form = "6ba7b8109dad11d180b400c04fd430c8";
  emit_works_ = false;
  EXPECT_EQ(exchange(sealed(request(other_form))), "") << "no Ack without the event";
  emit_works_ = true;
  EXPECT_EQ(exchange(sealed(request(other_form))), "") << "its id was recorded all the same";
  // 31 s later the first entry is purged, but by then its sent_at is too old to pass anyway.
  wall_ = kNow + 31;
  EXPECT_EQ(exchange(sealed(request())), "");
  EXPECT_EQ(emitted().size(), 1u);
}

TEST_F(BridgeServerTest, OnlyFramesThatOpenWithTheKeyCountAgainstTheRateWindow) {
  // Frames that do not open with the key take nothing from the window, however many there are.
  const std::string foreign = sealed(write_bridge_request_json(request()), SecretBytes(kKeySize, 0x42));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(exchange(i % 2 == 0 ? frame({}, 0) : foreign), "");
  // Frames sealed with the key count whether they are accepted or not: 59 stale ones, then the 60th is served.
  for (int i = 0; i < 59; ++i) ASSERT_EQ(exchange(sealed(request(std::string(kRequestId), kNow - 31))), "");
  EXPECT_NE(opened_ack(exchange(sealed(request()))), "<none>") << "60th";
  mono_ += std::chrono::nanoseconds(60s).count();  // exactly 60 s still counts as inside
  const std::string other_id = "6ba7b810-9dad-11d1-80b4-00c04fd430c9";
  EXPECT_EQ(exchange(sealed(request(other_id))), "") << "61st";
  EXPECT_EQ(emitted().size(), 1u);
  mono_ += std::chrono::nanoseconds(500ms).count();
  EXPECT_NE(opened_ack(exchange(sealed(request(other_id)))), "<none>") << "a new window 60.5 s after the first";
}

// Peers that cannot seal a frame, in numbers and holding their connections open, delay no capture that is
// sealed with the key: it is answered while they still hold theirs.
TEST_F(BridgeServerTest, ACaptureIsAnsweredWhilePeersWithoutTheKeyHoldConnectionsOpen) {
  const std::string foreign = sealed(write_bridge_request_json(request()), SecretBytes(kKeySize, 0x42));
  const auto declared = [](std::size_t length, std::size_t sent) {
    const auto header = BridgeFrame::header(static_cast<std::uint32_t>(length));
    return std::string(header.begin(), header.end()) + std::string(sent, 'x');
  };
  struct Row {
    std::string name;
    std::size_t peers;
    std::function<std::string(std::size_t peer)> sends;
    // The server's first turn comes only after every peer and the capture connected: all are accepted in one
    // turn, and the capture's frame waits for room beside peers whose time runs out with its own.
    bool one_turn = false;
  };
  const Row rows[] = {
      {"200 that send nothing", 200, [](std::size_t) { return std::string(); }},
      {"200 that send 2 bytes of a length", 200, [](std::size_t) { return std::string("\x10\x00", 2); }},
      {"200 that declare the largest frame and send 100 bytes of it", 200,
       [&](std::size_t) { return declared(kMaxFrame, 100); }},
      {"40 that send half of the largest frame", 40, [&](std::size_t) { return declared(kMaxFrame, kMaxFrame / 2); }},
      {"40 that send half of the largest frame, accepted in one turn with the capture", 40,
       [&](std::size_t) { return declared(kMaxFrame, kMaxFrame / 2); }, true},
      {"200 whole frames that do not open with the key", 200,
       [&](std::size_t peer) { return peer % 2 == 0 ? foreign : declared(64, 64); }},
      {"4 times as many silent peers as connections are read side by side", 4 * kMaxPendingConnections,
       [](std::size_t) { return std::string(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const UniqueFd listener = listen_on_loopback();
    const std::uint16_t at = port_of(listener.get());
    BridgeServer server(key_, services());
    std::atomic<bool> stop{false};
    std::thread serving;
    const auto serve = [&] {
      serving = std::thread([&] {
        while (!stop) server.serve_turn(listener.get(), 50ms);
      });
    };
    if (!row.one_turn) serve();

    std::vector<UniqueFd> held;
    for (std::size_t i = 0; i < row.peers; ++i) {
      held.push_back(connect_to(at));
      const std::string bytes = row.sends(i);
      if (!bytes.empty()) (void)::send(held.back().get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    const auto start = std::chrono::steady_clock::now();
    const UniqueFd client = connect_to(at);
    EXPECT_EQ(write_all(client.get(), bytes_of(sealed(request())), deadline_in(2min)), IoOutcome::Done);
    if (row.one_turn) serve();
    // Read while every peer still holds its connection (they are let go below); the deadline only guards
    // against a hang.
    const std::string answer = read_to_end(client.get(), deadline_in(2min));
    const double waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(opened_ack(answer), R"({"request_id":")" + std::string(kRequestId) + R"(","ok":true})");
    std::printf("[ bridge   ] %s: answered after %.1f ms\n", row.name.c_str(), waited);

    stop = true;
    serving.join();
    held.clear();
  }
  EXPECT_EQ(emitted().size(), std::size(rows));
}

// Other users' programs on the machine can connect to the port too. The system tells whose each peer is (here
// the test answers in its place); a connection that is not the user's own, or whose owner is unknown, is closed
// as it is accepted: it takes none of the places, none of the bytes and none of the time the owner's need.
TEST_F(BridgeServerTest, AnotherUsersConnectionsAreClosedAtAcceptAndTakeNoPlace) {
  std::mutex owners_mutex;
  std::map<std::uint16_t, platform::PeerUser> owners;  // by the client's port; others are the user's own
  BridgeServices s = services();
  s.peer_user = [&](int connection) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(connection, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return platform::PeerUser::Unknown;
    std::lock_guard lock(owners_mutex);
    const auto found = owners.find(ntohs(peer.sin_port));
    return found == owners.end() ? platform::PeerUser::Own : found->second;
  };
  BridgeServer server(key_, s);

  // As many as the backlog holds: some silent, some with part of the largest frame, a few of unknown owner.
  std::vector<UniqueFd> others;
  for (std::size_t i = 0; i < 120; ++i) {
    UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(client.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
    {
      std::lock_guard lock(owners_mutex);
      owners[ntohs(address.sin_port)] = i % 10 == 9 ? platform::PeerUser::Unknown : platform::PeerUser::Other;
    }
    address.sin_port = htons(port());
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (i % 2 == 1) {
      const auto header = BridgeFrame::header(static_cast<std::uint32_t>(kMaxFrame));
      const std::string part = std::string(header.begin(), header.end()) + std::string(1000, 'x');
      ASSERT_EQ(::send(client.get(), part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size()));
    }
    others.push_back(std::move(client));
  }
  // They all wait in the backlog; a few turns take every one of them out of it.
  for (int turn = 0; turn < 3; ++turn) server.serve_turn(listener_.get(), 0ms);
  EXPECT_EQ(server.open_connections(), 0u);
  EXPECT_EQ(server_connections(port()), 0u);
  std::size_t closed = 0;
  for (const UniqueFd& other : others) closed += ended_by_server(other.get()) ? 1 : 0;
  EXPECT_EQ(closed, others.size()) << "closed as they were accepted";

  // The owner's capture, while the others still hold their ends.
  std::atomic<bool> stop{false};
  std::thread serving([&] {
    while (!stop) server.serve_turn(listener_.get(), 50ms);
  });
  const UniqueFd client = connect_to(port());
  EXPECT_EQ(write_all(client.get(), bytes_of(sealed(request())), deadline_in(2min)), IoOutcome::Done);
  EXPECT_EQ(opened_ack(read_to_end(client.get(), deadline_in(2min))),
            R"({"request_id":")" + std::string(kRequestId) + R"(","ok":true})");
  stop = true;
  serving.join();
  EXPECT_EQ(emitted().size(), 1u);
}

// The host connects from an address chosen at random in 127.0.0.0/8, so that pairs another user holds from
// 127.0.0.1 are not the ones it needs. Who the peer is decides, not its address: the system's owner lookup finds
// the user's own socket on any loopback address, and the capture is answered.
TEST_F(BridgeServerTest, TheUsersOwnPeerOnAnyLoopbackAddressIsServed) {
  std::atomic<bool> stop{false};
  std::thread serving([&] {
    while (!stop) server_->serve_turn(listener_.get(), 50ms);
  });
  char last = '0';
  for (const char* source : {"127.0.0.1", "127.9.9.9", "127.254.1.2"}) {
    SCOPED_TRACE(source);
    UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ASSERT_EQ(::inet_pton(AF_INET, source, &address.sin_addr), 1);
    ASSERT_EQ(::bind(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port());
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string id = std::string("6ba7b810-9dad-11d1-80b4-00c04fd430c") + ++last;
    EXPECT_EQ(write_all(client.get(), bytes_of(sealed(request(id))), deadline_in(2min)), IoOutcome::Done);
    EXPECT_EQ(opened_ack(read_to_end(client.get(), deadline_in(2min))), R"({"request_id":")" + id + R"(","ok":true})");
  }
  stop = true;
  serving.join();
  EXPECT_EQ(emitted().size(), 3u);
}

// The owner's own peers can still hold more connections than there are places. A new connection may take the
// place of one that has sent nothing; one whose frame has begun keeps its place and is answered when whole.
TEST_F(BridgeServerTest, AConnectionInTheMiddleOfItsFrameIsNotDroppedToMakeRoom) {
  BridgeServer server(key_, services());
  const std::string bytes = sealed(request());
  const std::size_t half = bytes.size() / 2;
  const UniqueFd sending = connect_to(port());
  ASSERT_EQ(write_all(sending.get(), bytes_of(std::string_view(bytes).substr(0, half)), deadline_in(2min)),
            IoOutcome::Done);
  server.serve_turn(listener_.get(), 0ms);
  ASSERT_EQ(server.open_connections(), 1u);

  // Twice as many silent connections as there are places, all the owner's own.
  std::vector<UniqueFd> silent;
  for (std::size_t i = 0; i < 2 * kMaxPendingConnections; ++i) silent.push_back(connect_to(port()));
  for (int turn = 0; turn < 3; ++turn) server.serve_turn(listener_.get(), 0ms);
  EXPECT_EQ(server.open_connections(), kMaxPendingConnections);
  EXPECT_FALSE(ended_by_server(sending.get())) << "the connection with half a frame was dropped";

  std::atomic<bool> stop{false};
  std::thread serving([&] {
    while (!stop) server.serve_turn(listener_.get(), 50ms);
  });
  (void)write_all(sending.get(), bytes_of(std::string_view(bytes).substr(half)), deadline_in(2min));
  EXPECT_EQ(opened_ack(read_to_end(sending.get(), deadline_in(2min))),
            R"({"request_id":")" + std::string(kRequestId) + R"(","ok":true})");
  stop = true;
  serving.join();
}

// However many connections peers open and hold, the server keeps at most its bound of them, in its table and
// in descriptors, and still answers the capture that follows.
TEST_F(BridgeServerTest, OpenConnectionsAndDescriptorsStayWithinTheBoundWhilePeersHoldMore) {
  struct Row {
    std::string name;
    std::size_t peers;
    std::string sends;
  };
  const Row rows[] = {
      {"200 silent peers", 200, ""},
      {"100 peers that sent one byte", 100, std::string(1, '\x10')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const UniqueFd listener = listen_on_loopback();
    const std::uint16_t at = port_of(listener.get());
    BridgeServer server(key_, services());
    std::atomic<bool> stop{false};
    std::thread serving([&] {
      while (!stop) server.serve_turn(listener.get(), 50ms);
    });

    std::size_t most = 0;
    std::vector<UniqueFd> held;
    for (std::size_t i = 0; i < row.peers; ++i) {
      // Not waiting for the connect: beyond the backlog the system keeps the rest waiting.
      UniqueFd peer(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(at);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      (void)::connect(peer.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
      if (!row.sends.empty()) {
        pollfd p{peer.get(), POLLOUT, 0};
        if (::poll(&p, 1, 0) == 1) (void)::send(peer.get(), row.sends.data(), row.sends.size(), MSG_NOSIGNAL);
      }
      held.push_back(std::move(peer));
      most = std::max(most, server_connections(at));
    }
    const UniqueFd client = connect_to(at);
    EXPECT_EQ(write_all(client.get(), bytes_of(sealed(request())), deadline_in(2min)), IoOutcome::Done);
    std::string answer;
    const auto guard = std::chrono::steady_clock::now() + 2min;  // only against a hang
    while (answer.empty() && std::chrono::steady_clock::now() < guard) {
      most = std::max(most, server_connections(at));
      pollfd p{client.get(), POLLIN, 0};
      if (::poll(&p, 1, 20) == 1) answer = read_to_end(client.get(), deadline_in(2min));
    }
    most = std::max(most, server_connections(at));
    EXPECT_NE(opened_ack(answer), "<none>");
    EXPECT_GT(most, 0u);
    // One more for the moment a new connection is in hand and the idle one it replaces not yet closed.
    EXPECT_LE(most, kMaxPendingConnections + 1);
    stop = true;
    serving.join();
    held.clear();
  }
}

// Out of descriptors, accept fails while the connection stays in the backlog and the listener stays ready.
// The server leaves the listener alone until one of its connections ends (a descriptor is free again) and
// then serves the waiting connection.
TEST_F(BridgeServerTest, OutOfDescriptorsTheListenerWaitsForOneToFree) {
  std::atomic<int> accepts{0};
  BridgeServices s = services();
  s.accept = [&accepts](int listener, sockaddr_storage& peer) {
    ++accepts;
    socklen_t size = sizeof peer;
    return ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC | SOCK_NONBLOCK);
  };
  BridgeServer server(key_, s);
  UniqueFd holding = connect_to(port());
  server.serve_turn(listener_.get(), 0ms);
  ASSERT_EQ(server.open_connections(), 1u);

  // No descriptor left for this process: the lowest free one is the limit.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  const UniqueFd probe(::fcntl(0, F_DUPFD_CLOEXEC, 0));
  ASSERT_TRUE(probe.ok());
  const UniqueFd waiting_client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(waiting_client.ok());
  rlimit lowered = before;
  lowered.rlim_cur = static_cast<rlim_t>(std::min(probe.get(), waiting_client.get()));
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int connected = ::connect(waiting_client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int accepts_before = accepts.load();
  for (int turn = 0; turn < 20; ++turn) server.serve_turn(listener_.get(), 0ms);
  const int tried = accepts.load() - accepts_before;
  EXPECT_EQ(server.open_connections(), 1u);

  // The held connection ends: its descriptor is free, and the waiting connection is taken and answered.
  holding.reset();
  std::atomic<bool> stop{false};
  std::thread serving([&] {
    while (!stop) server.serve_turn(listener_.get(), 50ms);
  });
  const bool sent =
      write_all(waiting_client.get(), bytes_of(sealed(request())), deadline_in(2min)) == IoOutcome::Done;
  const std::string answer = read_to_end(waiting_client.get(), deadline_in(2min));
  stop = true;
  serving.join();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);

  ASSERT_EQ(connected, 0);
  EXPECT_EQ(tried, 1) << "accept tried again on every turn";
  EXPECT_TRUE(sent);
  EXPECT_EQ(opened_ack(answer), R"({"request_id":")" + std::string(kRequestId) + R"(","ok":true})");
}

TEST_F(BridgeServerTest, APeerTricklingItsRequestIsCutOffAtOneDeadline) {
  // Each byte comes well within the time-out of a single receive; the whole request does not.
  std::thread serving([this] { server_->accept_and_serve(listener_.get()); });
  UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string bytes = sealed(request());
  const auto start = std::chrono::steady_clock::now();
  bool cut_off = false;
  for (const char c : bytes) {
    if (::send(client.get(), &c, 1, MSG_NOSIGNAL) != 1) {
      cut_off = true;
      break;
    }
    pollfd p{client.get(), POLLIN, 0};
    if (::poll(&p, 1, 1000) > 0) {  // the server ended the connection
      cut_off = true;
      break;
    }
    if (std::chrono::steady_clock::now() - start > 5min) break;  // only against a hang
  }
  serving.join();
  // At a byte a second the whole request would take far longer than the guard: only a deadline over the whole
  // request, not one per receive, cuts it off.
  EXPECT_TRUE(cut_off);
  char reply = 0;
  EXPECT_EQ(::recv(client.get(), &reply, 1, 0), 0) << "ended without a reply";
  EXPECT_TRUE(emitted().empty());
}

// The program's services answer the server's thread from what the window system last saw, never by waiting for
// the main thread: here the main thread takes no work at all, yet the answer follows the workspace.
TEST(SystemBridgeServices, WorkspaceVisibilityIsKnownWithoutTheMainThread) {
  struct NoEvents final : EventEmitter {
    Status emit_to_window(std::string_view, std::string_view, std::string) override { return {}; }
    Status emit_to_all_windows(std::string_view, std::string) override { return {}; }
  } events;
  platform::FakeWindowSystem windows;
  windows.refuse_posts = true;
  const BridgeServices services = system_bridge_services(windows, events);
  const auto asked_by_the_server = [&] {
    return std::async(std::launch::async, [&] { return services.window_visible("workspace"); }).get();
  };

  EXPECT_FALSE(asked_by_the_server()) << "no workspace yet";
  platform::WindowOptions bar;
  bar.label = "bar";
  ASSERT_TRUE(windows.create_window(bar).window);
  platform::WindowOptions hidden_workspace;
  hidden_workspace.label = "workspace";
  hidden_workspace.visible = false;
  const auto workspace = windows.create_window(hidden_workspace).window;
  ASSERT_TRUE(workspace);
  EXPECT_FALSE(asked_by_the_server()) << "made hidden, beside a visible bar";
  workspace->show();
  EXPECT_TRUE(asked_by_the_server()) << "shown";
  workspace->hide();
  EXPECT_FALSE(asked_by_the_server()) << "hidden again";
}

// The program's own services ask the system who holds the other end of a connection: one of this process is the
// user's own, a descriptor that is no connection is unknown, and one made by another user's process (where the
// tests run as root and can start one) is another user's.
TEST(SystemBridgeServices, TellTheUsersOwnPeersFromOtherUsers) {
  struct NoEvents final : EventEmitter {
    Status emit_to_window(std::string_view, std::string_view, std::string) override { return {}; }
    Status emit_to_all_windows(std::string_view, std::string) override { return {}; }
  } events;
  platform::FakeWindowSystem windows;
  const BridgeServices services = system_bridge_services(windows, events);
  ASSERT_TRUE(services.peer_user);
  const UniqueFd listener = BridgeServerTest::listen_on_loopback();
  const std::uint16_t port = BridgeServerTest::port_of(listener.get());
  {
    const UniqueFd own = BridgeServerTest::connect_to(port);
    const UniqueFd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    EXPECT_EQ(services.peer_user(accepted.get()), platform::PeerUser::Own) << "a connection of this process";
  }
  int no_connection[2];
  ASSERT_EQ(::pipe2(no_connection, O_CLOEXEC), 0);
  EXPECT_EQ(services.peer_user(no_connection[0]), platform::PeerUser::Unknown) << "a pipe";
  ::close(no_connection[0]);
  ::close(no_connection[1]);

  if (::geteuid() != 0) GTEST_SKIP() << "only root can start a process of another user";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
      ::_exit(2);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
    char done = 0;
    (void)!::write(ready[1], "c", 1);
    (void)!::read(fd, &done, 1);  // held until the test closes its end
    ::_exit(0);
  }
  ::close(ready[1]);
  char connected = 0;
  const bool other_connected = ::read(ready[0], &connected, 1) == 1;
  ::close(ready[0]);
  if (other_connected) {
    const UniqueFd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    EXPECT_EQ(services.peer_user(accepted.get()), platform::PeerUser::Other) << "a connection of uid 65534";
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(other_connected && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the other user's process did not connect (status " << status << ")";
}

// The program's services ask the system whether it can tell the owners of connections at all, and its bridge
// stays closed where it cannot. (TAVIK_TEST_NO_PEER_LOOKUP makes the system's answer "no" in test builds.)
TEST(SystemBridgeServices, AskTheSystemWhetherOwnersCanBeChecked) {
  struct NoEvents final : EventEmitter {
    Status emit_to_window(std::string_view, std::string_view, std::string) override { return {}; }
    Status emit_to_all_windows(std::string_view, std::string) override { return {}; }
  } events;
  platform::FakeWindowSystem windows;
  BridgeServices services = system_bridge_services(windows, events);
  ASSERT_TRUE(services.peer_lookup_available) << "the start would not ask";
  EXPECT_TRUE(services.peer_lookup_available()) << "the system tells the owners here";

  char pattern[] = "/tmp/tavik-bridge-services-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  testing_only::reset_log_state();
  store_log_folder(root / "logs");
  ::setenv("TAVIK_TEST_NO_PEER_LOOKUP", "1", 1);
  const bool asked_without = services.peer_lookup_available();
  // Only what the start needs besides the wiring under test is the test's own: no keyring, a folder of its own.
  services.credentials = std::make_shared<platform::MemoryCredentialStore>();
  services.data_folder = [root] { return std::optional<fs::path>(root / "data"); };
  const Status started = start_browser_bridge(services);
  ::unsetenv("TAVIK_TEST_NO_PEER_LOOKUP");
  testing_only::reset_log_state();
  EXPECT_FALSE(asked_without);
  ASSERT_FALSE(started.ok()) << "a bridge opened where no owner can be checked";
  EXPECT_EQ(started.error().code, "BRIDGE_PEER_CHECK");
  EXPECT_EQ(read_file(root / "data" / "native-bridge.json"), R"({"version":1,"port":0,"closed":"BRIDGE_PEER_CHECK"})");
  fs::remove_all(root);
}

class BridgeStart : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavik-bridge-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  BridgeServices services(std::optional<fs::path> folder) {
    BridgeServices s;
    s.window_visible = [](std::string_view) { return false; };
    s.emit = [this](std::string_view label, std::string_view event, std::string payload) -> Status {
      std::lock_guard lock(mutex_);
      emitted_.push_back({std::string(label), std::string(event), std::move(payload)});
      return {};
    };
    s.credentials = store_;
    s.data_folder = [folder] { return folder; };
    s.peer_user = platform::loopback_peer_user;
    return s;
  }
  // The listener the started bridge holds, found among this process's descriptors by its port: its address and
  // the length of its listen queue (which the system reports for a listener in place of the SACK count).
  struct Listener {
    sockaddr_in address;
    std::uint32_t queue_length;
  };
  static std::optional<Listener> listener_on(std::uint16_t port) {
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      const int fd = std::stoi(entry.path().filename().string());
      int listening = 0;
      socklen_t size = sizeof listening;
      if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening == 0) continue;
      sockaddr_storage bound{};
      socklen_t bound_size = sizeof bound;
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_size) != 0 || bound.ss_family != AF_INET)
        continue;
      const auto& address = reinterpret_cast<const sockaddr_in&>(bound);
      if (ntohs(address.sin_port) != port) continue;
      tcp_info info{};
      socklen_t info_size = sizeof info;
      if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &info_size) != 0) return std::nullopt;
      return Listener{address, info.tcpi_sacked};
    }
    return std::nullopt;
  }
  // tavik_native_host's run with one capture against the descriptor in folder: "ok" or its error code.
  std::string deliver_through_host(const fs::path& folder, const std::string& name) {
    const fs::path in_path = root_ / (name + ".in"), out_path = root_ / (name + ".out");
    {
      const std::string body = browser_context_payload(capture());
      std::string message(4, '\0');
      const auto length = static_cast<std::uint32_t>(body.size());
      std::memcpy(message.data(), &length, 4);
      std::ofstream(in_path, std::ios::binary) << message << body;
    }
    const UniqueFd in(::open(in_path.c_str(), O_RDONLY | O_CLOEXEC));
    const UniqueFd out(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    host::HostEnvironment environment;
    environment.arguments = {std::string(kAllowedExtensionOrigin)};
    environment.input = in.get();
    environment.output = out.get();
    environment.data_folder = folder;
    environment.credentials = store_;
    const Status delivered = host::run_host(environment);
    return delivered.ok() ? std::string("ok") : std::string(delivered.error().code);
  }
  std::string stored_key() {
    const auto found = store_->entries.find({std::string(kAppIdentifier), std::string(kKeyAccount)});
    return found == store_->entries.end() ? "<none>" : found->second;
  }

  fs::path root_;
  std::shared_ptr<platform::MemoryCredentialStore> store_ = std::make_shared<platform::MemoryCredentialStore>();
  std::mutex mutex_;
  std::vector<Emitted> emitted_;
};

TEST_F(BridgeStart, FailuresKeepTheirOrderKeyBeforeDescriptor) {
  store_->available = false;
  auto started = start_browser_bridge(services(root_ / "data"));
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().code, "KEYCHAIN_UNAVAILABLE");
  // No port is published; the descriptor says why the bridge is closed, and the host answers with that.
  EXPECT_EQ(read_file(root_ / "data" / "native-bridge.json"), R"({"version":1,"port":0,"closed":"KEYCHAIN_UNAVAILABLE"})");
  EXPECT_EQ(deliver_through_host(root_ / "data", "closed"), "KEYCHAIN_UNAVAILABLE");

  store_->available = true;
  started = start_browser_bridge(services(std::nullopt));
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().code, "FILE_IO");
  EXPECT_EQ(stored_key().size(), 44u) << "the key was stored before the folder failed";

  std::ofstream(root_ / "file") << "x";
  started = start_browser_bridge(services(root_ / "file" / "data"));
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().code, "FILE_IO");
}

// The number of listening sockets this process holds.
std::size_t listeners_held() {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::getsockopt(std::stoi(entry.path().filename().string()), SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 &&
        listening != 0)
      ++count;
  }
  return count;
}

// In a sandbox or under a kernel without the socket diagnostics, no peer's owner can be learnt, and every
// connection would be closed at accept with nothing said. The bridge stays closed (no listener, key or
// descriptor) and says why: one log line, and its error names the cause (native_capabilities reports it).
TEST_F(BridgeStart, WithoutTheSystemsOwnerLookupTheBridgeStaysClosedAndSaysWhy) {
  // The earlier start's descriptor names a port where some other program listens now.
  const UniqueFd other_listener = BridgeServerTest::listen_on_loopback();
  fs::create_directories(root_ / "data");
  std::ofstream(root_ / "data" / "native-bridge.json")
      << write_descriptor_json({1, BridgeServerTest::port_of(other_listener.get()), {}});
  fs::permissions(root_ / "data" / "native-bridge.json", fs::perms::owner_read | fs::perms::owner_write);
  store_->entries[{std::string(kAppIdentifier), std::string(kKeyAccount)}] = BridgeKey{SecretBytes(32, 1)}.to_base64();

  testing_only::reset_log_state();
  store_log_folder(root_ / "logs");
  BridgeServices s = services(root_ / "data");
  int asked = 0;
  s.peer_lookup_available = [&asked] {
    ++asked;
    return false;
  };
  const std::size_t listening_before = listeners_held();
  const Status started = start_browser_bridge(std::move(s));
  testing_only::reset_log_state();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().code, "BRIDGE_PEER_CHECK");
  EXPECT_EQ(started.error().message,
            "Die lokale Browser-Verbindung bleibt geschlossen: Das System gibt nicht an, welchem Benutzer eine "
            "Verbindung geh\xc3\xb6rt (die Socket-Diagnose des Kernels fehlt).");
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(listeners_held(), listening_before);
  EXPECT_EQ(stored_key(), BridgeKey{SecretBytes(32, 1)}.to_base64()) << "no new key stored";
  // The earlier descriptor is replaced: the host answers with the reason and its frame goes nowhere.
  EXPECT_EQ(read_file(root_ / "data" / "native-bridge.json"), R"({"version":1,"port":0,"closed":"BRIDGE_PEER_CHECK"})");
  EXPECT_EQ(deliver_through_host(root_ / "data", "closed"), "BRIDGE_PEER_CHECK");
  EXPECT_EQ(read_file(root_ / "closed.out").substr(4), host::host_reply_json(fail(errors::BRIDGE_PEER_CHECK)));
  pollfd reached{other_listener.get(), POLLIN, 0};
  EXPECT_EQ(::poll(&reached, 1, 0), 0) << "the host connected to the earlier start's port";
  std::istringstream log(read_file(root_ / "logs" / "tavik.log"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" startup "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("socket diagnostics"), std::string::npos) << lines[0];

  // The program's own check finds the lookup here, so its bridge starts. (Starting a second bridge in this test
  // left its server thread taking up the services as the test process ended, which crashed it now and then.)
  EXPECT_TRUE(platform::loopback_peer_lookup_available());
}

// The host program's run against a started bridge: what the browser's extension would see.
TEST_F(BridgeStart, TheHostDeliversToTheStartedBridge) {
  // An earlier run's descriptor and key are replaced.
  fs::create_directories(root_ / "data");
  std::ofstream(root_ / "data" / "native-bridge.json") << R"({"version":1,"port":9})";
  store_->entries[{std::string(kAppIdentifier), std::string(kKeyAccount)}] = BridgeKey{SecretBytes(32, 1)}.to_base64();

  ASSERT_TRUE(start_browser_bridge(services(root_ / "data")).ok());
  const std::string descriptor = read_file(root_ / "data" / "native-bridge.json");
  const auto read_back = read_descriptor(descriptor);
  ASSERT_TRUE(read_back.has_value()) << descriptor;
  EXPECT_EQ(descriptor, write_descriptor_json(*read_back)) << "compact, version before port";
  EXPECT_NE(read_back->port, 9);
  // Only this machine's own programs may reach the port: it is bound to 127.0.0.1, not to every interface.
  const auto listener = listener_on(read_back->port);
  ASSERT_TRUE(listener.has_value()) << "no listener on port " << read_back->port;
  EXPECT_EQ(ntohl(listener->address.sin_addr.s_addr), INADDR_LOOPBACK) << ::inet_ntoa(listener->address.sin_addr);
  // Its queue is as long as the system allows: a flood of other users' connections fills a short one before the
  // owner check at accept can close them, and the system then drops the host's connection request too.
  std::ifstream allowed("/proc/sys/net/core/somaxconn");
  std::uint32_t somaxconn = 0;
  ASSERT_TRUE(allowed >> somaxconn);
  EXPECT_EQ(listener->queue_length, somaxconn);
  ASSERT_TRUE(BridgeKey::from_base64(stored_key()).has_value());
  EXPECT_NE(stored_key(), BridgeKey{SecretBytes(32, 1)}.to_base64());

  ASSERT_EQ(deliver_through_host(root_ / "data", "host"), "ok");
  const std::string reply = read_file(root_ / "host.out");
  EXPECT_EQ(reply.substr(4), R"({"ok":true})");
  std::lock_guard lock(mutex_);
  ASSERT_EQ(emitted_.size(), 1u);
  EXPECT_EQ(emitted_[0].label, "bar");
  EXPECT_EQ(emitted_[0].payload, browser_context_payload(capture()));
}

// A second program started on a data folder of its own stores a key of its own. The browser's host finds the
// first program through its data folder and seals with the key stored now: the first program's bridge still
// takes its captures (before, it refused every one until it was started again), and so does the second's.
TEST_F(BridgeStart, AStartOnAnotherDataFolderLeavesTheFirstBridgeReachable) {
  ASSERT_TRUE(start_browser_bridge(services(root_ / "first")).ok());
  const std::string first_key = stored_key();
  ASSERT_TRUE(start_browser_bridge(services(root_ / "second")).ok());
  ASSERT_NE(stored_key(), first_key) << "the second start stores a key of its own";

  EXPECT_EQ(deliver_through_host(root_ / "first", "first-1"), "ok");
  EXPECT_EQ(deliver_through_host(root_ / "first", "first-2"), "ok");
  EXPECT_EQ(deliver_through_host(root_ / "second", "second"), "ok");
  std::lock_guard lock(mutex_);
  EXPECT_EQ(emitted_.size(), 3u);
}

}  // namespace
}  // namespace tavik::bridge
