/*
 * Runs HTTP requests over libcurl, with one easy and one multi handle per Transfer. send() checks
 * the address and headers, sets up the handles and pumps the transfer until the final response
 * head is in; the HttpResponse then owns the transfer and pumps it further as the caller reads.
 * The libcurl callbacks run inside pump, on the calling thread, and fill the Transfer's head and
 * pending bytes. A transfer given up goes through close_transfer, which destroys it at once or
 * leaves it to the innermost DeferredClose of the thread.
 */
#include "net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "tavik/secret.hpp"

namespace tavik::net {

using Clock = std::chrono::steady_clock;

// The easy handle keeps raw pointers into this object (callback data, error_text, body), so it
// lives on the heap and keeps its address when ownership moves from send() to HttpResponse.
struct Transfer {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  curl_slist* connect_to = nullptr;
  // The request body. libcurl reads it through a pointer without copying it, so it must not change
  // or move while the easy handle lives.
  std::string body;
  std::string pending;  // body bytes received and not yet handed out
  int status = 0;
  // Headers of the latest response head in arrival order; a repeated name keeps one entry per
  // line.
  std::vector<std::pair<std::string, std::string>> head;
  bool head_done = false;
  // Set when libcurl reports the transfer done; result says how it ended only from then on.
  bool finished = false;
  CURLcode result = CURLE_OK;
  std::chrono::milliseconds read_timeout{0};
  std::optional<Clock::time_point> deadline;  // the end of the whole request
  // Start of the current idle span: set when a wait begins and moved on by each header line or
  // body block that arrives. Bytes sent do not move it.
  Clock::time_point last_activity = Clock::now();
  char error_text[CURL_ERROR_SIZE] = {};
  // The signal whose raising wakes this transfer's wait, and that registration. It is kept as long as the
  // transfer: letting it go waits for a raising thread that is still calling the wake functions, and a woken
  // transfer must not wait for the thread that woke it before it can report.
  std::shared_ptr<CancelSignal> wake_signal;
  CancelSignal::WakeHold wake;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    wake.release();  // before the multi handle it wakes goes
    // The easy handle leaves the multi handle before either is cleaned up, the order libcurl asks
    // for. The lists are freed last because the easy handle refers to them without a copy.
    if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    // Header values can hold keys.
    for (curl_slist* item = headers; item != nullptr; item = item->next) secure_zero(item->data, std::strlen(item->data));
    curl_slist_free_all(headers);
    curl_slist_free_all(connect_to);
  }
};

namespace {

// One chain of scopes per thread: a DeferredClose holds back only transfers closed on the thread
// that created it.
thread_local DeferredClose* innermost_deferred_close = nullptr;

}  // namespace

DeferredClose::DeferredClose() : outer_(innermost_deferred_close) { innermost_deferred_close = this; }

// Makes the enclosing scope current again, then destroys the transfers held back. Scopes must end
// on their own thread and in reverse order of creation, or outer_ would restore the wrong one.
DeferredClose::~DeferredClose() {
  innermost_deferred_close = outer_;
  ended_.clear();
}

// With a DeferredClose open on this thread the transfer moves into its list; otherwise the
// parameter still owns it and destroys it on return. Null is accepted and does nothing.
void close_transfer(std::unique_ptr<Transfer> transfer) {
  if (transfer != nullptr && innermost_deferred_close != nullptr) {
    innermost_deferred_close->ended_.push_back(std::move(transfer));
  }
}

