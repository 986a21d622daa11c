/*
 * Reads one cloud task's event stream over HTTP and passes its events to the windows. Received
 * bytes go into the parser with add, and next is then called until it gives nothing; it cuts the
 * buffer at empty lines and turns a block into one checked event with sorted keys. That text is
 * spliced unchanged into the payload, and a "done" or "error" event ends the run. A failure
 * travels up as a Result to the outermost function, which reports it as one local error event
 * unless the cancel flag is set.
 */
#include "cloud/task_stream.hpp"

#include <algorithm>
#include <cstring>

#include "cloud/cloud_errors.hpp"
#include "cloud/cloud_policy.hpp"
#include "lib/running_requests.hpp"
#include "tavik/utf8.hpp"

namespace tavik::cloud {
namespace {

// Pieces larger than this are handed to the block rules in parts, so that a burst the transport collected
// while the reader was busy is judged as the chunks it arrived in.
constexpr std::size_t kPieceBytes = 16'384;

// Decimal digits with an optional leading '+'; leading zeros are accepted, so "+007" gives 7. On
// false, value may hold the digits read so far and must not be used.
bool is_sequence(std::string_view text, std::uint64_t& value) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, so the product cannot wrap. With value at 1844674407370955161 a
    // digit 5 still fits and gives UINT64_MAX, while a digit 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// The replace handler turns invalid UTF-8 into the replacement character, where the library's
// default would throw.
std::string dump_sorted(const json::Json& value) {
  // nlohmann keeps object members in a std::map: keys come out in byte order.
  return value.dump(-1, ' ', false, json::Json::error_handler_t::replace);
}

}  // namespace

// The text is split at its first colon, so a second colon lands in the sequence part and fails
// there as a non-digit. The length limit covers the whole text, not just the server id.
Result<TaskEventId> parse_task_event_id(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (text.size() > MAX_TASK_EVENT_ID_BYTES || colon == std::string_view::npos) {
    return fail(errors::TASK_CURSOR_INVALID);
  }
  TaskEventId id;
  if (!is_uuid_text(text.substr(0, colon))) return fail(errors::TASK_SERVER_ID_INVALID);
  if (!is_sequence(text.substr(colon + 1), id.sequence)) return fail(errors::TASK_SEQUENCE_INVALID);
  id.server_task_id = std::string(text.substr(0, colon));
  return id;
}

namespace {

// The members are written by hand in byte order of their keys, to match the sorted event inside.
// event_json goes in unquoted and unchecked, so it must already be one complete JSON value; the
// two ids are escaped here.
std::string payload_of(std::string_view request_id, std::string_view event_json,
                       const std::optional<std::string>& event_id, std::optional<std::uint64_t> sequence) {
  std::string out;
  out.reserve(event_json.size() + request_id.size() + (event_id ? event_id->size() : 0) + 64);
  out += "{\"event\":";
  out += event_json;
  out += ",\"eventId\":";
  if (event_id) {
    json::append_quoted(out, *event_id);
  } else {
    out += "null";
  }
  out += ",\"requestId\":";
  json::append_quoted(out, request_id);
  out += ",\"sequence\":";
  out += sequence ? std::to_string(*sequence) : std::string("null");
  out += '}';
  return out;
}

// An id that does not parse gives no sequence, yet the payload still carries the id text as it was
// given.
std::optional<std::uint64_t> sequence_of(const std::optional<std::string>& event_id) {
  if (!event_id) return std::nullopt;
  auto parsed = parse_task_event_id(*event_id);
  return parsed ? std::optional<std::uint64_t>(parsed->sequence) : std::nullopt;
}

void emit_payload(EventEmitter& events, std::string payload) {
  (void)events.emit_to_all_windows(kTaskEvent, std::move(payload));
}

}  // namespace

std::string task_event_payload(std::string_view request_id, const json::Json& event,
                               const std::optional<std::string>& event_id) {
  return payload_of(request_id, dump_sorted(event), event_id, sequence_of(event_id));
}

std::string task_event_payload_json(std::string_view request_id, std::string_view event_json,
                                    const std::optional<std::string>& event_id) {
  return payload_of(request_id, event_json, event_id, sequence_of(event_id));
}

void emit_task_event(EventEmitter& events, std::string_view request_id, const json::Json& event,
                     const std::optional<std::string>& event_id) {
  emit_payload(events, task_event_payload(request_id, event, event_id));
}

// Built as an ordinary event so that the windows receive local and server errors in the same
// shape; having no id, it goes out with eventId and sequence null.
void emit_task_error(EventEmitter& events, std::string_view request_id, const NativeError& error) {
  json::Json local = json::Json::object();
  local["code"] = std::string(error.code);
  local["message"] = error.message;
  local["type"] = "error";
  emit_task_event(events, request_id, local, std::nullopt);
}

Status TaskStreamParser::add(std::string_view bytes) {
  // The sum saturates at UINT64_MAX instead of wrapping to a small number that would pass the
  // limit below.
  total_ = total_ + bytes.size() < total_ ? UINT64_MAX : total_ + bytes.size();
  // Both limits are inclusive and are tested before the append, so refused bytes never enter the
  // buffer. The pending size leaves out the processed bytes before start_.
  if (total_ > MAX_TASK_STREAM_BYTES || (buffer_.size() - start_) + bytes.size() > MAX_TASK_PENDING_BYTES) {
    return fail(errors::STREAM_SIZE);
  }
  // Processed bytes are dropped once they are the larger part, so each byte is moved a bounded number of times.
  if (start_ > 0 && start_ >= buffer_.size() - start_) {
    // With 100 bytes held and start_ at 60, the 60 are dropped and 40 move down. scan_ is never
    // behind start_, so shifting both by the same amount keeps them on the same bytes.
    buffer_.erase(0, start_);
    scan_ -= start_;
    start_ = 0;
  }
  buffer_.append(bytes);
  return {};
}

// Joins the block's data values, rewrites them as sorted JSON and checks the event type. The block
// is a view into buffer_, so whatever the event keeps is copied into strings of its own.
Result<TaskStreamEvent> TaskStreamParser::read_block(std::string_view block) {
  if (!is_valid_utf8(block)) return fail(errors::STREAM_TEXT_INVALID);
  data_.clear();
  bool any_data = false;
  std::optional<std::string_view> id_line;
  std::size_t at = 0;
  while (at <= block.size()) {
    std::size_t end = block.find('\n', at);
    const bool last = end == std::string_view::npos;
    if (last) end = block.size();
    std::string_view line = block.substr(at, end - at);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("data:")) {
      // any_data is asked rather than whether data_ is empty, because an empty first value still
      // counts: "data:" followed by "data: x" gives a line break and then x.
      if (any_data) data_ += '\n';
      data_ += trim_white_space_front(line.substr(5));
      any_data = true;
    } else if (line.starts_with("id:") && !id_line) {
      // The first id line of a block wins; later ones are ignored, even when the first turns out
      // to be unusable.
      id_line = line.substr(3);
    }
    if (last) break;
    at = end + 1;
  }
  TaskStreamEvent out;
  // Only empty values (joined by line breaks at most): nothing to emit; the caller skips the block.
  if (data_.find_first_not_of('\n') == std::string::npos) return out;

