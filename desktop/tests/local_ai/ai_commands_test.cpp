// The checks of start_local_ai, the key commands, the status and the connection test.

#include "ai_harness.hpp"

namespace tavik::local_ai::testing {
namespace {

using namespace std::chrono_literals;

// Each row spoils one request and expects a particular code. The checks after the loop then show
// that none of the rows sent an event or left the id registered.
TEST(StartLocalAi, ChecksRunInOrderAndNothingIsRegisteredOnFailure) {
  AiHarness h;
  // With this key in place the rows for openai cannot fail for want of a key. No key is stored for
  // zai, which the last row relies on.
  h.store_key("ai-key-openai", kOpenAiKey);
  const std::string id = request_id(1);
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    const char* code;
  };
  // One byte more than 2 MiB. In the system and input form this counts as an invalid request,
  // whereas an oversized message list has a code of its own, AI_REQUEST_TOO_LARGE.
  const std::string big_input(2'097'153, 'a');
  // A request carries either system and input or messages: adding messages to the pair is refused,
  // and so is the pair without its input. An id must be the plain hyphenated form, so the same
  // digits in braces, without hyphens or behind a urn prefix do not count. The maxTokens rows lie
  // just outside the range 512 to 65536.
  const Case cases[] = {
      {"unknown provider before a bad id",
       [](Json& a) {
         a["provider"] = "OpenAI";
         a["requestId"] = "x";
       },
       "AI_REQUEST_INVALID"},
      {"empty provider", [](Json& a) { a["provider"] = ""; }, "AI_REQUEST_INVALID"},
      {"braced id", [&](Json& a) { a["requestId"] = "{" + id + "}"; }, "AI_REQUEST_INVALID"},
      {"id without hyphens", [](Json& a) { a["requestId"] = "00000000000040008000000000000001"; }, "AI_REQUEST_INVALID"},
      {"urn id", [&](Json& a) { a["requestId"] = "urn:uuid:" + id; }, "AI_REQUEST_INVALID"},
      {"model with a leading hyphen", [](Json& a) { a["model"] = "-gpt"; }, "AI_REQUEST_INVALID"},
      {"empty model", [](Json& a) { a["model"] = ""; }, "AI_REQUEST_INVALID"},
      {"129-byte model", [](Json& a) { a["model"] = std::string(129, 'm'); }, "AI_REQUEST_INVALID"},
      {"effort medium", [](Json& a) { a["effort"] = "medium"; }, "AI_REQUEST_INVALID"},
      {"effort High", [](Json& a) { a["effort"] = "High"; }, "AI_REQUEST_INVALID"},
      {"maxTokens 511", [](Json& a) { a["maxTokens"] = 511; }, "AI_REQUEST_INVALID"},
      {"maxTokens 65537", [](Json& a) { a["maxTokens"] = 65537; }, "AI_REQUEST_INVALID"},
      {"toolChoice required", [](Json& a) { a["toolChoice"] = "required"; }, "AI_REQUEST_INVALID"},
      {"messages with system", [](Json& a) { a["messages"] = Json::parse(R"([{"role":"user","content":"x"}])"); },
       "AI_REQUEST_INVALID"},
      {"system without input", [](Json& a) { a.erase("input"); }, "AI_REQUEST_INVALID"},
      {"input over 2 MiB", [&](Json& a) { a["input"] = big_input; }, "AI_REQUEST_INVALID"},
      {"empty system", [](Json& a) { a["system"] = ""; }, "AI_REQUEST_INVALID"},
      {"zai in capitals",
       [](Json& a) {
         // The model differs from the one in the next row only in its capitals. That row gets as
         // far as the key lookup, so the name is compared with case.
         a["provider"] = "zai";
         a["model"] = "GLM-5.3";
       },
       "AI_REQUEST_INVALID"},
      {"no key for zai (absent provider)",
       [](Json& a) {
         // Without a provider the request goes to zai. Nothing else is wrong with it, so the
         // answer AI_NOT_CONFIGURED shows that the key is looked up after the checks of the
         // request.
         a.erase("provider");
         a["model"] = "glm-5.3";
       },
       "AI_NOT_CONFIGURED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The arguments are built anew for each row, so a field erased or replaced by one row does not
    // carry over to the next.
    Json args = start_args(id, "openai", "openai/gpt-4o:latest.1");
    c.change(args);
    const Answer answer = h.call("start_local_ai", args.dump());
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.code(), c.code) << answer.json;
  }
  EXPECT_TRUE(h.events.sent().empty());
  EXPECT_FALSE(h.registered(id));