namespace {

// A transfer under way in send(): every way out of it hands the transfer to close_transfer.
struct ClosesTransfer {
  void operator()(Transfer* transfer) const { close_transfer(std::unique_ptr<Transfer>(transfer)); }
};

#ifdef TAVIK_TEST_HOOKS
struct TestHooks {
  std::mutex mutex;
  std::vector<std::string> connect_to;
  std::string ca_file;
};
TestHooks& test_hook_state();

// End-to-end tests start the program with TAVIK_TEST_CONNECT_TO and TAVIK_TEST_CA_FILE, read once at the
// first request.
void apply_environment_once() {
  // The static initialiser runs once even when several threads send their first request together.
  // Later changes to the variables have no effect.
  static const bool applied = [] {
    const char* connect_to = std::getenv("TAVIK_TEST_CONNECT_TO");
    const char* ca_file = std::getenv("TAVIK_TEST_CA_FILE");
    if (connect_to == nullptr && ca_file == nullptr) return true;
    const bool ok = test_hooks::apply(connect_to != nullptr ? connect_to : "",
                                      ca_file != nullptr ? std::optional<std::string_view>(ca_file) : std::nullopt);
    if (!ok) std::fputs("tavik-test: TAVIK_TEST_CONNECT_TO or TAVIK_TEST_CA_FILE refused\n", stderr);
    return ok;
  }();
  (void)applied;
}

TestHooks& test_hook_state() {
  static TestHooks hooks;
  return hooks;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  // At most five digits, so value cannot pass 99999 and the sum cannot overflow before the range
  // check. Leading zeros are accepted: "00080" gives 80.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Lower-case letters, digits, dots and hyphens only. A colon is refused because it separates the
// fields of a connect-to entry.
bool is_test_host(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
}
#endif

// Initialises libcurl once per process and remembers the outcome, so a failure is not tried again.
// A libcurl built without TLS counts as a failure, even for a client that only talks to local
// addresses.
bool global_init_ok() {
  static const bool ok = [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && (info->features & CURL_VERSION_SSL) != 0;
  }();
  return ok;
}

TransportError error_of(TransportFailure kind, std::string detail) { return {kind, std::move(detail)}; }

// Prefers the message libcurl wrote into the error buffer, which is more specific, and falls back
// to the generic text of the code when the buffer is empty. Name lookup, connection and TLS
// failures all become Connect.
TransportError map_curl_result(CURLcode code, const char* text) {
  std::string detail = text != nullptr && text[0] != '\0' ? std::string(text) : std::string(curl_easy_strerror(code));
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return error_of(TransportFailure::Timeout, std::move(detail));
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return error_of(TransportFailure::Refused, std::move(detail));
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      return error_of(TransportFailure::Connect, std::move(detail));
    default:
      return error_of(TransportFailure::Other, std::move(detail));
  }
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Line ends are cut only at the back, because libcurl hands over each header line with its CR LF
  // still attached.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// libcurl calls this once per complete header line. Any return value other than the given length
// would make it abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  t.last_activity = Clock::now();
  if (line.starts_with("HTTP/")) {
    // A new response head (after a 1xx answer the final one follows).
    t.head.clear();
    t.status = 0;
    const std::size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      int status = 0;
      // Reads at most three digits after the first space: "HTTP/1.1 200 OK" has the space at 8, so
      // positions 9 to 11 give 2, 20, 200. With no digits there the status stays 0.
      for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9' && i < space + 4; ++i) {
        status = status * 10 + (line[i] - '0');
      }
      t.status = status;
    }
    return length;
  }
  if (trim_blanks(line).empty()) {
    // An empty line ends a head, but after a 1xx status the real answer is still to come, so only
    // 200 and up completes it.
    if (t.status >= 200) t.head_done = true;
    return length;
  }
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    t.head.emplace_back(std::string(line.substr(0, colon)), std::string(trim_blanks(line.substr(colon + 1))));
  }
  return length;
}

// Appends to pending, since one run of curl_multi_perform can deliver several blocks before the
// reader takes them.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  t.pending.append(data, length);
  t.last_activity = Clock::now();
  return length;
}

