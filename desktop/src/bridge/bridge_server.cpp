#include "bridge/bridge_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>

#include <array>
#include <thread>

#include "tavik/app_identifier.hpp"
#include "tavik/atomic_file.hpp"
#include "tavik/paths.hpp"
#include "tavik/platform/credentials.hpp"
#include "tavik/random.hpp"
#include "tavik/stream_io.hpp"

namespace tavik::bridge {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kIoTimeout{kIoTimeoutMs};

// The refusal path: the peer sees the stream end and nothing else.
void shut_down(int fd) { ::shutdown(fd, SHUT_RDWR); }

void set_timeouts(int fd) {
  timeval tv{};
  tv.tv_sec = kIoTimeoutMs / 1000;
  tv.tv_usec = (kIoTimeoutMs % 1000) * 1000;
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

const std::array<std::uint8_t, crypto_shorthash_KEYBYTES>& hash_key() {
  static const auto key = [] {
    std::array<std::uint8_t, crypto_shorthash_KEYBYTES> k{};
    if (sodium_init() < 0 || !fill_random(k)) k.fill(0x5a);  // still a working map, only without the key
    return k;
  }();
  return key;
}

bool store_key(const BridgeServices& services, const SecretBytes& key) {
  const std::string text = BridgeKey{key}.to_base64();
  if (services.credentials) return services.credentials->write(kAppIdentifier, kKeyAccount, text);
  auto entry = secret_store_entry(kKeyAccount);
  return entry && entry->set_password(text);
}

}  // namespace

std::size_t ReplayCache::KeyedHash::operator()(const std::string& text) const {
  std::array<unsigned char, crypto_shorthash_BYTES> out{};
  crypto_shorthash(out.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size(), hash_key().data());
  std::size_t value = 0;
  for (std::size_t i = 0; i < sizeof value && i < out.size(); ++i) value = (value << 8) | out[i];
  return value;
}

void ReplayCache::purge(std::uint64_t now) {
  std::erase_if(entries_, [now](const auto& entry) {
    const std::uint64_t age = entry.second > now ? 0 : now - entry.second;
    return age >= kReplayPurgeSeconds;
  });
}

BridgeServer::BridgeServer(SecretBytes key, BridgeServices services)
    : key_(std::move(key)), services_(std::move(services)), window_start_(services_.monotonic_now()) {
  (void)hash_key();
}

bool BridgeServer::admit() {
  const auto now = services_.monotonic_now();
  if (now - window_start_ > kRateWindow) {
    window_start_ = now;
    window_count_ = 1;
    return true;
  }
  ++window_count_;
  return window_count_ <= kRateLimit;
}

void BridgeServer::accept_and_serve(int listener) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  const UniqueFd connection(::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC));
  if (!connection.ok()) return;
  if (peer.ss_family != AF_INET && peer.ss_family != AF_INET6) return;
  set_timeouts(connection.get());
  // Refused by the rate window: closed at once, nothing read or written.
  if (!admit()) return;
  if (!serve(connection.get())) shut_down(connection.get());
}

