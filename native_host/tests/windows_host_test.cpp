// The Windows host program under wine: started as the browser starts it (standard input and output are files
// handed over as its standard handles), with the key in the credential manager and the descriptor below an
// APPDATA whose name is outside the ANSI code page, against a scripted desktop end on Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "tavik/bridge.hpp"
#include "tavik/platform/credential_store.hpp"
#include "tavik/random.hpp"
#include "tavik/uuid.hpp"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using bridge::BridgeFrame;

std::string native_message(std::string_view body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  std::string out(4, '\0');
  std::memcpy(out.data(), &n, 4);
  out += body;
  return out;
}

// A capture of exactly `size` bytes whose white space between members is "\r\n": text mode on the host's
// standard input would shorten it, and a length of 0x1A0A puts Ctrl-Z (the text-mode end of file) and a line
// feed into the length prefix.
struct Capture {
  std::string json;
  std::string text;
};
Capture capture_of_size(std::size_t size) {
  const std::string head = "{\"version\":1,\r\n\"title\":\"Seite\",\r\n\"url\":\"https://example.org/\",\r\n\"text\":\"";
  const std::string tail = "\",\r\n\"capturedAt\":\"2024-05-01T10:00:00Z\",\r\n\"scope\":\"selection\"}";
  const std::string text(size - head.size() - tail.size(), 'x');
  return {head + text + tail, text};
}

