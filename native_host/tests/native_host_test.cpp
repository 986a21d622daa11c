// The host against a scripted desktop end on 127.0.0.1: standard input and output are files (or a pipe), the
// credential store is in memory.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "bridge/native_host.hpp"
#include "memory_credential_store.hpp"
#include "tavik/app_identifier.hpp"
#include "tavik/bridge.hpp"
#include "tavik/random.hpp"
#include "tavik/stream_io.hpp"
#include "tavik/unique_fd.hpp"

namespace tavik::host {
namespace {

namespace fs = std::filesystem;
using bridge::BridgeFrame;

constexpr std::string_view kCapture =
    R"({"version":1,"title":"Seite","url":"https://example.org/","text":"Text","capturedAt":"2024-05-01T10:00:00Z","scope":"selection"})";

std::string native_message(std::string_view body, std::optional<std::uint32_t> length = std::nullopt) {
  const std::uint32_t n = length.value_or(static_cast<std::uint32_t>(body.size()));
  std::string out(4, '\0');
  std::memcpy(out.data(), &n, 4);
  out += body;
  return out;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string framed(const ByteBuffer& body, std::optional<std::uint32_t> length = std::nullopt) {
  const auto header = BridgeFrame::header(length.value_or(static_cast<std::uint32_t>(body.size())));
  std::string out(header.begin(), header.end());
  out.append(body.begin(), body.end());
  return out;
}

// A desktop end that accepts one connection, opens the request and answers with what the script returns
// (nothing: close without a reply).
class ScriptedDesktop {
 public:
  using Script = std::function<std::string(const bridge::BridgeRequest&, const SecretBytes& key)>;

  // gated: nothing is accepted before open_gate(); until then a connection waits in the listen backlog.
  ScriptedDesktop(SecretBytes key, Script script, bool gated = false)
      : key_(std::move(key)), script_(std::move(script)), gate_(gate_promise_.get_future()) {
    if (!gated) open_gate();
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 4) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "no listener";
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedDesktop() {
    open_gate();
    ::shutdown(listener_.get(), SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
  }

  std::uint16_t port() const { return port_; }
  int listener() const { return listener_.get(); }
  void open_gate() {
    if (!gate_opened_.exchange(true)) gate_promise_.set_value();
  }
  const std::optional<bridge::BridgeRequest>& received() const { return received_; }

 private:
  void serve() {
    gate_.wait();
    const UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.ok()) return;
    std::array<std::uint8_t, 4> header{};
    if (read_exact(connection.get(), header, deadline_in(std::chrono::minutes(5))) != IoOutcome::Done) return;
    ByteBuffer body(BridgeFrame::body_length(header));
    if (read_exact(connection.get(), body, deadline_in(std::chrono::minutes(5))) != IoOutcome::Done) return;
    const auto plaintext = bridge::open_frame_body(body, key_);
    if (!plaintext.ok()) return;
    received_ = bridge::read_bridge_request(std::string_view(reinterpret_cast<const char*>(plaintext->data()), plaintext->size()));
    if (!received_) return;
    const std::string answer = script_(*received_, key_);
    (void)write_all(connection.get(), bytes_of(answer), deadline_in(std::chrono::minutes(5)));
  }

  SecretBytes key_;
  Script script_;
  UniqueFd listener_;
  std::uint16_t port_ = 0;
  std::promise<void> gate_promise_;
  std::future<void> gate_;
  std::atomic<bool> gate_opened_{false};
  std::thread thread_;
  std::optional<bridge::BridgeRequest> received_;
};

std::string sealed_ack(const bridge::Ack& ack, const SecretBytes& key) {
  return framed(*bridge::seal_frame_body(bridge::write_ack_json(ack), key));
}

// An Ack whose frame body is exactly body_size bytes: white space after the JSON value is allowed.
std::string padded_ack(const bridge::Ack& ack, const SecretBytes& key, std::size_t body_size) {
  std::string plaintext = bridge::write_ack_json(ack);
  plaintext.resize(body_size - kEnvelopeOverhead, ' ');
  return framed(*bridge::seal_frame_body(plaintext, key));
}


// ---- On a network of the test's own ----

bool write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

bool bring_loopback_up() {
  const UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  if (!fd.ok() || ::ioctl(fd.get(), SIOCGIFFLAGS, &request) != 0) return false;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
  return ::ioctl(fd.get(), SIOCSIFFLAGS, &request) == 0;
}

// A network of this process's own; as another user than root, inside a user namespace of its own whose root it
// is (which needs a process with one thread).
bool enter_own_network() {
  if (::unshare(CLONE_NEWNET) == 0) return bring_loopback_up();
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
  return write_text("/proc/self/setgroups", "deny") && write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") && bring_loopback_up();
}

// Runs the check in a child process on a network of its own (its own loopback, port range, listen queues and
// counters), so that taking every address pair or filling a listen queue touches nothing else on the machine.
// The check returns what went wrong, empty when nothing did. None when the system gives the test no network
// of its own.
std::optional<std::string> on_own_network(const std::function<std::string()>& check) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    const std::string outcome = enter_own_network() ? "=" + check() : "no network of its own";
    (void)write_all(ends[1], {reinterpret_cast<const std::uint8_t*>(outcome.data()), outcome.size()});
    ::_exit(0);
  }
  ::close(ends[1]);
  const UniqueFd reader(ends[0]);
  std::string outcome;
  std::array<char, 4096> buffer{};
  for (ssize_t n = 0; (n = ::read(reader.get(), buffer.data(), buffer.size())) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    outcome.append(buffer.data(), static_cast<std::size_t>(n));
  }
  int status = 0;
  while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (outcome == "no network of its own") return std::nullopt;
  if (outcome.empty() || outcome[0] != '=') return "the check ended without an outcome";
  return outcome.substr(1);
}

// Connection requests of this network still waiting for their answer (SYN_SENT) towards 127.0.0.1:port.
std::size_t connects_waiting_for(std::uint16_t port) {
  std::ifstream in("/proc/self/net/tcp");
  std::string line;
  std::getline(in, line);  // the column names
  char remote[32];
  std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
  std::size_t count = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local_address, remote_address, state;
    if (fields >> slot >> local_address >> remote_address >> state && remote_address == remote && state == "02") ++count;
  }
  return count;
}

