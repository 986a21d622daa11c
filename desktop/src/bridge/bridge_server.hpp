#pragma once
// The desktop end of the browser bridge: a listener on 127.0.0.1 whose port and key are published for
// tavik_native_host, and the server thread that opens each request, keeps replays out, hands the capture to
// a window as tavik:browser-context and confirms it with a sealed Ack. A refused request is never answered.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/events.hpp"
#include "tavik/bridge.hpp"
#include "tavik/error.hpp"
#include "tavik/platform/credential_store.hpp"
#include "tavik/platform/windowing.hpp"
#include "tavik/secret.hpp"
#include "tavik/unique_fd.hpp"

namespace tavik::bridge {

inline constexpr int kListenBacklog = 128;
inline constexpr std::size_t kRateLimit = 60;
inline constexpr std::chrono::seconds kRateWindow{60};
inline constexpr std::uint64_t kReplayPurgeSeconds = 31;
inline constexpr std::uint64_t kRequestMaxAgeSeconds = 30;
inline constexpr std::uint64_t kRequestMaxAheadSeconds = 5;
inline constexpr std::size_t kReplayCacheCapacity = 4096;
inline constexpr std::string_view kBrowserContextEvent = "tavik:browser-context";
// Connections are read side by side, so that a peer that sends nothing (or never a whole frame) holds only its
// own connection. At most this many are open at once, the frame bytes they have sent so far together take at
// most kMaxPendingBytes, and each must deliver its whole request frame within kRequestTimeout of its accept.
// When a new connection or newly received bytes would pass a bound, the connection open longest is dropped to
// make room: peers that hold connections open can never keep a newer one out.
inline constexpr std::size_t kMaxPendingConnections = 64;
inline constexpr std::size_t kMaxPendingBytes = 16 * kMaxFrame;
inline constexpr std::chrono::milliseconds kRequestTimeout{2000};

// What the bridge needs of the program; tests hand in their own.
struct BridgeServices {
  // Whether the window with the label exists and is visible; false when the query fails.
  std::function<bool(std::string_view label)> window_visible;
  // Sends the event with the JSON payload to the one window.
  std::function<Status(std::string_view label, std::string_view event, std::string payload_json)> emit;
  // Where the key is kept; null: the system's default store.
  std::shared_ptr<platform::CredentialStore> credentials;
  // The application data folder; none when it cannot be resolved.
  std::function<std::optional<std::filesystem::path>()> data_folder;
  std::function<std::uint64_t()> wall_seconds = unix_time_now;
  std::function<std::chrono::steady_clock::time_point()> monotonic_now = std::chrono::steady_clock::now;
};

// Request ids seen within the replay period, with their sent_at. Keys are the id texts exactly as received;
// the hash is keyed with a random per-process key, so that no peer can choose colliding ids.
class ReplayCache {
 public:
  // Removes every entry whose sent_at is kReplayPurgeSeconds or more before now.
  void purge(std::uint64_t now);
  bool contains(const std::string& request_id) const { return entries_.contains(request_id); }
  std::size_t size() const { return entries_.size(); }
  void insert(const std::string& request_id, std::uint64_t sent_at) { entries_.emplace(request_id, sent_at); }

 private:
  struct KeyedHash {
    std::size_t operator()(const std::string& text) const;
  };
  std::unordered_map<std::string, std::uint64_t, KeyedHash> entries_;
};

// The server thread's state and its connections. Only a frame that opens with the key counts against the rate
// window; a peer without the key cannot use up the window of the one that has it.
class BridgeServer {
 public:
  BridgeServer(SecretBytes key, BridgeServices services);

  // One turn: waits until a connection can be accepted or read, a connection's time runs out, or max_wait
  // passes (none: no limit), then accepts, reads and answers what is ready.
  void serve_turn(int listener, std::optional<std::chrono::milliseconds> max_wait);
  // Serves until at least one more connection was accepted and every open one has ended.
  void accept_and_serve(int listener);

 private:
  struct Connection {
    UniqueFd fd;
    std::chrono::steady_clock::time_point deadline;
    std::array<std::uint8_t, BridgeFrame::kHeaderSize> header{};
    std::size_t header_read = 0;
    std::uint32_t length = 0;         // the frame's, once its header is read
    std::vector<std::uint8_t> frame;  // the frame's bytes received so far
    bool ended = false;
  };
  enum class Outcome { Answered, RateRefused, Refused };

  bool admit();
  void accept_ready(int listener);
  // Reads what has arrived; answers a complete frame. The connection is ended on every outcome but "more to come".
  void read_ready(Connection& connection);
  void end(Connection& connection, Outcome outcome);
  // Drops the connection open longest (other than keep); false when there is none.
  bool drop_oldest(const Connection* keep);
  std::size_t pending_bytes() const;
  Outcome answer(int fd, Bytes frame);
  // Another start of the program (on a data folder of its own) replaces the key in the credential store, and
  // the browser's host then seals with that one. A frame that does not open with this bridge's key is tried
  // with the stored key; when it opens, the bridge keeps that key from then on. False when it does not open.
  bool take_stored_key(Bytes frame);

  SecretBytes key_;
  BridgeServices services_;
  ReplayCache replay_;
  std::vector<Connection> connections_;  // in the order of their accept
  std::size_t accepted_ = 0;
  ByteBuffer scratch_;  // each receive of a frame's body lands here first
  // The opened plaintext, kept from one request to the next so that a large request does not take fresh memory
  // from the system each time; it is wiped after every request.
  SecretBytes plaintext_;
  std::chrono::steady_clock::time_point window_start_;
  std::size_t window_count_ = 0;
};

// The program's services: visibility asked on the main thread, events through the emitter, the default
// credential store and the application data folder.
BridgeServices system_bridge_services(platform::WindowSystem& windows, EventEmitter& events);

// The server thread's body: serves connections until the process ends.
[[noreturn]] void bridge_server_loop(UniqueFd listener, SecretBytes key, BridgeServices services);

// Opens the listener, makes and stores a new key, writes native-bridge.json and starts the server thread.
// Failures: BRIDGE_BIND, BROWSER_CAPTURE_INVALID (port not readable), KEYCHAIN_UNAVAILABLE, FILE_IO.
Status start_browser_bridge(BridgeServices services);

}  // namespace tavik::bridge