  // The usual event goes through the quick rewrite; anything it leaves is parsed in full.
  std::string_view type;
  std::string parsed_type;  // the type read by the full parse, kept past its value
  if (writer_.rewrite(data_, out.event)) {
    if (!writer_.has_type()) return fail(errors::STREAM_EVENT);
    type = writer_.type();
    if (type == "start" && writer_.has_task_id()) out.task_id = writer_.task_id();
  } else {
    json::ParseOptions options;
    // The quick rewrite gives up on repeated keys, so such events arrive here, where they are not
    // treated as a format fault.
    options.reject_duplicate_keys = false;
    auto parsed = json::parse(data_, options);
    if (!parsed) return fail(errors::STREAM_FORMAT);
    const json::Json& event = *parsed;
    // A value that is no object yields end() too, so the next test covers both that case and a
    // missing type.
    const auto member = event.is_object() ? event.find("type") : event.end();
    if (member == event.end() || !member->is_string()) return fail(errors::STREAM_EVENT);
    out.event = dump_sorted(event);
    parsed_type = member->get<std::string>();
    type = parsed_type;
    const auto task_id = event.find("taskId");
    if (type == "start" && task_id != event.end() && task_id->is_string()) out.task_id = task_id->get<std::string>();
  }
  if (std::find(TASK_EVENT_TYPES.begin(), TASK_EVENT_TYPES.end(), type) == TASK_EVENT_TYPES.end()) {
    return fail(errors::STREAM_EVENT);
  }
  out.ends = type == "done" || type == "error";
  if (id_line) {
    const std::string_view id = trim_white_space(*id_line);
    // An id that breaks the rules costs the event its id and sequence, not the stream: the event
    // is still delivered.
    if (auto parsed = parse_task_event_id(id)) {
      out.event_id = std::string(id);
      out.sequence = parsed->sequence;
    }
  }
  return out;
}

