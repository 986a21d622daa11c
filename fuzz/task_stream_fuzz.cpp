// A cloud task's event stream: the same bytes give the same events, or the same failure, whether they arrive
// whole, in three pieces cut where the fuzzer chooses, or one byte at a time. Every event handed on is an
// object of a known type written as the full parse dumps it with sorted keys, its payload reads back as JSON
// holding the event, and its id and sequence agree with the event id reader, which reads its own canonical
// form back unchanged. The quick sorted rewrite of a text, when it takes one on, equals the full parse's dump.
//
// Input: two bytes choosing the cuts, then the stream.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/cloud_policy.hpp"
#include "cloud/sorted_json.hpp"
#include "cloud/task_stream.hpp"
#include "fuzz_check.hpp"
#include "tavik/utf8.hpp"

using namespace tavik::cloud;

namespace {

struct Outcome {
  std::vector<std::string> payloads;
  std::string failure;  // the failure's code, empty without one
  bool ended = false;   // a "done" or "error" event came
  bool operator==(const Outcome&) const = default;
};

void check_event_id(std::string_view text) {
  const auto id = parse_task_event_id(text);
  if (!id) return;
  TAVIK_FUZZ_CHECK(text.size() <= MAX_TASK_EVENT_ID_BYTES && is_uuid_text(id->server_task_id));
  const auto again = parse_task_event_id(id->server_task_id + ":" + std::to_string(id->sequence));
  TAVIK_FUZZ_CHECK(again.ok() && again->server_task_id == id->server_task_id && again->sequence == id->sequence);
}

std::string dump_sorted(const tavik::json::Json& value) {
  return value.dump(-1, ' ', false, tavik::json::Json::error_handler_t::replace);
}

void check_event(const TaskStreamEvent& e, const std::string& payload) {
  const auto event = tavik::json::parse(e.event, {.reject_duplicate_keys = false});
  TAVIK_FUZZ_CHECK(event.ok() && event->is_object() && dump_sorted(*event) == e.event);
  const auto type = event->find("type");
  TAVIK_FUZZ_CHECK(type != event->end() && type->is_string());
  const auto& kind = type->get_ref<const std::string&>();
  TAVIK_FUZZ_CHECK(std::find(TASK_EVENT_TYPES.begin(), TASK_EVENT_TYPES.end(), kind) != TASK_EVENT_TYPES.end());
  TAVIK_FUZZ_CHECK(e.ends == (kind == "done" || kind == "error"));
  const auto task_id = event->find("taskId");
  const bool has_task_id = kind == "start" && task_id != event->end() && task_id->is_string();
  TAVIK_FUZZ_CHECK(e.task_id.has_value() == has_task_id && (!has_task_id || *e.task_id == *task_id));

  // The page reads the payload with JSON.parse, which has no depth limit; the event sits one level down.
  const auto read = tavik::json::parse(payload, {.max_depth = tavik::json::kDefaultMaxDepth + 1});
  TAVIK_FUZZ_CHECK(read.ok() && read->is_object() && read->size() == 4);
  TAVIK_FUZZ_CHECK(read->at("event") == *event && read->at("requestId") == "r");
  if (!e.event_id) {
    TAVIK_FUZZ_CHECK(!e.sequence && read->at("eventId").is_null() && read->at("sequence").is_null());
    return;
  }
  const auto id = parse_task_event_id(*e.event_id);
  TAVIK_FUZZ_CHECK(id.ok() && read->at("eventId") == *e.event_id && read->at("sequence") == id->sequence);
  TAVIK_FUZZ_CHECK(e.sequence == id->sequence);
  check_event_id(*e.event_id);
}

// Where the quick rewrite takes a text on, the full parse reads it and dumps the same.
void check_rewrite(std::string_view text) {
  if (!tavik::is_valid_utf8(text)) return;
  SortedJsonWriter writer;
  std::string out;
  if (!writer.rewrite(text, out)) return;
  const auto parsed = tavik::json::parse(text, {.reject_duplicate_keys = false});
  TAVIK_FUZZ_CHECK(parsed.ok() && dump_sorted(*parsed) == out);
}

Outcome run(const std::vector<std::string_view>& pieces) {
  Outcome o;
  TaskStreamParser parser;
  for (const std::string_view piece : pieces) {
    if (auto added = parser.add(piece); !added) {
      o.failure = added.error().code;
      return o;
    }
    while (true) {
      auto next = parser.next();
      if (!next) {
        o.failure = next.error().code;
        return o;
      }
      if (!next->has_value()) break;
      const TaskStreamEvent& e = **next;
      o.payloads.push_back(task_event_payload_json("r", e.event, e.event_id));
      check_event(e, o.payloads.back());
      if (e.ends) {
        o.ended = true;
        return o;
      }
    }
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);
  check_event_id(stream.substr(0, stream.find('\n')));
  check_rewrite(stream);
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t end = std::min(stream.find('\n', at), stream.size());
    const std::string_view line = stream.substr(at, end - at);
    if (line.starts_with("data:")) check_rewrite(line.substr(5));
    at = end + 1;
  }

  const Outcome whole = run({stream});
  std::size_t a = data[0] * stream.size() / 255;
  std::size_t b = data[1] * stream.size() / 255;
  if (a > b) std::swap(a, b);
  TAVIK_FUZZ_CHECK(run({stream.substr(0, a), stream.substr(a, b - a), stream.substr(b)}) == whole);
  std::vector<std::string_view> bytes;
  for (std::size_t at = 0; at < stream.size(); ++at) bytes.push_back(stream.substr(at, 1));
  TAVIK_FUZZ_CHECK(run(bytes) == whole);
  return 0;
}
