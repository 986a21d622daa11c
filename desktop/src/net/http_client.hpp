#pragma once
// The one HTTP transport of the program, on libcurl: one request at a time per response object, the response
// head first, then the body piece by piece as it arrives. A caller can stop a transfer that the server leaves
// silent: a cancel signal wakes the wait at once, and a cancel check function is asked at least every 80 ms.
//
// Remote addresses are HTTPS only and take the system's proxy settings; local ones are plain HTTP to
// 127.0.0.1 only, never through a proxy. Redirects are never followed, no content encoding is negotiated,
// and header values with control characters are refused before anything is sent. A body goes out with the
// caller's own content type only: none is added when the caller gives none.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tavik/cancel_signal.hpp"
#include "tavik/result.hpp"

namespace tavik::net {

enum class HttpMethod { Get, Post, Put, Patch, Delete, Head };

struct HttpClientSettings {
  bool local = false;  // plain HTTP to 127.0.0.1 without a proxy; otherwise HTTPS with the system proxy
  std::chrono::milliseconds connect_timeout{15'000};
  // Bounds the wait for the response head and for each further piece of the body.
  std::chrono::milliseconds read_timeout{240'000};
  // Bounds the whole request, from sending until the last byte of the body; none when not given.
  std::optional<std::chrono::milliseconds> total_timeout;
  std::string user_agent;
};

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  // Sent when given (a HEAD request sends none); a POST without one sends an empty body.
  std::optional<std::string> body;
};

enum class TransportFailure {
  Refused,    // the address or a header broke the client's rules; nothing was sent
  Timeout,    // connecting, waiting for the head or the next piece, or the whole request took too long
  Cancelled,  // the cancel check answered true
  Connect,    // the server could not be reached (name, refused connection, TLS)
  Other,      // the connection broke or the answer was not HTTP
};

struct TransportError {
  TransportFailure kind;
  std::string detail;  // libcurl's description, for diagnostics; never holds header values
};

inline constexpr std::chrono::milliseconds kCancelPoll{80};

// What stops a transfer: nothing; a function asked between waits (at least every kCancelPoll) that answers
// true to stop; or a signal that another thread raises, which wakes the waiting transfer at once.
class CancelCheck {
 public:
  CancelCheck() = default;
  CancelCheck(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  template <class F>
    requires(std::is_invocable_r_v<bool, F&> && !std::is_same_v<std::decay_t<F>, CancelCheck> &&
             !std::is_same_v<std::decay_t<F>, std::nullptr_t>)
  CancelCheck(F check) : poll_(std::move(check)) {}  // NOLINT(google-explicit-constructor)
  CancelCheck(std::shared_ptr<CancelSignal> signal) : signal_(std::move(signal)) {}  // NOLINT

  explicit operator bool() const { return signal_ != nullptr || static_cast<bool>(poll_); }
  bool operator()() const { return (signal_ && signal_->load()) || (poll_ && poll_()); }
  const std::shared_ptr<CancelSignal>& signal() const { return signal_; }
  // Whether a function must be asked from time to time; a signal alone wakes the wait itself.
  bool polls() const { return static_cast<bool>(poll_); }

 private:
  std::function<bool()> poll_;
  std::shared_ptr<CancelSignal> signal_;
};

struct Transfer;

// Closes the connection of a transfer that ended, or leaves that to the innermost DeferredClose of this thread.
void close_transfer(std::unique_ptr<Transfer> transfer);

// While one lives, the transfers that end on its thread keep their connections until it goes, and it closes
// them then (scopes nest; the innermost keeps them). A caller that reports the end of its transfer, such as
// a cancelled run's closing event, makes one first so that the report does not wait for the closing: libcurl
// closes the sockets and TLS sessions there, and waits for a name look-up that is still under way.
class DeferredClose {
 public:
  DeferredClose();
  ~DeferredClose();
  DeferredClose(const DeferredClose&) = delete;
  DeferredClose& operator=(const DeferredClose&) = delete;

 private:
  friend void close_transfer(std::unique_ptr<Transfer> transfer);
  DeferredClose* outer_;
  std::vector<std::unique_ptr<Transfer>> ended_;
};

class HttpResponse {
 public:
  explicit HttpResponse(std::unique_ptr<Transfer> transfer);
  ~HttpResponse();  // closes the connection when the body was not read to its end (see DeferredClose)
  HttpResponse(const HttpResponse&) = delete;
  HttpResponse& operator=(const HttpResponse&) = delete;

  int status() const;
  // The last value of a header (name compared without case), without surrounding blanks.
  std::optional<std::string> header(std::string_view name) const;
  // Every header of the head as received (names as written, values without surrounding blanks), in order.
  const std::vector<std::pair<std::string, std::string>>& headers() const;
  // The body length the head announces (Content-Length), when it announces one.
  std::optional<std::uint64_t> announced_length() const;
  // The next piece of the body; nothing at its end.
  Expected<std::optional<std::string>, TransportError> next_piece(const CancelCheck& cancelled);
  // The same into the caller's buffer, whose room is kept for later pieces (a fast stream then fills buffers
  // that exist already instead of new ones): true with the piece in `piece`, false at the end of the body.
  Expected<bool, TransportError> next_piece_into(std::string& piece, const CancelCheck& cancelled);
  // Reads up to limit bytes of the body; true in the second member when the body was longer (the rest is left).
  Expected<std::pair<std::string, bool>, TransportError> read_body(std::size_t limit, const CancelCheck& cancelled);

 private:
  std::unique_ptr<Transfer> transfer_;
};

class HttpClient {
 public:
  // Fails only when libcurl cannot be set up or lacks the protocols the settings need.
  static Expected<HttpClient, TransportError> create(HttpClientSettings settings);

  // Sends the request and waits for the response head.
  Expected<std::unique_ptr<HttpResponse>, TransportError> send(const HttpRequest& request,
                                                               const CancelCheck& cancelled) const;

  const HttpClientSettings& settings() const { return settings_; }

 private:
  explicit HttpClient(HttpClientSettings settings) : settings_(std::move(settings)) {}
  HttpClientSettings settings_;
};

// True when the text may stand as a header value: no control character other than tab, no DEL.
bool is_safe_header_value(std::string_view value);
// True for a header name of RFC 9110 token characters.
bool is_valid_header_name(std::string_view name);

#ifdef TAVIK_TEST_HOOKS
// Test builds only: connections to "host:port" go to 127.0.0.1 at another port, and TLS trusts a test CA
// instead of the system's.
namespace test_hooks {
void map_host(std::string host, std::uint16_t port, std::uint16_t loopback_port);
void trust_ca_file(std::string path);
void clear();
// The same from texts, as end-to-end tests hand them to the program in its environment: connect_to holds
// entries "host:port:loopback_port" separated by blanks (host in lower-case letters, digits, dots and
// hyphens); ca_file the test CA's path (absent or empty: not changed). All or nothing: false, and nothing
// changed, when an entry is malformed or the path is not absolute.
bool apply(std::string_view connect_to, std::optional<std::string_view> ca_file);
}  // namespace test_hooks
#endif

}  // namespace tavik::net