sockaddr_in loopback(std::uint16_t port, std::uint32_t address = INADDR_LOOPBACK) {
  sockaddr_in out{};
  out.sin_family = AF_INET;
  out.sin_port = htons(port);
  out.sin_addr.s_addr = htonl(address);
  return out;
}

// A desktop end that takes every connection its listener is given once serve() was called, reads them side by
// side and answers each whole request frame with an Ack; a silent connection stays open.
class ServingDesktop {
 public:
  ServingDesktop(SecretBytes key, int backlog) : key_(std::move(key)) {
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener_.get(), backlog) == 0 &&
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~ServingDesktop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t port() const { return port_; }
  void serve() {
    thread_ = std::thread([this] {
      std::map<int, std::pair<UniqueFd, std::string>> connections;
      while (!stop_) {
        std::vector<pollfd> polled{{listener_.get(), POLLIN, 0}};
        for (const auto& [fd, connection] : connections) polled.push_back({fd, POLLIN, 0});
        if (::poll(polled.data(), polled.size(), 20) <= 0) continue;
        for (std::size_t i = 1; i < polled.size(); ++i) {
          if (polled[i].revents != 0) read_from(connections, polled[i].fd);
        }
        if (polled[0].revents != 0) {
          for (int fd = -1; (fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;)
            connections.emplace(fd, std::make_pair(UniqueFd(fd), std::string()));
        }
      }
    });
  }

 private:
  void read_from(std::map<int, std::pair<UniqueFd, std::string>>& connections, int fd) {
    auto& [connection, received] = connections.at(fd);
    std::array<char, 4096> buffer{};
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) {
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) connections.erase(fd);
      return;
    }
    received.append(buffer.data(), static_cast<std::size_t>(n));
    if (received.size() < 4) return;
    std::array<std::uint8_t, 4> header{};
    std::memcpy(header.data(), received.data(), 4);
    if (received.size() < 4 + BridgeFrame::body_length(header)) return;
    const auto plaintext = bridge::open_frame_body(bytes_of(std::string_view(received).substr(4)), key_);
    if (!plaintext.ok()) return (void)connections.erase(fd);
    const auto request = bridge::read_bridge_request(
        std::string_view(reinterpret_cast<const char*>(plaintext->data()), plaintext->size()));
    if (request) (void)write_all(fd, bytes_of(sealed_ack({request->request_id, true}, key_)), deadline_in(std::chrono::minutes(1)));
    connections.erase(fd);
  }

  SecretBytes key_;
  UniqueFd listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class NativeHost : public ::testing::Test {
 public:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/tavik-host-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    key_.resize(bridge::kKeySize);
    ASSERT_TRUE(fill_random(key_));
    store_->entries[{std::string(kAppIdentifier), std::string(bridge::kKeyAccount)}] = bridge::BridgeKey{key_}.to_base64();
    environment_.arguments = {std::string(bridge::kAllowedExtensionOrigin)};
    environment_.data_folder = folder_ / "data";
    fs::create_directories(*environment_.data_folder);
    environment_.credentials = store_;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The descriptor as the program writes it: the user's own, mode 0600.
  void write_descriptor(std::string_view text) {
    const fs::path path = *environment_.data_folder / "native-bridge.json";
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  }
  void write_descriptor_for(std::uint16_t port) { write_descriptor(bridge::write_descriptor_json({1, port})); }

  // Runs the host with the given standard input; keeps where it left standard input and what it wrote.
  Status run(std::string_view input) {
    const fs::path in_path = folder_ / "stdin", out_path = folder_ / "stdout";
    std::ofstream(in_path, std::ios::binary) << input;
    const UniqueFd in(::open(in_path.c_str(), O_RDONLY | O_CLOEXEC));
    const UniqueFd out(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    environment_.input = in.get();
    environment_.output = out.get();
    const Status status = run_host(environment_);
    input_offset_ = ::lseek(in.get(), 0, SEEK_CUR);
    std::ifstream written(out_path, std::ios::binary);
    std::stringstream text;
    text << written.rdbuf();
    output_ = text.str();
    return status;
  }

  // The reply JSON after checking its length field.
  std::string reply() const {
    if (output_.size() < 4) return "<nothing>";
    std::uint32_t length = 0;
    std::memcpy(&length, output_.data(), 4);
    EXPECT_EQ(length, output_.size() - 4);
    return output_.substr(4);
  }

  fs::path folder_;
  SecretBytes key_;
  std::shared_ptr<platform::MemoryCredentialStore> store_ = std::make_shared<platform::MemoryCredentialStore>();
  HostEnvironment environment_;
  off_t input_offset_ = -1;
  std::string output_;
};

TEST_F(NativeHost, DeliversTheCaptureAndWritesExactlyTheSuccessReply) {
  // The largest reply frame the host reads.
  {
    ScriptedDesktop desktop(key_, [](const bridge::BridgeRequest& request, const SecretBytes& key) {
      return padded_ack({request.request_id, true}, key, 2048);
    });
    write_descriptor_for(desktop.port());
    const Status status = run(native_message(kCapture));
    ASSERT_TRUE(status.ok()) << status.error().code;
    EXPECT_EQ(output_, native_message(R"({"ok":true})"));
  }
  ScriptedDesktop desktop(key_, [](const bridge::BridgeRequest& request, const SecretBytes& key) {
    return sealed_ack({request.request_id, true}, key);
  });
  write_descriptor_for(desktop.port());
  const auto before = bridge::unix_time_now();
  const Status status = run(native_message(kCapture));
  ASSERT_TRUE(status.ok()) << status.error().code;
  EXPECT_EQ(output_, native_message(R"({"ok":true})"));
  EXPECT_EQ(output_.size(), 4u + 11u);

  const auto& request = desktop.received();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->origin, bridge::kAllowedExtensionOrigin);
  EXPECT_EQ(request->capture, *bridge::read_browser_capture(kCapture));
  EXPECT_EQ(request->request_id.size(), 36u);
  EXPECT_TRUE(bridge::is_uuid_text(request->request_id));
  EXPECT_EQ(request->request_id, [&] {
    std::string lower = request->request_id;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
  }());
  EXPECT_GE(request->sent_at, before);
  EXPECT_LE(request->sent_at, bridge::unix_time_now());
}