  // Argument errors come from the command layer, before any check.
  const Answer wrong_type = h.call("start_local_ai", R"({"requestId":1,"model":"m","effort":"high","maxTokens":512})");
  // An error of the command layer is a bare JSON string and begins with a quote, while the checks
  // above answer with an object that holds a code.
  EXPECT_EQ(wrong_type.json.front(), '"');
  const Answer unknown_field = h.call(
      "start_local_ai",
      R"({"requestId":"x","model":"m","effort":"high","maxTokens":512,"messages":[{"role":"user","content":"x","extra":1}]})");
  // The unknown field sits inside a message, but the error names the argument it came in, together
  // with the command.
  EXPECT_NE(unknown_field.json.find("invalid args `messages` for command `start_local_ai`"), std::string::npos)
      << unknown_field.json;
}

TEST(StartLocalAi, KeysAreReadOnlyForKeyedRowsAndUnusableKeysCountAsNone) {
  AiHarness h;
  // The key store cannot be read from here on. The three providers that need no key must start all
  // the same, while openai reports the store's failure.
  h.keys->available = false;
  // The run of each start ends against a closed port; only the reply matters here.
  const std::uint16_t closed = closed_port();
  // Each built-in address is redirected to a port where nobody listens, so no run reaches a model
  // server that happens to be running on this machine.
  net::test_hooks::map_host("127.0.0.1", 11434, closed);
  net::test_hooks::map_host("127.0.0.1", 1234, closed);
  net::test_hooks::map_host("ai.tavik.app", 443, closed);
  int n = 10;
  for (const auto& [provider, model] : std::vector<std::pair<std::string, std::string>>{
           {"ollama", "llama3"}, {"lmstudio", "qwen"}, {"tavik", "tavik"}}) {
    const std::string id = request_id(n++);
    // The reply null only means that the start was accepted. The failed connection shows up later,
    // in the closing looked up on the next line.
    EXPECT_EQ(h.call("start_local_ai", start_args(id, provider, model).dump()).json, "null") << provider;
    EXPECT_FALSE(h.closing(id).is_null());
  }
  EXPECT_EQ(h.call("start_local_ai", start_args(request_id(20), "openai", "gpt").dump()).code(), "KEYCHAIN_UNAVAILABLE");

  h.keys->available = true;
  // The stored key is checked again at the start, by rules set_ai_key also applies: the first has
  // 15 bytes and the second a plus sign. Both count as no key at all. The same request id can
  // serve twice because a refused start registers nothing.
  for (const std::string stored : {"short-key-15byt", "sk-with+plus-0123456789"}) {
    h.store_key("ai-key-openai", stored);
    EXPECT_EQ(h.call("start_local_ai", start_args(request_id(21), "openai", "gpt").dump()).code(), "AI_NOT_CONFIGURED")
        << stored;
  }
  // A list over its limits is reported before the missing key.
  h.keys->entries.clear();
  Json args = start_args(request_id(22), "openai", "gpt");
  // The pair of system and input has to go before messages are added, since both forms together
  // would be refused as invalid.
  args.erase("system");
  args.erase("input");
  args["messages"] = Json::array({Json{{"role", "system"}, {"content", "s"}}});
  // Three messages of 1,000,000 bytes exceed the 2,097,152 bytes of 2 MiB, where two would still
  // fit.
  for (int i = 0; i < 3; ++i) args["messages"].push_back(Json{{"role", "user"}, {"content", std::string(1'000'000, 'u')}});
  EXPECT_EQ(h.call("start_local_ai", args.dump()).code(), "AI_REQUEST_TOO_LARGE");
}

TEST(AiKeys, SetAiKeyNormalisesStoresDeletesAndReportsTheStatus) {
  AiHarness h;
  // These 23 bytes include the hyphen, the underscore and the dot, which are allowed in a key.
  const std::string valid = "abcdefghijklmnop-_.0123";
  struct Case {
    const char* name;
    Json key;
    std::optional<std::string> stored;  // nothing: entry absent afterwards
    const char* code;                   // empty: success
  };
  // The rows share one store and depend on their order: a refused key must leave the entry of an
  // earlier row untouched, which is why failing rows still expect the valid key. Blanks are
  // trimmed first, then one pair of matching quotes. Mixed quotes stay and make the key invalid.
  // 256 bytes are accepted and 257 refused. The last row finds nothing stored, because the row
  // before it deleted the entry, and must still succeed.
  const Case cases[] = {
      {"plain", valid, valid, ""},
      {"blanks and double quotes", "  \"" + valid + "\" ", valid, ""},
      {"single quotes", "'" + valid + "'", valid, ""},
      {"mixed quotes keep both and fail", "\"" + valid + "'", valid, "AI_KEY_INVALID"},
      {"15 bytes", std::string(15, 'k'), valid, "AI_KEY_INVALID"},
      {"plus sign", valid + "+", valid, "AI_KEY_INVALID"},
      {"257 bytes", std::string(257, 'k'), valid, "AI_KEY_INVALID"},
      {"256 bytes", std::string(256, 'k'), std::string(256, 'k'), ""},
      {"null deletes", nullptr, std::nullopt, ""},
      {"empty after trimming deletes also when nothing is stored", "  ", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t events_before = h.events.sent().size();
    const Answer answer = h.call("set_ai_key", Json{{"provider", "openai"}, {"key", c.key}}.dump());
    // The store is read directly, before the reply is judged, so a refused key that was written
    // anyway would be noticed.
    const auto it = h.keys->entries.find({"com.tavik.desktop", "ai-key-openai"});
    const std::optional<std::string> stored =
        it == h.keys->entries.end() ? std::nullopt : std::optional<std::string>(it->second);
    EXPECT_EQ(stored, c.stored);
    if (c.code[0] != '\0') {
      EXPECT_EQ(answer.code(), c.code);
      // A refused key changes nothing, so no status event may follow it.
      EXPECT_EQ(h.events.sent().size(), events_before);
      continue;
    }
    ASSERT_TRUE(answer.ok) << answer.json;
    const Json status = answer.value();
    // The place in the list is fixed by the table order: tavik and gemini come before openai.
    EXPECT_EQ(status["providers"][2]["id"], "openai");
    EXPECT_EQ(status["providers"][2]["configured"], c.stored.has_value());
    ASSERT_EQ(h.events.sent().size(), events_before + 1);
    EXPECT_EQ(h.events.sent().back().event, "tavik:ai-status");
    EXPECT_EQ(h.events.sent().back().label, "*");
    // The event carries exactly the text of the reply, so listeners and the caller see the same
    // status.
    EXPECT_EQ(h.events.sent().back().payload, answer.json);
  }
  for (const char* provider : {"ollama", "lmstudio", "tavik"}) {
    // Even a well-formed key is refused for providers that work without one, and this has a code
    // different from that of an unknown provider.
    EXPECT_EQ(h.call("set_ai_key", Json{{"provider", provider}, {"key", valid}}.dump()).code(), "AI_KEY_NOT_NEEDED");
  }
  EXPECT_EQ(h.call("set_ai_key", Json{{"provider", "nope"}, {"key", valid}}.dump()).code(), "AI_REQUEST_INVALID");
  // No provider means zai.
  ASSERT_TRUE(h.call("set_ai_key", Json{{"key", valid}}.dump()).ok);
  // The entry for zai does not follow the "ai-key-" pattern of the other providers. With another
  // name here, keys already stored would no longer be found.
  EXPECT_EQ(h.keys->entries.at({"com.tavik.desktop", "glm-coding-plan-api-key"}), valid);

  h.keys->locked = true;
  EXPECT_EQ(h.call("set_ai_key", Json{{"provider", "openai"}, {"key", valid}}.dump()).code(), "KEYCHAIN_UNAVAILABLE");
  // Deleting needs the store just as saving does, so a locked store makes both fail and a deletion
  // is not reported as done.
  EXPECT_EQ(h.call("set_ai_key", Json{{"provider", "openai"}, {"key", nullptr}}.dump()).code(), "KEYCHAIN_UNAVAILABLE");
  // Keys never reach an event or a reply.
  for (const auto& sent : h.events.sent()) EXPECT_EQ(sent.payload.find(valid), std::string::npos);
}

TEST(AiKeys, StatusListsEveryProviderInTableOrder) {
  AiHarness h;
  Answer answer = h.call("ai_status", "{}");
  ASSERT_TRUE(answer.ok);
  // The outer fields describe the coding plan alone. They say false although tavik, ollama and
  // lmstudio are listed as configured without a key, and storing the plan's key below turns the
  // outer value to true.
  std::string expected = R"({"configured":false,"provider":"GLM Coding Plan","model":"glm-5.3","providers":[)";
  expected += R"({"id":"tavik","label":"Tavik KI","configured":true,"local":false},)";
  for (const auto& [id, label] : std::vector<std::pair<std::string, std::string>>{
           {"gemini", "Google Gemini"}, {"openai", "OpenAI"}, {"anthropic", "Anthropic Claude"},
           {"openrouter", "OpenRouter"}, {"mistral", "Mistral AI"}, {"groq", "Groq"}, {"zai", "GLM (Z.ai Coding Plan)"}}) {
    expected += R"({"id":")" + id + R"(","label":")" + label + R"(","configured":false,"local":false},)";
  }
  expected += R"({"id":"ollama","label":"Ollama","configured":true,"local":true},)";
  expected += R"({"id":"lmstudio","label":"LM Studio","configured":true,"local":true}]})";
  // The whole text is compared, so the order of the providers and of their fields is fixed along
  // with the values.
  EXPECT_EQ(answer.json, expected);

  h.store_key("glm-coding-plan-api-key", kOpenAiKey);
  EXPECT_EQ(h.call("ai_status", "{}").value()["configured"], true);
  h.keys->available = false;  // a store that cannot be read counts as not configured
  answer = h.call("ai_status", "{}");
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value()["configured"], false);
}

TEST(TestAiProvider, ListsModelsChecksKeysAndPingsTheCodingPlan) {
  AiHarness h;
  h.store_key("ai-key-gemini", kOpenAiKey);
  h.store_key("ai-key-openrouter", kOpenAiKey);
  h.store_key("glm-coding-plan-api-key", kOpenAiKey);
  Json many = Json::array();
  // This is more than the 1,000 models a reply may list. The check below finds model-999 as the
  // last, so the first ones are kept and the rest dropped.
  for (int i = 0; i < 1500; ++i) many.push_back({{"id", "model-" + std::to_string(i)}});
  // Atomic because the test changes the value while the server's handler may read it on another
  // thread.
  std::atomic<int> zai_status{200};
  LoopbackServer tls(
      [&](const ReceivedRequest& request, int) {
        // Of the five entries two remain. The prefix "models/" is removed first, which makes the
        // second entry a duplicate, and the id with a leading blank and the numeric id are
        // skipped.
        if (request.target == "/v1beta/openai/models") {
          return reply_with(200, R"({"data":[{"id":"models/gemini-2.5-pro"},{"id":"gemini-2.5-pro"},{"id":" x"},)"
                                 R"({"id":7},{"id":"gemini-2.5-flash"}]})");
        }
        if (request.target == "/api/v1/key") return reply_with(200, R"({"data":{}})");
        if (request.target == "/api/v1/models") return reply_with(200, Json{{"data", many}}.dump());
        // The plan is tested with a tiny chat request and not with a model list. The body "{}"
        // names no models, so the two names expected below come from the program itself.
        if (request.target == "/api/coding/paas/v4/chat/completions") return reply_with(zai_status.load(), "{}");
        return reply_with(404, "");
      },
      true);
  LoopbackServer plain([](const ReceivedRequest&, int) {
    // The name is used before the model field, as the second entry shows. In the third the name is
    // a number, and the entry is dropped without falling back to its model.
    return reply_with(200, R"({"models":[{"model":"llama3:8b"},{"name":"qwen3","model":"ignored"},{"name":5,"model":"no"}]})");
  });
  for (const char* host : {"generativelanguage.googleapis.com", "openrouter.ai", "api.z.ai"}) h.route(host, 443, tls);
  h.route("127.0.0.1", 11434, plain);

  EXPECT_EQ(h.call("test_ai_provider", R"({"provider":"gemini"})").json,
            R"({"models":["gemini-2.5-pro","gemini-2.5-flash"]})");
  EXPECT_EQ(h.call("test_ai_provider", R"({"provider":"ollama"})").json, R"({"models":["llama3:8b","qwen3"]})");
  const Json listed = h.call("test_ai_provider", R"({"provider":"openrouter"})").value();
  ASSERT_EQ(listed["models"].size(), 1000u);
  EXPECT_EQ(listed["models"][999], "model-999");
  EXPECT_EQ(h.call("test_ai_provider", R"({"provider":"zai"})").json, R"({"models":["glm-5.3","glm-5.3-flash"]})");
  // The same request is now answered with 401, which must be reported as a rejected key and not as
  // a general failure.
  zai_status = 401;
  EXPECT_EQ(h.call("test_ai_provider", R"({"provider":"zai"})").code(), "AI_KEY_REJECTED");
  // The next three calls must not add a request to this server: tavik has a fixed answer, openai
  // stops at the missing key and x at the unknown provider.
  const std::size_t before = tls.requests().size();
  EXPECT_EQ(h.call("test_ai_provider", R"({"provider":"tavik"})").json, R"({"models":["tavik"]})");
  EXPECT_EQ(h.call("test_ai_provider", R"({"provider":"openai"})").code(), "AI_NOT_CONFIGURED");
  EXPECT_EQ(h.call("test_ai_provider", R"({"provider":"x"})").code(), "AI_REQUEST_INVALID");
  EXPECT_EQ(tls.requests().size(), before);

  const auto requests = tls.requests();
  // Five requests reached this server: one for gemini, two for openrouter and two for zai. Ollama
  // has a server of its own and is not counted. The check stops the test before the indexing below
  // could run past the end.
  ASSERT_GE(requests.size(), 5u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer " + std::string(kOpenAiKey));
  EXPECT_EQ(requests[0].header("accept"), "application/json");
  // For openrouter the key is checked first and the models are fetched after that, so these two
  // positions depend on the order of the calls in the program.
  EXPECT_EQ(requests[1].target, "/api/v1/key");
  EXPECT_EQ(requests[2].target, "/api/v1/models");
  // The body is compared as text, and its keys come out in alphabetical order. At most 16 tokens
  // are asked for, with thinking switched off, which keeps the test request small.
  EXPECT_EQ(requests[3].body,
            R"({"max_tokens":16,"messages":[{"content":"ping","role":"user"}],"model":"glm-5.3-flash","stream":false,"thinking":{"type":"disabled"}})");
}

TEST(TestAiProvider, BrokenListsAreReported) {
  AiHarness h;
  // The reply depends on the number of the request, so the three calls at the end have to stay in
  // this order.
  LoopbackServer plain([](const ReceivedRequest& request, int index) {
    if (index == 0) return reply_with(200, "not json");
    // One byte more than 8 MiB. Blanks alone are no valid JSON either, yet the size is what gets
    // reported.
    if (index == 1) return reply_with(200, std::string(8'388'609, ' '));
    // The text stops inside an array and the connection is broken off as well. The expected code
    // is that of the interruption, so half a body must not be judged as bad JSON.
    ScriptedReply cut = reply_with(200, R"({"models":[)");
    cut.cut = true;
    (void)request;
    return cut;
  });
  h.route("127.0.0.1", 11434, plain);
  EXPECT_EQ(h.call("test_ai_provider", R"({"provider":"ollama"})").code(), "AI_INVALID_RESPONSE");
  EXPECT_EQ(h.call("test_ai_provider", R"({"provider":"ollama"})").code(), "AI_TOO_LARGE");
  EXPECT_EQ(h.call("test_ai_provider", R"({"provider":"ollama"})").code(), "AI_INTERRUPTED");
}

}  // namespace
}  // namespace tavik::local_ai::testing
