#pragma once
// The conversation and tool records of one agent turn, their strict JSON readers and the request check.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/error.hpp"
#include "tavik/json.hpp"

namespace tavik::local_ai {

using json::Json;

struct FunctionCall {
  std::string name;
  std::string arguments;  // JSON text, expected to hold an object
  bool operator==(const FunctionCall&) const = default;
};

struct ToolCall {
  std::string id;
  std::string type;
  FunctionCall function;
  std::optional<Json> extra_content;
  bool operator==(const ToolCall&) const = default;
};

struct ImagePart {
  std::string mime;
  std::string data;  // padded standard Base64
  bool operator==(const ImagePart&) const = default;
};

struct AgentMessage {
  std::string role;
  std::string content;
  std::optional<std::vector<ToolCall>> tool_calls;
  std::optional<std::string> tool_call_id;
  std::optional<std::string> reasoning_content;
  std::optional<std::vector<ImagePart>> images;
  bool operator==(const AgentMessage&) const = default;
};

struct ToolFunction {
  std::string name;
  std::string description;
  Json parameters;
  bool operator==(const ToolFunction&) const = default;
};

struct ToolSpec {
  std::string type;
  ToolFunction function;
  bool operator==(const ToolSpec&) const = default;
};

// Readers of already parsed values (parsed with the depth cap and duplicate-key refusal of json::parse).
// Each record is a JSON object keyed by field names (unknown keys refused) or an array of the field values in
// declaration order. A failure gives the reader's reason, for the command's argument error.
Expected<AgentMessage, std::string> read_agent_message(const Json& value);
Expected<ToolSpec, std::string> read_tool_spec(const Json& value);
Expected<ToolCall, std::string> read_tool_call(const Json& value);
Expected<std::vector<AgentMessage>, std::string> read_agent_messages(const Json& list);
Expected<std::vector<ToolSpec>, std::string> read_tool_specs(const Json& list);

// The limits and role rules of one request. AI_REQUEST_INVALID or AI_REQUEST_TOO_LARGE.
Status validate_agent_request(const std::vector<AgentMessage>& messages, const std::vector<ToolSpec>& tools);

// True when the text holds a byte outside A-Z a-z 0-9 _ - : . (tool-call ids).
bool has_invalid_tool_name_char(std::string_view text);
// True when the text holds a byte outside A-Z a-z 0-9 _ - (function and tool names).
bool has_invalid_id_char(std::string_view text);
// A tool-call id of 1 to 96 bytes of the allowed characters.
bool is_valid_tool_call_id(std::string_view id);
// A function name of 1 to 64 bytes of the allowed characters.
bool is_valid_function_name(std::string_view name);

// Compact JSON text of any value (invalid UTF-8 in strings replaced).
std::string compact_json(const Json& value);

// A tool call as returned with a finished turn: "id", "type", "function" {"name", "arguments"}, then
// "extra_content" when present.
void write_tool_call(json::Writer& out, const ToolCall& call);

}  // namespace tavik::local_ai