// Drives the transfer until ready() holds, the transfer has finished, the cancel check answers true or the
// read time-out passes. A finished transfer is left to the caller to judge.
Expected<void, TransportError> pump(Transfer& t, const std::function<bool()>& ready, const CancelCheck& cancelled) {
  // A raised signal interrupts curl_multi_poll below (or makes its next call return at once). The hold is
  // taken before the first look at the signal; the transfer keeps it until its end.
  if (cancelled.signal() != t.wake_signal) {
    // The old registration goes while wake_signal still keeps its signal alive; only then is the
    // signal replaced. The new callback holds the bare multi pointer, which is why the destructor
    // releases the hold first.
    t.wake = {};
    t.wake_signal = cancelled.signal();
    if (t.wake_signal) t.wake = t.wake_signal->on_raise([multi = t.multi] { curl_multi_wakeup(multi); });
  }
  while (true) {
    int running = 0;
    if (const CURLMcode mc = curl_multi_perform(t.multi, &running); mc != CURLM_OK) {
      return unexpected(error_of(TransportFailure::Other, curl_multi_strerror(mc)));
    }
    int queued = 0;
    // The multi handle drives a single easy handle, so a DONE message can only concern this
    // transfer.
    while (CURLMsg* message = curl_multi_info_read(t.multi, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        t.finished = true;
        t.result = message->data.result;
      }
    }
    // Readiness is judged before cancelling and the time-outs, so data that has just arrived is
    // still handed over when the check would answer true or a limit has just passed.
    if (ready() || t.finished) return {};
    if (cancelled && cancelled()) return unexpected(error_of(TransportFailure::Cancelled, "cancelled"));
    const auto now = Clock::now();
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - t.last_activity);
    if (idle >= t.read_timeout) return unexpected(error_of(TransportFailure::Timeout, "no data within the read time-out"));
    auto wait = t.read_timeout - idle;
    // When polls() holds, the wait is capped at kCancelPoll so that cancelled() is asked again
    // even while the connection is silent.
    if (cancelled.polls()) wait = std::min(wait, kCancelPoll);
    if (t.deadline) {
      if (now >= *t.deadline) return unexpected(error_of(TransportFailure::Timeout, "the request took too long"));
      // The cast drops fractions of a millisecond, so one is added to wake after the deadline and
      // not just before it: 2.7 ms left becomes 2, then 3.
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(*t.deadline - now) +
                                std::chrono::milliseconds(1));
    }
    // At least 1 ms, so that the loop does not spin, and at most what fits the int that
    // curl_multi_poll takes.
    const auto wait_ms = std::clamp<std::int64_t>(wait.count(), 1, std::numeric_limits<int>::max());
    curl_multi_poll(t.multi, nullptr, 0, static_cast<int>(wait_ms), nullptr);
  }
}

Expected<void, TransportError> check_url(const std::string& url, bool local) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return unexpected(error_of(TransportFailure::Other, "out of memory"));
  std::string scheme;
  std::string host;
  bool ok = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  char* part = nullptr;
  if (ok && curl_url_get(parsed, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
    scheme = part;
    curl_free(part);
  } else {
    ok = false;
  }
  part = nullptr;
  if (ok && curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    host = part;
    curl_free(part);
  } else {
    ok = false;
  }
  curl_url_cleanup(parsed);
  if (!ok) return unexpected(error_of(TransportFailure::Refused, "the address cannot be read"));
  if (local) {
    if (scheme != "http" || host != "127.0.0.1") {
      return unexpected(error_of(TransportFailure::Refused, "local addresses are plain HTTP to 127.0.0.1 only"));
    }
  } else if (scheme != "https") {
    return unexpected(error_of(TransportFailure::Refused, "remote addresses must use HTTPS"));
  }
  return {};
}

}  // namespace

bool is_safe_header_value(std::string_view value) {
  // A CR or LF inside a value would end the header line early and start another. Tab is allowed.
  // The cast to unsigned char matters: where char is signed, bytes from 0x80 up would be negative
  // and be refused as control characters.
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

bool is_valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  // The marks an HTTP token may hold besides letters and digits. Colon, semicolon and space are
  // not among them, and send() relies on that when it joins name and value into one line.
  constexpr std::string_view kTokenMarks = "!#$%&'*+-.^_`|~";
  return std::all_of(name.begin(), name.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kTokenMarks.find(c) != std::string_view::npos;
  });
}

HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
// Dropping a response before its end is allowed: the transfer is closed with whatever was still to
// come.
HttpResponse::~HttpResponse() { close_transfer(std::move(transfer_)); }

