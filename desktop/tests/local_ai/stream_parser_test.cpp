/*
 * Checks how a provider's streamed reply, as chat-completions events, messages events or NDJSON
 * lines, turns into visible text, reasoning, tool call slots and a finish reason, or into an
 * error. Many tests go through run, which feeds pieces into one AiStreamState, ends the stream and
 * folds state and text into an Outcome that can be compared and printed. Tests that need more than
 * an Outcome holds pass in their own state and inspect it afterwards. Others call a single stage
 * directly: event parsing, the think filter, tool name cleaning or the event splitter. Feeding
 * must come before finish_ai_stream, which reads a last unterminated event and hands out text held
 * back until then.
 */
#include <gtest/gtest.h>

#include "local_ai/ai_errors.hpp"
#include "local_ai/stream_parser.hpp"

namespace tavik::local_ai {
namespace {

// Both dereferences are unchecked, so the id must be one that the lookup knows; a misspelled id is
// undefined behaviour here, not a test failure.
const AiProvider& row(std::string_view id) { return **find_ai_provider(id); }

// Reduced copy of a ToolCallSlot with the three members that the tests compare. Extra content is
// left out, so a test about it has to look at the state's own slots.
struct Slot {
  std::string id, name, arguments;
  bool operator==(const Slot&) const = default;
};

// What a finished stream left behind.
struct Outcome {
  std::string text;
  std::string reasoning;
  std::vector<Slot> slots;
  // Stays empty when the stream gave no reason, which compares unequal to a reason that is an
  // empty string.
  std::optional<std::string> finish;
  // Tells a stream that sent its end marker from one that merely stopped: a body cut off before
  // the marker can still give text and a finish reason with done false.
  bool done = false;
  // When this is set by run, the other members keep their defaults, so text gathered before the
  // failure is not part of the comparison.
  std::string error;  // code and message of a failure
  bool operator==(const Outcome&) const = default;
};

// GoogleTest uses this to print both sides of a failed comparison. A missing finish reason shows
// as "-", and brackets around the texts make leading or trailing blanks visible.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  out << "text=[" << o.text << "] reasoning=[" << o.reasoning << "] finish=" << o.finish.value_or("-")
      << " done=" << o.done << " error=[" << o.error << "] slots=";
  for (const Slot& s : o.slots) out << "{" << s.id << "," << s.name << "," << s.arguments << "}";
  return out;
}

// The visible text comes in as a parameter because the parser writes it to the caller's string,
// while reasoning, slots and the finish reason gather in the state.
Outcome outcome_of(const AiStreamState& state, std::string text) {
  Outcome o{.text = std::move(text), .reasoning = state.reasoning, .finish = state.finish_reason, .done = state.done};
  for (const ToolCallSlot& slot : state.slots) o.slots.push_back({slot.id, slot.name, slot.arguments});
  return o;
}

// Feeds the body in the given pieces, then ends the stream.
Outcome run(const AiProvider& provider, const std::vector<std::string_view>& pieces, AiStreamState* keep = nullptr) {
  // Built even when the caller passes keep, but then unused. A kept state must have been made for
  // the same provider, since the provider argument has no effect on it.
  AiStreamState local(provider);
  AiStreamState& state = keep != nullptr ? *keep : local;
  std::string text;
  for (const auto piece : pieces) {
    // Pieces after the end marker are never fed. When the marker and later events share one piece,
    // this check comes too late and the parser itself has to drop them, as with "after the end" in
    // the chat fixture.
    if (state.done) break;
    // The same string goes into each call and the parser appends to it, so the text of earlier
    // pieces is kept.
    if (auto fed = feed_ai_stream(state, piece, text); !fed) {
      return {.error = display_native_error(fed.error())};
    }
  }
  // Needed even after the last piece: an event without its separator is parsed here, and a
  // possible tag start such as the "<" in "ende <" is released as text.
  auto rest = finish_ai_stream(state);
  if (!rest) return {.error = display_native_error(rest.error())};
  // The rest was held back behind the text already given out, so it has to be appended at the end.
  return outcome_of(state, text + *rest);
}

Outcome run_whole(const AiProvider& provider, std::string_view body) { return run(provider, {body}); }

// The same outcome whether the body arrives whole, cut once at any byte, or one byte at a time.
void expect_same_for_every_cut(const AiProvider& provider, std::string_view body, const Outcome& expected) {
  EXPECT_EQ(run_whole(provider, body), expected);
  // The bound includes body.size(), so the first and last rounds also feed an empty piece, before
  // and after the whole body. The cuts in between split separators, JSON escapes and the two bytes
  // of "ü".
  for (std::size_t cut = 0; cut <= body.size(); ++cut) {
    const Outcome o = run(provider, {body.substr(0, cut), body.substr(cut)});
    // ASSERT leaves this helper at the first bad cut, which avoids one long message per byte
    // position. The calling test still goes on with its next provider.
    ASSERT_EQ(o, expected) << "cut at " << cut;
  }
  std::vector<std::string_view> bytes;
  // The one-byte views point into body and own nothing, so body has to outlive the run below.
  for (std::size_t i = 0; i < body.size(); ++i) bytes.push_back(body.substr(i, 1));
  EXPECT_EQ(run(provider, bytes), expected);
}

// Chat-completions stream with reasoning, text, two interleaved tool calls, comment lines and both separators.
const std::string kChatStream =
    "data: {\"id\":\"c1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,\"delta\":"
    "{\"role\":\"assistant\",\"reasoning_content\":\"Ich \"}}]}\n\n"
    "data: {\"id\":\"c1\",\"choices\":[{\"index\":0,\"delta\":{\"reasoning_content\":\"denke.\"}}]}\r\n\r\n"
    ": keep-alive\n\n"
    "data: {\"id\":\"c1\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"Hallo \"},\"finish_reason\":null}]}\n\n"
    "data: {\"id\":\"c1\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"Welt\"}}]}\r\n\r\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"call_a\",\"type\":"
    "\"function\",\"function\":{\"name\":\"read_source\",\"arguments\":\"\"}}]}}]}\n\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"tool_calls\":[{\"index\":1,\"id\":\"call_b\",\"type\":"
    "\"function\",\"function\":{\"name\":\"search\",\"arguments\":\"{\\\"q\\\":\"}}]}}]}\n\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"tool_calls\":[{\"index\":0,\"function\":{\"arguments\":"
    "\"{\\\"id\\\":\\\"s1\\\"}\"}}]}}]}\n\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"tool_calls\":[{\"index\":1,\"function\":{\"arguments\":"
    "\"\\\"\xC3\xBC\\\"}\"}}]}}]}\n\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"tool_calls\"}]}\n\n"
    "data: [DONE]\n\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"after the end\"}}]}\n\n";

// Messages stream: thinking with signature, text, a tool use with streamed input, the stop reason.
const std::string kMessagesStream =
    "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"id\":\"msg_1\",\"type\":\"message\","
    "\"role\":\"assistant\",\"content\":[],\"model\":\"claude-opus-4-6\",\"stop_reason\":null,"
    "\"usage\":{\"input_tokens\":10,\"output_tokens\":1}}}\n\n"
    "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":"
    "{\"type\":\"thinking\",\"thinking\":\"\",\"signature\":\"\"}}\n\n"
    "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":"
    "{\"type\":\"thinking_delta\",\"thinking\":\"Ich pr\xC3\xBC" "fe.\"}}\n\n"
    "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":"
    "{\"type\":\"signature_delta\",\"signature\":\"EqQB\"}}\n\n"
    "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n"
    "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":1,\"content_block\":"
    "{\"type\":\"text\",\"text\":\"\"}}\n\n"
    "event: ping\ndata: {\"type\": \"ping\"}\n\n"
    "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":1,\"delta\":"
    "{\"type\":\"text_delta\",\"text\":\"Hallo \"}}\n\n"
    "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":"
    "{\"type\":\"text_delta\",\"text\":\"not shown\"}}\n\n"
    "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":1,\"delta\":"
    "{\"type\":\"text_delta\",\"text\":\"Welt\"}}\n\n"
    "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":2,\"content_block\":"
    "{\"type\":\"tool_use\",\"id\":\"toolu_01\",\"name\":\"read_source\",\"input\":{}}}\n\n"
    "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":2,\"delta\":"
    "{\"type\":\"input_json_delta\",\"partial_json\":\"{\\\"id\\\":\"}}\n\n"
    "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":2,\"delta\":"
    "{\"type\":\"input_json_delta\",\"partial_json\":\"\\\"s1\\\"}\"}}\n\n"
    "event: message_delta\ndata: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"tool_use\","
    "\"stop_sequence\":null},\"usage\":{\"output_tokens\":15}}\n\n"
    "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";

// NDJSON stream of a local model: a think block split across lines, text, a tool call, the final line.
const std::string kNdjsonStream =
    "{\"model\":\"qwen3\",\"created_at\":\"2025-01-01T00:00:00Z\",\"message\":{\"role\":\"assistant\","
    "\"content\":\"<thi\"},\"done\":false}\n"
    "{\"model\":\"qwen3\",\"message\":{\"role\":\"assistant\",\"content\":\"nk>Hmm</think>Hallo \"},"
    "\"done\":false}\n"
    "\n"
    "{\"model\":\"qwen3\",\"message\":{\"role\":\"assistant\",\"content\":\"Welt\"},\"done\":false}\r\n"
    "{\"model\":\"qwen3\",\"message\":{\"role\":\"assistant\",\"content\":\"\",\"tool_calls\":[{\"function\":"
    "{\"name\":\"read_source\",\"arguments\":{\"id\":\"s1\"}}},{\"id\":\"bad id\",\"function\":{\"name\":"
    "\"search\"}}]},\"done\":false}\n"
    "{\"model\":\"qwen3\",\"message\":{\"role\":\"assistant\",\"content\":\"\"},\"done\":true,"
    "\"done_reason\":\"stop\",\"total_duration\":123}\n";

// The expected values also pin what is dropped: the keep-alive comment, the event after [DONE],
// the ping and the text delta aimed at the thinking block. Slot arguments are joined from
// fragments in index order, although the fragments of the two chat calls arrive interleaved.
TEST(StreamParsing, FixturesGiveTheSameResultForEveryCut) {
  const Outcome chat{.text = "Hallo Welt",
                     .reasoning = "Ich denke.",
                     .slots = {{"call_a", "read_source", R"({"id":"s1"})"}, {"call_b", "search", "{\"q\":\"\xC3\xBC\"}"}},
                     .finish = "tool_calls",
                     .done = true};
  expect_same_for_every_cut(row("zai"), kChatStream, chat);
  // A row that does not echo reasoning never collects it.
  Outcome gemini = chat;
  gemini.reasoning.clear();
  expect_same_for_every_cut(row("gemini"), kChatStream, gemini);

  // The stop reason tool_use is reported as tool_calls, the same word that chat streams use.
  // Reasoning is expected to be empty because thinking is kept in the state's blocks, which the
  // next test reads.
  expect_same_for_every_cut(row("anthropic"), kMessagesStream,
                            {.text = "Hallo Welt",
                             .slots = {{"toolu_01", "read_source", R"({"id":"s1"})"}},
                             .finish = "tool_calls",
                             .done = true});

  // The stream says "stop", but it carried tool calls, so the finish reason becomes tool_calls.
  // The id with a blank in it is replaced by an empty one, and the call without arguments gets
  // "{}". "<thi" and "nk>" arrive in separate lines and must still be recognised as one tag.
  expect_same_for_every_cut(row("ollama"), kNdjsonStream,
                            {.text = "Hallo Welt",
                             .slots = {{"", "read_source", R"({"id":"s1"})"}, {"", "search", "{}"}},
                             .finish = "tool_calls",
                             .done = true});
}

TEST(StreamParsing, MessagesBlocksBecomeTheReasoningArray) {
  AiStreamState state(row("anthropic"));
  // The returned Outcome is ignored on purpose: the blocks are visible only in the kept state.
  run(row("anthropic"), {kMessagesStream}, &state);
  Json reasoning = Json::array();
  for (const StreamBlock& block : state.blocks) {
    // A tool use block needs the slots as well, because its id, name and input are stored there.
    // Blocks that yield no value are skipped, so the array can be shorter than the list of blocks.
    if (auto value = anthropic_block_to_json(block, state.slots)) reasoning.push_back(*value);
  }
  // The comparison is on exact text, so key order matters: the keys of each object are in
  // alphabetical order. The signature must come back unchanged beside its thinking text.
  EXPECT_EQ(compact_json(reasoning),
            "[{\"signature\":\"EqQB\",\"thinking\":\"Ich pr\xC3\xBC" "fe.\",\"type\":\"thinking\"},"
            R"({"text":"Hallo Welt","type":"text"},)"
            R"({"id":"toolu_01","input":{"id":"s1"},"name":"read_source","type":"tool_use"}])");
  // A text block of nothing but white space gives no JSON at all, rather than an entry with blank
  // text.
  EXPECT_FALSE(anthropic_block_to_json({.kind = StreamBlockKind::text, .text = " \n\t"}, {}));
  EXPECT_FALSE(anthropic_block_to_json({.kind = StreamBlockKind::unknown}, {}));
  // The payload of a redacted block travels in the text member and leaves under the key "data".
  EXPECT_EQ(compact_json(*anthropic_block_to_json({.kind = StreamBlockKind::redacted_thinking, .text = "X"}, {})),
            R"({"data":"X","type":"redacted_thinking"})");
}

TEST(StreamParsing, StreamsWithoutTheirEndMarker) {
  // The last event has no separator and there is no end marker: it is still read at the end.
  const Outcome chat = run_whole(
      row("openai"), "data: {\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\n\n"
                     "data: {\"choices\":[{\"delta\":{\"content\":\"B\"},\"finish_reason\":\"length\"}]}");
  // The finish reason "length" comes from the unterminated last event, and done stays false
  // because no [DONE] arrived.
  EXPECT_EQ(chat, (Outcome{.text = "AB", .finish = "length"}));
  const Outcome ndjson = run_whole(row("ollama"), "{\"message\":{\"content\":\"A\"}}\n{\"message\":{\"content\":\"B\"}}");
  EXPECT_EQ(ndjson, (Outcome{.text = "AB"}));
  // The end marker directly after the colon ends the stream.
  EXPECT_TRUE(run_whole(row("openai"), "data:[DONE]\n\n").done);
  // A half event at the end that is no JSON is broken data.
  EXPECT_EQ(run_whole(row("openai"), "data: {\"choices\":[{\"delta\":{\"content\":\"A\"").error,
            "AI_INVALID_RESPONSE: Die KI hat ungültige Daten geliefert.");
}

// Whole event and separator count together. The first body is head + tail + (limit - head - tail +
// 1) = limit + 1 bytes and fails. Dropping two content bytes gives limit - 1, which must pass in
// one piece as well as byte by byte.
TEST(StreamParsing, LargeEventWholeOrOneByteAtATime) {
  const std::string head = "data: {\"choices\":[{\"delta\":{\"content\":\"";
  const std::string tail = "\"}}]}\n\n";
  const std::string content(AI_EVENT_LIMIT - head.size() - tail.size() + 1, 'w');  // the separator passes the limit
  const std::string too_large = head + content + tail;
  EXPECT_EQ(run_whole(row("openai"), too_large).error, "AI_TOO_LARGE: Ein Ereignis der KI ist zu groß.");

  const std::string fits = head + content.substr(2) + tail;
  std::vector<std::string_view> bytes;
  // Views into fits, which therefore must stay alive and unchanged until the last run.
  for (std::size_t i = 0; i < fits.size(); ++i) bytes.push_back(std::string_view(fits).substr(i, 1));
  const Outcome expected{.text = content.substr(2)};
  EXPECT_EQ(run_whole(row("openai"), fits), expected);
  EXPECT_EQ(run(row("openai"), bytes), expected);
}

TEST(StreamParsing, ServerSentEventLines) {
  // Event and id lines are ignored; two data lines are joined with a line feed into one JSON text.
  EXPECT_EQ(run_whole(row("openai"), "event: x\nid: 7\ndata: {}\n\n"), (Outcome{}));
  // The first event is one JSON text broken after "delta": over two data lines, and the extra
  // blanks after the second colon are harmless between JSON tokens. The last line starts with a
  // blank, so it is not a data line and its content must not appear.
  EXPECT_EQ(run_whole(row("openai"),
                      "data: {\"choices\":[{\"delta\":\r\ndata:   {\"content\":\"joined\"}}]}\r\n\r\n"
                      " data: {\"choices\":[{\"delta\":{\"content\":\"not data\"}}]}\n\n"),
            (Outcome{.text = "joined"}));
}

TEST(StreamParsing, ChatToolCallFragments) {
  // Without an index: an id opens a new slot, fragments without one extend the last slot.
  const Outcome no_index = run_whole(
      row("openai"),
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"function\":{\"arguments\":\"{\"}}]}}]}\n\n"
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"id\":\"a\",\"function\":{\"name\":\"f\"}}]}}]}\n\n"
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"function\":{\"name\":\"un\",\"arguments\":\"1\"}}]}}]}\n\n"
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"id\":null,\"index\":-1,\"function\":{\"name\":\"g\"}}]}}]}"
      "\n\n");
  // Traced: "{" arrives before any slot exists and opens the first. Id "a" opens the second, whose
  // name grows from "f" to "fun" and whose arguments become "1". The last fragment has a null id
  // and index -1, and it opens a third slot with an empty id instead of extending "fun".
  EXPECT_EQ(no_index.slots, (std::vector<Slot>{{"", "", "{"}, {"a", "fun", "1"}, {"", "g", ""}}));

  // Index 8 is ignored, earlier gaps are filled with empty slots, ids keep their first 96 characters.
  const std::string long_id(100, 'x');
  const Outcome indexed = run_whole(
      row("openai"), "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":2,\"id\":\"" + long_id +
                         "\"},{\"index\":8,\"id\":\"nine\"}]}}]}\n\n");
  // Index 2 makes three slots, of which 0 and 1 stay empty. Index 8 would be the ninth and leaves
  // no trace, not even as an error.
  EXPECT_EQ(indexed.slots, (std::vector<Slot>{{}, {}, {std::string(96, 'x'), "", ""}}));

  // The finish reason keeps its first 32 characters.
  const Outcome finish = run_whole(
      row("openai"), "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"" + std::string(40, 'r') + "\"}]}\n\n");
  EXPECT_EQ(finish.finish, std::string(32, 'r'));

  // Extra content is kept only for rows that send it back.
  for (const auto* id : {"gemini", "openai"}) {
    // Outcome does not carry extra content, so the state is kept and its slot is read directly.
    AiStreamState state(row(id));
    run(row(id), {"data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"a\","
                  "\"extra_content\":{\"google\":{\"s\":1}}}]}}]}\n\n"},
        &state);
    // Must be an ASSERT, since the next line reads slots[0].
    ASSERT_EQ(state.slots.size(), 1u);
    EXPECT_EQ(state.slots[0].extra_content.has_value(), std::string_view(id) == "gemini") << id;
  }
}

TEST(StreamParsing, ErrorsAndRefusalsInsideTheStream) {
  // One event without its separator, and the error code it must end in. The events go straight to
  // the parser, so the splitter and its size limit play no part.
  struct Case {
    std::string_view provider;
    std::string event;
    std::string_view code;
  };
  // One byte more than 64 KiB (65,536), used for chat and for local arguments, which must both be
  // refused.
  const std::string big_arguments(65'537, 'a');
  // The brackets balance, so this is well-formed JSON and is not refused for its syntax.
  const std::string deep = "data: " + std::string(200, '[') + std::string(200, ']') + "\n\n";
  // The rows show where the code is taken from: the error's type, its code as number or as string,
  // or words in its message in any letter case. An error with no known sign ends as AI_FAILED,
  // even when it is plain text. "error":null is no error, so that row fails through its finish
  // reason. With "boom", the error wins over the message beside it.
  const Case cases[] = {
      {"openai", R"(data: {"error":{"type":"rate_limit_error","message":"Slow down"}})", "AI_RATE_LIMITED"},
      {"openai", R"(data: {"error":{"code":503,"message":"x"}})", "AI_OVERLOADED"},
      {"openai", R"(data: {"error":{"message":"Model is OVERLOADED"}})", "AI_OVERLOADED"},
      {"openai", R"(data: {"error":{"code":"429"}})", "AI_RATE_LIMITED"},
      {"openai", R"(data: {"error":{"type":"server_error","message":"boom"}})", "AI_FAILED"},
      {"openai", R"(data: {"error":{"message":"This model's maximum context length is 8192 tokens"}})",
       "AI_REQUEST_TOO_LARGE"},
      {"openai", R"(data: {"error":"plain text"})", "AI_FAILED"},
      {"openai", R"(data: {"error":null,"choices":[{"delta":{},"finish_reason":"content_filter"}]})", "AI_FILTERED"},
      {"zai", R"(data: {"choices":[{"delta":{},"finish_reason":"sensitive"}]})", "AI_FILTERED"},
      {"openai", "data: {not json", "AI_INVALID_RESPONSE"},
      {"openai", deep, "AI_INVALID_RESPONSE"},
      {"openai",
       R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":")" + big_arguments +
           R"("}}]}}]})",
       "AI_INVALID_RESPONSE"},
      {"anthropic", R"(data: {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
       "AI_OVERLOADED"},
      {"anthropic", R"(data: {"type":"error"})", "AI_FAILED"},
      {"anthropic", R"(data: {"type":"message_delta","delta":{"stop_reason":"refusal"}})", "AI_FILTERED"},
      {"anthropic", R"(data: {"type":"message_delta","delta":{"stop_reason":"model_context_window_exceeded"}})",
       "AI_REQUEST_TOO_LARGE"},
      {"ollama", R"({"error":"model \"x\" NOT FOUND, try pulling it first"})", "AI_MODEL_UNAVAILABLE"},
      {"ollama", R"({"error":"Prompt Is Too Long"})", "AI_REQUEST_TOO_LARGE"},
      {"ollama", R"({"error":"boom","message":{"content":"ignored"}})", "AI_FAILED"},
      {"ollama", "{\"message\":{\"tool_calls\":[{\"function\":{\"arguments\":\"" + big_arguments + "\"}}]}}",
       "AI_INVALID_RESPONSE"},
  };
  for (const Case& c : cases) {
    // A fresh state per case, so that one failure cannot influence the next.
    AiStreamState state(row(c.provider));
    std::string text;
    const auto parsed = parse_ai_stream_event(state, c.event, text);
    // Shortened to 120 characters because some events are over 65,000 long. The ASSERT also
    // protects the next line, which may read error() only after a failure.
    ASSERT_FALSE(parsed) << c.event.substr(0, 120);
    EXPECT_EQ(parsed.error().code, c.code) << c.event.substr(0, 120);
  }
  // The two texts of broken data.
  EXPECT_EQ(run_whole(row("openai"), "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"function\":"
                                     "{\"name\":\"" + std::string(257, 'n') + "\"}}]}}]}\n\n").error,
            "AI_INVALID_RESPONSE: Die KI hat einen ungültigen Werkzeugaufruf geliefert.");
  // The byte 0xFF cannot occur in UTF-8, so this line is broken data. An overlong tool name, as
  // above, has the same code but its own text about the tool call.
  EXPECT_EQ(run_whole(row("ollama"), "{\"message\":\xFF}\n").error,
            "AI_INVALID_RESPONSE: Die KI hat ungültige Daten geliefert.");
}

