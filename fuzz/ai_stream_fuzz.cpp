// Streamed model answers, for every service row (and so every wire format): the body fed whole and the body
// cut in two at a point the fuzzer chooses give the same visible text, reasoning, tool calls, content blocks,
// finish reason and error.
//
// Input: one byte choosing the service row, two bytes choosing the cut, then the body.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.hpp"
#include "local_ai/stream_parser.hpp"

using namespace tavik::local_ai;

namespace {

struct Block {
  StreamBlockKind kind;
  std::string text, signature;
  std::size_t slot;
  bool operator==(const Block&) const = default;
};

struct Slot {
  std::string id, type, name, arguments;
  std::optional<Json> extra;
  bool operator==(const Slot&) const = default;
};

struct Outcome {
  std::optional<tavik::NativeError> error;
  std::string text;
  std::string reasoning;
  std::vector<Slot> slots;
  std::vector<Block> blocks;
  std::optional<std::string> finish_reason;
  bool done = false;
  // The finished turn.
  std::vector<ToolCall> tool_calls;
  std::optional<std::string> turn_reasoning;
  std::optional<std::string> turn_finish_reason;
  bool operator==(const Outcome&) const = default;
};

Outcome failed(tavik::NativeError error) {
  Outcome outcome;
  outcome.error = std::move(error);
  return outcome;
}

Outcome run(const AiProvider& row, const std::vector<std::string_view>& pieces) {
  AiStreamState state(row);
  Outcome o;
  for (const std::string_view piece : pieces) {
    if (state.done) break;
    state.bytes_received += piece.size();
    if (auto fed = feed_ai_stream(state, piece, o.text); !fed) {
      return failed(fed.error());
    }
  }
  auto rest = finish_ai_stream(state);
  if (!rest) return failed(rest.error());
  o.text += *rest;
  o.reasoning = state.reasoning;
  for (const ToolCallSlot& s : state.slots) o.slots.push_back({s.id, s.type, s.name, s.arguments, s.extra_content});
  for (const StreamBlock& b : state.blocks) o.blocks.push_back({b.kind, b.text, b.signature, b.slot});
  o.finish_reason = state.finish_reason;
  o.done = state.done;
  AiTurn turn = build_ai_turn(state);
  o.tool_calls = std::move(turn.tool_calls);
  o.turn_reasoning = std::move(turn.reasoning);
  o.turn_finish_reason = std::move(turn.finish_reason);
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const AiProvider& row = AI_PROVIDERS[data[0] % AI_PROVIDERS.size()];
  const std::string_view body(reinterpret_cast<const char*>(data + 3), size - 3);
  const std::size_t cut = (std::size_t{data[1]} << 8 | data[2]) % (body.size() + 1);

  const Outcome whole = run(row, {body});
  const Outcome in_two = run(row, {body.substr(0, cut), body.substr(cut)});
  TAVIK_FUZZ_CHECK(whole == in_two);
  return 0;
}
