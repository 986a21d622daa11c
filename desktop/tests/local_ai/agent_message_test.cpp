/*
 * Covers the path of agent messages through three steps. The readers turn parsed JSON into
 * messages, tool calls and tool specs, and answer a wrong shape with a text reason.
 * validate_agent_request then applies limits and role rules to the finished structures and answers
 * with an error code. write_tool_call turns a call back into JSON. The reader tests start from
 * JSON text, while the validation tests build structures directly and change one valid request per
 * case.
 */
#include <gtest/gtest.h>

#include <functional>

#include "local_ai/agent_message.hpp"
#include "local_ai/ai_errors.hpp"

namespace tavik::local_ai {
namespace {

// ASSERT can only be used in functions returning void, so a parse failure is recorded with EXPECT
// and an empty value is returned. The calling test then goes on and usually fails a second time.
Json parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : Json();
}

TEST(AgentMessageReader, ObjectAndArrayForms) {
  // A null for tool_call_id or images reads the same as a missing field: both end up as empty
  // optionals.
  const auto full = read_agent_message(parsed(
      R"({"role":"assistant","content":"","tool_calls":[{"id":"c1","type":"function",
          "function":{"name":"f","arguments":"{}"},"extra_content":{"b":1,"a":2}}],
          "tool_call_id":null,"reasoning_content":"r","images":null})"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->role, "assistant");
  ASSERT_TRUE(full->tool_calls);
  EXPECT_EQ((*full->tool_calls)[0].function.name, "f");
  // The comparison is by value, so the different order of the keys in the two texts does not
  // matter.
  EXPECT_EQ((*full->tool_calls)[0].extra_content, parsed(R"({"a":2,"b":1})"));
  EXPECT_FALSE(full->tool_call_id);
  EXPECT_EQ(full->reasoning_content, "r");
  EXPECT_FALSE(full->images);

  // The array form gives the fields by position in declared order. Only the role is required: with
  // just one element the content becomes an empty string.
  const auto pair = read_agent_message(parsed(R"(["user","Hallo"])"));
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->role, "user");
  EXPECT_EQ(pair->content, "Hallo");

  const auto role_only = read_agent_message(parsed(R"(["user"])"));
  ASSERT_TRUE(role_only);
  EXPECT_EQ(role_only->content, "");

  // The array form also works one level down, where name and arguments are given by position
  // inside the function.
  const auto call = read_tool_call(parsed(R"(["c1","function",["f","{}"]])"));
  ASSERT_TRUE(call);
  EXPECT_EQ(call->function.arguments, "{}");
  EXPECT_FALSE(call->extra_content);

  const auto tool = read_tool_spec(parsed(R"({"type":"function","function":["f","d",null]})"));
  ASSERT_TRUE(tool);
  // The reader lets null through as parameters. It is validate_agent_request that refuses it, as
  // its "parameters null" case shows.
  EXPECT_TRUE(tool->function.parameters.is_null());
}

TEST(AgentMessageReader, RefusalsNameTheReason) {
  struct Case {
    std::string_view json;
    std::string_view reason_part;
  };
  // Content may be missing but not null, unlike the optional fields, because it is a plain string
  // with a default. An array is too long with a seventh element, as a message has six fields, and
  // too short when empty, as the role is required. Wrong types are reported with the value that
  // was found, such as integer `5`.
  const Case messages[] = {
      {R"({"role":"user","name":"x"})",
       "unknown field `name`, expected one of `role`, `content`, `tool_calls`, `tool_call_id`, "
       "`reasoning_content`, `images`"},
      {R"({"content":"x"})", "missing field `role`"},
      {R"({"role":"user","content":null})", "invalid type: null, expected a string"},
      {R"({"role":"user","content":5})", "invalid type: integer `5`, expected a string"},
      {R"({"role":"user","images":"x"})", "expected a sequence"},
      {R"({"role":"user","images":[{"mime":"image/png"}]})", "missing field `data`"},
      {R"({"role":"assistant","tool_calls":[{"id":"c","type":"function"}]})", "missing field `function`"},
      {R"({"role":"assistant","tool_calls":[{"id":"c","type":"function","function":{"name":"f"}}]})",
       "missing field `arguments`"},
      {R"(["user","a",null,null,null,null,"extra"])", "invalid length 7"},
      {R"([])", "invalid length 0"},
      {R"("user")", "invalid type: a string"},
  };
  for (const Case& c : messages) {
    const auto message = read_agent_message(parsed(c.json));
    ASSERT_FALSE(message) << c.json;
    // Only a part of the reason is looked for, since the full text may say more around it. The two
    // checks below compare the whole text.
    EXPECT_NE(message.error().find(c.reason_part), std::string::npos) << c.json << " -> " << message.error();
  }
  // Missing parameters are an error of the reader, in contrast to parameters given as null.
  const auto tool = read_tool_spec(parsed(R"({"type":"function","function":{"name":"f","description":"d"}})"));
  ASSERT_FALSE(tool);
  EXPECT_EQ(tool.error(), "missing field `parameters`");

  // A single message is not taken as a list of one.
  const auto list = read_agent_messages(parsed(R"({"role":"user"})"));
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), "invalid type: a map, expected a sequence");

  // Repeated keys never reach the reader: the parser refuses them.
  EXPECT_FALSE(json::parse(R"({"role":"user","role":"system"})"));
}

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// The optional fields are left out and so stay empty, which makes this a message that passes
// validation unless a case changes it.
AgentMessage user(std::string content) { return {.role = "user", .content = std::move(content)}; }

