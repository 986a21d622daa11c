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

bool is_sequence(std::string_view text, std::uint64_t& value) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

std::string dump_sorted(const json::Json& value) {
  // nlohmann keeps object members in a std::map: keys come out in byte order.
  return value.dump(-1, ' ', false, json::Json::error_handler_t::replace);
}

Result<TaskStreamEvent> read_block(std::string_view block) {
  if (!is_valid_utf8(block)) return fail(errors::STREAM_TEXT_INVALID);
  std::string data;
  bool any_data = false;
  bool any_value = false;
  std::optional<std::string_view> id_line;
  std::size_t at = 0;
  while (at <= block.size()) {
    std::size_t end = block.find('\n', at);
    const bool last = end == std::string_view::npos;
    if (last) end = block.size();
    std::string_view line = block.substr(at, end - at);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("data:")) {
      const std::string_view value = trim_white_space_front(line.substr(5));
      if (any_data) data += '\n';
      data += value;
      any_data = true;
      any_value = any_value || !value.empty();
    } else if (line.starts_with("id:") && !id_line) {
      id_line = line.substr(3);
    }
    if (last) break;
    at = end + 1;
  }
  TaskStreamEvent out;
  if (!any_value) return out;  // nothing to emit; the caller skips it (event stays null)
  json::ParseOptions options;
  options.reject_duplicate_keys = false;
  auto parsed = json::parse(data, options);
  if (!parsed) return fail(errors::STREAM_FORMAT);
  const json::Json& event = *parsed;
  const auto type = event.is_object() ? event.find("type") : event.end();
  if (!event.is_object() || type == event.end() || !type->is_string() ||
      std::find(TASK_EVENT_TYPES.begin(), TASK_EVENT_TYPES.end(), type->get_ref<const std::string&>()) ==
          TASK_EVENT_TYPES.end()) {
    return fail(errors::STREAM_EVENT);
  }
  const std::string& kind = type->get_ref<const std::string&>();
  out.ends = kind == "done" || kind == "error";
  if (id_line) {
    const std::string_view id = trim_white_space(*id_line);
    if (parse_task_event_id(id)) out.event_id = std::string(id);
  }
  out.event = std::move(*parsed);
  return out;
}

}  // namespace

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

std::string task_event_payload(std::string_view request_id, const json::Json& event,
                               const std::optional<std::string>& event_id) {
  std::optional<std::uint64_t> sequence;
  if (event_id) {
    if (auto parsed = parse_task_event_id(*event_id)) sequence = parsed->sequence;
  }
  json::Writer out;
  out.begin_object().key("event").raw(dump_sorted(event)).key("eventId");
  if (event_id) {
    out.string(*event_id);
  } else {
    out.null();
  }
  out.key("requestId").string(request_id).key("sequence");
  if (sequence) {
    out.unsigned_integer(*sequence);
  } else {
    out.null();
  }
  out.end_object();
  return out.take();
}

void emit_task_event(EventEmitter& events, std::string_view request_id, const json::Json& event,
                     const std::optional<std::string>& event_id) {
  (void)events.emit_to_all_windows(kTaskEvent, task_event_payload(request_id, event, event_id));
}

void emit_task_error(EventEmitter& events, std::string_view request_id, const NativeError& error) {
  json::Json local = json::Json::object();
  local["code"] = std::string(error.code);
  local["message"] = error.message;
  local["type"] = "error";
  emit_task_event(events, request_id, local, std::nullopt);
}

Status TaskStreamParser::add(std::string_view bytes) {
  total_ = total_ + bytes.size() < total_ ? UINT64_MAX : total_ + bytes.size();
  if (total_ > MAX_TASK_STREAM_BYTES || (buffer_.size() - start_) + bytes.size() > MAX_TASK_PENDING_BYTES) {
    return fail(errors::STREAM_SIZE);
  }
  // Processed bytes are dropped once they are the larger part, so each byte is moved a bounded number of times.
  if (start_ > 0 && start_ >= buffer_.size() - start_) {
    buffer_.erase(0, start_);
    scan_ -= start_;
    start_ = 0;
  }
  buffer_.append(bytes);
  return {};
}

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
    start_ = separator + separator_length;
    scan_ = start_;
    auto event = read_block(block);
    if (!event) return unexpected(event.error());
    if (event->event.is_null()) continue;  // a block without data
    return std::optional<TaskStreamEvent>(std::move(*event));
  }
}

namespace {

enum class Ending { Finished, Quiet };

Result<Ending> stream_task(TaskRun& run) {
  const auto cancelled = [flag = run.cancel] { return flag->load(); };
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
  for (auto& header : request.headers) secure_zero(header.second.data(), header.second.size());
  if (!sent) {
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
  if (!type || !is_plain_header_value(*type) || !type->starts_with("text/event-stream")) {
    return fail(errors::STREAM_MISSING);
  }
  if (const auto announced = response.announced_length(); announced && *announced > MAX_TASK_STREAM_BYTES) {
    return fail(errors::STREAM_SIZE);
  }

  // 5-7: the body, block by block.
  TaskStreamParser parser;
  while (true) {
    auto piece = response.next_piece(cancelled);
    if (!piece) {
      if (piece.error().kind == net::TransportFailure::Cancelled || run.cancel->load()) return Ending::Quiet;
      return fail(errors::NETWORK_ERROR);
    }
    if (!piece->has_value()) break;
    const std::string_view bytes = **piece;
    for (std::size_t at = 0; at < bytes.size(); at += kPieceBytes) {
      if (auto added = parser.add(bytes.substr(at, kPieceBytes)); !added) return unexpected(added.error());
      while (true) {
        if (run.cancel->load()) return Ending::Quiet;
        auto event = parser.next();
        if (!event) return unexpected(event.error());
        if (!event->has_value()) break;
        TaskStreamEvent& e = **event;
        const auto type_text = e.event["type"].get_ref<const std::string&>();
        if (type_text == "start") {
          const auto task_id = e.event.find("taskId");
          if (task_id != e.event.end() && task_id->is_string() && is_uuid_text(task_id->get_ref<const std::string&>())) {
            auto ids = run.state->cloud_task_ids.lock();
            if (!ids) return unexpected(ids.error());
            (**ids)[run.request_id] = task_id->get<std::string>();
          }
        }
        emit_task_event(*run.events, run.request_id, e.event, e.event_id);
        if (e.ends) return Ending::Finished;
      }
    }
  }
  if (run.cancel->load()) return Ending::Quiet;
  return fail(errors::STREAM_INCOMPLETE);
}

}  // namespace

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
