#include "bridge/native_host.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#else
#include <unistd.h>

#include <csignal>
#endif

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "bridge/loopback_connection.hpp"
#include "bridge/native_message.hpp"
#include "tavik/app_identifier.hpp"
#include "tavik/bridge.hpp"
#include "tavik/file_system.hpp"
#include "tavik/json.hpp"
#include "tavik/paths.hpp"
#include "tavik/platform/credentials.hpp"
#include "tavik/stream_io.hpp"
#include "tavik/unique_fd.hpp"
#include "tavik/uuid.hpp"

namespace tavik::host {
namespace {

using bridge::BridgeFrame;
using std::chrono::milliseconds;

constexpr milliseconds kIoTimeout{bridge::kIoTimeoutMs};

std::span<const std::uint8_t> readable(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The descriptor of the running program. Only a regular file is read, and never more than one byte past
// the limit, so a FIFO or a huge file put in its place cannot stall or flood the host. The program writes it
// private (0600, the user's own): one that another user could have written names no port of ours.
Result<bridge::Descriptor> read_descriptor_file(const std::filesystem::path& folder) {
  const UniqueFd fd = open_for_reading_no_follow(folder / bridge::kDescriptorFileName);
  if (!fd.ok()) return fail(errors::APP_NOT_RUNNING);
  const auto info = open_file_info(fd.get());
  if (!info || !info->regular) return fail(errors::APP_NOT_RUNNING);
  if (!info->private_to_user) return fail(errors::FILE_IO);
  if (info->size > bridge::kHostMaxDescriptorBytes) return fail(errors::BROWSER_CAPTURE_INVALID);
  std::string text(bridge::kHostMaxDescriptorBytes + 1, '\0');
  std::size_t used = 0;
  while (used < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + used, text.size() - used);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errors::APP_NOT_RUNNING);
    }
    used += static_cast<std::size_t>(n);
  }
  if (used > bridge::kHostMaxDescriptorBytes) return fail(errors::BROWSER_CAPTURE_INVALID);
  text.resize(used);
  auto descriptor = bridge::read_descriptor(text);
  if (!descriptor) return fail(errors::BROWSER_CAPTURE_INVALID);
  return *descriptor;
}

// The failure a closed descriptor names, as the program reported it at its start; a code this host does not know
// is told as the bridge that could not be opened.
ErrorKind closed_bridge_error(std::string_view code) {
  for (const ErrorKind& kind : {errors::BRIDGE_PEER_CHECK, errors::BRIDGE_BIND, errors::KEYCHAIN_UNAVAILABLE,
                                errors::FILE_IO, errors::BROWSER_CAPTURE_INVALID}) {
    if (kind.code == code) return kind;
  }
  return errors::BRIDGE_BIND;
}

Result<bridge::BridgeKey> load_bridge_key(const std::shared_ptr<platform::CredentialStore>& store) {
  platform::CredentialRead read;
  if (store) {
    read = store->read(kAppIdentifier, bridge::kKeyAccount);
  } else {
    auto entry = secret_store_entry(bridge::kKeyAccount);
    if (!entry) return fail(errors::KEYCHAIN_UNAVAILABLE);
    read = entry->read_password();
  }
  if (read.status != platform::CredentialStatus::Found) return fail(errors::KEYCHAIN_UNAVAILABLE);
  auto key = bridge::BridgeKey::from_base64(std::string_view(read.password.data(), read.password.size()));
  if (!key) return fail(errors::KEYCHAIN_UNAVAILABLE);
  return std::move(*key);
}

// The reply frame: its body is read only once its length passed. BROWSER_CAPTURE_INVALID for a reply that is not
// a frame; the read's own outcome otherwise (TimedOut, EndOfStream, Failed), with nothing read.
struct ReplyFrame {
  IoOutcome outcome = IoOutcome::Failed;
  ByteBuffer body;
  bool invalid = false;
};
ReplyFrame read_bridge_frame(LoopbackConnection& connection, Deadline deadline) {
  ReplyFrame reply;
  std::array<std::uint8_t, BridgeFrame::kHeaderSize> header{};
  reply.outcome = connection.receive_exact(header, deadline);
  if (reply.outcome != IoOutcome::Done) return reply;
  const std::uint32_t length = BridgeFrame::body_length(header);
  if (!BridgeFrame::length_allowed(length, bridge::kHostMaxAckFrame)) {
    reply.invalid = true;
    return reply;
  }
  reply.body.resize(length);
  // The rest of a frame whose header came follows at once: a time-out here is a broken reply.
  if (connection.receive_exact(reply.body, deadline_in(kIoTimeout)) != IoOutcome::Done) reply.invalid = true;
  return reply;
}

