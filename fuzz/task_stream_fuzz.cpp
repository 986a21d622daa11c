// A cloud task's event stream: the same bytes give the same events, or the same failure, whether they arrive
// whole, in three pieces cut where the fuzzer chooses, or one byte at a time. Every event handed on is an
// object of a known type, its payload reads back as JSON holding the event, and its id and sequence agree
// with the event id reader, which reads its own canonical form back unchanged.
//
// Input: two bytes choosing the cuts, then the stream.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/cloud_policy.hpp"
#include "cloud/task_stream.hpp"
#include "fuzz_check.hpp"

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

void check_event(const TaskStreamEvent& e, const std::string& payload) {
  TAVIK_FUZZ_CHECK(e.event.is_object());
  const auto type = e.event.find("type");
  TAVIK_FUZZ_CHECK(type != e.event.end() && type->is_string());
  const auto& kind = type->get_ref<const std::string&>();
  TAVIK_FUZZ_CHECK(std::find(TASK_EVENT_TYPES.begin(), TASK_EVENT_TYPES.end(), kind) != TASK_EVENT_TYPES.end());
  TAVIK_FUZZ_CHECK(e.ends == (kind == "done" || kind == "error"));

  // The page reads the payload with JSON.parse, which has no depth limit; the event sits one level down.
  const auto read = tavik::json::parse(payload, {.max_depth = tavik::json::kDefaultMaxDepth + 1});
  TAVIK_FUZZ_CHECK(read.ok() && read->is_object() && read->size() == 4);
  TAVIK_FUZZ_CHECK(read->at("event") == e.event && read->at("requestId") == "r");
  if (!e.event_id) {
    TAVIK_FUZZ_CHECK(read->at("eventId").is_null() && read->at("sequence").is_null());
    return;
  }
  const auto id = parse_task_event_id(*e.event_id);
  TAVIK_FUZZ_CHECK(id.ok() && read->at("eventId") == *e.event_id && read->at("sequence") == id->sequence);
  check_event_id(*e.event_id);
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
      o.payloads.push_back(task_event_payload("r", e.event, e.event_id));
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