bool send_all(SOCKET s, std::string_view bytes) {
  while (!bytes.empty()) {
    const int n = ::send(s, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool receive_exact(SOCKET s, std::uint8_t* out, std::size_t size) {
  while (size > 0) {
    const int n = ::recv(s, reinterpret_cast<char*>(out), static_cast<int>(size), 0);
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A desktop end on 127.0.0.1 that accepts one connection, opens the request and answers with the Ack after
// `delay`, or never (holding the connection until it is destroyed). With a queue of one place taken by a
// connection nobody accepts, it accepts nothing before serve() (and then the taken place first).
class ScriptedDesktop {
 public:
  ScriptedDesktop(SecretBytes key, std::optional<std::chrono::milliseconds> delay, bool queue_taken = false)
      : key_(std::move(key)), delay_(delay), queue_taken_(queue_taken) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, queue_taken ? 0 : 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "no listener";
      return;
    }
    port_ = ::ntohs(address.sin_port);
    if (queue_taken) {
      filler_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      if (::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << "no filler";
    } else {
      serve();
    }
  }
  ~ScriptedDesktop() {
    ::SetEvent(stop_);
    ::closesocket(listener_);
    if (thread_.joinable()) thread_.join();
    if (filler_ != INVALID_SOCKET) ::closesocket(filler_);
    ::CloseHandle(stop_);
  }
  std::uint16_t port() const { return port_; }
  const std::optional<bridge::BridgeRequest>& received() const { return received_; }
  // The address the served connection came from.
  const std::optional<sockaddr_in>& peer() const { return peer_; }
  void serve() {
    thread_ = std::thread([this] {
      if (queue_taken_) ::closesocket(::accept(listener_, nullptr, nullptr));
      serve_one();
    });
  }

 private:
  void serve_one() {
    sockaddr_in peer{};
    int peer_size = sizeof peer;
    const SOCKET connection = ::accept(listener_, reinterpret_cast<sockaddr*>(&peer), &peer_size);
    if (connection == INVALID_SOCKET) return;
    peer_ = peer;
    std::array<std::uint8_t, BridgeFrame::kHeaderSize> header{};
    ByteBuffer body;
    if (receive_exact(connection, header.data(), header.size())) {
      body.resize(BridgeFrame::body_length(header));
      if (receive_exact(connection, body.data(), body.size())) {
        const auto plaintext = bridge::open_frame_body(body, key_);
        if (plaintext.ok()) {
          received_ = bridge::read_bridge_request(
              std::string_view(reinterpret_cast<const char*>(plaintext->data()), plaintext->size()));
        }
      }
    }
    const DWORD wait = delay_ ? static_cast<DWORD>(delay_->count()) : INFINITE;
    if (received_ && ::WaitForSingleObject(stop_, wait) == WAIT_TIMEOUT) {
      const auto ack = bridge::seal_frame_body(bridge::write_ack_json({received_->request_id, true}), key_);
      const auto frame_header = BridgeFrame::header(static_cast<std::uint32_t>(ack->size()));
      (void)(send_all(connection, std::string_view(reinterpret_cast<const char*>(frame_header.data()), frame_header.size())) &&
             send_all(connection, std::string_view(reinterpret_cast<const char*>(ack->data()), ack->size())));
    }
    ::closesocket(connection);
  }

  SecretBytes key_;
  std::optional<std::chrono::milliseconds> delay_;
  bool queue_taken_;
  SOCKET listener_ = INVALID_SOCKET;
  SOCKET filler_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
  std::thread thread_;
  HANDLE stop_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::optional<bridge::BridgeRequest> received_;
  std::optional<sockaddr_in> peer_;
};

struct HostRun {
  DWORD exit_code = 99;
  std::string output;
  double seconds = 0;
};

class WindowsHost : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data{};
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    folder_ = fs::temp_directory_path() / (L"tavik-host-" + fs::path(to_string(*new_uuid_v4())).native());
    // The host reads APPDATA as UTF-16: a user name outside the ANSI code page.
    appdata_ = folder_ / L"\u0141ukasz \u03a9" / L"Roaming";
    fs::create_directories(appdata_ / L"com.tavik.desktop");
    ASSERT_TRUE(::SetEnvironmentVariableW(L"APPDATA", appdata_.c_str()));
    key_.resize(bridge::kKeySize);
    ASSERT_TRUE(fill_random(key_));
    const auto encoded = bridge::BridgeKey{key_}.to_base64();
    ASSERT_TRUE(platform::make_system_credential_store()->write(
        "com.tavik.desktop", bridge::kKeyAccount, std::string_view(encoded.data(), encoded.size())));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
    ::WSACleanup();
  }

  void write_descriptor_for(std::uint16_t port) {
    std::ofstream(appdata_ / L"com.tavik.desktop" / L"native-bridge.json", std::ios::binary)
        << bridge::write_descriptor_json({1, port});
  }

  // Starts tavik_native_host.exe (beside this program) with the origin argument and the message as its
  // standard input, as a browser does, and waits for it. Standard input is a file, or a pipe that is held open
  // until the program has ended (as a browser holds it).
  HostRun run_host(std::string_view message, bool through_open_pipe = false) {
    const fs::path in_path = folder_ / L"stdin", out_path = folder_ / L"stdout";
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in = INVALID_HANDLE_VALUE, writer = INVALID_HANDLE_VALUE;
    if (through_open_pipe) {
      if (!::CreatePipe(&in, &writer, &inherit, 0) || !::SetHandleInformation(writer, HANDLE_FLAG_INHERIT, 0)) {
        ADD_FAILURE() << "no pipe";
        return {};
      }
      DWORD written = 0;
      EXPECT_TRUE(::WriteFile(writer, message.data(), static_cast<DWORD>(message.size()), &written, nullptr));
    } else {
      std::ofstream(in_path, std::ios::binary) << message;
      in = ::CreateFileW(in_path.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
    }
    const HANDLE out = ::CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const fs::path program = fs::path(self).parent_path() / L"tavik_native_host.exe";
    std::wstring command = L"\"" + program.native() + L"\" chrome-extension://fkbmjgoahpidnlcefkbmjgoahpidnlce/";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    HostRun run;
    const auto start = std::chrono::steady_clock::now();
    if (::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                         &process)) {
      // A guard against a hang only.
      if (::WaitForSingleObject(process.hProcess, 120'000) != WAIT_OBJECT_0) ::TerminateProcess(process.hProcess, 98);
      ::GetExitCodeProcess(process.hProcess, &run.exit_code);
      ::CloseHandle(process.hThread);
      ::CloseHandle(process.hProcess);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
    ::CloseHandle(in);
    ::CloseHandle(out);
    std::ifstream written(out_path, std::ios::binary);
    run.output.assign(std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>());
    return run;
  }

  fs::path folder_, appdata_;
  SecretBytes key_;
};

TEST_F(WindowsHost, DeliversABinaryMessageAndWritesExactlyTheSuccessReply) {
  const Capture capture = capture_of_size(0x1A0A);
  ScriptedDesktop desktop(key_, std::chrono::milliseconds(0));
  write_descriptor_for(desktop.port());
  const HostRun run = run_host(native_message(capture.json));
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.output, native_message(R"({"ok":true})"));
  ASSERT_TRUE(desktop.received().has_value());
  EXPECT_EQ(desktop.received()->capture.text, capture.text);
  // From another loopback address than 127.0.0.1, whose pairs to the port another user can hold.
  ASSERT_TRUE(desktop.peer().has_value());
  const std::uint32_t source = ::ntohl(desktop.peer()->sin_addr.s_addr);
  EXPECT_EQ(source >> 24, 127u);
  EXPECT_NE(source, static_cast<std::uint32_t>(INADDR_LOOPBACK));
}

TEST_F(WindowsHost, AnAckWithinTheTimeOutIsWaitedForAndASilentDesktopIsNot) {
  const std::string message = native_message(capture_of_size(300).json);
  {
    // Well within the bridge's receive time-out: a time-out set in the wrong unit would end this early.
    ScriptedDesktop slow(key_, std::chrono::milliseconds(1500));
    write_descriptor_for(slow.port());
    const HostRun run = run_host(message);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.output, native_message(R"({"ok":true})"));
  }
  ScriptedDesktop silent(key_, std::nullopt);
  write_descriptor_for(silent.port());
  const HostRun run = run_host(message);
  EXPECT_EQ(run.exit_code, 1u);
  // The desktop took the request and never answered: busy, not an invalid capture.
  EXPECT_NE(run.output.find(R"("code":"APP_BUSY")"), std::string::npos) << run.output;
  EXPECT_TRUE(silent.received().has_value());
}

// A browser holds the pipe of standard input open after its message: a whole message is taken as it is, and
// one that declares more than is sent ends the host at the read's deadline, with nothing written.
TEST_F(WindowsHost, AMessageOnAnOpenPipeIsReadOrGivenUpAtItsDeadline) {
  const std::string message = native_message(capture_of_size(300).json);
  ScriptedDesktop desktop(key_, std::chrono::milliseconds(0));
  write_descriptor_for(desktop.port());
  HostRun run = run_host(message.substr(0, 4 + 10), true);
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(run.output, "");
  std::printf("[ host     ] a message cut short ended the host after %.1f s\n", run.seconds);
  run = run_host(message, true);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.output, native_message(R"({"ok":true})"));
}

TEST_F(WindowsHost, WithoutARunningProgramTheReplySaysSo) {
  const std::string message = native_message(capture_of_size(300).json);
  HostRun run = run_host(message);  // no descriptor
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_NE(run.output.find(R"("code":"APP_NOT_RUNNING")"), std::string::npos) << run.output;
  std::uint16_t port = 0;
  {
    ScriptedDesktop gone(key_, std::chrono::milliseconds(0));
    port = gone.port();
  }
  write_descriptor_for(port);  // a port nobody listens on any more
  run = run_host(message);
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_NE(run.output.find(R"("code":"APP_NOT_RUNNING")"), std::string::npos) << run.output;
}

// Connection requests that the listen queues dropped because they were full, as the Linux system under wine
// counts them (on Windows itself there is no such file: the test is left out there).
std::optional<std::uint64_t> listen_overflows() {
  std::ifstream in("Z:\\proc\\self\\net\\netstat");
  std::string names, values;
  while (std::getline(in, names) && std::getline(in, values)) {
    if (names.rfind("TcpExt:", 0) != 0) continue;
    std::istringstream name_list(names), value_list(values);
    std::string name, value;
    while (name_list >> name && value_list >> value) {
      if (name == "ListenOverflows") return std::stoull(value);
    }
  }
  return std::nullopt;
}

// A flood of connections keeps the program's listen queue full. The host tries again while it has time, and
// when no attempt got in, it says the program is busy rather than not running.
TEST_F(WindowsHost, AFullListenQueueIsTriedAgainAndThenReportedBusy) {
  const std::string message = native_message(capture_of_size(300).json);
  {
    ScriptedDesktop full(key_, std::chrono::milliseconds(0), /*queue_taken=*/true);
    write_descriptor_for(full.port());
    const HostRun run = run_host(message);
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_NE(run.output.find(R"("code":"APP_BUSY")"), std::string::npos) << run.output;
  }
  const auto before = listen_overflows();
  if (!before) GTEST_SKIP() << "no count of dropped connection requests here";
  ScriptedDesktop taken(key_, std::chrono::milliseconds(0), /*queue_taken=*/true);
  write_descriptor_for(taken.port());
  HostRun run;
  std::thread host([&] { run = run_host(message); });
  // Room once three of the host's requests were dropped; the guard only ends a hang.
  const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (listen_overflows().value_or(0) < *before + 3 && std::chrono::steady_clock::now() < guard)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  taken.serve();
  host.join();
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.output, native_message(R"({"ok":true})"));
}

}  // namespace
}  // namespace tavik
