#pragma once
// The desktop end of the browser bridge: a listener on 127.0.0.1 whose port and key are published for
// tavik_native_host, and the server thread that opens each request, keeps replays out, hands the capture to
// a window as tavik:browser-context and confirms it with a sealed Ack. A refused request is never answered.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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

// The server thread's state and its handling of one connection.
class BridgeServer {
 public:
  BridgeServer(SecretBytes key, BridgeServices services);

  // Accepts one connection and serves it to its end (every outcome closes it).
  void accept_and_serve(int listener);

 private:
  bool admit();
  bool serve(int connection);

  SecretBytes key_;
  BridgeServices services_;
  ReplayCache replay_;
  // The request frame and its opened plaintext, kept from one connection to the next so that a large request
  // does not take fresh memory from the system each time; the plaintext is wiped after every request.
  ByteBuffer frame_;
  SecretBytes plaintext_;
  std::chrono::steady_clock::time_point window_start_;
  std::size_t window_count_ = 0;
};

// The program's services: visibility asked on the main thread, events through the emitter, the default
// credential store and the application data folder.
BridgeServices system_bridge_services(platform::WindowSystem& windows, EventEmitter& events);

// The server thread's body: serves connections one at a time until the process ends.
[[noreturn]] void bridge_server_loop(UniqueFd listener, SecretBytes key, BridgeServices services);

// Opens the listener, makes and stores a new key, writes native-bridge.json and starts the server thread.
// Failures: BRIDGE_BIND, BROWSER_CAPTURE_INVALID (port not readable), KEYCHAIN_UNAVAILABLE, FILE_IO.
Status start_browser_bridge(BridgeServices services);

}  // namespace tavik::bridge