int HttpResponse::status() const { return transfer_->status; }

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  std::optional<std::string> found;
  for (const auto& [key, value] : transfer_->head) {
    // No early exit, so the last of several headers with the same name wins; headers() gives them
    // all.
    if (equal_ignoring_case(key, name)) found = value;
  }
  return found;
}

const std::vector<std::pair<std::string, std::string>>& HttpResponse::headers() const { return transfer_->head; }

std::optional<std::uint64_t> HttpResponse::announced_length() const {
  curl_off_t length = -1;
  // libcurl reports -1 when the answer gave no length, which becomes nullopt. An announced length
  // of 0 is returned as 0.
  if (curl_easy_getinfo(transfer_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(length);
}

// Two layers: the outer error is a failed transfer, an empty inner optional is the regular end of
// the body.
Expected<std::optional<std::string>, TransportError> HttpResponse::next_piece(const CancelCheck& cancelled) {
  std::string piece;
  auto got = next_piece_into(piece, cancelled);
  if (!got) return unexpected(std::move(got).error());
  if (!*got) return std::optional<std::string>();
  return std::optional<std::string>(std::move(piece));
}

// Returns true with bytes in piece, false at the regular end, or an error. At the end or on an
// error piece is left as it was.
Expected<bool, TransportError> HttpResponse::next_piece_into(std::string& piece, const CancelCheck& cancelled) {
  Transfer& t = *transfer_;
  if (t.pending.empty() && !t.finished) {
    // The time the caller spent between two reads is not held against the server: the idle span
    // starts anew with each wait.
    t.last_activity = Clock::now();
    auto pumped = pump(t, [&t] { return !t.pending.empty(); }, cancelled);
    if (!pumped) return unexpected(std::move(pumped).error());
  }
  if (!t.pending.empty()) {
    // The caller's buffer, emptied, takes the next bytes.
    piece.clear();
    // Swapping hands the bytes over without a copy and gives the caller's old buffer to on_body to
    // fill next.
    piece.swap(t.pending);
    return true;
  }
  // Reached only once pending is empty, so bytes received before a failure are delivered first and
  // the error comes with the following call.
  if (t.result != CURLE_OK) return unexpected(map_curl_result(t.result, t.error_text));
  return false;
}

// The bool tells whether the body was cut. With limit 10, 8 bytes held and a piece of 5, two more
// are taken and the result is true. A body of exactly limit bytes is read to its end and gives
// false.
Expected<std::pair<std::string, bool>, TransportError> HttpResponse::read_body(std::size_t limit,
                                                                              const CancelCheck& cancelled) {
  std::string body;
  while (true) {
    auto piece = next_piece(cancelled);
    if (!piece) return unexpected(std::move(piece).error());
    if (!piece->has_value()) return std::pair<std::string, bool>(std::move(body), false);
    const std::string& bytes = **piece;
    if (body.size() + bytes.size() > limit) {
      body.append(bytes, 0, limit - body.size());
      return std::pair<std::string, bool>(std::move(body), true);
    }
    body += bytes;
  }
}

Expected<HttpClient, TransportError> HttpClient::create(HttpClientSettings settings) {
  if (!global_init_ok()) return unexpected(error_of(TransportFailure::Other, "libcurl with TLS is not available"));
  return HttpClient(std::move(settings));
}

Expected<std::unique_ptr<HttpResponse>, TransportError> HttpClient::send(const HttpRequest& request,
                                                                         const CancelCheck& cancelled) const {
  // Address, headers and user agent are checked before any handle exists, so a refused request
  // opens no connection.
  if (auto url_ok = check_url(request.url, settings_.local); !url_ok) return unexpected(std::move(url_ok).error());
  for (const auto& [name, value] : request.headers) {
    if (!is_valid_header_name(name) || !is_safe_header_value(value)) {
      // The value is not named: header values can hold keys.
      return unexpected(error_of(TransportFailure::Refused, fmt::format("header `{}` refused", name)));
    }
  }
  if (!is_safe_header_value(settings_.user_agent)) {
    return unexpected(error_of(TransportFailure::Refused, "user agent refused"));
  }

  std::unique_ptr<Transfer, ClosesTransfer> t(new Transfer);
  t->easy = curl_easy_init();
  t->multi = curl_multi_init();
  if (t->easy == nullptr || t->multi == nullptr) return unexpected(error_of(TransportFailure::Other, "out of memory"));
  t->read_timeout = settings_.read_timeout;
  // The deadline covers connecting, the head and all later reads of the body, since pump checks it
  // on each wait.
  if (settings_.total_timeout) t->deadline = Clock::now() + *settings_.total_timeout;
  // A POST without a body still sends an empty one; a HEAD never sends one, even when the request
  // carries it.
  const bool sends_body = request.method != HttpMethod::Head && (request.body || request.method == HttpMethod::Post);
  if (request.body) t->body = *request.body;
  CURL* e = t->easy;

  for (const auto& [name, value] : request.headers) {
    // libcurl takes "Name;" as a header with an empty value, whereas "Name:" would remove the
    // header.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    // The result goes into a separate variable because a failed append returns null and leaves the
    // old list standing; assigning it directly would lose that list.
    curl_slist* grown = curl_slist_append(t->headers, line.c_str());
    if (grown == nullptr) return unexpected(error_of(TransportFailure::Other, "out of memory"));
    t->headers = grown;
  }
  // No "Expect: 100-continue" round trip before a larger body.
  if (curl_slist* grown = curl_slist_append(t->headers, "Expect:")) t->headers = grown;
  // libcurl labels a body as a form unless a content type is given: a body without the caller's own goes out
  // without one.
  const bool typed = std::any_of(request.headers.begin(), request.headers.end(),
                                 [](const auto& header) { return equal_ignoring_case(header.first, "content-type"); });
  if (sends_body && !typed) {
    if (curl_slist* grown = curl_slist_append(t->headers, "Content-Type:")) t->headers = grown;
  }

  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, settings_.local ? "http" : "https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, settings_.local ? "http" : "https");
  // Redirects come back to the caller as plain 3xx answers. Followed here, their target would not
  // pass through check_url.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using process-wide signals for time-outs, which is needed when several
  // threads make requests.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout.count()));
  curl_easy_setopt(e, CURLOPT_USERAGENT, settings_.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
  // Through a proxy, the answer to CONNECT would otherwise reach on_header too, and its 200 and
  // empty line would set head_done before the server's own head arrives.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error_text);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  if (settings_.local) {
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    // "*" matches every host, so proxy settings from the environment cannot draw a loopback
    // request away from this computer.
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
  }
  switch (request.method) {
    case HttpMethod::Get:
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
      break;
    case HttpMethod::Head:
      // Tells libcurl that no body follows; otherwise it would wait for the length that a HEAD
      // answer may announce.
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
      break;
    case HttpMethod::Post:
    case HttpMethod::Put:
    case HttpMethod::Patch:
    case HttpMethod::Delete:
      break;
  }
  if (sends_body) {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    // The explicit size lets the body hold zero bytes; without it libcurl would measure it with
    // strlen.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.data());
  }
  // The method's own name on the request line; a body, when given, goes with any of them.
  switch (request.method) {
    case HttpMethod::Get:
      // CURLOPT_POST above has turned the request into a POST, so the name is set back.
      // CURLOPT_CUSTOMREQUEST changes only the word on the request line, not how the body is sent.
      if (sends_body) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "GET");
      break;
    case HttpMethod::Put:
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "PUT");
      break;
    case HttpMethod::Patch:
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "PATCH");
      break;
    case HttpMethod::Delete:
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
    case HttpMethod::Post:
    case HttpMethod::Head:
      break;
  }
