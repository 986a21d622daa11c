/*
 * Turns the raw bytes of a streamed AI answer into visible text and a finished turn.
 * feed_ai_stream collects pieces until an event is complete, parse_ai_stream_event sends it to the
 * parser for the row's wire format, and that parser adds text to the sink and tool calls,
 * reasoning and the finish reason to the shared AiStreamState. After the last piece,
 * finish_ai_stream must run once to handle the unfinished rest and any held-back text;
 * build_ai_turn then reads the state. Text for the user goes through append_visible_text, which
 * hides think sections for local rows.
 */
#include "local_ai/stream_parser.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "local_ai/ai_errors.hpp"
#include "local_ai/request_body.hpp"
#include "local_ai/text.hpp"

namespace tavik::local_ai {
namespace {

// Counts every received byte, event framing and hidden reasoning included, not just visible text.
constexpr std::uint64_t kResponseLimit = 16'777'216;
constexpr ErrorKind AI_RESPONSE_TOO_LARGE{"AI_TOO_LARGE", "Die Antwort der KI ist zu groß."};
constexpr std::string_view kThinkOpen = "<think>";
constexpr std::string_view kThinkClose = "</think>";

// Gives nullptr for a missing key and for a value that is no object, so lookups can be chained
// without type checks. The pointer refers into the given object and ends with it.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A value of the wrong type is treated like a missing one, so an unexpected null or number is
// passed over instead of failing the answer.
const std::string* string_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// Accepts integers only: 2 gives 2, while -1, 2.0 and "2" give nothing.
std::optional<std::uint64_t> non_negative_integer(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

// Repeated keys are tolerated here, while the depth limit still bounds nested input.
Expected<Json, std::string> parse_event_json(std::string_view text) {
  return json::parse(text, {.max_depth = json::kDefaultMaxDepth, .reject_duplicate_keys = false});
}

// The data of a server-sent event: its "data:" lines, each without leading white space, joined with "\n".
std::string_view sse_data(std::string_view event, std::string& joined) {
  // The result refers either to event or to joined, so both must outlive it. A single data line is
  // returned without a copy; "data: a" and "data: b" give "a\nb" in joined. Other lines, such as
  // "event:" or comments, are skipped.
  std::string_view data;
  std::size_t count = 0;
  std::size_t pos = 0;
  while (true) {
    const std::size_t newline = event.find('\n', pos);
    std::string_view line = event.substr(pos, newline == std::string_view::npos ? std::string_view::npos
                                                                                : newline - pos);
    // Lines may end with CR LF; the search splits at the line feed only, so the carriage return is
    // still there.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, 5) == "data:") {
      const std::string_view part = trim_white_space_front(line.substr(5));
      if (count == 0) {
        data = part;
      } else {
        // The first line was only viewed so far; it is copied once a second one shows up.
        if (count == 1) joined.assign(data);
        joined.push_back('\n');
        joined.append(part);
      }
      ++count;
    }
    if (newline == std::string_view::npos) break;
    pos = newline + 1;
  }
  return count > 1 ? std::string_view(joined) : data;
}

// Small pieces are looked through in place; a call costs more than the scan.
bool has_line_feed(std::string_view piece) {
  if (piece.size() < 32) {
    for (const char c : piece) {
      if (c == '\n') return true;
    }
    return false;
  }
  return std::memchr(piece.data(), '\n', piece.size()) != nullptr;
}

Status tool_call_error() { return fail(errors::AI_INVALID_TOOL_CALL); }
Status data_error() { return fail(errors::AI_INVALID_RESPONSE); }

// ---- chat completions ----

Status chat_tool_fragment(AiStreamState& state, const Json& fragment) {
  // Finds the slot a fragment belongs to. A usable index decides; without one, an id member starts
  // a new call, and a fragment with neither continues the last call. With two slots filled, an id
  // alone opens slot 2, and bare arguments go to slot 1.
  std::size_t position = 0;
  if (const auto index = non_negative_integer(member(fragment, "index"))) {
    // Capped before the cast, so a huge index cannot shrink into a valid position on a narrower
    // size_t.
    position = *index >= AI_MAX_TOOL_SLOTS ? AI_MAX_TOOL_SLOTS : static_cast<std::size_t>(*index);
  } else if (member(fragment, "id") != nullptr) {
    position = state.slots.size();
  } else {
    position = state.slots.empty() ? 0 : state.slots.size() - 1;
  }
  // Calls beyond the slot limit are dropped without failing the answer.
  if (position >= AI_MAX_TOOL_SLOTS) return {};
  if (state.slots.size() <= position) state.slots.resize(position + 1);
  // Taken after the resize, which may move the slots and would leave an earlier reference
  // dangling.
  ToolCallSlot& slot = state.slots[position];
  // An id replaces the stored one, whereas name and arguments arrive in parts and are appended.
  if (const std::string* id = string_member(fragment, "id")) slot.id = first_chars(*id, 96);
  if (const Json* function = member(fragment, "function")) {
    if (const std::string* name = string_member(*function, "name")) slot.name += *name;
    if (const std::string* arguments = string_member(*function, "arguments")) slot.arguments += *arguments;
  }
  if (state.provider->echo_extra_content) {
    const Json* extra = member(fragment, "extra_content");
    // An oversized value is ignored and leaves an earlier one in place.
    if (extra != nullptr && extra->is_object() && compact_json(*extra).size() <= 65'536) slot.extra_content = *extra;
  }
  // Checks the joined sizes, so many small fragments cannot pass the limits together.
  if (slot.name.size() > 256 || slot.arguments.size() > AI_MAX_TOOL_ARGUMENTS_BYTES) return tool_call_error();
  return {};
}

Status parse_chat_event(AiStreamState& state, const Json& object, std::string& sink) {
  // An explicit "error": null counts as no error.
  if (const Json* error = member(object, "error"); error != nullptr && !error->is_null()) {
    return unexpected(map_ai_stream_error(*error));
  }
  const Json* choices = member(object, "choices");
  // Events without a choice, such as a closing usage report, are legal and carry nothing for the
  // turn.
  if (choices == nullptr || !choices->is_array() || choices->empty()) return {};
  const Json& choice = (*choices)[0];
  if (const Json* delta = member(choice, "delta")) {
    if (const std::string* content = string_member(*delta, "content"); content != nullptr && !content->empty()) {
      append_visible_text(state, *content, sink);
    }
    if (state.provider->echo_reasoning) {
      const std::string* reasoning = string_member(*delta, "reasoning_content");
      // A piece that would pass the limit is left out and the answer goes on; block_delta fails in
      // the same case.
      if (reasoning != nullptr && state.reasoning.size() + reasoning->size() <= AI_MAX_REASONING_BYTES) {
        state.reasoning += *reasoning;
      }
    }
    if (const Json* calls = member(*delta, "tool_calls"); calls != nullptr && calls->is_array()) {
      for (const Json& fragment : *calls) {
        if (auto status = chat_tool_fragment(state, fragment); !status) return status;
      }
    }
  }
  // Only records the reason. The stream is not marked done here, since further events may follow
  // before "[DONE]".
  if (const std::string* finish = string_member(choice, "finish_reason")) {
    if (*finish == "content_filter" || *finish == "sensitive") return fail(errors::AI_FILTERED);
    state.finish_reason = std::string(first_chars(*finish, 32));
  }
  return {};
}

// ---- messages ----

Status block_start(AiStreamState& state, const Json& object, std::string& sink) {
  // Each started block adds one entry, even of unknown type, because later deltas address blocks
  // by their position in this list.
  if (state.blocks.size() >= AI_MAX_STREAM_BLOCKS) return data_error();
  static const Json kNull;
  const Json* found = member(object, "content_block");
  const Json& block = found != nullptr ? *found : kNull;
  const std::string* type = string_member(block, "type");
  StreamBlock out;
  if (type == nullptr) {
    out.kind = StreamBlockKind::unknown;
  } else if (*type == "text") {
    out.kind = StreamBlockKind::text;
    out.text = json_text_field(block, "text");
  } else if (*type == "thinking") {
    out.kind = StreamBlockKind::thinking;
    out.text = json_text_field(block, "thinking");
    out.signature = json_text_field(block, "signature");
  } else if (*type == "redacted_thinking") {
    out.kind = StreamBlockKind::redacted_thinking;
    out.text = json_text_field(block, "data");
  } else if (*type == "tool_use" && state.slots.size() < AI_MAX_TOOL_SLOTS) {
    ToolCallSlot slot;
    slot.id = first_chars(json_text_field(block, "id"), 96);
    slot.name = sanitize_tool_name(json_text_field(block, "name"));
    // An empty input object is not stored. The arguments usually follow as partial JSON, and
    // appending {"a":1} to a stored {} would give text that is no JSON object.
    if (const Json* input = member(block, "input"); input != nullptr && input->is_object() && !input->empty()) {
      slot.arguments = compact_json(*input);
    }
    state.slots.push_back(std::move(slot));
    out.kind = StreamBlockKind::tool_use;
    // Stored as an index, since a pointer would dangle when the slot list grows.
    out.slot = state.slots.size() - 1;
  }
  state.blocks.push_back(std::move(out));
  const StreamBlock& added = state.blocks.back();
  // A block can open with text already in it, which has to reach the sink just like text from
  // deltas.
  if (added.kind == StreamBlockKind::text && !added.text.empty()) append_visible_text(state, added.text, sink);
  return {};
}

Status block_delta(AiStreamState& state, const Json& object, std::string& sink) {
  const auto index = non_negative_integer(member(object, "index"));
  // A delta for a block that was never started is ignored.
  if (!index || *index >= state.blocks.size()) return {};
  StreamBlock& block = state.blocks[static_cast<std::size_t>(*index)];
  const Json* delta = member(object, "delta");
  if (delta == nullptr) return {};
  const std::string* type = string_member(*delta, "type");
  if (type == nullptr) return {};
  // Delta type and block kind must agree; a mismatched pair changes nothing.
  if (*type == "text_delta" && block.kind == StreamBlockKind::text) {
    const std::string text = json_text_field(*delta, "text");
    block.text += text;
    append_visible_text(state, text, sink);
  } else if (*type == "thinking_delta" && block.kind == StreamBlockKind::thinking) {
    const std::string* thinking = string_member(*delta, "thinking");
    if (thinking == nullptr) return {};
    // Tested before appending. Dropping a part instead would leave thinking text that no longer
    // belongs to its signature.
    if (block.text.size() + thinking->size() > AI_MAX_REASONING_BYTES) return data_error();
    block.text += *thinking;
  } else if (*type == "signature_delta" && block.kind == StreamBlockKind::thinking) {
    const std::string* signature = string_member(*delta, "signature");
    if (signature == nullptr) return {};
    if (block.signature.size() + signature->size() > AI_MAX_REASONING_BYTES) return data_error();
    block.signature += *signature;
  } else if (*type == "input_json_delta" && block.kind == StreamBlockKind::tool_use) {
    const std::string* partial = string_member(*delta, "partial_json");
    if (partial == nullptr) return {};
    // The slot index stays valid because slots are only added while the stream is read.
    std::string& arguments = state.slots[block.slot].arguments;
    if (arguments.size() + partial->size() > AI_MAX_TOOL_ARGUMENTS_BYTES) return tool_call_error();
    arguments += *partial;
  }
  return {};
}

Status parse_messages_event(AiStreamState& state, const Json& object, std::string& sink) {
  const std::string* type = string_member(object, "type");
  if (type == nullptr) return {};
  if (*type == "error") {
    static const Json kNull;
    const Json* error = member(object, "error");
    // A missing error object is mapped as null, so it has no type, code or message to match.
    return unexpected(map_ai_stream_error(error != nullptr ? *error : kNull));
  }
  if (*type == "message_stop") {
    state.done = true;
    return {};
  }
  if (*type == "message_delta") {
    const Json* delta = member(object, "delta");
    const std::string* stop = delta != nullptr ? string_member(*delta, "stop_reason") : nullptr;
    if (stop == nullptr) return {};
    if (*stop == "refusal") return fail(errors::AI_FILTERED);
    if (*stop == "model_context_window_exceeded") return fail(errors::AI_REQUEST_TOO_LARGE);
    // Translates to the finish reasons of the chat-completions format: "max_tokens" becomes
    // "length", "tool_use" becomes "tool_calls", and others such as "end_turn" become "stop".
    state.finish_reason = *stop == "max_tokens" ? "length" : *stop == "tool_use" ? "tool_calls" : "stop";
    return {};
  }
  if (*type == "content_block_start") return block_start(state, object, sink);
  if (*type == "content_block_delta") return block_delta(state, object, sink);
  return {};
}

// ---- NDJSON chat ----

Status parse_ndjson_event(AiStreamState& state, const Json& object, std::string& sink) {
  if (const std::string* error = string_member(object, "error")) {
    const std::string lower = ascii_lower(*error);
    // Tested before the context limit, so a message that mentions both is reported as an
    // unavailable model.
    if (lower.find("not found") != std::string::npos) return fail(errors::AI_MODEL_UNAVAILABLE);
    if (mentions_context_limit(lower)) return fail(errors::AI_REQUEST_TOO_LARGE);
    return fail(errors::AI_FAILED);
  }
  if (const Json* message = member(object, "message")) {
    if (const std::string* content = string_member(*message, "content"); content != nullptr && !content->empty()) {
      append_visible_text(state, *content, sink);
    }
    if (const Json* calls = member(*message, "tool_calls"); calls != nullptr && calls->is_array()) {
      for (const Json& call : *calls) {
        // In this format each entry is a whole call, so it gets its own slot and nothing is joined
        // across lines. Entries past the slot limit are ignored.
        if (state.slots.size() >= AI_MAX_TOOL_SLOTS) break;
        ToolCallSlot slot;
        const Json* function = member(call, "function");
        const Json* arguments = function != nullptr ? member(*function, "arguments") : nullptr;
        // Arguments may come as JSON text or as an object; both are stored as text, and anything
        // else becomes an empty object.
        if (arguments != nullptr && arguments->is_string()) {
          slot.arguments = arguments->get<std::string>();
        } else if (arguments != nullptr && arguments->is_object()) {
          slot.arguments = compact_json(*arguments);
        } else {
          slot.arguments = "{}";
        }
        if (slot.arguments.size() > AI_MAX_TOOL_ARGUMENTS_BYTES) return tool_call_error();
        // An id that fails the check is not stored; build_ai_turn applies the same check and makes
        // an id from the slot position.
        if (const std::string* id = string_member(call, "id"); id != nullptr && is_valid_tool_call_id(*id)) {
          slot.id = *id;
        }
        if (function != nullptr) slot.name = json_text_field(*function, "name");
        state.slots.push_back(std::move(slot));
      }
    }
  }
  if (const Json* done = member(object, "done"); done != nullptr && done->is_boolean() && done->get<bool>()) {
    state.done = true;
    const std::string* reason = string_member(object, "done_reason");
    if (reason != nullptr && *reason == "length") {
      state.finish_reason = "length";
    } else {
      // Looks at the slots of the whole answer, since the calls may have come on an earlier line
      // than the closing one.
      state.finish_reason = state.slots.empty() ? "stop" : "tool_calls";
    }
  }
  return {};
}

}  // namespace

AiStreamState::AiStreamState(const AiProvider& row)
    : provider(&row), events(row.wire == AiWireFormat::ndjson_chat) {
  // The presence of the carry, even an empty one, is what turns on the think filter in
  // append_visible_text.
  if (row.local) think_carry.emplace();
}

Status parse_ai_stream_event(AiStreamState& state, std::string_view event, std::string& sink) {
  if (state.provider->wire == AiWireFormat::ndjson_chat) {
    const std::string_view line = trim_white_space(event);
    if (line.empty()) return {};
    auto parsed = parse_event_json(line);
    if (!parsed) return data_error();
    return parse_ndjson_event(state, *parsed, sink);
  }
  // Declared outside sse_data because data may point into it until parsing is finished.
  std::string joined;
  const std::string_view data = sse_data(event, joined);
  if (data.empty()) return {};
  // This end marker is not JSON and would fail as an invalid response if it reached the parser.
  if (data == "[DONE]") {
    state.done = true;
    return {};
  }
  auto parsed = parse_event_json(data);
  if (!parsed) return data_error();
  if (state.provider->wire == AiWireFormat::messages) return parse_messages_event(state, *parsed, sink);
  return parse_chat_event(state, *parsed, sink);
}

// Takes pieces cut at arbitrary byte positions. Once it returns an error, the caller should treat
// the answer as failed; text already added to the sink is not taken back.
Status feed_ai_stream(AiStreamState& state, std::string_view piece, std::string& sink) {
  state.bytes_received += piece.size();
  if (state.bytes_received > kResponseLimit) return fail(AI_RESPONSE_TOO_LARGE);
  if (!state.events.append(piece)) return fail(errors::AI_EVENT_TOO_LARGE);
  // Every separator ends with a line feed: without one in the piece no new event can be complete.
  if (!has_line_feed(piece)) return {};
  // Stops at the end marker, so events behind it in the same piece are not parsed.
  while (!state.done) {
    const auto event = state.events.next_event();
    if (!event) break;
    // Checked per complete event, not per piece, because a piece may end in the middle of a
    // multi-byte character.
    if (!is_valid_utf8(*event)) return data_error();
    if (auto parsed = parse_ai_stream_event(state, *event, sink); !parsed) return parsed;
  }
  return {};
}

// Returns only the text that became visible in this last step; earlier text has already gone to
// the sinks of feed_ai_stream.
Result<std::string> finish_ai_stream(AiStreamState& state) {
  std::string visible;
  const std::string rest = state.events.take_rest();
  // The last event may lack its separator when the connection closes. After the end marker the
  // rest is ignored.
  if (!state.done && !rest.empty()) {
    if (!is_valid_utf8(rest)) return fail(errors::AI_INVALID_RESPONSE);
    if (auto parsed = parse_ai_stream_event(state, rest, visible); !parsed) return unexpected(parsed.error());
  }
  if (state.think_carry && !state.think_carry->empty()) {
    // Outside a think section the held-back characters were text after all: an answer ending in "a
    // <th" gets its "<th" here. Inside one they are part of the hidden reasoning and are dropped.
    if (!state.inside_think) {
      visible += *state.think_carry;
      state.visible_text_total += state.think_carry->size();
    }
    state.think_carry->clear();
  }
  return visible;
}

// Removes think sections even when a tag is split between calls. "Hi <thi" emits "Hi " and holds
// back "<thi"; the next text "nk>x</think>you" completes the tag, hides "x" and emits "you".
void append_visible_text(AiStreamState& state, std::string_view text, std::string& sink) {
  if (!state.think_carry) {
    state.visible_text_total += text.size();
    sink.append(text);
    return;
  }
  // Puts the held-back characters in front of the new text, so a split tag is whole again for the
  // search. rest is a view into work, which must stay unchanged during the loop.
  std::string work = std::move(*state.think_carry);
  work.append(text);
  state.think_carry->clear();
  std::string_view rest = work;
  const std::size_t before = sink.size();
  while (true) {
    if (!state.inside_think) {
      const std::size_t open = rest.find(kThinkOpen);
      if (open != std::string_view::npos) {
        sink.append(rest.substr(0, open));
        rest.remove_prefix(open + kThinkOpen.size());
        state.inside_think = true;
        continue;
      }
      // Everything is emitted except an ending that could still grow into the opening tag.
      const std::size_t keep = partial_tag_suffix_len(rest, kThinkOpen);
      sink.append(rest.substr(0, rest.size() - keep));
      state.think_carry->assign(rest.substr(rest.size() - keep));
      break;
    }
    const std::size_t close = rest.find(kThinkClose);
    if (close != std::string_view::npos) {
      rest.remove_prefix(close + kThinkClose.size());
      state.inside_think = false;
      continue;
    }
    const std::size_t keep = partial_tag_suffix_len(rest, kThinkClose);
    // Hidden text is discarded at once and only a possible start of the closing tag is kept, so
    // long reasoning does not pile up here.
    state.think_carry->assign(rest.substr(rest.size() - keep));
    break;
  }
  // Counts the growth only, because the sink may already hold text from earlier events.
  state.visible_text_total += sink.size() - before;
}

// Length of the longest ending of text that is a proper beginning of tag: "abc</th" with
// "</think>" gives 4. The whole tag is excluded because callers search for it first.
std::size_t partial_tag_suffix_len(std::string_view text, std::string_view tag) {
  for (std::size_t len = std::min(text.size(), tag.size() - 1); len > 0; --len) {
    if (text.substr(text.size() - len) == tag.substr(0, len)) return len;
  }
  return 0;
}

// The type wins over the code, which is read only when no type exists. Both are compared as JSON
// text, so the number 429 and the string "429" match alike. Overload is tested before the rate
// limit, and the context limit looks at the message alone.
NativeError map_ai_stream_error(const Json& error) {
  std::string kind;
  if (const Json* type = member(error, "type")) {
    kind = ascii_lower(compact_json(*type));
  } else if (const Json* code = member(error, "code")) {
    kind = ascii_lower(compact_json(*code));
  }
  const std::string message = ascii_lower(json_text_field(error, "message"));
  auto has = [](std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; };
  if (has(kind, "overloaded") || has(kind, "529") || has(kind, "503") || has(message, "overloaded")) {
    return make_error(errors::AI_OVERLOADED);
  }
  if (has(kind, "rate_limit") || has(kind, "429") || has(message, "rate limit")) {
    return make_error(errors::AI_RATE_LIMITED);
  }
  if (mentions_context_limit(message)) return make_error(errors::AI_REQUEST_TOO_LARGE);
  return make_error(errors::AI_FAILED);
}

std::string json_text_field(const Json& object, std::string_view key) {
  const std::string* text = string_member(object, key);
  return text != nullptr ? *text : std::string();
}

// Null means the member is absent; a JSON null that is present still yields text.
std::optional<std::string> json_value_to_text(const Json* value) {
  if (value == nullptr) return std::nullopt;
  return compact_json(*value);
}

// Limits a name to 64 ASCII letters, digits, "-" and "_", and never returns an empty one: "
// functions.read file" becomes "read_file". A multi-byte character counts once and becomes a
// single "_".
std::string sanitize_tool_name(std::string_view name) {
  std::string_view rest = trim_white_space(name);
  constexpr std::string_view kPrefix = "functions.";
  if (rest.substr(0, kPrefix.size()) == kPrefix) rest.remove_prefix(kPrefix.size());
  std::string out;
  std::size_t i = 0;
  for (std::size_t count = 0; count < 64 && i < rest.size(); ++count) {
    const auto c = static_cast<unsigned char>(rest[i]);
    if (c < 0x80) {
      const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
      out.push_back(keep ? static_cast<char>(c) : '_');
      ++i;
      continue;
    }
    out.push_back('_');
    // Skip the whole multi-byte character.
    ++i;
    while (i < rest.size() && (static_cast<unsigned char>(rest[i]) & 0xC0) == 0x80) ++i;
  }
  return out.empty() ? std::string("unknown_tool") : out;
}

// Rebuilds a block in the shape the messages format uses, so it can be stored as reasoning.
// Nothing is returned for blocks that cannot be represented, and the caller skips those.
std::optional<Json> anthropic_block_to_json(const StreamBlock& block, const std::vector<ToolCallSlot>& slots) {
  switch (block.kind) {
    case StreamBlockKind::text:
      // A text block of white space alone is left out.
      if (!has_non_white_space(block.text)) return std::nullopt;
      return Json{{"text", block.text}, {"type", "text"}};
    case StreamBlockKind::thinking:
      return Json{{"signature", block.signature}, {"thinking", block.text}, {"type", "thinking"}};
    case StreamBlockKind::redacted_thinking:
      return Json{{"data", block.text}, {"type", "redacted_thinking"}};
    case StreamBlockKind::tool_use: {
      // Guards the index, since the slots are passed in separately from the block.
      if (block.slot >= slots.size()) return std::nullopt;
      const ToolCallSlot& slot = slots[block.slot];
      return Json{{"id", slot.id},
                  {"input", parse_tool_arguments_object(slot.arguments)},
                  {"name", slot.name},
                  {"type", "tool_use"}};
    }
    case StreamBlockKind::unknown:
      break;
  }
  return std::nullopt;
}

// Only reads the state, so it belongs after finish_ai_stream. The credits value is not set here.
AiTurn build_ai_turn(const AiStreamState& state) {
  AiTurn turn;
  // An interrupted answer may hold half-written arguments, so none of its calls are handed on.
  if (!state.interrupted) {
    for (std::size_t i = 0; i < state.slots.size(); ++i) {
      const ToolCallSlot& slot = state.slots[i];
      ToolCall call;
      // The replacement id comes from the position and is the same on every build: slot 3 gets
      // "c00000003".
      call.id = is_valid_tool_call_id(slot.id) ? slot.id : fmt::format("c{:08}", i);
      call.type = slot.type;
      // Cleaned only now for chat completions, because the name can arrive in parts and the
      // "functions." prefix is recognizable only in the joined text.
      call.function.name = sanitize_tool_name(slot.name);
      call.function.arguments = slot.arguments;
      call.extra_content = slot.extra_content;
      turn.tool_calls.push_back(std::move(call));
    }
  }
  std::string reasoning;
  if (state.provider->wire == AiWireFormat::messages) {
    const auto is_kind = [&](StreamBlockKind kind) {
      return std::any_of(state.blocks.begin(), state.blocks.end(), [&](const StreamBlock& b) { return b.kind == kind; });
    };
    // For this format the reasoning is the list of all blocks in their order, text and tool calls
    // included. It is kept only if some thinking occurred and each block type was understood;
    // otherwise the stored list would have gaps.
    if (!state.interrupted &&
        (is_kind(StreamBlockKind::thinking) || is_kind(StreamBlockKind::redacted_thinking)) &&
        !is_kind(StreamBlockKind::unknown)) {
      Json blocks = Json::array();
      for (const StreamBlock& block : state.blocks) {
        if (auto value = anthropic_block_to_json(block, state.slots)) blocks.push_back(std::move(*value));
      }
      std::string text = compact_json(blocks);
      // Too long a list is left out entirely, as a shortened one would no longer be valid JSON.
      if (text.size() <= AI_MAX_REASONING_BYTES) reasoning = std::move(text);
    }
  } else {
    reasoning = state.reasoning;
  }
  if (!reasoning.empty()) turn.reasoning = std::move(reasoning);
  if (state.interrupted) {
    // Reports a cut-off answer in the same way as one that reached the output limit, whatever
    // reason the stream gave.
    turn.finish_reason = "length";
  } else {
    turn.finish_reason = state.finish_reason;
  }
  return turn;
}

}  // namespace tavik::local_ai
