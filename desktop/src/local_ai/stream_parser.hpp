#pragma once
// Turns the events of one streamed model answer into visible text, reasoning, tool calls, content blocks and
// a finish reason, and errors or refusals that arrive inside the stream into NativeError values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local_ai/agent_message.hpp"
#include "local_ai/event_splitter.hpp"
#include "local_ai/providers/provider_table.hpp"

namespace tavik::local_ai {

inline constexpr std::size_t AI_MAX_TOOL_SLOTS = 8;
inline constexpr std::size_t AI_MAX_STREAM_BLOCKS = 128;
inline constexpr std::size_t AI_MAX_REASONING_BYTES = 524'288;
inline constexpr std::size_t AI_MAX_TOOL_ARGUMENTS_BYTES = 65'536;

struct ToolCallSlot {
  std::string id;
  std::string type = "function";
  std::string name;
  std::string arguments;
  std::optional<Json> extra_content;
};

enum class StreamBlockKind { text, thinking, redacted_thinking, tool_use, unknown };

// One content block of a messages-format answer.
struct StreamBlock {
  StreamBlockKind kind = StreamBlockKind::unknown;
  std::string text;       // text block: its text; thinking: the thinking text; redacted thinking: the data
  std::string signature;  // thinking block
  std::size_t slot = 0;   // tool-use block: position of its tool-call slot
};

// The result of a successful turn. The parser fills all but credits_left, which the answer's headers give.
struct AiTurn {
  std::vector<ToolCall> tool_calls;
  std::optional<std::uint64_t> credits_left;
  std::optional<std::string> reasoning;
  std::optional<std::string> finish_reason;
};

struct AiStreamState {
  explicit AiStreamState(const AiProvider& row);

  const AiProvider* provider;
  AiEventSplitter events;             // received bytes not yet cut into events
  std::uint64_t bytes_received = 0;   // kept by the reader of the body
  std::uint64_t visible_text_total = 0;
  std::optional<std::string> think_carry;  // present only for rows on this computer
  bool inside_think = false;
  std::string reasoning;  // chat-completions reasoning text
  std::vector<ToolCallSlot> slots;
  std::vector<StreamBlock> blocks;
  std::optional<std::string> finish_reason;
  bool done = false;
  bool interrupted = false;  // kept by the reader of the body
};

// One event's text (valid UTF-8): an SSE event for the chat-completions and messages formats, one line for
// NDJSON. Visible text is appended to sink.
Status parse_ai_stream_event(AiStreamState& state, std::string_view event, std::string& sink);

// One received piece of the body: appends it, cuts off every complete event, checks that each is UTF-8 and
// parses it, until the end marker. Visible text is appended to sink.
Status feed_ai_stream(AiStreamState& state, std::string_view piece, std::string& sink);
// At the end of the body: the bytes after the last separator as one last event, then the think filter's
// carry (dropped inside an open think block, else shown). Returns the visible text of both.
Result<std::string> finish_ai_stream(AiStreamState& state);
// The turn of a finished stream: its tool calls (an id outside the accepted set numbered by its place, names
// cleaned; none when the stream broke off), the reasoning as its wire format keeps it (for the messages
// format the content blocks, when they hold thinking and nothing unknown) and the finish reason ("length"
// when the stream broke off).
AiTurn build_ai_turn(const AiStreamState& state);

void append_visible_text(AiStreamState& state, std::string_view text, std::string& sink);
// Length of the longest proper prefix of tag that text ends with.
std::size_t partial_tag_suffix_len(std::string_view text, std::string_view tag);

NativeError map_ai_stream_error(const Json& error);
// The member's text when it is a string, else empty.
std::string json_text_field(const Json& object, std::string_view key);
std::optional<std::string> json_value_to_text(const Json* value);

std::string sanitize_tool_name(std::string_view name);
// A collected block as it is stored in a messages-format reasoning array; nothing for blocks left out.
std::optional<Json> anthropic_block_to_json(const StreamBlock& block, const std::vector<ToolCallSlot>& slots);

}  // namespace tavik::local_ai