// The request as it goes out, with the key that sealed it (for the Ack).
struct SealedRequest {
  bridge::BridgeKey key;
  bridge::BridgeRequest request;
  ByteBuffer envelope;
};

Result<SealedRequest> seal_request(const std::string& origin, bridge::BrowserCapture capture,
                                   const std::shared_ptr<platform::CredentialStore>& credentials) {
  auto key = load_bridge_key(credentials);
  if (!key) return unexpected(std::move(key).error());
  // The design gives a failing random source no code of its own; it is the key store's kind of failure.
  const auto id = new_uuid_v4();
  if (!id) return fail(errors::KEYCHAIN_UNAVAILABLE);
  bridge::BridgeRequest request{to_string(*id), bridge::unix_time_now(), origin, std::move(capture)};
  auto envelope = bridge::seal_frame_body(bridge::write_bridge_request_json(request), key->bytes);
  if (!envelope) return unexpected(std::move(envelope).error());
  return SealedRequest{std::move(*key), std::move(request), std::move(*envelope)};
}

// The longest the host waits, once it has given up, for an Ack the program may have sent before it saw that.
constexpr milliseconds kGiveUpGrace{kIoTimeout};

// What one connection gave for the sealed request: its outcome, or that the request is to go out again.
struct Exchange {
  Status outcome;
  bool sent_again = false;
};

// The Ack in the reply; BROWSER_CAPTURE_INVALID (or the envelope's own failure) for anything else.
Status check_ack(const ByteBuffer& body, const SealedRequest& sealed) {
  auto plaintext = bridge::open_frame_body(body, sealed.key.bytes);
  if (!plaintext) return unexpected(std::move(plaintext).error());
  const auto ack = bridge::read_ack(std::string_view(reinterpret_cast<const char*>(plaintext->data()), plaintext->size()));
  if (!ack || ack->request_id != sealed.request.request_id || !ack->ok) return fail(errors::BROWSER_CAPTURE_INVALID);
  return {};
}

// Sends the request and reads the program's answer. The program hands a capture to its page and then sends the
// Ack at once, unless it finds the host's side ended: so a host that waited its time for the answer ends its side,
// takes an Ack that was already on its way, and otherwise reports the program busy, knowing that nothing was
// handed over. A connection the program closed without an answer refused the request.
Exchange exchange_request(LoopbackConnection& connection, const SealedRequest& sealed) {
  const auto header = BridgeFrame::header(static_cast<std::uint32_t>(sealed.envelope.size()));
  IoOutcome sent = connection.send_all(header, deadline_in(kIoTimeout));
  if (sent == IoOutcome::Done) sent = connection.send_all(sealed.envelope, deadline_in(kIoTimeout));
  if (sent == IoOutcome::Failed && connection.was_reset()) return {fail(errors::APP_BUSY), true};
  if (sent != IoOutcome::Done && sent != IoOutcome::TimedOut) return {fail(errors::BROWSER_CAPTURE_INVALID)};

  ReplyFrame reply;
  if (sent == IoOutcome::Done) reply = read_bridge_frame(connection, deadline_in(kIoTimeout));
  if (sent == IoOutcome::TimedOut || (!reply.invalid && reply.outcome == IoOutcome::TimedOut)) {
    connection.give_up();
    reply = read_bridge_frame(connection, deadline_in(kGiveUpGrace));
    if (reply.invalid) return {fail(errors::BROWSER_CAPTURE_INVALID)};
    if (reply.outcome != IoOutcome::Done) return {fail(errors::APP_BUSY)};
    return {check_ack(reply.body, sealed)};
  }
  if (reply.invalid) return {fail(errors::BROWSER_CAPTURE_INVALID)};
  if (reply.outcome == IoOutcome::Failed && connection.was_reset()) return {fail(errors::APP_BUSY), true};
  if (reply.outcome != IoOutcome::Done) return {fail(errors::BROWSER_CAPTURE_INVALID)};
  return {check_ack(reply.body, sealed)};
}