TEST(StreamParsing, MessagesLimits) {
  std::string body;
  // Gives each block type the same id, name and input, so the text and thinking blocks below carry
  // tool members too, which must not disturb them.
  auto start = [](std::string_view type, int index) {
    return "data: {\"type\":\"content_block_start\",\"index\":" + std::to_string(index) +
           ",\"content_block\":{\"type\":\"" + std::string(type) + "\",\"id\":\"t" + std::to_string(index) +
           "\",\"name\":\"f\",\"input\":{\"a\":1}}}\n\n";
  };
  // A ninth tool use is an unknown block.
  for (int i = 0; i < 9; ++i) body += start("tool_use", i);
  AiStreamState state(row("anthropic"));
  run(row("anthropic"), {body}, &state);
  // The ninth block keeps its place in the list although it gets no slot: nine blocks, eight
  // slots. ASSERT guards the access to blocks[8] below.
  ASSERT_EQ(state.blocks.size(), 9u);
  EXPECT_EQ(state.slots.size(), 8u);
  // Input given at the block's start becomes the arguments when no delta follows. In the messages
  // fixture the empty start input is not put in front of the streamed fragments.
  EXPECT_EQ(state.slots[0].arguments, R"({"a":1})");
  EXPECT_EQ(state.blocks[8].kind, StreamBlockKind::unknown);

  // 128 blocks are the most.
  std::string many;
  for (int i = 0; i < 128; ++i) many += start("text", i);
  EXPECT_EQ(run_whole(row("anthropic"), many).error, "");
  // Index 128 is the 129th block, one more than the run before, which passes.
  EXPECT_EQ(run_whole(row("anthropic"), many + start("text", 128)).error,
            "AI_INVALID_RESPONSE: Die KI hat ungültige Daten geliefert.");

  // Thinking text over 512 KiB is broken data.
  const std::string half(300'000, 't');
  const std::string thinking_delta = "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":"
                                     "{\"type\":\"thinking_delta\",\"thinking\":\"" + half + "\"}}\n\n";
  // One delta of 300,000 bytes fits, but two make 600,000, above 524,288. Each event alone stays
  // below the event limit, so the refusal comes from the sum and not from the splitter.
  EXPECT_EQ(run(row("anthropic"), {start("thinking", 0), thinking_delta, thinking_delta}).error,
            "AI_INVALID_RESPONSE: Die KI hat ungültige Daten geliefert.");
}

// Feeds the filter directly, without events. A piece that ends in a possible tag start is held
// back until the next piece decides: "Hallo <thi" gives "Hallo " at first, and "nk>" then
// completes the tag. A block that never closes stays hidden to the end, and the openai row is not
// filtered at all.
TEST(StreamParsing, ThinkFilterOfLocalRows) {
  struct Case {
    std::string_view provider;
    std::vector<std::string_view> contents;
    std::string_view visible;
  };
  const Case cases[] = {
      {"ollama", {"Hallo <thi", "nk>geheim</think> Welt"}, "Hallo  Welt"},
      {"ollama", {"a < b"}, "a < b"},
      {"ollama", {"ende <"}, "ende <"},
      {"ollama", {"x<think>nie zu Ende</thi"}, "x"},
      {"ollama", {"<think>a</think>b<think>c</think>d"}, "bd"},
      {"lmstudio", {"<think>", "weg", "</", "think>da"}, "da"},
      {"openai", {"<think>sichtbar</think>"}, "<think>sichtbar</think>"},
  };
  for (const Case& c : cases) {
    AiStreamState state(row(c.provider));
    std::string text;
    for (const auto content : c.contents) append_visible_text(state, content, text);
    // Without this, "ende <" would lose its last character, which is still waiting to become a
    // tag.
    text += *finish_ai_stream(state);
    EXPECT_EQ(text, c.visible) << c.provider << " " << c.contents[0];
    // The total counts bytes shown, not bytes received: the first case counts 11 for "Hallo
    // Welt". It includes what the finish released.
    EXPECT_EQ(state.visible_text_total, c.visible.size()) << c.contents[0];
  }
  // Gives the length of the longest end of the text that could still grow into the tag. "<thi"
  // counts 4; a complete tag counts 0, because nothing is left to wait for.
  EXPECT_EQ(partial_tag_suffix_len("abc<thi", "<think>"), 4u);
  EXPECT_EQ(partial_tag_suffix_len("<think>", "<think>"), 0u);
  EXPECT_EQ(partial_tag_suffix_len("", "<think>"), 0u);
}

TEST(StreamParsing, SanitizeToolName) {
  struct Case {
    std::string_view in, out;
  };
  // Named rather than temporary because the table keeps views into it.
  const std::string seventy(70, 'a');
  // White space around the name goes, including the no-break space and the ideographic space. The
  // "functions." prefix is removed in lower case only; in "Functions.x" the dot just becomes an
  // underscore. The two bytes of "ä" give one underscore, a name with nothing left becomes
  // unknown_tool, and 70 characters are cut to 64.
  const Case cases[] = {
      {"functions.read_source", "read_source"}, {"  read source ", "read_source"}, {"\xC3\xA4", "_"},
      {"   ", "unknown_tool"},                  {"", "unknown_tool"},              {seventy, std::string_view(seventy).substr(0, 64)},
      {"Functions.x", "Functions_x"},           {"a.b-c", "a_b-c"},                {"\xC2\xA0tool\xE3\x80\x80", "tool"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_tool_name(c.in), c.out) << c.in;
}

TEST(EventSplitter, CutsAtTheFirstSeparatorAndKeepsTheRest) {
  struct Case {
    // True splits at each line feed, as NDJSON needs; false splits at a blank line, as server-sent
    // events need.
    bool lines;
    std::string_view body;
    std::vector<std::string_view> events;
    std::string_view rest;
  };
  // Separators are two line feeds or two CRLF pairs, and whatever does not belong to one stays in
  // the event. In "c\r\n\nd" the match is the two line feeds, so the event is "c\r". A separator
  // straight after another gives an empty event, and "\r\n\r" is still incomplete, so it stays in
  // the rest.
  const Case cases[] = {
      {false, "a\n\nb\r\n\r\nc\r\n\nd\n\r\n\r\ne", {"a", "b", "c\r", "d\n"}, "e"},
      {false, "a\r\n\r\n\n\nb\n", {"a", ""}, "b\n"},
      {false, "x\r\ny\r\n\r", {}, "x\r\ny\r\n\r"},
      {false, "a\r\n\rb\n\nc", {"a\r\n\rb"}, "c"},
      {true, "a\nb\r\n\nc", {"a", "b\r", ""}, "c"},
  };
  for (const Case& c : cases) {
    // Steps of one and two bytes put separators across two appends. No body may be empty, since
    // its size serves as a step and a step of 0 would never end the loop.
    for (std::size_t step : {std::size_t{1}, std::size_t{2}, c.body.size()}) {
      AiEventSplitter splitter(c.lines);
      std::vector<std::string> events;
      for (std::size_t at = 0; at < c.body.size(); at += step) {
        ASSERT_TRUE(splitter.append(c.body.substr(at, step)));
        while (auto event = splitter.next_event()) events.emplace_back(*event);
      }
      EXPECT_EQ(events, std::vector<std::string>(c.events.begin(), c.events.end())) << c.body << " step " << step;
      // Read after all events are taken, so it holds just the tail that had no separator.
      EXPECT_EQ(splitter.take_rest(), c.rest) << c.body;
    }
  }
}

TEST(EventSplitter, RefusesAnEventOverOneMebibyte) {
  AiEventSplitter splitter(false);
  const std::string chunk(64 * 1024, 'x');
  // 16 times 65,536 is 1,048,576 bytes, exactly one MiB, which is still accepted. The single byte
  // after it is refused, even though it could be the start of a separator.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(splitter.append(chunk));
  EXPECT_FALSE(splitter.append("\n"));
  // The reader reports it as an event that is too large.
  AiStreamState state(row("openai"));
  std::string text;
  ASSERT_TRUE(feed_ai_stream(state, chunk, text));
  // With the chunk already waiting, this piece brings the total to the limit plus one, so the size
  // is checked over pieces and not per piece.
  const auto over = feed_ai_stream(state, std::string(AI_EVENT_LIMIT - chunk.size() + 1, 'x'), text);
  ASSERT_FALSE(over);
  EXPECT_EQ(display_native_error(over.error()), "AI_TOO_LARGE: Ein Ereignis der KI ist zu groß.");

  // Events cut off earlier do not count.
  AiEventSplitter lines(true);
  // In all 40 times 65,537 bytes pass through, about 2.5 MiB, but each line is taken out before
  // the next is added. Without next_event in the loop the appends would run into the limit.
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(lines.append(chunk + "\n"));
    ASSERT_TRUE(lines.next_event());
  }
  EXPECT_EQ(lines.pending_size(), 0u);
}

}  // namespace
}  // namespace tavik::local_ai