// The credential store can take a while to answer. The host reads the key and seals its request before it
// connects, so that its connection never sits idle on the program's side meanwhile.
TEST_F(NativeHost, TheKeyIsReadBeforeTheConnectionIsOpened) {
  struct WatchedStore final : platform::CredentialStore {
    std::shared_ptr<platform::CredentialStore> inner;
    std::function<void()> on_read;
    platform::CredentialRead read(std::string_view service, std::string_view account) override {
      on_read();
      return inner->read(service, account);
    }
    bool write(std::string_view service, std::string_view account, std::string_view password) override {
      return inner->write(service, account, password);
    }
    platform::CredentialStatus remove(std::string_view service, std::string_view account) override {
      return inner->remove(service, account);
    }
  };
  ScriptedDesktop desktop(
      key_, [](const bridge::BridgeRequest& request, const SecretBytes& key) { return sealed_ack({request.request_id, true}, key); },
      /*gated=*/true);
  write_descriptor_for(desktop.port());
  auto watched = std::make_shared<WatchedStore>();
  watched->inner = store_;
  std::optional<bool> connected_at_read;
  watched->on_read = [&] {
    // Nothing is accepted yet: a connection made by now would wait in the backlog and make the listener ready.
    pollfd p{desktop.listener(), POLLIN, 0};
    connected_at_read = ::poll(&p, 1, 0) == 1;
    desktop.open_gate();
  };
  environment_.credentials = watched;
  const Status status = run(native_message(kCapture));
  ASSERT_TRUE(status.ok()) << status.error().code;
  ASSERT_TRUE(connected_at_read.has_value());
  EXPECT_FALSE(*connected_at_read) << "connected before the key was read";
}

