#pragma once
// The desktop end of the browser bridge: a listener on 127.0.0.1 whose port and key are published for
// tavik_native_host, and the server thread that opens each request, keeps replays out, hands the capture to
// a window as tavik:browser-context and confirms it with a sealed Ack. A refused request is never answered.

#include <sys/socket.h>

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
#include "tavik/platform/loopback_peer.hpp"
#include "tavik/platform/windowing.hpp"
#include "tavik/secret.hpp"
#include "tavik/unique_fd.hpp"

namespace tavik::bridge {

inline constexpr std::size_t kRateLimit = 60;
inline constexpr std::chrono::seconds kRateWindow{60};
inline constexpr std::uint64_t kReplayPurgeSeconds = 31;
inline constexpr std::uint64_t kRequestMaxAgeSeconds = 30;
inline constexpr std::uint64_t kRequestMaxAheadSeconds = 5;
inline constexpr std::size_t kReplayCacheCapacity = 4096;
inline constexpr std::string_view kBrowserContextEvent = "tavik:browser-context";
// Connections are read side by side, so that a peer that sends nothing (or never a whole frame) holds only its
// own connection. A connection whose other end belongs to another user is closed as it is accepted and takes
// no room. At most kMaxPendingConnections are open at once, the frames they declared take at most
// kMaxPendingBytes together, and each must deliver its whole request frame within kRequestTimeout of its
// accept, or, when its frame had to wait for its bytes' room, of the moment it got the room. A new connection
// may take the place of the oldest one that has sent nothing yet; a connection that has begun its frame is never
// dropped to make room. With no room, new connections wait in the listen backlog and a frame waits (unread) for
// its bytes' room, until another connection ends (at the latest when that one's time runs out).
inline constexpr std::size_t kMaxPendingConnections = 64;
inline constexpr std::size_t kMaxPendingBytes = 16 * kMaxFrame;
inline constexpr std::chrono::milliseconds kRequestTimeout{2000};
// At most this many accepts per turn, so that a stream of new connections cannot keep the open ones unread.
inline constexpr std::size_t kAcceptsPerTurn = 128;
// Out of descriptors, the listener is left until one of the server's connections ends, or at most this long
// (descriptors of the rest of the process may free too).
inline constexpr std::chrono::milliseconds kDescriptorPause{100};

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
  // A descriptor of the data folder held since the start; when it gives one, the descriptor file is written
  // through it and not through the folder's name. Null or unset: by the name.
  std::function<UniqueFd()> held_data_folder;
  std::function<std::uint64_t()> wall_seconds = unix_time_now;
  std::function<std::chrono::steady_clock::time_point()> monotonic_now = std::chrono::steady_clock::now;
  // Who owns the other end of an accepted connection; only the user's own peers are served. Null: none is.
  std::function<platform::PeerUser(int connection)> peer_user;
  // Whether the system tells the owners of peers at all; asked once, as the bridge starts. Null: not asked.
  std::function<bool()> peer_lookup_available;
  // Takes one connection from the listener, non-blocking and close-on-exec, with the peer's address: the
  // descriptor, or -1 with errno set as accept4 sets it. Null: accept4.
  std::function<int(int listener, sockaddr_storage& peer)> accept;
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
  // The connections accepted and not yet ended.
  std::size_t open_connections() const;

 private:
  struct Connection {
    UniqueFd fd;
    std::chrono::steady_clock::time_point deadline;
    std::array<std::uint8_t, BridgeFrame::kHeaderSize> header{};
    std::size_t header_read = 0;
    std::uint32_t length = 0;         // the frame's, once its header is read
    std::vector<std::uint8_t> frame;  // the frame's bytes received so far
    bool reserved = false;            // the declared length counts against kMaxPendingBytes
    bool waited = false;              // its frame had to wait for room
    bool ended = false;
  };
  enum class Outcome { Answered, RateRefused, Refused };

  bool admit();
  // Whether a new connection can be taken: a free place, or one that has sent nothing to give up.
  bool has_room() const;
  void accept_ready(int listener);
  int accept_one(int listener, sockaddr_storage& peer);
  // Reads what has arrived; answers a complete frame. The connection is ended on every outcome but "more to come".
  void read_ready(Connection& connection);
  void end(Connection& connection, Outcome outcome);
  // Drops the connection open longest that has not sent a byte; false when there is none.
  bool drop_oldest_idle();
  std::size_t reserved_bytes() const;
  // A frame whose header is read and whose length has no room yet (or only just got it).
  static bool awaits_room(const Connection& connection);
  // A frame whose declared length does not fit beside the others yet: it is not read until it does.
  bool waits_for_room(const Connection& connection) const;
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
  // Set when accepting ran out of descriptors: until then (on the services' clock) the listener is left alone.
  std::optional<std::chrono::steady_clock::time_point> accept_paused_until_;
};

// The listen queue's length: the longest the system allows (net.core.somaxconn, else SOMAXCONN). A flood of
// connections from other users fills a short queue faster than the owner check at accept empties it, and the
// system drops every connection request that finds the queue full, the host's too.
int largest_listen_backlog();

// The program's services: visibility asked on the main thread, events through the emitter, the default
// credential store and the application data folder.
BridgeServices system_bridge_services(platform::WindowSystem& windows, EventEmitter& events);

// The server thread's body: serves connections until the process ends.
[[noreturn]] void bridge_server_loop(UniqueFd listener, SecretBytes key, BridgeServices services);

// Opens the listener, makes and stores a new key, writes native-bridge.json and starts the server thread.
// Failures: BRIDGE_BIND, BROWSER_CAPTURE_INVALID (port not readable), BRIDGE_PEER_CHECK (the system does not
// tell the owners of peers: the bridge stays closed, and one log line says why), KEYCHAIN_UNAVAILABLE, FILE_IO.
// On a failure native-bridge.json is replaced by the closed descriptor with the failure's code (where the
// folder can be written), so that the host answers with that code and connects nowhere.
Status start_browser_bridge(BridgeServices services);

}  // namespace tavik::bridge