#ifdef TAVIK_TEST_HOOKS
  {
    // Has to run before the lock below: it can reach map_host and trust_ca_file, which take the
    // same non-recursive mutex.
    apply_environment_once();
    TestHooks& hooks = test_hook_state();
    std::lock_guard<std::mutex> lock(hooks.mutex);
    for (const auto& entry : hooks.connect_to) {
      if (curl_slist* grown = curl_slist_append(t->connect_to, entry.c_str())) t->connect_to = grown;
    }
    if (t->connect_to != nullptr) curl_easy_setopt(e, CURLOPT_CONNECT_TO, t->connect_to);
    if (!hooks.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, hooks.ca_file.c_str());
  }
#endif

  if (curl_multi_add_handle(t->multi, e) != CURLM_OK) {
    // The easy handle never joined the multi handle, so it is cleaned up here and set to null, and
    // the destructor then skips removing it.
    curl_easy_cleanup(t->easy);
    t->easy = nullptr;
    return unexpected(error_of(TransportFailure::Other, "the transfer could not start"));
  }
  // Connecting, sending the body and waiting for the first header line share one idle span that
  // starts here.
  t->last_activity = Clock::now();
  Transfer& transfer = *t;
  auto pumped = pump(transfer, [&transfer] { return transfer.head_done; }, cancelled);
  if (!pumped) return unexpected(std::move(pumped).error());
  // pump also returns without an error when the transfer finished early, so the head is checked
  // again. Once the head is in, a failed result is left for the body reads to report.
  if (!transfer.head_done) {
    if (transfer.result != CURLE_OK) return unexpected(map_curl_result(transfer.result, transfer.error_text));
    return unexpected(error_of(TransportFailure::Other, "the answer ended before its head"));
  }
  // release() takes the transfer away from the ClosesTransfer deleter; from here the HttpResponse
  // destructor passes it to close_transfer.
  return std::make_unique<HttpResponse>(std::unique_ptr<Transfer>(t.release()));
}

