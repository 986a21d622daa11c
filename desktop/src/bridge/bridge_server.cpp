#include "bridge/bridge_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <fstream>
#include <thread>

#include "lib/diagnostic_log.hpp"
#include "tavik/app_identifier.hpp"
#include "tavik/atomic_file.hpp"
#include "tavik/file_system.hpp"
#include "tavik/paths.hpp"
#include "tavik/platform/credentials.hpp"
#include "tavik/random.hpp"
#include "tavik/stream_io.hpp"

namespace tavik::bridge {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kIoTimeout{kIoTimeoutMs};
constexpr std::size_t kReceiveChunk = 64 * 1024;
constexpr std::string_view kNoPeerLookupLogText =
    "browser bridge not started: the system's socket diagnostics (NETLINK_SOCK_DIAG, inet_diag) are missing, "
    "so the owner of a loopback connection cannot be checked";

// The listener is only accepted from once poll reported it ready; non-blocking, a connection that went away
// in between cannot hold the thread in accept.
void make_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int poll_timeout(std::optional<Clock::time_point> wake) {
  if (!wake) return -1;
  const auto left = std::chrono::ceil<milliseconds>(*wake - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

// What one receive gave: bytes, nothing yet (the rest comes later), or the end of this connection (the stream
// ended early, or an error).
enum class Received { Bytes, Later, Ended };
Received receive(int fd, std::uint8_t* into, std::size_t wanted, std::size_t& got) {
  for (;;) {
    const ssize_t n = ::recv(fd, into, wanted, 0);
    if (n > 0) {
      got = static_cast<std::size_t>(n);
      return Received::Bytes;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Received::Later;
    return Received::Ended;
  }
}

const std::array<std::uint8_t, crypto_shorthash_KEYBYTES>& hash_key() {
  static const auto key = [] {
    std::array<std::uint8_t, crypto_shorthash_KEYBYTES> k{};
    if (sodium_init() < 0 || !fill_random(k)) k.fill(0x5a);  // still a working map, only without the key
    return k;
  }();
  return key;
}

// Whether the peer has ended its side of the connection (or reset it) after its request: a host that stopped
// waiting for the Ack reports the capture as failed, so it must not be handed over. The host sends nothing after
// its frame, so whatever else arrives leaves the answer as it is.
bool peer_gave_up(int fd) {
  for (;;) {
    char next = 0;
    const ssize_t n = ::recv(fd, &next, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return false;
    if (n == 0) return true;
    if (errno == EINTR) continue;
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

// The key the credential store holds now; none when it holds none or cannot be read.
std::optional<SecretBytes> stored_key(const BridgeServices& services) {
  platform::CredentialRead read;
  if (services.credentials) {
    read = services.credentials->read(kAppIdentifier, kKeyAccount);
  } else if (auto entry = secret_store_entry(kKeyAccount)) {
    read = entry->read_password();
  }
  if (read.status != platform::CredentialStatus::Found) return std::nullopt;
  auto key = BridgeKey::from_base64(std::string_view(read.password.data(), read.password.size()));
  if (!key) return std::nullopt;
  return std::move(key->bytes);
}

// Opens a whole request frame sealed with the key into the plaintext buffer; false when it does not open (the
// buffer may then hold bytes that are not authentic).
bool open_request_frame(Bytes frame, const SecretBytes& key, SecretBytes& plaintext) {
  auto opener = EnvelopeOpener::start(frame.first(kEnvelopeHeadSize), key, as_bytes(kProtocolLabel));
  if (!opener) return false;
  plaintext.resize(frame.size() - kEnvelopeOverhead);
  if (!opener->open(frame.subspan(kEnvelopeHeadSize, plaintext.size()), plaintext.data()).ok()) return false;
  return opener->finish(frame.last(kEnvelopeTagSize)).ok();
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
    : key_(std::move(key)),
      services_(std::move(services)),
      scratch_(kReceiveChunk),
      window_start_(services_.monotonic_now()) {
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

void BridgeServer::serve_turn(int listener, std::optional<milliseconds> max_wait) {
  make_nonblocking(listener);
  std::optional<Clock::time_point> wake;
  const auto wake_by = [&wake](Clock::time_point at) {
    if (!wake || at < *wake) wake = at;
  };
  if (max_wait) wake_by(Clock::now() + *max_wait);
  if (accept_paused_until_) {
    const auto now = services_.monotonic_now();
    if (now >= *accept_paused_until_) {
      accept_paused_until_.reset();
    } else {
      wake_by(Clock::now() + std::chrono::ceil<milliseconds>(*accept_paused_until_ - now));
    }
  }
  // A listener that is not to be accepted from is left out of the poll (a negative descriptor is skipped),
  // or poll would report it ready at once, turn after turn.
  std::vector<pollfd> polled;
  polled.reserve(connections_.size() + 1);
  polled.push_back({!accept_paused_until_ && has_room() ? listener : -1, POLLIN, 0});
  for (const Connection& connection : connections_) {
    // A frame that has waited and has room now is polled: its stale time wakes the turn, which gives it the room.
    const bool waiting = waits_for_room(connection);
    polled.push_back({waiting ? -1 : connection.fd.get(), POLLIN, 0});
    if (!waiting) wake_by(connection.deadline);
  }
  if (::poll(polled.data(), polled.size(), poll_timeout(wake)) < 0) {
    for (pollfd& p : polled) p.revents = 0;  // interrupted: the next turn looks again
  }

  // The open connections first, in the order of their accept; each one added below is read as it is accepted.
  for (std::size_t i = 0; i < connections_.size(); ++i) {
    if (polled[i + 1].revents != 0) read_ready(connections_[i]);
  }
  // The time of a frame that waits for room does not run out: it is not being read. Otherwise a capture accepted
  // in the same turn as the connections holding the room ran out with them, before it was given the room they left.
  const auto now = Clock::now();
  for (Connection& connection : connections_) {
    if (!connection.ended && !awaits_room(connection) && now >= connection.deadline) end(connection, Outcome::Refused);
  }
  // A frame that waited for room is read once another connection's end made it.
  for (Connection& connection : connections_) {
    if (awaits_room(connection) && !waits_for_room(connection)) read_ready(connection);
  }
  if (polled[0].revents != 0) accept_ready(listener);
  std::erase_if(connections_, [](const Connection& connection) { return connection.ended; });
}

void BridgeServer::accept_and_serve(int listener) {
  const std::size_t before = accepted_;
  while (accepted_ == before || !connections_.empty()) serve_turn(listener, std::nullopt);
}

std::size_t BridgeServer::open_connections() const {
  return static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(),
                                                [](const Connection& connection) { return !connection.ended; }));
}

bool BridgeServer::has_room() const {
  if (open_connections() < kMaxPendingConnections) return true;
  return std::any_of(connections_.begin(), connections_.end(),
                     [](const Connection& connection) { return !connection.ended && connection.header_read == 0; });
}

int BridgeServer::accept_one(int listener, sockaddr_storage& peer) {
  if (services_.accept) return services_.accept(listener, peer);
  socklen_t size = sizeof peer;
  return ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

void BridgeServer::accept_ready(int listener) {
  for (std::size_t i = 0; i < kAcceptsPerTurn && has_room(); ++i) {
    sockaddr_storage peer{};
    UniqueFd fd(accept_one(listener, peer));
    if (!fd.ok()) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors the connection stays in the backlog and the listener stays ready: accepting again
      // at once would only spin.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        accept_paused_until_ = services_.monotonic_now() + kDescriptorPause;
      return;  // nothing more waiting; other accept errors are left to the next turn
    }
    ++accepted_;
    if (peer.ss_family != AF_INET && peer.ss_family != AF_INET6) continue;
    // Another user's program on this machine gets no place and no byte read: closed here, it can neither keep
    // the owner's connections out nor take part of the time and memory the open ones share.
    if (!services_.peer_user || services_.peer_user(fd.get()) != platform::PeerUser::Own) continue;
    if (open_connections() >= kMaxPendingConnections) drop_oldest_idle();
    Connection& added = connections_.emplace_back();
    added.fd = std::move(fd);
    // The whole request must arrive within this time of the accept, however the peer spreads its bytes.
    added.deadline = Clock::now() + kRequestTimeout;
    // What has arrived already is read now, so that a peer that sent its frame at once is not taken for an
    // idle one by the accepts that follow.
    read_ready(added);
  }
}

void BridgeServer::read_ready(Connection& connection) {
  if (connection.ended) return;
  const int fd = connection.fd.get();
  std::size_t got = 0;
  while (connection.header_read < connection.header.size()) {
    const auto received = receive(fd, connection.header.data() + connection.header_read,
                                  connection.header.size() - connection.header_read, got);
    if (received == Received::Later) return;
    if (received == Received::Ended) return end(connection, Outcome::Refused);
    connection.header_read += got;
    if (connection.header_read < connection.header.size()) continue;
    connection.length = BridgeFrame::body_length(connection.header);
    if (!BridgeFrame::length_allowed(connection.length, kMaxFrame)) return end(connection, Outcome::Refused);
  }
  if (!connection.reserved) {
    if (waits_for_room(connection)) {
      connection.waited = true;
      return;  // its bytes stay with the peer until there is room
    }
    connection.reserved = true;
    // A frame that waited has its whole time from the moment it got the room.
    if (connection.waited) connection.deadline = Clock::now() + kRequestTimeout;
  }
  // The body as it arrives: only bytes received take memory, however large the length declared.
  for (;;) {
    const std::size_t wanted = std::min(scratch_.size(), connection.length - connection.frame.size());
    const auto received = receive(fd, scratch_.data(), wanted, got);
    if (received == Received::Later) return;
    if (received == Received::Ended) return end(connection, Outcome::Refused);
    connection.frame.insert(connection.frame.end(), scratch_.data(), scratch_.data() + got);
    if (connection.frame.size() == connection.length) return end(connection, answer(fd, connection.frame));
  }
}

void BridgeServer::end(Connection& connection, Outcome outcome) {
  // A refusal: the peer sees the stream end and nothing else. The rate-refused and the answered connection
  // get a plain close.
  if (outcome == Outcome::Refused) ::shutdown(connection.fd.get(), SHUT_RDWR);
  connection.fd.reset();
  connection.frame = std::vector<std::uint8_t>();
  connection.ended = true;
  accept_paused_until_.reset();  // a descriptor is free again
}

bool BridgeServer::drop_oldest_idle() {
  for (Connection& connection : connections_) {
    if (connection.ended || connection.header_read != 0) continue;
    end(connection, Outcome::Refused);
    return true;
  }
  return false;
}

std::size_t BridgeServer::reserved_bytes() const {
  std::size_t total = 0;
  for (const Connection& connection : connections_) {
    if (!connection.ended && connection.reserved) total += connection.length;
  }
  return total;
}

bool BridgeServer::awaits_room(const Connection& connection) {
  return !connection.ended && !connection.reserved && connection.header_read == connection.header.size();
}

bool BridgeServer::waits_for_room(const Connection& connection) const {
  return awaits_room(connection) && reserved_bytes() + connection.length > kMaxPendingBytes;
}

// One whole request frame to its Ack.
BridgeServer::Outcome BridgeServer::answer(int fd, Bytes frame) {
  const std::size_t length = frame.size();
  // Opened into the kept buffer, which is overwritten with zeros however this request ends.
  struct Wipe {
    SecretBytes& bytes;
    ~Wipe() { secure_zero(bytes.data(), bytes.size()); }
  } wipe{plaintext_};
  if (length < kEnvelopeOverhead) return Outcome::Refused;
  if (!open_request_frame(frame, key_, plaintext_) && !take_stored_key(frame)) return Outcome::Refused;
  // Only a frame sealed with the key counts against the window; refused by it, the connection is closed unanswered.
  if (!admit()) return Outcome::RateRefused;
  auto request =
      read_bridge_request(std::string_view(reinterpret_cast<const char*>(plaintext_.data()), plaintext_.size()));
  if (!request) return Outcome::Refused;
  if (request->origin != kAllowedExtensionOrigin) return Outcome::Refused;
  if (!is_uuid_text(request->request_id)) return Outcome::Refused;
  // The page is handed the checked capture with its address as parsed, never the text as it came.
  const auto capture = accept_browser_capture(std::move(request->capture));
  if (!capture) return Outcome::Refused;

  const std::uint64_t now = services_.wall_seconds();
  replay_.purge(now);
  if (request->sent_at + kRequestMaxAgeSeconds < request->sent_at) return Outcome::Refused;  // would overflow: far ahead
  if (request->sent_at + kRequestMaxAgeSeconds < now || request->sent_at > now + kRequestMaxAheadSeconds)
    return Outcome::Refused;
  if (replay_.contains(request->request_id) || replay_.size() >= kReplayCacheCapacity) return Outcome::Refused;
  replay_.insert(request->request_id, request->sent_at);

  // The Ack is sealed before the hand-over, so that it follows it at once.
  const auto envelope = seal_frame_body(write_ack_json({request->request_id, true}), key_);
  if (!envelope || envelope->size() > kMaxFrame) return Outcome::Refused;
  // Looked at last before the hand-over: a host gives up by ending its side, and still takes an Ack that was on
  // its way; so the page gets a capture exactly when the host reports it delivered.
  if (peer_gave_up(fd)) return Outcome::Refused;
  const std::string_view target =
      services_.window_visible && services_.window_visible("workspace") ? std::string_view("workspace") : "bar";
  if (!services_.emit || !services_.emit(target, kBrowserContextEvent, browser_context_payload(*capture)))
    return Outcome::Refused;

  const auto reply_header = BridgeFrame::header(static_cast<std::uint32_t>(envelope->size()));
  // Only a peer that sealed its request with the key gets here, so waiting on its reading holds no one else up.
  const Deadline reply_deadline = deadline_in(kIoTimeout);
  if (write_all(fd, reply_header, reply_deadline) != IoOutcome::Done) return Outcome::Refused;
  if (write_all(fd, *envelope, reply_deadline) != IoOutcome::Done) return Outcome::Refused;
  return Outcome::Answered;
}

bool BridgeServer::take_stored_key(Bytes frame) {
  auto stored = stored_key(services_);
  if (!stored || (stored->size() == key_.size() && sodium_memcmp(stored->data(), key_.data(), key_.size()) == 0))
    return false;
  if (!open_request_frame(frame, *stored, plaintext_)) return false;
  key_ = std::move(*stored);  // the key it replaces is wiped as it is released
  return true;
}

int largest_listen_backlog() {
  std::ifstream setting("/proc/sys/net/core/somaxconn");
  long long allowed = 0;
  if (setting >> allowed && allowed > 0) return static_cast<int>(std::min<long long>(allowed, INT_MAX));
  return SOMAXCONN;
}

namespace {

// Writes the descriptor file into the data folder: through the folder held since the start, else by its name.
Status publish_descriptor(const BridgeServices& services, std::string_view descriptor) {
  if (services.held_data_folder) {
    if (const UniqueFd held = services.held_data_folder(); held.ok()) {
      return write_file_atomically_in(held.get(), kDescriptorFileName, as_bytes(descriptor));
    }
  }
  const auto folder = services.data_folder ? services.data_folder() : std::nullopt;
  if (!folder || !ensure_private_folder(*folder)) return fail(errors::FILE_IO);
  return write_file_atomically(*folder / kDescriptorFileName, as_bytes(descriptor));
}

}  // namespace

BridgeServices system_bridge_services(platform::WindowSystem& windows, EventEmitter& events) {
  BridgeServices services;
  // Read on the server's thread without waiting for the main thread: a busy main loop must not send a capture
  // to the bar while the workspace is shown.
  services.window_visible = [&windows](std::string_view label) { return windows.window_visible(label); };
  services.emit = [&events](std::string_view label, std::string_view event, std::string payload) {
    return events.emit_to_window(label, event, std::move(payload));
  };
  services.data_folder = app_data_folder;
  services.held_data_folder = held_app_data_folder;
  services.peer_user = platform::loopback_peer_user;
  services.peer_lookup_available = platform::loopback_peer_lookup_available;
  return services;
}

void bridge_server_loop(UniqueFd listener, SecretBytes key, BridgeServices services) {
  BridgeServer server(std::move(key), std::move(services));
  for (;;) server.serve_turn(listener.get(), std::nullopt);
}

namespace {

// The descriptor a start writes when its bridge did not open: port 0 and the failure's code, in place of the one an
// earlier start left, so that a host neither connects to that start's port (where another program may listen now)
// nor tells the user that Tavik is not running. A folder that cannot be written keeps what it holds.
void write_closed_descriptor(const BridgeServices& services, std::string_view code) {
  (void)publish_descriptor(services, write_descriptor_json({1, 0, std::string(code)}));
}

Status open_browser_bridge(BridgeServices& services) {
  // 1: the listener on 127.0.0.1 with a port of the system's choice and the longest queue allowed.
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!listener.ok() || ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), largest_listen_backlog()) != 0)
    return fail(errors::BRIDGE_BIND);
  // 2: its port.
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &size) != 0 || bound.ss_family != AF_INET)
    return fail(errors::BROWSER_CAPTURE_INVALID);
  const std::uint16_t port = ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
  // Without the system's owner lookup no peer can be told from another user's program, and every connection
  // would be closed as it is accepted, unexplained: the bridge stays closed and says why, once.
  if (services.peer_lookup_available && !services.peer_lookup_available()) {
    (void)write_log_line("startup", startup_log_message(kNoPeerLookupLogText));
    return fail(errors::BRIDGE_PEER_CHECK);
  }
  // 3-5: a new key, stored before the descriptor names the port it belongs to.
  SecretBytes key(kKeySize);
  if (!fill_random(key)) return fail(errors::KEYCHAIN_UNAVAILABLE);
  if (!store_key(services, key)) return fail(errors::KEYCHAIN_UNAVAILABLE);
  // 6-9: the descriptor.
  if (auto written = publish_descriptor(services, write_descriptor_json({1, port})); !written) return written;
  // 10: the server thread, detached; it lives as long as the process.
  try {
    std::thread(bridge_server_loop, std::move(listener), std::move(key), BridgeServices(services)).detach();
  } catch (const std::system_error&) {
    // No thread: the published port has no server; the closed descriptor replaces it.
    return fail(errors::BRIDGE_BIND);
  }
  return {};
}

}  // namespace

Status start_browser_bridge(BridgeServices services) {
  Status started = open_browser_bridge(services);
  if (!started.ok()) write_closed_descriptor(services, started.error().code);
  return started;
}

}  // namespace tavik::bridge