// The defaults form a valid tool. Its name need not be unique within a request: the case with 24
// tools repeats this one and passes.
ToolSpec tool_spec(std::string name = "read_source") {
  return {.type = "function",
          .function = {.name = std::move(name), .description = "d", .parameters = Json::object()}};
}

ToolCall call(std::string id = "call_1") {
  return {.id = std::move(id), .type = "function", .function = {.name = "f", .arguments = "{}"}};
}

TEST(ValidateAgentRequest, LimitsAndRoleRules) {
  using Mutate = std::function<void(std::vector<AgentMessage>&, std::vector<ToolSpec>&)>;
  // mutate receives a list with one user message and an empty tool list and changes them in place.
  // A case that needs a tool must therefore add one first.
  struct Case {
    const char* name;
    Mutate mutate;
    std::string_view code;  // empty: passes
  };
  const std::string_view invalid = "AI_REQUEST_INVALID";
  // Invalid content outranks size. The case "too large and invalid" has 2,097,153 bytes of text
  // and then an unknown role, and reports the role, so a text over the limit must not end the
  // checks early.
  const std::string_view too_large = "AI_REQUEST_TOO_LARGE";
  // Limits are tested on both sides where it matters: 200 and 201 messages, 24 and 25 tools,
  // 32,768 and 32,769 bytes of system text. An optional list that is present but empty differs
  // from one that is absent: an empty tool call list or picture list is refused, and an assistant
  // may not carry even an empty picture list. Picture data must be base64 in length and alphabet:
  // 16 characters pass, 15 and 17 are no multiple of four, and the hyphen belongs only to the URL
  // variant. The text limit is a sum over messages: twice 1,048,576 bytes still pass.
  const Case cases[] = {
      {"plain user message", [](auto&, auto&) {}, ""},
      {"no messages", [](auto& m, auto&) { m.clear(); }, invalid},
      {"200 messages", [](auto& m, auto&) { m.assign(200, user("x")); }, ""},
      {"201 messages", [](auto& m, auto&) { m.assign(201, user("x")); }, invalid},
      {"24 tools", [](auto&, auto& t) { t.assign(24, tool_spec()); }, ""},
      {"25 tools", [](auto&, auto& t) { t.assign(25, tool_spec()); }, invalid},
      {"role with capital", [](auto& m, auto&) { m[0].role = "System"; }, invalid},
      {"empty user content", [](auto& m, auto&) { m[0].content.clear(); }, invalid},
      {"system of 32768 bytes", [](auto& m, auto&) { m[0] = {.role = "system", .content = repeat('s', 32768)}; }, ""},
      {"system of 32769 bytes",
       [](auto& m, auto&) { m[0] = {.role = "system", .content = repeat('s', 32769)}; }, invalid},
      {"empty assistant", [](auto& m, auto&) { m.push_back({.role = "assistant"}); }, ""},
      {"assistant with images",
       [](auto& m, auto&) { m.push_back({.role = "assistant", .images = std::vector<ImagePart>{}}); }, invalid},
      {"user with tool calls",
       [](auto& m, auto&) { m[0].tool_calls = std::vector<ToolCall>{call()}; }, invalid},
      {"empty tool call list",
       [](auto& m, auto&) { m.push_back({.role = "assistant", .tool_calls = std::vector<ToolCall>{}}); }, invalid},
      {"nine tool calls",
       [](auto& m, auto&) { m.push_back({.role = "assistant", .tool_calls = std::vector<ToolCall>(9, call())}); },
       invalid},
      {"tool call id of all allowed characters",
       [](auto& m, auto&) { m.push_back({.role = "assistant", .tool_calls = std::vector{call("aZ9_-:.")}}); }, ""},
      {"tool call id with a space",
       [](auto& m, auto&) { m.push_back({.role = "assistant", .tool_calls = std::vector{call("a b")}}); }, invalid},
      {"extra content not an object",
       [](auto& m, auto&) {
         // Starts from a valid call and changes only the extra content, so nothing else can cause
         // the refusal.
         auto c = call();
         c.extra_content = Json::array();
         m.push_back({.role = "assistant", .tool_calls = std::vector{c}});
       },
       invalid},
      {"tool message without id", [](auto& m, auto&) { m.push_back({.role = "tool"}); }, invalid},
      {"tool message with id", [](auto& m, auto&) { m.push_back({.role = "tool", .tool_call_id = "c:1.x_y-z"}); },
       ""},
      {"empty images", [](auto& m, auto&) { m[0].images = std::vector<ImagePart>{}; }, invalid},
      {"picture of 16 bytes",
       [](auto& m, auto&) { m[0].images = std::vector<ImagePart>{{"image/png", repeat('A', 16)}}; }, ""},
      {"picture of 15 bytes",
       [](auto& m, auto&) { m[0].images = std::vector<ImagePart>{{"image/png", repeat('A', 15)}}; }, invalid},
      {"picture of 17 bytes",
       [](auto& m, auto&) { m[0].images = std::vector<ImagePart>{{"image/png", repeat('A', 17)}}; }, invalid},
      {"picture with a bad character",
       [](auto& m, auto&) { m[0].images = std::vector<ImagePart>{{"image/png", repeat('A', 15) + "-"}}; }, invalid},
      {"unlisted picture type",
       [](auto& m, auto&) { m[0].images = std::vector<ImagePart>{{"image/bmp", repeat('A', 16)}}; }, invalid},
      {"five pictures",
       [](auto& m, auto&) { m[0].images = std::vector<ImagePart>(5, {"image/png", repeat('A', 16)}); }, invalid},
      {"function name of 65 bytes", [](auto&, auto& t) { t.push_back(tool_spec(repeat('f', 65))); }, invalid},
      {"function name with a dot", [](auto&, auto& t) { t.push_back(tool_spec("a.b")); }, invalid},
      {"parameters null", [](auto&, auto& t) { t.push_back(tool_spec()); t[0].function.parameters = nullptr; },
       invalid},
      {"description of 1024 bytes",
       [](auto&, auto& t) { t.push_back(tool_spec()); t[0].function.description = repeat('d', 1024); }, ""},
      {"texts of exactly 2 MiB",
       [](auto& m, auto&) { m.assign(1, user(repeat('x', 1'048'576))); m.push_back(user(repeat('y', 1'048'576))); },
       ""},
      {"texts one byte over 2 MiB",
       [](auto& m, auto&) { m.assign(1, user(repeat('x', 1'048'576))); m.push_back(user(repeat('y', 1'048'577))); },
       too_large},
      {"too large and invalid",
       [](auto& m, auto&) { m.assign(1, user(repeat('x', 2'097'153))); m.push_back({.role = "robot"}); }, invalid},
      {"pictures over 16 MiB",
       [](auto& m, auto&) {
         m.assign(3, user("x"));
         // Each picture has a valid base64 length, and three of them make 18,874,368 characters,
         // above the 16,777,216 of 16 MiB. Decoded they would come to 14,155,776 bytes, so the
         // size meant here is that of the encoded text.
         for (auto& message : m) message.images = std::vector<ImagePart>(1, {"image/png", repeat('A', 6'291'456)});
       },
       too_large},
  };
  for (const Case& c : cases) {
    // Both lists are rebuilt for each case, because the cases change them in place.
    std::vector<AgentMessage> messages{user("Hallo")};
    std::vector<ToolSpec> tools;
    c.mutate(messages, tools);
    const auto status = validate_agent_request(messages, tools);
    if (c.code.empty()) {
      EXPECT_TRUE(status) << c.name << ": " << (status ? "" : status.error().code);
    } else {
      // ASSERT ends the test here if a bad request passes, since the next line reads an error that
      // would not exist.
      ASSERT_FALSE(status) << c.name;
      EXPECT_EQ(status.error().code, c.code) << c.name;
    }
  }
}

TEST(ToolCallJson, DeclaredOrderWithSortedExtraContent) {
  ToolCall with_extra = call("c1");
  // The arguments are a string that happens to hold JSON. They are written as a string with
  // escaped quotes and not as a nested object, and the umlaut stays as it is.
  with_extra.function.arguments = R"({"q":"ä"})";
  // The keys are given out of order on both levels. In the output they are sorted at each depth, a
  // before z and b before y, while the call's own fields keep their declared order.
  with_extra.extra_content = parsed(R"({"z":{"y":1,"b":2},"a":null})");
  json::Writer out;
  out.begin_array();
  write_tool_call(out, with_extra);
  // This call has no extra content, and the field is then left out of the output and not written
  // as null.
  write_tool_call(out, call("c2"));
  out.end_array();
  EXPECT_EQ(out.take(),
            R"([{"id":"c1","type":"function","function":{"name":"f","arguments":"{\"q\":\"ä\"}"},)"
            R"("extra_content":{"a":null,"z":{"b":2,"y":1}}},)"
            R"({"id":"c2","type":"function","function":{"name":"f","arguments":"{}"}}])");
}

}  // namespace
}  // namespace tavik::local_ai