// Gives at most one event per call, so the caller must repeat it until it returns none before
// adding more bytes; otherwise complete blocks pile up against the pending limit.
Result<std::optional<TaskStreamEvent>> TaskStreamParser::next() {
  while (true) {
    // The earliest empty line: LF LF at a position, or CR LF CR LF beginning one byte before an LF.
    const std::size_t size = buffer_.size();
    std::size_t separator = std::string::npos;
    std::size_t separator_length = 0;
    std::size_t at = std::max(scan_, start_);
    while (at < size) {
      const void* found = std::memchr(buffer_.data() + at, '\n', size - at);
      if (found == nullptr) {
        at = size;
        break;
      }
      const std::size_t lf = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data());
      if (lf > start_ && buffer_[lf - 1] == '\r' && lf + 2 < size && buffer_[lf + 1] == '\r' &&
          buffer_[lf + 2] == '\n') {
        // In "a\r\n\r\n" the first LF is at 2: the block ends at 1, before its CR, and the four
        // separator bytes put the next start at 5.
        separator = lf - 1;
        separator_length = 4;
        break;
      }
      if (lf + 1 < size && buffer_[lf + 1] == '\n') {
        separator = lf;
        separator_length = 2;
        break;
      }
      // Not decidable yet when the bytes after this LF have not arrived.
      if (lf + 2 >= size) {
        // The search resumes on this LF, not after it. If "data: x\n" has arrived, scan_ stays at
        // 7, and a later "\n" completes the pair at 7 and 8.
        at = lf;
        break;
      }
      at = lf + 1;
    }
    if (separator == std::string::npos) {
      scan_ = at;
      return std::optional<TaskStreamEvent>{};
    }
    const std::string_view block(buffer_.data() + start_, separator - start_);
    // Moved on before the block is read, so the block counts as consumed whatever read_block
    // returns. The view stays valid because buffer_ is not changed until the next add.
    start_ = separator + separator_length;
    scan_ = start_;
    auto event = read_block(block);
    if (!event) return unexpected(event.error());
    if (event->event.empty()) continue;  // a block without data
    return std::optional<TaskStreamEvent>(std::move(*event));
  }
}

