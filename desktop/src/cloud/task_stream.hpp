#pragma once
// The task event stream: the event id with which a task resumes, the block rules of the stream, the
// tavik:task-event payload, and the background reader of one cloud task.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud/cloud_http.hpp"
#include "cloud/sorted_json.hpp"
#include "lib/events.hpp"
#include "lib/native_state.hpp"
#include "tavik/json.hpp"
#include "tavik/secret.hpp"

namespace tavik::cloud {

inline constexpr std::string_view kTaskEvent = "tavik:task-event";
inline constexpr std::size_t MAX_TASK_EVENT_ID_BYTES = 80;
inline constexpr std::size_t MAX_TASK_STREAM_BYTES = 4'194'304;
inline constexpr std::size_t MAX_TASK_PENDING_BYTES = 262'144;
inline constexpr std::array<std::string_view, 7> TASK_EVENT_TYPES{"start",  "progress", "text", "citation",
                                                                  "result", "done",     "error"};

struct TaskEventId {
  std::string server_task_id;
  std::uint64_t sequence = 0;
};

// "<server task id>:<sequence>": TASK_CURSOR_INVALID, TASK_SERVER_ID_INVALID or TASK_SEQUENCE_INVALID.
Result<TaskEventId> parse_task_event_id(std::string_view text);

// {"event", "eventId", "requestId", "sequence"}: the event with its keys in byte order, the id text or null,
// and the id's sequence or null.
std::string task_event_payload(std::string_view request_id, const json::Json& event,
                               const std::optional<std::string>& event_id);
// The same for an event already written as compact JSON with its keys in byte order.
std::string task_event_payload_json(std::string_view request_id, std::string_view event_json,
                                    const std::optional<std::string>& event_id);
// Sends the payload to both windows; a failed emission is ignored.
void emit_task_event(EventEmitter& events, std::string_view request_id, const json::Json& event,
                     const std::optional<std::string>& event_id);
// The local error object {"code", "message", "type": "error"} as an event without id.
void emit_task_error(EventEmitter& events, std::string_view request_id, const NativeError& error);

// One checked event of the stream.
struct TaskStreamEvent {
  std::string event;  // the event as compact JSON, the members of every object in byte order of their keys
  std::optional<std::string> event_id;
  std::optional<std::uint64_t> sequence;  // of event_id
  std::optional<std::string> task_id;     // a "start" event's member taskId, when it is a text
  bool ends = false;                      // "done" or "error"
};

// Cuts the stream into blocks and blocks into events. Bytes are added piece by piece; the search for the next
// separator goes on where the last one stopped, so the work stays linear in the stream's length.
class TaskStreamParser {
 public:
  // Adds bytes, checking the stream and pending limits first (STREAM_SIZE).
  Status add(std::string_view bytes);
  // The next complete block as an event: none when no complete block is left; blocks without data are
  // skipped. Failures: STREAM_TEXT_INVALID, STREAM_FORMAT, STREAM_EVENT.
  Result<std::optional<TaskStreamEvent>> next();

 private:
  Result<TaskStreamEvent> read_block(std::string_view block);

  SortedJsonWriter writer_;
  std::string data_;  // the joined data values of the block at hand
  std::string buffer_;
  std::size_t start_ = 0;  // the first unprocessed byte
  std::size_t scan_ = 0;   // where the separator search goes on
  std::uint64_t total_ = 0;
};

// What the reader of one task is handed.
struct TaskRun {
  NativeState* state = nullptr;
  EventEmitter* events = nullptr;
  CloudTimeouts timeouts;
  std::string task_url;
  SecretString token;
  json::Json request;
  CancelFlag cancel;
  std::optional<std::string> resume_after;
  std::string request_id;
};

// The whole reader on the calling thread: the request, the events, one local error event for a failure
// unless cancelled, and the removal of its own registry entry and recorded server id.
void run_task_stream(TaskRun run);

}  // namespace tavik::cloud
