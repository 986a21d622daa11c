/*
 * Turns parsed JSON into typed agent messages and tool specs, and checks them against size limits
 * and role rules. record_fields lines up a record's values in declaration order, and the readers
 * pick them by index, stopping at the first failure with its reason. Reading settles presence and
 * type; validate_agent_request is a separate step on the result that checks roles, ids, sizes and
 * totals. write_tool_call goes the other way and writes a call out as JSON.
 */
#include "local_ai/agent_message.hpp"

#include <initializer_list>

#include <fmt/format.h>

#include "local_ai/ai_errors.hpp"

namespace tavik::local_ai {
namespace {

using Reason = std::string;
template <class T>
using Read = Expected<T, Reason>;

// The values of a record's fields, in declaration order; nullptr where a key is missing. Object form: keys
// are field names and unknown keys are refused. Array form: values in declaration order, possibly ending
// early after the last required field.
Read<std::vector<const Json*>> record_fields(const Json& value, std::initializer_list<std::string_view> names,
                                             std::size_t required, std::string_view record) {
  // Slots stay nullptr for missing keys and for the tail of a short array, so the individual
  // reader decides whether absence is an error. The pointers refer into value, which has to
  // outlive them.
  std::vector<const Json*> fields(names.size(), nullptr);
  if (value.is_object()) {
    auto reader = json::ObjectReader::of(value);
    std::size_t i = 0;
    // The position in names becomes the index that the readers use, so reordering a names list
    // means changing its index uses as well.
    for (const auto name : names) fields[i++] = reader->member(name);
    // Runs before the readers look at the fields, so an unknown key is reported ahead of a missing
    // or mistyped one.
    if (auto checked = reader->deny_unknown(names); !checked) return unexpected(Reason(checked.error()));
    return fields;
  }
  if (value.is_array()) {
    // For AgentMessage the bounds are 1 and 6, so the array ["user"] is read as a message with
    // that role and empty content.
    if (value.size() < required || value.size() > names.size()) {
      return unexpected(fmt::format("invalid length {}, expected struct {} with {} to {} elements", value.size(),
                                    record, required, names.size()));
    }
    for (std::size_t i = 0; i < value.size(); ++i) fields[i] = &value[i];
    return fields;
  }
  return unexpected(fmt::format("invalid type: {}, expected struct {}", json::describe(value), record));
}

Reason missing(std::string_view name) { return fmt::format("missing field `{}`", name); }
Reason wrong_type(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", json::describe(v), expected);
}

// An explicit null is reported as a wrong type, not as a missing field.
Read<std::string> required_text(const Json* v, std::string_view name) {
  if (v == nullptr) return unexpected(missing(name));
  if (!v->is_string()) return unexpected(wrong_type(*v, "a string"));
  return v->get<std::string>();
}

// Missing means empty; null is refused.
Read<std::string> text_or_empty(const Json* v) {
  if (v == nullptr) return std::string();
  if (!v->is_string()) return unexpected(wrong_type(*v, "a string"));
  return v->get<std::string>();
}

// Unlike in text_or_empty, an explicit null is accepted and means the same as a missing key.
Read<std::optional<std::string>> optional_text(const Json* v) {
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return unexpected(wrong_type(*v, "a string"));
  return std::optional<std::string>{v->get<std::string>()};
}

// The first element that fails ends the reading; its reason is passed on unchanged, without the
// element's position.
template <class T, class F>
Read<std::vector<T>> read_list(const Json& list, F&& read_one) {
  if (!list.is_array()) return unexpected(wrong_type(list, "a sequence"));
  std::vector<T> out;
  out.reserve(list.size());
  for (const Json& element : list) {
    auto item = read_one(element);
    if (!item) return unexpected(std::move(item).error());
    out.push_back(std::move(*item));
  }
  return out;
}

// Missing and null both give an empty optional, while [] gives a present but empty list. That
// difference matters later: valid_message refuses a present empty list for tool_calls and images.
template <class T, class F>
Read<std::optional<std::vector<T>>> optional_list(const Json* v, F&& read_one) {
  if (v == nullptr || v->is_null()) return std::optional<std::vector<T>>{};
  auto list = read_list<T>(*v, read_one);
  if (!list) return unexpected(std::move(list).error());
  return std::optional<std::vector<T>>{std::move(*list)};
}

// On failure this returns from the enclosing function, so it fits functions whose error type is
// the text reason. The do/while (false) makes it a single statement, and a comma in expr has to
// stand inside parentheses or the preprocessor splits the argument.
#define TAVIK_TRY_ASSIGN(target, expr)                    \
  do {                                                     \
    auto tavik_read_ = (expr);                             \
    if (!tavik_read_) return unexpected(std::move(tavik_read_).error()); \
    (target) = std::move(*tavik_read_);                    \
  } while (false)

Read<FunctionCall> read_function_call(const Json& value) {
  auto fields = record_fields(value, {"name", "arguments"}, 2, "FunctionCall");
  if (!fields) return unexpected(std::move(fields).error());
  FunctionCall call;
  TAVIK_TRY_ASSIGN(call.name, required_text((*fields)[0], "name"));
  TAVIK_TRY_ASSIGN(call.arguments, required_text((*fields)[1], "arguments"));
  return call;
}

Read<ImagePart> read_image_part(const Json& value) {
  auto fields = record_fields(value, {"mime", "data"}, 2, "ImagePart");
  if (!fields) return unexpected(std::move(fields).error());
  ImagePart part;
  TAVIK_TRY_ASSIGN(part.mime, required_text((*fields)[0], "mime"));
  TAVIK_TRY_ASSIGN(part.data, required_text((*fields)[1], "data"));
  return part;
}

Read<ToolFunction> read_tool_function(const Json& value) {
  auto fields = record_fields(value, {"name", "description", "parameters"}, 3, "ToolFunction");
  if (!fields) return unexpected(std::move(fields).error());
  ToolFunction function;
  TAVIK_TRY_ASSIGN(function.name, required_text((*fields)[0], "name"));
  TAVIK_TRY_ASSIGN(function.description, required_text((*fields)[1], "description"));
  if ((*fields)[2] == nullptr) return unexpected(missing("parameters"));
  // Any JSON value is taken here, even null; valid_tool later insists on an object.
  function.parameters = *(*fields)[2];
  return function;
}

// The explicit ranges do not depend on the locale, and the bytes of a non-ASCII character fail.
// Empty text passes, which is why the id and name checks test for emptiness themselves.
bool all_bytes_in(std::string_view text, bool allow_colon_and_dot) {
  for (const char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || (allow_colon_and_dot && (c == ':' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

// Checks length and alphabet without decoding. Four characters carry three bytes, so the upper
// limit of 6,291,456 characters stands for at most 4,718,592 bytes of picture.
bool is_valid_base64_text(std::string_view data) {
  if (data.size() < 16 || data.size() > 6'291'456 || data.size() % 4 != 0) return false;
  for (const char c : data) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '/' || c == '=';
    if (!ok) return false;
  }
  return true;
}

bool is_listed_mime(std::string_view mime) {
  return mime == "image/png" || mime == "image/jpeg" || mime == "image/webp" || mime == "image/gif";
}

bool valid_extra_content(const std::optional<Json>& extra) {
  if (!extra) return true;
  if (!extra->is_object()) return false;
  // Measured on the compact text, so whitespace in the incoming JSON does not count towards the
  // limit.
  return compact_json(*extra).size() <= 65'536;
}

bool valid_tool_call(const ToolCall& call) {
  return call.type == "function" && is_valid_tool_call_id(call.id) && is_valid_function_name(call.function.name) &&
         call.function.arguments.size() <= 65'536 && valid_extra_content(call.extra_content);
}

// Each role permits its own optional fields, and a forbidden field refuses the message by being
// present, even when empty: a "user" message with reasoning_content "" fails. An unknown role
// falls through to false.
bool valid_message(const AgentMessage& m) {
  if (m.role == "system") {
    return !m.tool_calls && !m.tool_call_id && !m.reasoning_content && !m.images && !m.content.empty() &&
           m.content.size() <= 32'768;
  }
  if (m.role == "user") {
    if (m.tool_calls || m.tool_call_id || m.reasoning_content || m.content.empty()) return false;
    if (m.images) {
      if (m.images->empty() || m.images->size() > 4) return false;
      for (const ImagePart& image : *m.images) {
        if (!is_listed_mime(image.mime) || !is_valid_base64_text(image.data)) return false;
      }
    }
    return true;
  }
  // Content may be empty here, for instance when the message carries just tool calls. Reasoning
  // text is not allowed for the other roles.
  if (m.role == "assistant") {
    if (m.tool_call_id || m.images) return false;
    if (m.reasoning_content && m.reasoning_content->size() > 524'288) return false;
    if (m.tool_calls) {
      if (m.tool_calls->empty() || m.tool_calls->size() > 8) return false;
      for (const ToolCall& call : *m.tool_calls) {
        if (!valid_tool_call(call)) return false;
      }
    }
    return true;
  }
  // A tool result must carry a tool_call_id. Its content may be empty and has no limit of its own;
  // it counts towards the request's text total.
  if (m.role == "tool") {
    return !m.tool_calls && !m.reasoning_content && !m.images && m.tool_call_id &&
           is_valid_tool_call_id(*m.tool_call_id);
  }
  return false;
}

bool valid_tool(const ToolSpec& tool) {
  std::string parameters;
  try {
    // dump throws on invalid UTF-8 by default, so such parameters make the tool invalid, whereas
    // compact_json would replace the bad bytes.
    parameters = tool.function.parameters.dump();
  } catch (const Json::exception&) {
    return false;
  }
  return tool.type == "function" && is_valid_function_name(tool.function.name) &&
         !tool.function.description.empty() && tool.function.description.size() <= 1'024 &&
         tool.function.parameters.is_object() && parameters.size() <= 8'192;
}

}  // namespace

Expected<ToolCall, std::string> read_tool_call(const Json& value) {
  auto fields = record_fields(value, {"id", "type", "function", "extra_content"}, 3, "ToolCall");
  if (!fields) return unexpected(std::move(fields).error());
  ToolCall call;
  TAVIK_TRY_ASSIGN(call.id, required_text((*fields)[0], "id"));
  TAVIK_TRY_ASSIGN(call.type, required_text((*fields)[1], "type"));
  if ((*fields)[2] == nullptr) return unexpected(missing("function"));
  TAVIK_TRY_ASSIGN(call.function, read_function_call(*(*fields)[2]));
  // A null counts as absent, so write_tool_call leaves the key out instead of writing null.
  if (const Json* extra = (*fields)[3]; extra != nullptr && !extra->is_null()) call.extra_content = *extra;
  return call;
}

Expected<AgentMessage, std::string> read_agent_message(const Json& value) {
  auto fields = record_fields(value, {"role", "content", "tool_calls", "tool_call_id", "reasoning_content", "images"},
                              1, "AgentMessage");
  if (!fields) return unexpected(std::move(fields).error());
  const auto& f = *fields;
  AgentMessage message;
  TAVIK_TRY_ASSIGN(message.role, required_text(f[0], "role"));
  TAVIK_TRY_ASSIGN(message.content, text_or_empty(f[1]));
  TAVIK_TRY_ASSIGN(message.tool_calls, optional_list<ToolCall>(f[2], read_tool_call));
  TAVIK_TRY_ASSIGN(message.tool_call_id, optional_text(f[3]));
  TAVIK_TRY_ASSIGN(message.reasoning_content, optional_text(f[4]));
  TAVIK_TRY_ASSIGN(message.images, optional_list<ImagePart>(f[5], read_image_part));
  return message;
}

Expected<ToolSpec, std::string> read_tool_spec(const Json& value) {
  auto fields = record_fields(value, {"type", "function"}, 2, "ToolSpec");
  if (!fields) return unexpected(std::move(fields).error());
  ToolSpec spec;
  TAVIK_TRY_ASSIGN(spec.type, required_text((*fields)[0], "type"));
  if ((*fields)[1] == nullptr) return unexpected(missing("function"));
  TAVIK_TRY_ASSIGN(spec.function, read_tool_function(*(*fields)[1]));
  return spec;
}

Expected<std::vector<AgentMessage>, std::string> read_agent_messages(const Json& list) {
  return read_list<AgentMessage>(list, read_agent_message);
}

Expected<std::vector<ToolSpec>, std::string> read_tool_specs(const Json& list) {
  return read_list<ToolSpec>(list, read_tool_spec);
}

// The order decides which error is given: counts, then each message, then the totals, then the
// tools. A request with too much text and a bad tool therefore gives AI_REQUEST_TOO_LARGE.
Status validate_agent_request(const std::vector<AgentMessage>& messages, const std::vector<ToolSpec>& tools) {
  if (messages.empty() || messages.size() > 200 || tools.size() > 24) return fail(errors::AI_REQUEST_INVALID);
  // Counts bytes of content, reasoning and call arguments; ids, names and extra_content are left
  // out.
  std::uint64_t text_total = 0;
  // Counts Base64 characters, not decoded bytes. Three pictures of 6,000,000 characters pass one
  // by one, but their sum of 18,000,000 exceeds 16,777,216.
  std::uint64_t picture_total = 0;
  for (const AgentMessage& message : messages) {
    if (!valid_message(message)) return fail(errors::AI_REQUEST_INVALID);
    text_total += message.content.size();
    if (message.reasoning_content) text_total += message.reasoning_content->size();
    if (message.tool_calls) {
      for (const ToolCall& call : *message.tool_calls) text_total += call.function.arguments.size();
    }
    if (message.images) {
      for (const ImagePart& image : *message.images) picture_total += image.data.size();
    }
  }
  if (text_total > 2'097'152 || picture_total > 16'777'216) return fail(errors::AI_REQUEST_TOO_LARGE);
  for (const ToolSpec& tool : tools) {
    if (!valid_tool(tool)) return fail(errors::AI_REQUEST_INVALID);
  }
  return {};
}

// The wider set, used by is_valid_tool_call_id: "a.b" is fine here, but has_invalid_id_char, which
// is_valid_function_name uses, reports its dot.
bool has_invalid_tool_name_char(std::string_view text) { return !all_bytes_in(text, true); }
bool has_invalid_id_char(std::string_view text) { return !all_bytes_in(text, false); }

bool is_valid_tool_call_id(std::string_view id) {
  return !id.empty() && id.size() <= 96 && !has_invalid_tool_name_char(id);
}

bool is_valid_function_name(std::string_view name) {
  return !name.empty() && name.size() <= 64 && !has_invalid_id_char(name);
}

std::string compact_json(const Json& value) {
  // An indent of -1 keeps the text on one line, and the replace handler puts U+FFFD where the
  // default handler would throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void write_tool_call(json::Writer& out, const ToolCall& call) {
  out.begin_object();
  out.key("id").string(call.id);
  out.key("type").string(call.type);
  out.key("function").begin_object();
  out.key("name").string(call.function.name);
  // Written as a JSON string that holds JSON text, matching the string that read_function_call
  // requires, not as a nested object.
  out.key("arguments").string(call.function.arguments);
  out.end_object();
  // compact_json already gives serialised JSON, so it goes through raw instead of being quoted as
  // a string.
  if (call.extra_content) out.key("extra_content").raw(compact_json(*call.extra_content));
  out.end_object();
}

}  // namespace tavik::local_ai