#ifdef TAVIK_TEST_HOOKS
namespace test_hooks {
void map_host(std::string host, std::uint16_t port, std::uint16_t loopback_port) {
  TestHooks& hooks = test_hook_state();
  std::lock_guard<std::mutex> lock(hooks.mutex);
  hooks.connect_to.push_back(fmt::format("{}:{}:127.0.0.1:{}", host, port, loopback_port));
}
void trust_ca_file(std::string path) {
  TestHooks& hooks = test_hook_state();
  std::lock_guard<std::mutex> lock(hooks.mutex);
  hooks.ca_file = std::move(path);
}
void clear() {
  TestHooks& hooks = test_hook_state();
  std::lock_guard<std::mutex> lock(hooks.mutex);
  hooks.connect_to.clear();
  hooks.ca_file.clear();
}
// Takes space-separated host:port:loopback_port entries. All of them and the CA path are checked
// before the first is stored, so a refused call changes nothing. Accepted entries add to those
// already mapped.
bool apply(std::string_view connect_to, std::optional<std::string_view> ca_file) {
  struct Entry {
    std::string host;
    std::uint16_t port;
    std::uint16_t loopback_port;
  };
  std::vector<Entry> entries;
  std::size_t at = 0;
  while (at < connect_to.size()) {
    if (connect_to[at] == ' ') {
      ++at;
      continue;
    }
    std::size_t end = connect_to.find(' ', at);
    if (end == std::string_view::npos) end = connect_to.size();
    const std::string_view entry = connect_to.substr(at, end - at);
    at = end;
    const std::size_t first = entry.find(':');
    // When the first colon is absent, npos is passed on, so the single test below catches both a
    // missing first and a missing second colon.
    const std::size_t second = first == std::string_view::npos ? first : entry.find(':', first + 1);
    if (second == std::string_view::npos) return false;
    const std::string_view host = entry.substr(0, first);
    const auto port = parse_port(entry.substr(first + 1, second - first - 1));
    const auto loopback_port = parse_port(entry.substr(second + 1));
    if (!is_test_host(host) || !port || !loopback_port) return false;
    entries.push_back({std::string(host), *port, *loopback_port});
  }
  // A given CA path must be absolute; an empty one counts as not given and leaves the stored path
  // alone.
  if (ca_file && !ca_file->empty() && ca_file->front() != '/') return false;
  for (auto& entry : entries) map_host(std::move(entry.host), entry.port, entry.loopback_port);
  if (ca_file && !ca_file->empty()) trust_ca_file(std::string(*ca_file));
  return true;
}
}  // namespace test_hooks
#endif

}  // namespace tavik::net