TEST_F(NativeHost, RefusalsBeforeTheMessageWriteNothing) {
  struct Row {
    std::string name;
    std::vector<std::string> arguments;
    std::string input;
    std::string_view code;
    off_t input_left_at;  // bytes of standard input consumed
  };
  const std::string origin(bridge::kAllowedExtensionOrigin);
  const Row rows[] = {
      {"no origin", {}, native_message(kCapture), "BROWSER_CAPTURE_INVALID", 0},
      {"origin without its final /", {origin.substr(0, origin.size() - 1)}, native_message(kCapture),
       "EXTENSION_DENIED", 0},
      {"origin of another extension", {"chrome-extension://" + std::string(32, 'a') + "/"}, native_message(kCapture),
       "EXTENSION_DENIED", 0},
      {"length 0", {origin}, native_message("", 0), "BROWSER_CAPTURE_INVALID", 4},
      {"length 1,048,577", {origin}, native_message(std::string(64, ' '), 1'048'577), "BROWSER_CAPTURE_INVALID", 4},
      {"body shorter than its length", {origin}, native_message("{}", 10), "BROWSER_CAPTURE_INVALID", 6},
      {"no length", {origin}, "ab", "BROWSER_CAPTURE_INVALID", 2},
  };
  for (const Row& row : rows) {
    environment_.arguments = row.arguments;
    const Status status = run(row.input);
    ASSERT_FALSE(status.ok()) << row.name;
    EXPECT_EQ(status.error().code, row.code) << row.name;
    EXPECT_EQ(output_, "") << row.name;
    EXPECT_EQ(input_offset_, row.input_left_at) << row.name;
  }
}

// The browser keeps standard input open after its message. A peer that declares more than it sends cannot
// hold the host: the read ends at its deadline with nothing written, while a whole message is taken as it is.
TEST_F(NativeHost, AMessageNotWholeInTimeEndsTheRunWhileTheInputStaysOpen) {
  const std::string message = native_message(kCapture);
  struct Row {
    std::string name;
    std::string sent;
    bool delivered;
  };
  const Row rows[] = {
      {"2 of the 4 length bytes", message.substr(0, 2), false},
      {"the length and nothing more", message.substr(0, 4), false},
      {"all but the last byte of the body", message.substr(0, message.size() - 1), false},
      {"the whole message", message, true},
  };
  ScriptedDesktop desktop(key_, [](const bridge::BridgeRequest& request, const SecretBytes& key) {
    return sealed_ack({request.request_id, true}, key);
  });
  write_descriptor_for(desktop.port());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const UniqueFd in(ends[0]);
    UniqueFd writer(ends[1]);
    ASSERT_EQ(write_all(writer.get(), bytes_of(row.sent)), IoOutcome::Done);
    const fs::path out_path = folder_ / "stdout";
    const UniqueFd out(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    environment_.input = in.get();
    environment_.output = out.get();
    auto run = std::async(std::launch::async, [this] { return run_host(environment_); });
    // The input stays open until the run ends; the wait only guards against a hang.
    const bool ended = run.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "still reading";
    writer.reset();
    const Status status = run.get();
    std::ifstream written(out_path, std::ios::binary);
    const std::string output{std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()};
    if (row.delivered) {
      EXPECT_TRUE(status.ok());
      EXPECT_EQ(output, native_message(R"({"ok":true})"));
    } else {
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error().code, "BROWSER_CAPTURE_INVALID");
      EXPECT_EQ(output, "");
    }
  }
}