// Steps from the parsed message to the desktop program's Ack; the first failure ends it.
Status forward_capture(const std::string& message, const std::string& origin, const HostEnvironment& environment) {
  auto capture = bridge::read_browser_capture(message);
  if (!capture) return fail(errors::BROWSER_CAPTURE_INVALID);
  if (auto checked = bridge::check_browser_capture(*capture); !checked) return checked;

  if (!environment.data_folder) return fail(errors::FILE_IO);
  auto descriptor = read_descriptor_file(*environment.data_folder);
  if (!descriptor) return unexpected(std::move(descriptor).error());
  // The program runs, but its bridge stayed closed: its reason, and no connection anywhere.
  if (!descriptor->closed.empty()) return fail(closed_bridge_error(descriptor->closed));

  // The key is read and the request sealed before the connection is opened: the credential store can take a
  // while to answer, and the frame then follows the connect at once instead of leaving an idle connection
  // open on the program's side meanwhile.
  auto sealed = seal_request(origin, std::move(*capture), environment.credentials);

  // A connection that the system reset before the program read the request (its listen queue was full when the
  // system completed the connect) took nothing: the same request goes out again on a new connection while the
  // connect time lasts. Another user's flood of connections leads there.
  const auto connect_until = std::chrono::steady_clock::now() + std::chrono::seconds(kHostConnectTimeoutSeconds);
  bool first = true;
  for (;;) {
    const auto left = std::chrono::ceil<milliseconds>(connect_until - std::chrono::steady_clock::now());
    if (!first && left.count() <= 0) return fail(errors::APP_BUSY);
    auto connection = LoopbackConnection::open(descriptor->port, std::max(left, milliseconds(1)), kIoTimeout);
    if (!connection) return unexpected(std::move(connection).error());
    // A program that is not running is reported before the key store's or the envelope's failure.
    if (!sealed) return unexpected(std::move(sealed).error());
    if (sealed->envelope.size() > bridge::kMaxFrame) return fail(errors::BROWSER_CAPTURE_INVALID);
    first = false;
    const Exchange exchange = exchange_request(*connection, *sealed);
    if (exchange.sent_again) continue;
    return exchange.outcome;
  }
}

}  // namespace

std::string host_reply_json(const Status& outcome) {
  json::Writer writer;
  writer.buffer().reserve(128);
  writer.begin_object();
  if (!outcome.ok()) {
    writer.key("error").begin_object();
    writer.key("code").string(outcome.error().code);
    writer.key("message").string(outcome.error().message);
    writer.end_object();
  }
  writer.key("ok").boolean(outcome.ok());
  writer.end_object();
  return writer.take();
}

Status run_host(const HostEnvironment& environment) {
  if (environment.arguments.empty()) return fail(errors::BROWSER_CAPTURE_INVALID);
  const std::string& origin = environment.arguments.front();
  if (origin != bridge::kAllowedExtensionOrigin) return fail(errors::EXTENSION_DENIED);
  // The browser writes the message as it starts the host; the whole of it gets the bridge's time-out.
  const auto message = read_native_message(environment.input, deadline_in(kIoTimeout));
  if (!message) return fail(errors::BROWSER_CAPTURE_INVALID);

  const Status outcome = forward_capture(*message, origin, environment);

  const std::string reply = host_reply_json(outcome);
  if (reply.size() > kHostMaxReplyBytes) return fail(errors::BROWSER_CAPTURE_INVALID);
  std::string framed(4, '\0');
  const auto length = static_cast<std::uint32_t>(reply.size());
  std::memcpy(framed.data(), &length, sizeof length);
  framed += reply;
  if (write_all(environment.output, readable(framed)) != IoOutcome::Done) return fail(errors::BROWSER_CAPTURE_INVALID);
  return outcome;
}

int host_main(int argc, char** argv) {
#ifdef _WIN32
  // The C runtime's text mode would turn CR LF into LF and stop at Ctrl-Z (0x1A), in a length prefix as
  // anywhere else, and would write LF as CR LF.
  if (::_setmode(::_fileno(stdin), _O_BINARY) == -1 || ::_setmode(::_fileno(stdout), _O_BINARY) == -1) return 1;
#else
  // A browser that stops reading must make the reply's write fail (exit code 1), not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  // libsecret's file backend would read the key from a plain file.
  for (const char* name : {"SECRET_BACKEND", "SECRET_FILE_TEST_PATH", "SECRET_FILE_TEST_PASSWORD"}) ::unsetenv(name);
#endif
  HostEnvironment environment;
  for (int i = 1; i < argc; ++i) environment.arguments.emplace_back(argv[i]);
  environment.data_folder = app_data_folder();
  return run_host(environment).ok() ? 0 : 1;
}

}  // namespace tavik::host