namespace {

// Both values mean that no local error is due: Finished after the stream's own last event, Quiet
// after a cancellation.
enum class Ending { Finished, Quiet };

Result<Ending> stream_task(TaskRun& run) {
  const net::CancelCheck cancelled(run.cancel);
  // 1-2: the client and the request.
  auto client = build_cloud_http_client(run.timeouts);
  if (!client) return unexpected(client.error());
  net::HttpRequest request;
  request.method = net::HttpMethod::Post;
  request.url = run.task_url;
  request.headers.emplace_back("Authorization", "Bearer " + std::string(run.token.data(), run.token.size()));
  request.headers.emplace_back("Accept", "text/event-stream");
  request.headers.emplace_back("Content-Type", "application/json");
  if (run.resume_after) request.headers.emplace_back("Last-Event-ID", *run.resume_after);
  request.body = dump_sorted(run.request);

  // 3: the response head.
  auto sent = client->send(request, cancelled);
  // The headers hold the token in clear text, so their values are wiped as soon as sending has
  // returned, on success and failure alike.
  for (auto& header : request.headers) secure_zero(header.second.data(), header.second.size());
  if (!sent) {
    // The flag is read as well as the failure kind, because a cancellation may surface as some
    // other transport failure.
    if (sent.error().kind == net::TransportFailure::Cancelled || run.cancel->load()) return Ending::Quiet;
    return fail(errors::NETWORK_ERROR);
  }
  net::HttpResponse& response = **sent;

  // 4: the status and the stream's type and announced size.
  const int status = response.status();
  if (status == 401 || status == 403) return fail(errors::AUTH_REJECTED);
  if (status == 429) return fail(errors::LIMIT_REACHED);
  if (status < 200 || status > 299) return fail(errors::API_ERROR);
  const auto type = first_header(response.headers(), "content-type");
  // A prefix test, so parameters such as "; charset=utf-8" are accepted after the media type.
  if (!type || !is_plain_header_value(*type) || !type->starts_with("text/event-stream")) {
    return fail(errors::STREAM_MISSING);
  }
  // A response need not announce its length; the parser's running total enforces the same limit on
  // what really arrives.
  if (const auto announced = response.announced_length(); announced && *announced > MAX_TASK_STREAM_BYTES) {
    return fail(errors::STREAM_SIZE);
  }

  // 5-7: the body, block by block.
  TaskStreamParser parser;
  std::string piece;
  while (true) {
    auto got = response.next_piece_into(piece, cancelled);
    if (!got) {
      if (got.error().kind == net::TransportFailure::Cancelled || run.cancel->load()) return Ending::Quiet;
      return fail(errors::NETWORK_ERROR);
    }
    if (!*got) break;
    const std::string_view bytes = piece;
    for (std::size_t at = 0; at < bytes.size(); at += kPieceBytes) {
      if (auto added = parser.add(bytes.substr(at, kPieceBytes)); !added) return unexpected(added.error());
      while (true) {
        // Read again before each event, so a cancellation also stops events that are already
        // buffered.
        if (run.cancel->load()) return Ending::Quiet;
        auto event = parser.next();
        if (!event) return unexpected(event.error());
        if (!event->has_value()) break;
        TaskStreamEvent& e = **event;
        if (e.task_id && is_uuid_text(*e.task_id)) {
          // Recorded before the event goes out, so whoever reacts to "start" can already find the
          // server id. The lock ends with this block and is not held while emitting.
          auto ids = run.state->cloud_task_ids.lock();
          if (!ids) return unexpected(ids.error());
          (**ids)[run.request_id] = std::move(*e.task_id);
        }
        emit_payload(*run.events, payload_of(run.request_id, e.event, e.event_id, e.sequence));
        if (e.ends) return Ending::Finished;
      }
    }
  }
  // The body ended without "done" or "error". A partial block still in the parser is dropped, and
  // the run counts as incomplete.
  if (run.cancel->load()) return Ending::Quiet;
  return fail(errors::STREAM_INCOMPLETE);
}

}  // namespace

// The token is wiped on every outcome, and an error is emitted before the request is released. The
// callback refers to the local run, so it must not be called after this function returns.
void run_task_stream(TaskRun run) {
  Result<Ending> outcome = stream_task(run);
  secure_zero(run.token.data(), run.token.size());
  if (!outcome && !run.cancel->load()) emit_task_error(*run.events, run.request_id, outcome.error());
  NativeState& state = *run.state;
  release_running_request(state, run.request_id, run.cancel, [&state, &run] {
    if (auto ids = state.cloud_task_ids.lock()) (*ids)->erase(run.request_id);
  });
}

}  // namespace tavik::cloud
