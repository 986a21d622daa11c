/*
 * Checks the JSON body that build_ai_request_body makes from one provider-neutral AiRequest. The
 * provider row picks the format: content blocks for anthropic, a message shape of its own for
 * ollama, and chat completions with small differences for the rest. The first test compares whole
 * bodies as compact text; the later ones take single rules such as effort, token limit, tool
 * names, stored reasoning and id mapping, and read only the members concerned. Requests are built
 * fresh in each test, so no test depends on another having run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "local_ai/ai_errors.hpp"
#include "local_ai/request_body.hpp"

namespace tavik::local_ai {
namespace {

// The first dereference unwraps the lookup result, the second follows the pointer to the row.
// Nothing is checked here, so callers must pass an id that is in the table.
const AiProvider& provider_row(std::string_view id) { return **find_ai_provider(id); }

// A text that does not parse is reported as a test failure, and a default Json is returned so the
// caller can go on. EXPECT is needed because ASSERT cannot be used in a function that returns a
// value.
Json parsed_body(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : Json();
}

// A conversation with a picture, a tool call that carries reasoning and extra content, and its result.
AiRequest conversation(std::string model, std::string effort, std::uint32_t max_tokens) {
  AiRequest request;
  // The messages are chosen so that formats differ on each of them. The empty assistant text
  // beside a tool call becomes null in chat completions, stays "" for ollama and gives no block
  // for anthropic. The tool message carries only the id "call_1", so a format that wants the
  // tool's name has to find it through the earlier call.
  request.messages = {
      {.role = "system", .content = "Du bist Tavik."},
      {.role = "user",
       .content = "Was steht im Bild?",
       .images = std::vector<ImagePart>{{"image/png", "iVBORw0KGgoAAAANSUhEUg=="}}},
      {.role = "assistant",
       .content = "",
       .tool_calls = std::vector<ToolCall>{{.id = "call_1",
                                            .type = "function",
                                            .function = {.name = "read_source", .arguments = R"({"id":"s1"})"},
                                            .extra_content = parsed_body(R"({"google":{"thought_signature":"sig"}})")}},
       .reasoning_content = "Ich lese die Datei."},
      {.role = "tool", .content = "Seite 1: Hallo", .tool_call_id = "call_1"},
      {.role = "user", .content = "Fasse zusammen."},
  };
  // The schema keys stand here as type, properties, required, but the expected bodies list them
  // alphabetically. A change to this schema must be repeated, sorted, in the expected texts below.
  request.tools = {{.type = "function",
                    .function = {.name = "read_source",
                                 .description = "Reads a source.",
                                 .parameters = parsed_body(
                                     R"({"type":"object","properties":{"id":{"type":"string"}},"required":["id"]})")}}};
  request.model = std::move(model);
  request.effort = std::move(effort);
  request.max_tokens = max_tokens;
  return request;
}

// These fragments are joined into complete expected bodies. Since the comparison is by character,
// keys have to be in alphabetical order and no blanks may stand between tokens.
const std::string kSystem = R"({"content":"Du bist Tavik.","role":"system"})";
const std::string kUserWithPicture =
    R"({"content":[{"text":"Was steht im Bild?","type":"text"},)"
    R"({"image_url":{"url":"data:image/png;base64,iVBORw0KGgoAAAANSUhEUg=="},"type":"image_url"}],"role":"user"})";
// The same user message when images are switched off: the content is then a plain string, not an
// array with a single text part.
const std::string kUserPlain = R"({"content":"Was steht im Bild?","role":"user"})";
// Has no opening brace, because a case puts either "{" or kExtra in front of it. The arguments are
// a JSON string with escaped quotes here, whereas anthropic and ollama get them as a real object.
const std::string kCallFunction = R"("function":{"arguments":"{\"id\":\"s1\"}","name":"read_source"},)"
                                  R"("id":"call_1","type":"function"})";
// Brings the opening brace of the tool call with it and ends in a comma, so kCallFunction must
// follow directly.
const std::string kExtra = R"({"extra_content":{"google":{"thought_signature":"sig"}},)";
const std::string kLastUser = R"({"content":"Fasse zusammen.","role":"user"})";
// Must come last in an expected body: its final brace closes the whole object. That fits the
// sorted order, as "tool_choice" and "tools" come after "stream" and "thinking".
const std::string kOpenAiTools =
    R"("tool_choice":"auto","tools":[{"function":{"description":"Reads a source.","name":"read_source",)"
    R"("parameters":{"properties":{"id":{"type":"string"}},"required":["id"],"type":"object"}},"type":"function"}]})";

TEST(RequestBody, EachFormatByteForByte) {
  struct Case {
    std::string_view provider;
    AiRequest request;
    AiFeatureSwitches switches;
    std::string body;
    // Value expected beside the body, not inside it; nullopt means that the request asks for no
    // beta feature.
    std::optional<std::string> beta;
  };
  // The same conversation shows what each provider receives. Of 65536 requested tokens, tavik and
  // zai send 32768, anthropic 64000 and openai all 65536, while gemini and ollama send no limit.
  // Reasoning text goes back to tavik and zai, extra content to tavik and gemini. With tools
  // switched off, anthropic still lists them but sets the choice to "none", as the history still
  // holds a tool call; ollama drops the list and keeps the call in the history.
  const Case cases[] = {
      {"tavik", conversation("tavik", "max", 65536), {},
       R"({"max_tokens":32768,"messages":[)" + kSystem + "," + kUserWithPicture + "," +
           R"({"content":null,"reasoning_content":"Ich lese die Datei.","role":"assistant","tool_calls":[)" + kExtra +
           kCallFunction + "]}," +
           R"({"content":"Seite 1: Hallo","name":"read_source","role":"tool","tool_call_id":"call_1"},)" + kLastUser +
           R"(],"model":"tavik","reasoning_effort":"max","stream":true,)" + kOpenAiTools,
       std::nullopt},
      {"zai", conversation("glm-5.3", "max", 65536), {.images = false},
       R"({"max_tokens":32768,"messages":[)" + kSystem + "," + kUserPlain + "," +
           R"({"content":null,"reasoning_content":"Ich lese die Datei.","role":"assistant","tool_calls":[{)" +
           kCallFunction + "]}," + R"({"content":"Seite 1: Hallo","role":"tool","tool_call_id":"call_1"},)" +
           kLastUser +
           R"(],"model":"glm-5.3","reasoning_effort":"max","stream":true,"thinking":{"type":"enabled"},)" +
           kOpenAiTools,
       std::nullopt},
      {"openai", conversation("gpt-5-mini", "max", 65536), {},
       R"({"max_completion_tokens":65536,"messages":[)" + kSystem + "," + kUserWithPicture + "," +
           R"({"content":null,"role":"assistant","tool_calls":[{)" + kCallFunction + "]}," +
           R"({"content":"Seite 1: Hallo","role":"tool","tool_call_id":"call_1"},)" + kLastUser +
           R"(],"model":"gpt-5-mini","reasoning_effort":"high","stream":true,)" + kOpenAiTools,
       std::nullopt},
      {"gemini", conversation("gemini-2.5-flash", "low", 65536), {},
       R"({"messages":[)" + kSystem + "," + kUserWithPicture + "," +
           R"({"content":null,"role":"assistant","tool_calls":[)" + kExtra + kCallFunction + "]}," +
           R"({"content":"Seite 1: Hallo","name":"read_source","role":"tool","tool_call_id":"call_1"},)" + kLastUser +
           R"(],"model":"gemini-2.5-flash","reasoning_effort":"low","stream":true,)" + kOpenAiTools,
       std::nullopt},
      {"anthropic", conversation("claude-opus-4-6", "high", 65536), {},
       R"({"max_tokens":64000,"messages":[)"
       R"({"content":[{"source":{"data":"iVBORw0KGgoAAAANSUhEUg==","media_type":"image/png","type":"base64"},)"
       R"("type":"image"},{"text":"Was steht im Bild?","type":"text"}],"role":"user"},)"
       R"({"content":[{"id":"call_1","input":{"id":"s1"},"name":"read_source","type":"tool_use"}],)"
       R"("role":"assistant"},)"
       R"({"content":[{"content":"Seite 1: Hallo","tool_use_id":"call_1","type":"tool_result"},)"
       R"({"text":"Fasse zusammen.","type":"text"}],"role":"user"}],)"
       R"("model":"claude-opus-4-6","output_config":{"effort":"high"},"stream":true,"system":"Du bist Tavik.",)"
       R"("tool_choice":{"type":"auto"},"tools":[{"description":"Reads a source.",)"
       R"("input_schema":{"properties":{"id":{"type":"string"}},"required":["id"],"type":"object"},)"
       R"("name":"read_source"}]})",
       std::nullopt},
      {"anthropic", conversation("claude-opus-5", "max", 1000), {.images = false, .tools = false},
       R"({"fallbacks":"default","max_tokens":1000,"messages":[)"
       R"({"content":[{"text":"Was steht im Bild?","type":"text"}],"role":"user"},)"
       R"({"content":[{"id":"call_1","input":{"id":"s1"},"name":"read_source","type":"tool_use"}],)"
       R"("role":"assistant"},)"
       R"({"content":[{"content":"Seite 1: Hallo","tool_use_id":"call_1","type":"tool_result"},)"
       R"({"text":"Fasse zusammen.","type":"text"}],"role":"user"}],)"
       R"("model":"claude-opus-5","output_config":{"effort":"max"},"stream":true,"system":"Du bist Tavik.",)"
       R"("tool_choice":{"type":"none"},"tools":[{"description":"Reads a source.",)"
       R"("input_schema":{"properties":{"id":{"type":"string"}},"required":["id"],"type":"object"},)"
       R"("name":"read_source"}]})",
       "server-side-fallback-2026-07-01"},
      {"ollama", conversation("qwen3", "high", 65536), {},
       R"({"messages":[)" + kSystem +
           R"(,{"content":"Was steht im Bild?","images":["iVBORw0KGgoAAAANSUhEUg=="],"role":"user"},)"
           R"({"content":"","role":"assistant","tool_calls":[{"function":{"arguments":{"id":"s1"},)"
           R"("name":"read_source"}}]},)"
           R"({"content":"Seite 1: Hallo","role":"tool","tool_name":"read_source"},)" +
           kLastUser +
           R"(],"model":"qwen3","options":{"num_ctx":16384},"stream":true,"tools":[{"function":{)"
           R"("description":"Reads a source.","name":"read_source","parameters":{"properties":{"id":{"type":)"
           R"("string"}},"required":["id"],"type":"object"}},"type":"function"}]})",
       std::nullopt},
      {"ollama", conversation("qwen3", "high", 65536), {.images = false, .tools = false},
       R"({"messages":[)" + kSystem + "," + kUserPlain +
           R"(,{"content":"","role":"assistant","tool_calls":[{"function":{"arguments":{"id":"s1"},)"
           R"("name":"read_source"}}]},)"
           R"({"content":"Seite 1: Hallo","role":"tool","tool_name":"read_source"},)" +
           kLastUser + R"(],"model":"qwen3","options":{"num_ctx":16384},"stream":true})",
       std::nullopt},
  };
  for (const Case& c : cases) {
    const auto built = build_ai_request_body(c.request, provider_row(c.provider), c.switches);
    // A fatal check, because the next lines read through the result and a refused request has no
    // body.
    ASSERT_TRUE(built) << c.provider;
    // The model is printed too, since anthropic occurs twice with different models and the
    // provider alone would not tell which case failed.
    EXPECT_EQ(compact_json(built->body), c.body) << c.provider << " " << c.request.model;
    EXPECT_EQ(built->anthropic_beta, c.beta) << c.provider;
  }
}

// The effort members of a chat-completions body for a one-message request.
std::string effort_members(std::string_view provider, std::string model, std::string effort) {
  // The single user message keeps tools and history out of the body, so what is left to vary is
  // the provider, the model and the effort.
  AiRequest request{.messages = {{.role = "user", .content = "x"}},
                    .model = std::move(model),
                    .effort = std::move(effort),
                    .max_tokens = 100};
  const auto built = build_ai_request_body(request, provider_row(provider), {});
  Json members = Json::object();
  // Copies just the members that are present. A provider or model without effort control therefore
  // yields "{}", and a member that turns up unexpectedly shows in the comparison as well.
  for (const char* key : {"reasoning", "reasoning_effort", "thinking"}) {
    if (built->body.contains(key)) members[key] = built->body[key];
  }
  return compact_json(members);
}

TEST(RequestBody, EffortByProviderAndModel) {
  struct Case {
    std::string_view provider, model, effort, members;
  };
  // For openai and gemini the model name decides whether effort is sent at all, regardless of case
  // and, for gemini, of a leading "models/". So "O4" gets an effort and "gpt-4o" does not. Where
  // "high" is the top level, "max" is lowered to it; tavik keeps "max". openrouter nests the value
  // in "reasoning", and zai adds a "thinking" member beside it.
  const Case cases[] = {
      {"openai", "GPT-5-mini", "high", R"({"reasoning_effort":"high"})"},
      {"openai", "o3-mini", "low", R"({"reasoning_effort":"low"})"},
      {"openai", "O4", "max", R"({"reasoning_effort":"high"})"},
      {"openai", "gpt-4o", "high", "{}"},
      {"gemini", "gemini-2.5-pro", "max", R"({"reasoning_effort":"high"})"},
      {"gemini", "models/Gemini-3-flash", "low", R"({"reasoning_effort":"low"})"},
      {"gemini", "gemini-2.0-flash", "high", "{}"},
      {"tavik", "tavik", "max", R"({"reasoning_effort":"max"})"},
      {"tavik", "tavik", "low", R"({"reasoning_effort":"low"})"},
      {"zai", "glm-5.3", "low", R"({"reasoning_effort":"low","thinking":{"type":"enabled"}})"},
      {"openrouter", "any/model", "max", R"({"reasoning":{"effort":"high"}})"},
      {"mistral", "mistral-large", "high", "{}"},
      {"groq", "llama", "high", "{}"},
      {"lmstudio", "local", "high", "{}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(effort_members(c.provider, std::string(c.model), std::string(c.effort)), c.members)
        << c.provider << " " << c.model << " " << c.effort;
  }
}

TEST(RequestBody, TokenLimitKeyAndCap) {
  struct Case {
    std::string_view provider;
    std::uint32_t requested;
    std::string_view key;  // empty: no limit key
    std::uint32_t sent;
  };
  // The limit is the smaller of request and cap: tavik turns 40000 into 32768, while openai passes
  // 1000 on unchanged, under a key of its own. Rows with an empty key expect no limit even though
  // the request asks for one.
  const Case cases[] = {
      {"zai", 65536, "max_tokens", 32768},          {"anthropic", 65536, "max_tokens", 64000},
      {"openai", 1000, "max_completion_tokens", 1000}, {"tavik", 40000, "max_tokens", 32768},
      {"gemini", 1000, "", 0}, {"openrouter", 1000, "", 0}, {"mistral", 1000, "", 0},
      {"groq", 1000, "", 0},   {"ollama", 1000, "", 0},     {"lmstudio", 1000, "", 0},
  };
  for (const Case& c : cases) {
    AiRequest request{.messages = {{.role = "user", .content = "x"}}, .model = "m", .effort = "low",
                      .max_tokens = c.requested};
    // Copies the body out, since the build result is a temporary that is gone after this
    // statement.
    const Json body = build_ai_request_body(request, provider_row(c.provider), {})->body;
    for (const char* key : {"max_tokens", "max_completion_tokens", "num_predict"}) {
      // Compares text, not pointers, because c.key is a string_view. An empty c.key equals none of
      // the three names, so all of them must then be absent; otherwise the two other names must
      // be.
      if (key == c.key) {
        // A missing key reads as 0 and so fails against the positive limit expected here.
        EXPECT_EQ(body.value(key, 0u), c.sent) << c.provider;
      } else {
        EXPECT_FALSE(body.contains(key)) << c.provider << " " << key;
      }
    }
  }
}

// Tool names are looked up over the whole conversation, and the last call with an id wins. Both
// calls use "dup", so the result at index 2 is named "second" although it follows the call to
// "first".
TEST(RequestBody, ToolResultNamesFollowTheLatestCall) {
  AiRequest request{.model = "m", .effort = "low", .max_tokens = 10};
  // The empty arguments string is deliberate: it is no JSON object, which the ollama check on
  // message 1 below relies on.
  auto assistant_call = [](std::string name) {
    return AgentMessage{.role = "assistant",
                        .tool_calls = std::vector<ToolCall>{
                            {.id = "dup", .type = "function", .function = {.name = std::move(name), .arguments = ""}}}};
  };
  request.messages = {{.role = "user", .content = "x"},       assistant_call("first"),
                      {.role = "tool", .tool_call_id = "dup"}, assistant_call("second"),
                      {.role = "tool", .tool_call_id = "nobody"}};
  const Json gemini = build_ai_request_body(request, provider_row("gemini"), {})->body;
  EXPECT_EQ(gemini["messages"][2]["name"], "second");
  // No call has the id "nobody". In that case gemini gets no name at all, while ollama gets an
  // empty tool_name.
  EXPECT_FALSE(gemini["messages"][4].contains("name"));
  EXPECT_FALSE(build_ai_request_body(request, provider_row("openai"), {})->body["messages"][2].contains("name"));
  const Json ollama = build_ai_request_body(request, provider_row("ollama"), {})->body;
  EXPECT_EQ(ollama["messages"][2]["tool_name"], "second");
  EXPECT_EQ(ollama["messages"][4]["tool_name"], "");
  // Arguments that are no JSON object travel as an empty object.
  EXPECT_EQ(ollama["messages"][1]["tool_calls"][0]["function"]["arguments"], Json::object());
  // Without tool calls an empty assistant text stays a text.
  request.messages.push_back({.role = "assistant", .content = ""});
  // Index 5 is the message just added. It has no tool calls, so its empty text must stay "" and
  // not turn into null as it does beside a call.
  EXPECT_EQ(build_ai_request_body(request, provider_row("openai"), {})->body["messages"][5]["content"], "");
}

TEST(RequestBody, MessagesFormatEntries) {
  // Returns the whole build result, not just the body, so a caller can also look at the error of a
  // refused conversation.
  auto body_of = [](std::vector<AgentMessage> messages, AiFeatureSwitches switches = {}) {
    AiRequest request{.messages = std::move(messages), .model = "claude-x", .effort = "low", .max_tokens = 10};
    return build_ai_request_body(request, provider_row("anthropic"), switches);
  };
  // Leading assistant entries are dropped; nothing left is an invalid request.
  const auto leading = body_of({{.role = "assistant", .content = "Hi"}, {.role = "user", .content = "x"}});
  // A single entry remains: the greeting "Hi" came before any user message and is gone.
  EXPECT_EQ(compact_json(leading->body["messages"]), R"([{"content":[{"text":"x","type":"text"}],"role":"user"}])");
  const auto nothing = body_of({{.role = "system", .content = "s"}, {.role = "assistant", .content = "Hi"}});
  // The system text travels in a member of its own and is no message entry, so once the assistant
  // text is dropped the message list is empty. The check is fatal because an error can only be
  // read from a failed result.
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), make_error(errors::AI_REQUEST_INVALID));

  // Tool results and the next user text share one user entry; only an exact error prefix marks an error.
  const auto results = body_of({{.role = "user", .content = "x"},
                                {.role = "tool", .content = "Fehler: kaputt", .tool_call_id = "a"},
                                {.role = "tool", .content = "fehler: klein", .tool_call_id = "b"},
                                {.role = "tool", .content = " Error: blank", .tool_call_id = "c"},
                                {.role = "tool", .content = "Error:x", .tool_call_id = "d"},
                                {.role = "user", .content = "weiter"}});
  // All six messages end up in one user entry, the first user text included, in their original
  // order. "Fehler:" and "Error:" at the very start mark an error, with or without a blank after
  // the colon; a lower-case word or a leading blank does not. Results that are no error leave out
  // "is_error" instead of sending false.
  EXPECT_EQ(compact_json(results->body["messages"]),
            R"([{"content":[{"text":"x","type":"text"},)"
            R"({"content":"Fehler: kaputt","is_error":true,"tool_use_id":"a","type":"tool_result"},)"
            R"({"content":"fehler: klein","tool_use_id":"b","type":"tool_result"},)"
            R"({"content":" Error: blank","tool_use_id":"c","type":"tool_result"},)"
            R"({"content":"Error:x","is_error":true,"tool_use_id":"d","type":"tool_result"},)"
            R"({"text":"weiter","type":"text"}],"role":"user"}])");

  // A white-space-only assistant text gives no text block; the assistant message then gives nothing.
  const auto blank = body_of({{.role = "user", .content = "x"}, {.role = "assistant", .content = " \n"}});
  // Only the user message is left; an assistant entry with an empty content array would have made
  // this 2.
  EXPECT_EQ(blank->body["messages"].size(), 1u);
  // Without tools there is neither "tools" nor "tool_choice".
  EXPECT_FALSE(blank->body.contains("tools"));
  EXPECT_FALSE(blank->body.contains("tool_choice"));
}

TEST(RequestBody, StoredReasoningIsSentBackOnlyWhenItMatches) {
  // The stored text is a JSON array of content blocks, here with blanks around it and an unknown
  // member "extra" in the tool call. Its input differs from the "{}" that the message's own call
  // carries, so the output shows which of the two was used.
  const std::string stored =
      R"( [{"type":"thinking","thinking":"Hm.","signature":"S1"},)"
      R"({"type":"tool_use","id":"toolu_1","name":"read_source","input":{"id":"s1"},"extra":1}] )";
  // The call id decides whether the stored blocks belong to this message: "toolu_1" matches the
  // stored tool call, "other" does not.
  auto assistant = [&](std::string reasoning, std::string call_id) {
    return AgentMessage{
        .role = "assistant",
        .content = "Ich schaue nach.",
        .tool_calls = std::vector<ToolCall>{
            {.id = std::move(call_id), .type = "function", .function = {.name = "read_source", .arguments = "{}"}}},
        .reasoning_content = std::move(reasoning)};
  };
  // Gives only the content of the assistant entry. It is at index 1 because the user message comes
  // first; without that message the assistant entry would be dropped as a leading one.
  auto assistant_entry = [](const AgentMessage& message, bool thinking) {
    AiRequest request{.messages = {{.role = "user", .content = "x"}, message},
                      .model = "claude-x",
                      .effort = "low",
                      .max_tokens = 10};
    return compact_json(build_ai_request_body(request, provider_row("anthropic"), {.thinking = thinking})
                            ->body["messages"][1]["content"]);
  };
  // What remains of the stored tool call: its own input is kept, the unknown member "extra" is
  // gone.
  const std::string reused_tool_use = R"({"id":"toolu_1","input":{"id":"s1"},"name":"read_source","type":"tool_use"})";
  // Expected when the stored reasoning is not used: the content is built from the message's own
  // text and call, and the reasoning is left out.
  const std::string plain = R"([{"text":"Ich schaue nach.","type":"text"},)"
                            R"({"id":"other","input":{},"name":"read_source","type":"tool_use"}])";
  // On a match the stored blocks replace the message's content altogether, so "Ich schaue nach."
  // is not sent. The signature goes back together with the thinking text it was stored with.
  EXPECT_EQ(assistant_entry(assistant(stored, "toolu_1"), true),
            R"([{"signature":"S1","thinking":"Hm.","type":"thinking"},)" + reused_tool_use + "]");
  // With thinking switched off the thinking block is left out, yet the stored tool call is still
  // used, as its input shows.
  EXPECT_EQ(assistant_entry(assistant(stored, "toolu_1"), false), "[" + reused_tool_use + "]");
  EXPECT_EQ(assistant_entry(assistant(stored, "other"), true), plain);
  // Reasoning that is plain text and no JSON array, as another provider may have left it in the
  // history, is ignored without failing the build.
  EXPECT_EQ(assistant_entry(assistant("Nur Gedanken als Text.", "other"), true), plain);

  Json long_array = Json::array();
  for (int i = 0; i < 128; ++i) long_array.push_back(Json{{"type", "text"}, {"text", "t"}});
  // Uses the id "other", the same as the message's call, so that the number of elements is the
  // only thing that can decide between the two cases below.
  const std::string tool_use_json = R"({"type":"tool_use","id":"other","name":"read_source","input":{}})";
  std::string at_limit = compact_json(long_array);
  // Inserting at size() - 1 puts the text in front of the closing bracket, so the result is still
  // a valid array: 128 text blocks plus the tool call.
  at_limit.insert(at_limit.size() - 1, "," + tool_use_json);  // 129 elements
  EXPECT_EQ(assistant_entry(assistant(at_limit, "other"), true), plain);
  // Leaves 127 text blocks, so adding the tool call reaches exactly 128, the largest array that is
  // still used.
  long_array.erase(long_array.begin());
  std::string within = compact_json(long_array);
  within.insert(within.size() - 1, "," + tool_use_json);  // 128 elements
  EXPECT_NE(assistant_entry(assistant(within, "other"), true), plain);
}

// Ids another service made ("functions.get_weather:0") would make the messages service refuse the request.
TEST(RequestBody, ToolCallIdsOutsideTheMessagesCharacterSetAreMappedThere) {
  // The first two ids contain a dot and a colon. The third is what the first would become if each
  // such character simply turned into "_", so a mapping that did only this would make two calls
  // share an id. The last one adds a blank, a slash and a letter outside ASCII.
  const std::vector<std::string> ids = {"functions.get_weather:0", "functions.get_weather:1", "functions_get_weather_0",
                                        "call_ok-1", "a b/ü"};
  AiRequest request{.messages = {{.role = "user", .content = "Wetter?"}}, .model = "claude-x", .effort = "low",
                    .max_tokens = 10};
  // Each call is followed at once by its result, so the two id lists collected below can be
  // compared position by position.
  for (const std::string& id : ids) {
    request.messages.push_back(
        {.role = "assistant",
         .tool_calls = std::vector<ToolCall>{
             {.id = id, .type = "function", .function = {.name = "get_weather", .arguments = "{}"}}}});
    request.messages.push_back({.role = "tool", .content = "sonnig", .tool_call_id = id});
  }
  // Stored reasoning may carry such an id too; it is reused with the same mapping as the result.
  request.messages.push_back(
      {.role = "assistant",
       .tool_calls = std::vector<ToolCall>{
           {.id = "functions.read:7", .type = "function", .function = {.name = "read_source", .arguments = "{}"}}},
       .reasoning_content =
           R"([{"type":"tool_use","id":"functions.read:7","name":"read_source","input":{}}])"});
  // Refers to the call by its unmapped id; the builder has to map this id and the one inside the
  // stored reasoning to the same form.
  request.messages.push_back({.role = "tool", .content = "Seite 1", .tool_call_id = "functions.read:7"});

  const Json messages = build_ai_request_body(request, provider_row("anthropic"), {})->body["messages"];
  std::vector<std::string> call_ids, result_ids;
  // Collects ids in the order they are sent. Text blocks, such as the opening question, match
  // neither type and are passed over.
  for (const Json& entry : messages) {
    for (const Json& block : entry["content"]) {
      if (block["type"] == "tool_use") call_ids.push_back(block["id"]);
      if (block["type"] == "tool_result") result_ids.push_back(block["tool_use_id"]);
    }
  }
  // Five listed ids plus the one from the stored reasoning. The check is fatal because fixed
  // positions are read from the list further down.
  ASSERT_EQ(call_ids.size(), ids.size() + 1);
  EXPECT_EQ(result_ids, call_ids);  // every result still names its call
  for (const std::string& id : call_ids) {
    // The parameter is unsigned char because std::isalnum is undefined for negative values, which
    // the bytes of a letter such as "ü" would be where char is signed.
    EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; }))
        << id;
  }
  // Allowed ids travel unchanged; mapped ones stay distinct, also from an allowed id they resemble.
  EXPECT_EQ(call_ids[2], "functions_get_weather_0");
  EXPECT_EQ(call_ids[3], "call_ok-1");
  // A set drops duplicates, so equal sizes mean that no two of the six ids were mapped to the same
  // form.
  EXPECT_EQ(std::set<std::string>(call_ids.begin(), call_ids.end()).size(), call_ids.size());
  // The same id gives the same form in every build of the body.
  EXPECT_EQ(build_ai_request_body(request, provider_row("anthropic"), {})->body["messages"], messages);

  // The other formats send the ids as they are.
  const Json openai = build_ai_request_body(request, provider_row("openai"), {})->body["messages"];
  // Index 0 is the user's question, so the first call is at 1 and its result at 2.
  EXPECT_EQ(openai[1]["tool_calls"][0]["id"], ids[0]);
  EXPECT_EQ(openai[2]["tool_call_id"], ids[0]);
}

TEST(RequestBody, OutputEffortAndFallbacksByModel) {
  struct Case {
    std::string_view model;
    bool output_config;
    bool fallbacks;
  };
  // Output effort starts at version 4.6 for opus and sonnet, written with a dash or a dot and in
  // any case; fable and mythos names get it without a version. Long digit groups do not count as a
  // minor version, so "4-20250514" and "4-100" are refused, and so is a number too large for 32
  // bits. Fallbacks are stricter: "claude-opus-5" gets them, but "Claude-Opus-5" and
  // "claude-sonnet-+5" do not.
  const Case cases[] = {
      {"claude-opus-4-6", true, false},     {"Claude-Sonnet-4.7", true, false},
      {"claude-opus-4-5", false, false},    {"claude-sonnet-4-20250514", false, false},
      {"claude-3-5-sonnet", false, false},  {"claude-opus-5", true, true},
      {"Claude-Opus-5", true, false},       {"claude-fable", true, false},
      {"claude-mythos-1", true, false},     {"claude-sonnet-+5", true, false},
      {"claude-haiku-5", false, false},     {"claude-opus-4-100", false, false},
      {"claude-opus-x-9", false, false},    {"claude-opus-99999999999", false, false},
      {"claude-sonnet-5-5", true, true},    {"gpt-5", false, false},
  };
  for (const Case& c : cases) {
    AiRequest request{.messages = {{.role = "user", .content = "x"}}, .model = std::string(c.model),
                      .effort = "low", .max_tokens = 10};
    const auto built = build_ai_request_body(request, provider_row("anthropic"), {});
    EXPECT_EQ(built->body.contains("output_config"), c.output_config) << c.model;
    EXPECT_EQ(built->body.contains("fallbacks"), c.fallbacks) << c.model;
    // The beta value and the "fallbacks" member have to appear together, so one expected flag
    // covers both.
    EXPECT_EQ(built->anthropic_beta.has_value(), c.fallbacks) << c.model;
  }
}

// The parser gives an object for whatever text a model produced. Valid JSON of another kind, such
// as an array, a string or null, is treated like broken or empty text and becomes {}, so callers
// need no error path.
TEST(RequestBody, ToolArgumentsObject) {
  struct Case {
    std::string_view text, json;
  };
  const Case cases[] = {{R"({"b":1,"a":[2]})", R"({"a":[2],"b":1})"}, {"[1]", "{}"}, {R"("x")", "{}"},
                        {"null", "{}"}, {"{broken", "{}"}, {"", "{}"}};
  for (const Case& c : cases) EXPECT_EQ(compact_json(parse_tool_arguments_object(c.text)), c.json) << c.text;
}

}  // namespace
}  // namespace tavik::local_ai