// One request to its Ack; false on any refusal (the caller then shuts the connection down).
bool BridgeServer::serve(int fd) {
  // The whole request must arrive within one time-out of the accept, however the peer spreads its bytes.
  const Deadline request_deadline = deadline_in(kIoTimeout);
  std::array<std::uint8_t, BridgeFrame::kHeaderSize> header{};
  if (read_exact(fd, header, request_deadline) != IoOutcome::Done) return false;
  const std::uint32_t length = BridgeFrame::body_length(header);
  if (!BridgeFrame::length_allowed(length, kMaxFrame)) return false;
  frame_.resize(length);
  if (read_exact(fd, frame_, request_deadline) != IoOutcome::Done) return false;

  // Opened into the kept buffer, which is overwritten with zeros however this request ends.
  struct Wipe {
    SecretBytes& bytes;
    ~Wipe() { secure_zero(bytes.data(), bytes.size()); }
  } wipe{plaintext_};
  if (length < kEnvelopeOverhead) return false;
  const Bytes frame(frame_.data(), length);
  auto opener = EnvelopeOpener::start(frame.first(kEnvelopeHeadSize), key_, as_bytes(kProtocolLabel));
  if (!opener) return false;
  plaintext_.resize(length - kEnvelopeOverhead);
  if (!opener->open(frame.subspan(kEnvelopeHeadSize, plaintext_.size()), plaintext_.data()).ok()) return false;
  if (!opener->finish(frame.last(kEnvelopeTagSize)).ok()) return false;
  auto request =
      read_bridge_request(std::string_view(reinterpret_cast<const char*>(plaintext_.data()), plaintext_.size()));
  if (!request) return false;
  if (request->origin != kAllowedExtensionOrigin) return false;
  if (!is_uuid_text(request->request_id)) return false;
  if (!check_browser_capture(request->capture)) return false;

  const std::uint64_t now = services_.wall_seconds();
  replay_.purge(now);
  if (request->sent_at + kRequestMaxAgeSeconds < request->sent_at) return false;  // would overflow: far ahead
  if (request->sent_at + kRequestMaxAgeSeconds < now || request->sent_at > now + kRequestMaxAheadSeconds) return false;
  if (replay_.contains(request->request_id) || replay_.size() >= kReplayCacheCapacity) return false;
  replay_.insert(request->request_id, request->sent_at);

  const std::string_view target =
      services_.window_visible && services_.window_visible("workspace") ? std::string_view("workspace") : "bar";
  if (!services_.emit || !services_.emit(target, kBrowserContextEvent, browser_context_payload(request->capture)))
    return false;

  const auto envelope = seal_frame_body(write_ack_json({request->request_id, true}), key_);
  if (!envelope || envelope->size() > kMaxFrame) return false;
  const auto reply_header = BridgeFrame::header(static_cast<std::uint32_t>(envelope->size()));
  const Deadline reply_deadline = deadline_in(kIoTimeout);
  if (write_all(fd, reply_header, reply_deadline) != IoOutcome::Done) return false;
  if (write_all(fd, *envelope, reply_deadline) != IoOutcome::Done) return false;
  return true;
}

BridgeServices system_bridge_services(platform::WindowSystem& windows, EventEmitter& events) {
  BridgeServices services;
  // Read on the server's thread without waiting for the main thread: a busy main loop must not send a capture
  // to the bar while the workspace is shown.
  services.window_visible = [&windows](std::string_view label) { return windows.window_visible(label); };
  services.emit = [&events](std::string_view label, std::string_view event, std::string payload) {
    return events.emit_to_window(label, event, std::move(payload));
  };
  services.data_folder = app_data_folder;
  return services;
}

void bridge_server_loop(UniqueFd listener, SecretBytes key, BridgeServices services) {
  BridgeServer server(std::move(key), std::move(services));
  for (;;) server.accept_and_serve(listener.get());
}

Status start_browser_bridge(BridgeServices services) {
  // 1: the listener on 127.0.0.1 with a port of the system's choice.
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!listener.ok() || ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), kListenBacklog) != 0)
    return fail(errors::BRIDGE_BIND);
  // 2: its port.
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &size) != 0 || bound.ss_family != AF_INET)
    return fail(errors::BROWSER_CAPTURE_INVALID);
  const std::uint16_t port = ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
  // 3-5: a new key, stored before the descriptor names the port it belongs to.
  SecretBytes key(kKeySize);
  if (!fill_random(key)) return fail(errors::KEYCHAIN_UNAVAILABLE);
  if (!store_key(services, key)) return fail(errors::KEYCHAIN_UNAVAILABLE);
  // 6-9: the descriptor.
  const auto folder = services.data_folder ? services.data_folder() : std::nullopt;
  if (!folder || !ensure_private_folder(*folder)) return fail(errors::FILE_IO);
  const std::string descriptor = write_descriptor_json({1, port});
  if (auto written = write_file_atomically(*folder / kDescriptorFileName, as_bytes(descriptor)); !written) {
    return written;
  }
  // 10: the server thread, detached; it lives as long as the process.
  try {
    std::thread(bridge_server_loop, std::move(listener), std::move(key), std::move(services)).detach();
  } catch (const std::system_error&) {
    // No thread: the published port has no server, which a host reports as a refused request.
    return fail(errors::BRIDGE_BIND);
  }
  return {};
}

}  // namespace tavik::bridge