TEST_F(NativeHost, EachFailureAfterTheMessageIsRepliedWithItsCode) {
  const SecretBytes other_key(bridge::kKeySize, 0x42);
  struct Row {
    std::string name;
    std::function<std::unique_ptr<ScriptedDesktop>(NativeHost&)> arrange;
    std::string message;
    std::string_view code;
  };
  // The desktop end answers with what the script makes of the request.
  const auto answering = [this](ScriptedDesktop::Script script) {
    return [this, script](NativeHost&) {
      auto desktop = std::make_unique<ScriptedDesktop>(key_, script);
      write_descriptor_for(desktop->port());
      return desktop;
    };
  };
  const auto descriptor = [](std::string text) {
    return [text](NativeHost& host) {
      host.write_descriptor(text);
      return std::unique_ptr<ScriptedDesktop>();
    };
  };
  const auto nothing = [](NativeHost&) { return std::unique_ptr<ScriptedDesktop>(); };
  const std::string capture(kCapture);
  const std::string long_title = std::string(R"([1,")") + std::string(241, 't') + R"(","https://e.org/","x","2024-05-01T10:00:00Z","selection"])";
  std::vector<Row> rows = {
      {"not JSON", nothing, native_message("{not json"), "BROWSER_CAPTURE_INVALID"},
      {"241-character title", nothing, native_message(long_title), "BROWSER_CAPTURE_INVALID"},
      {"extra key", nothing, native_message(capture.substr(0, capture.size() - 1) + R"(,"lang":"de"})"),
       "BROWSER_CAPTURE_INVALID"},
      {"no descriptor", nothing, native_message(kCapture), "APP_NOT_RUNNING"},
      {"descriptor of 1025 bytes", descriptor(R"({"version":1,"port":80})" + std::string(1025 - 23, ' ')),
       native_message(kCapture), "BROWSER_CAPTURE_INVALID"},
      {"descriptor of 1024 bytes, port without listener",
       [](NativeHost& host) {
         // A port that was just free: bound, read back and closed again.
         UniqueFd probe(::socket(AF_INET, SOCK_STREAM, 0));
         sockaddr_in address{};
         address.sin_family = AF_INET;
         address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
         socklen_t size = sizeof address;
         EXPECT_EQ(::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         EXPECT_EQ(::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
         const std::string text = bridge::write_descriptor_json({1, ntohs(address.sin_port)});
         host.write_descriptor(text + std::string(1024 - text.size(), '\n'));
         return std::unique_ptr<ScriptedDesktop>();
       },
       native_message(kCapture), "APP_NOT_RUNNING"},
      {"port 0", descriptor(R"({"version":1,"port":0})"), native_message(kCapture), "BROWSER_CAPTURE_INVALID"},
      // The program runs with its bridge closed: the host answers with the program's reason.
      {"closed: no owner check", descriptor(R"({"version":1,"port":0,"closed":"BRIDGE_PEER_CHECK"})"),
       native_message(kCapture), "BRIDGE_PEER_CHECK"},
      {"closed: no key store", descriptor(R"({"version":1,"port":0,"closed":"KEYCHAIN_UNAVAILABLE"})"),
       native_message(kCapture), "KEYCHAIN_UNAVAILABLE"},
      {"closed for a reason this host does not know", descriptor(R"({"version":1,"port":0,"closed":"SOMETHING_NEW"})"),
       native_message(kCapture), "BRIDGE_BIND"},
      {"closed, naming a port", descriptor(R"({"version":1,"port":80,"closed":"BRIDGE_BIND"})"),
       native_message(kCapture), "BROWSER_CAPTURE_INVALID"},
      {"closed, yet the capture is refused first", descriptor(R"({"version":1,"port":0,"closed":"BRIDGE_PEER_CHECK"})"),
       native_message(long_title), "BROWSER_CAPTURE_INVALID"},
      {"descriptor with an extra key", descriptor(R"({"version":1,"port":80,"pid":7})"), native_message(kCapture),
       "BROWSER_CAPTURE_INVALID"},
      {"descriptor is a FIFO",
       [](NativeHost& host) {
         EXPECT_EQ(::mkfifo((*host.environment_.data_folder / "native-bridge.json").c_str(), 0600), 0);
         return std::unique_ptr<ScriptedDesktop>();
       },
       native_message(kCapture), "APP_NOT_RUNNING"},
      // A link in its place is not followed, not even to a descriptor of the user's own that names a live port.
      {"descriptor is a link",
       [answering](NativeHost& host) {
         auto desktop = answering([](const bridge::BridgeRequest& r, const SecretBytes& key) {
           return sealed_ack({r.request_id, true}, key);
         })(host);
         const fs::path path = *host.environment_.data_folder / "native-bridge.json";
         fs::rename(path, *host.environment_.data_folder / "elsewhere.json");
         fs::create_symlink("elsewhere.json", path);
         return desktop;
       },
       native_message(kCapture), "APP_NOT_RUNNING"},
      // A descriptor that another user could have put in place or changed is not used.
      {"descriptor open to others",
       [answering](NativeHost& host) {
         auto desktop = answering([](const bridge::BridgeRequest& r, const SecretBytes& key) {
           return sealed_ack({r.request_id, true}, key);
         })(host);
         fs::permissions(*host.environment_.data_folder / "native-bridge.json",
                         fs::perms::group_read | fs::perms::group_write | fs::perms::others_read |
                             fs::perms::others_write,
                         fs::perm_options::add);
         return desktop;
       },
       native_message(kCapture), "FILE_IO"},
      {"no data folder",
       [](NativeHost& host) {
         host.environment_.data_folder.reset();
         return std::unique_ptr<ScriptedDesktop>();
       },
       native_message(kCapture), "FILE_IO"},
      {"no key stored",
       [answering](NativeHost& host) {
         host.store_->entries.clear();
         return answering([](const bridge::BridgeRequest&, const SecretBytes&) { return std::string(); })(host);
       },
       native_message(kCapture), "KEYCHAIN_UNAVAILABLE"},
      {"key store locked",
       [answering](NativeHost& host) {
         host.store_->locked = true;
         return answering([](const bridge::BridgeRequest&, const SecretBytes&) { return std::string(); })(host);
       },
       native_message(kCapture), "KEYCHAIN_UNAVAILABLE"},
      {"stored key not 32 bytes",
       [answering](NativeHost& host) {
         host.store_->entries.begin()->second = bridge::BridgeKey{SecretBytes(31, 1)}.to_base64();
         return answering([](const bridge::BridgeRequest&, const SecretBytes&) { return std::string(); })(host);
       },
       native_message(kCapture), "KEYCHAIN_UNAVAILABLE"},
      {"desktop closes without reply",
       answering([](const bridge::BridgeRequest&, const SecretBytes&) { return std::string(); }),
       native_message(kCapture), "BROWSER_CAPTURE_INVALID"},
      {"Ack with another request id",
       answering([](const bridge::BridgeRequest&, const SecretBytes& key) {
         return sealed_ack({"6ba7b810-9dad-11d1-80b4-00c04fd430c8", true}, key);
       }),
       native_message(kCapture), "BROWSER_CAPTURE_INVALID"},
      {"Ack with ok false",
       answering([](const bridge::BridgeRequest& r, const SecretBytes& key) { return sealed_ack({r.request_id, false}, key); }),
       native_message(kCapture), "BROWSER_CAPTURE_INVALID"},
      {"reply frame of 2049 bytes",
       answering([](const bridge::BridgeRequest& r, const SecretBytes& key) {
         return padded_ack({r.request_id, true}, key, 2049);
       }),
       native_message(kCapture), "BROWSER_CAPTURE_INVALID"},
      {"reply frame of length 0",
       answering([](const bridge::BridgeRequest&, const SecretBytes&) { return framed({}, 0); }),
       native_message(kCapture), "BROWSER_CAPTURE_INVALID"},
      {"Ack sealed with another key",
       answering([other_key](const bridge::BridgeRequest& r, const SecretBytes&) {
         return sealed_ack({r.request_id, true}, other_key);
       }),
       native_message(kCapture), "STORE_AUTHENTICATION"},
  };
  // Only root can give a file to another user.
  if (::geteuid() == 0) {
    rows.push_back({"descriptor of another user",
                    [answering](NativeHost& host) {
                      auto desktop = answering([](const bridge::BridgeRequest& r, const SecretBytes& key) {
                        return sealed_ack({r.request_id, true}, key);
                      })(host);
                      const fs::path path = *host.environment_.data_folder / "native-bridge.json";
                      EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
                      return desktop;
                    },
                    native_message(kCapture), "FILE_IO"});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::error_code ignored;
    fs::remove(folder_ / "data" / "native-bridge.json", ignored);
    environment_.data_folder = folder_ / "data";
    store_->locked = false;
    store_->entries[{std::string(kAppIdentifier), std::string(bridge::kKeyAccount)}] = bridge::BridgeKey{key_}.to_base64();
    auto desktop = row.arrange(*this);
    const Status status = run(row.message);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, row.code);
    EXPECT_EQ(reply(), host_reply_json(status));
  }
  EXPECT_EQ(host_reply_json(fail(errors::APP_NOT_RUNNING)),
            "{\"error\":{\"code\":\"APP_NOT_RUNNING\",\"message\":\"\xc3\x96" "ffne Tavik, bevor du Browser-Inhalte "
            "sendest.\"},\"ok\":false}");
}

// Another user can take every address pair from 127.0.0.1 to the program's port by holding connections open
// (or every port on 127.0.0.1 by binding them); the host connects from other loopback addresses, whose pairs
// stay free. Here the port range has 8 ports, so that holding them takes a handful of sockets.
TEST_F(NativeHost, PairsTakenFromTheUsualSourceAddressDoNotKeepTheCaptureOut) {
  struct Row {
    std::string name;
    bool bind_only;  // the ports bound on 127.0.0.1 instead of connected from it
  };
  const Row rows[] = {{"every pair from 127.0.0.1 held by a connection", false},
                      {"every port of the range bound on 127.0.0.1", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto outcome = on_own_network([&]() -> std::string {
      ServingDesktop desktop(key_, 128);
      desktop.serve();
      const int low = desktop.port() >= 40000 && desktop.port() < 40008 ? 50000 : 40000;
      if (!write_text("/proc/sys/net/ipv4/ip_local_port_range", std::to_string(low) + " " + std::to_string(low + 7)))
        return "the port range could not be narrowed";
      const sockaddr_in to = loopback(desktop.port());
      std::vector<UniqueFd> taken;
      for (int port = low; port <= low + 7; ++port) {
        UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        const sockaddr_in at = loopback(static_cast<std::uint16_t>(port));
        const int done = row.bind_only ? ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at)
                                       : ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (done != 0 && errno != EINPROGRESS) return std::string("taking a pair failed: ") + std::strerror(errno);
        taken.push_back(std::move(fd));
      }
      // The usual connect finds no pair left.
      const UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 || errno != EADDRNOTAVAIL)
        return "a pair from 127.0.0.1 was still free";
      write_descriptor_for(desktop.port());
      const Status status = run(native_message(kCapture));
      if (!status.ok()) return std::string(status.error().code);
      return output_ == native_message(R"({"ok":true})") ? "" : "reply " + output_;
    });
    if (!outcome) GTEST_SKIP() << "no network of the test's own here";
    EXPECT_EQ(*outcome, "");
  }
}

// A flood of connections keeps the program's listen queue full, and the system drops the requests that find it
// so. The host sends new requests while its earlier ones wait, instead of waiting for the system's retry after
// 1 s and 3 s; when none got in within its connect time, it says the program is busy, not that it is missing.
// The queue gets room once two of the host's requests wait at the same time, which only a host that sends new
// ones does (the system's own retry goes out on the same connection): a host that only waits for the system's
// retry ends busy every time, one that tries again is delivered every time.
TEST_F(NativeHost, AConnectIsTriedAgainWhileTheListenQueueIsFull) {
  struct Row {
    std::string name;
    bool room;  // the queue gets room once the host tried again; else it stays full
    std::string outcome;
  };
  const Row rows[] = {{"room once the host tried again", true, ""},
                      {"no room within the connect time", false, "APP_BUSY"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto outcome = on_own_network([&]() -> std::string {
      // A queue of one place, taken by a connection nobody accepts yet.
      ServingDesktop desktop(key_, 0);
      const sockaddr_in to = loopback(desktop.port());
      const UniqueFd filler(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (::connect(filler.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return "no filler";
      write_descriptor_for(desktop.port());
      auto host = std::async(std::launch::async, [this] { return run(native_message(kCapture)); });
      std::string tried_again;
      if (row.room) {
        // Until two of the host's requests wait at once, or the host has ended without.
        while (connects_waiting_for(desktop.port()) < 2) {
          if (host.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready) {
            tried_again = " (it never tried again)";
            break;
          }
        }
        desktop.serve();
      }
      const Status status = host.get();
      return (status.ok() ? "" : std::string(status.error().code)) + tried_again;
    });
    if (!outcome) GTEST_SKIP() << "no network of the test's own here";
    EXPECT_EQ(*outcome, row.outcome);
  }
  EXPECT_EQ(host_reply_json(fail(errors::APP_BUSY)),
            "{\"error\":{\"code\":\"APP_BUSY\",\"message\":\"Tavik ist gerade ausgelastet. Sende die "
            "Browser-Inhalte gleich noch einmal.\"},\"ok\":false}");
}

// A desktop end whose connections are each served by the next step of a script: the step takes the accepted
// connection and the key, and does what it likes with it.
class SteppedDesktop {
 public:
  using Step = std::function<void(UniqueFd connection, const SecretBytes& key)>;
  SteppedDesktop(SecretBytes key, std::vector<Step> steps) : key_(std::move(key)), steps_(std::move(steps)) {
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 4) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "no listener";
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (Step& step : steps_) {
        UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.ok()) return;
        step(std::move(connection), key_);
      }
    });
  }
  ~SteppedDesktop() {
    ::shutdown(listener_.get(), SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t port() const { return port_; }

  // The request frame of a connection, opened; none when it does not come whole.
  static std::optional<bridge::BridgeRequest> read_request(int connection, const SecretBytes& key) {
    std::array<std::uint8_t, 4> header{};
    if (read_exact(connection, header, deadline_in(std::chrono::minutes(5))) != IoOutcome::Done) return std::nullopt;
    ByteBuffer body(BridgeFrame::body_length(header));
    if (read_exact(connection, body, deadline_in(std::chrono::minutes(5))) != IoOutcome::Done) return std::nullopt;
    const auto plaintext = bridge::open_frame_body(body, key);
    if (!plaintext.ok()) return std::nullopt;
    return bridge::read_bridge_request(std::string_view(reinterpret_cast<const char*>(plaintext->data()), plaintext->size()));
  }
  // Waits until the host ends its side of the connection (the limit only guards against a hang).
  static bool host_ended(int connection) {
    char byte = 0;
    pollfd p{connection, POLLIN, 0};
    return ::poll(&p, 1, 5 * 60 * 1000) == 1 && ::recv(connection, &byte, 1, 0) == 0;
  }

 private:
  SecretBytes key_;
  std::vector<Step> steps_;
  UniqueFd listener_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// Under a flood of connections the program may take a request late, or the system may drop a connection it
// completed while the program's listen queue was full. The host says what happened: a program that did not answer
// in time is busy (and, told so by the end of the host's side, hands nothing over), while an Ack that was on its way
// still counts; a connection reset before the program read the request took nothing, and the same request goes out
// again on a new connection.
TEST_F(NativeHost, AnAnswerNotInTimeIsBusyAndAResetConnectionIsTriedAgain) {
  struct Row {
    std::string name;
    std::vector<SteppedDesktop::Step> steps;
    std::string outcome;
    std::vector<std::string> seen;  // what the desktop end saw, in order
  };
  std::mutex mutex;
  std::vector<std::string> seen;
  const auto note = [&](std::string what) {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(what));
  };
  const auto ack_to = [](int connection, const bridge::BridgeRequest& request, const SecretBytes& key) {
    (void)write_all(connection, bytes_of(sealed_ack({request.request_id, true}, key)), deadline_in(std::chrono::minutes(1)));
  };
  const SteppedDesktop::Step answering = [&](UniqueFd connection, const SecretBytes& key) {
    const auto request = SteppedDesktop::read_request(connection.get(), key);
    note(request ? "request " + request->request_id : "no request");
    if (request) ack_to(connection.get(), *request, key);
  };
  const SteppedDesktop::Step silent_until_the_host_ends = [&](UniqueFd connection, const SecretBytes& key) {
    const auto request = SteppedDesktop::read_request(connection.get(), key);
    note(request ? "request " + request->request_id : "no request");
    note(SteppedDesktop::host_ended(connection.get()) ? "host ended" : "host did not end");
  };
  const SteppedDesktop::Step acking_as_the_host_ends = [&](UniqueFd connection, const SecretBytes& key) {
    const auto request = SteppedDesktop::read_request(connection.get(), key);
    note(request ? "request " + request->request_id : "no request");
    note(SteppedDesktop::host_ended(connection.get()) ? "host ended" : "host did not end");
    if (request) ack_to(connection.get(), *request, key);
  };
  const SteppedDesktop::Step reset_unread = [&](UniqueFd connection, const SecretBytes&) {
    const linger reset_on_close{1, 0};
    ::setsockopt(connection.get(), SOL_SOCKET, SO_LINGER, &reset_on_close, sizeof reset_on_close);
    note("reset");
  };
  const Row rows[] = {
      {"no answer within the time", {silent_until_the_host_ends}, "APP_BUSY", {"request", "host ended"}},
      {"the Ack on its way as the host gives up", {acking_as_the_host_ends}, "", {"request", "host ended"}},
      {"reset before the request was read", {reset_unread, answering}, "", {"reset", "request"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    seen.clear();
    std::optional<Status> status;
    {
      SteppedDesktop desktop(key_, row.steps);
      write_descriptor_for(desktop.port());
      status = run(native_message(kCapture));
    }
    EXPECT_EQ(status->ok() ? "" : std::string(status->error().code), row.outcome);
    EXPECT_EQ(reply(), host_reply_json(*status));
    std::vector<std::string> kinds;
    std::string request_id;
    for (const std::string& what : seen) {
      kinds.push_back(what.starts_with("request ") ? "request" : what);
      if (what.starts_with("request ")) request_id = what.substr(8);
    }
    EXPECT_EQ(kinds, row.seen);
    EXPECT_EQ(request_id.size(), 36u);
  }
}

TEST_F(NativeHost, AReplyThatCannotBeWrittenFailsTheRun) {
  ScriptedDesktop desktop(key_, [](const bridge::BridgeRequest& request, const SecretBytes& key) {
    return sealed_ack({request.request_id, true}, key);
  });
  write_descriptor_for(desktop.port());
  const fs::path in_path = folder_ / "stdin";
  std::ofstream(in_path, std::ios::binary) << native_message(kCapture);
  const UniqueFd in(::open(in_path.c_str(), O_RDONLY | O_CLOEXEC));
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  ::close(pipe_ends[0]);  // the browser stopped reading
  const UniqueFd out(pipe_ends[1]);
  environment_.input = in.get();
  environment_.output = out.get();
  const Status status = run_host(environment_);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code, "BROWSER_CAPTURE_INVALID");
  EXPECT_TRUE(desktop.received().has_value()) << "the capture itself was delivered";
}

}  // namespace
}  // namespace tavik::host
