// The agent's records from the page: whatever JSON arrives, the readers answer with a record or a reason. A
// tool call that is read, written as a finished turn gives it, and read again is the same call; a request that
// passes the check gives every service row a body that is JSON and reads back as the same value.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "local_ai/agent_message.hpp"
#include "local_ai/request_body.hpp"

using namespace tavik::local_ai;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = tavik::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;

  (void)read_agent_message(*value);
  (void)read_tool_spec(*value);
  if (const auto call = read_tool_call(*value)) {
    tavik::json::Writer out;
    write_tool_call(out, *call);
    const auto written = tavik::json::parse(out.take());
    TAVIK_FUZZ_CHECK(written.ok());
    const auto again = read_tool_call(*written);
    TAVIK_FUZZ_CHECK(again.ok() && *again == *call);
  }

  // A request: [messages, tools], or the messages alone.
  const bool pair = value->is_array() && value->size() == 2 && (*value)[0].is_array();
  const auto messages = read_agent_messages(pair ? (*value)[0] : *value);
  if (!messages) return 0;
  const auto tools = pair ? read_tool_specs((*value)[1]) : tavik::Expected<std::vector<ToolSpec>, std::string>({});
  if (!tools || !validate_agent_request(*messages, *tools)) return 0;
  const AiRequest request{.messages = *messages, .tools = *tools, .model = "model", .effort = "high",
                          .max_tokens = 1024};
  for (const AiProvider& row : AI_PROVIDERS) {
    const auto body = build_ai_request_body(request, row, {});
    if (!body) continue;
    const auto back = tavik::json::parse(compact_json(body->body), {.max_depth = 1024});
    TAVIK_FUZZ_CHECK(back.ok() && *back == body->body);
  }
  return 0;
}
