// start_local_ai through the dispatcher against loopback servers that speak each wire format.

#include <atomic>
#include <chrono>

#include "ai_harness.hpp"

namespace tavik::local_ai::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// dump() without indentation writes no raw newline, even if the text has one, so the record stays
// on one line as the format demands.
std::string ndjson_text(const std::string& text) {
  return line(Json{{"message", {{"role", "assistant"}, {"content", text}}}, {"done", false}}.dump());
}
std::string ndjson_done() { return line(R"({"done":true,"done_reason":"stop"})"); }
std::string chat_text(const std::string& text) {
  // The additional pair of braces around the index and delta pairs makes choices an array with one
  // object; with one pair fewer it would be an object.
  return sse(Json{{"choices", {{{"index", 0}, {"delta", {{"content", text}}}}}}}.dump());
}
std::string chat_finish(const std::string& reason) {
  return sse(Json{{"choices", {{{"index", 0}, {"delta", Json::object()}, {"finish_reason", reason}}}}}.dump());
}

// Steps are kept apart so that a test can decide which bytes are sent together. Flags such as
// hold_after_body or cut are set on the returned reply by the caller.
ScriptedReply stream_reply(std::vector<BodyStep> steps, std::string type = "text/event-stream") {
  ScriptedReply reply;
  reply.headers.emplace_back("Content-Type", std::move(type));
  reply.body = std::move(steps);
  return reply;
}

// The request is taken but no status line follows, so the run stays active until it is cancelled
// or its read times out.
ScriptedReply held_before_head() {
  ScriptedReply reply;
  reply.hold_before_head = true;
  return reply;
}

TEST(ModelRun, OllamaAnswersPlainThenWithAToolCallThenWithTheToolResult) {
  AiHarness h;
  LoopbackServer server([](const ReceivedRequest& request, int index) {
    const Json body = Json::parse(request.body);
    // index counts the requests this server has received from zero, so only the second run gets
    // the tool call; the first and third get plain text.
    if (index == 1) {
      EXPECT_TRUE(body.contains("tools"));
      return stream_reply({{line(R"({"message":{"role":"assistant","content":"","tool_calls":[{"function":)"
                                 R"({"name":"search","arguments":{"query":"Bienen"}}}]},"done":false})")},
                           {ndjson_done()}},
                          "application/x-ndjson");
    }
    return stream_reply({{ndjson_text("Hallo, ")}, {ndjson_text("ich bin Tavik.")}, {ndjson_done()}},
                        "application/x-ndjson");
  });
  h.route("127.0.0.1", 11434, server);

  const std::string first = request_id(1);
  const Answer started = h.call("start_local_ai", start_args(first, "ollama", "llama3.2:3b").dump());
  ASSERT_TRUE(started.ok) << started.json;
  // The command's own answer only says that the run was accepted. Text, result and errors come
  // later as events.
  EXPECT_EQ(started.json, "null");
  Json done = h.closing(first);
  EXPECT_EQ(done.dump(), R"({"kind":"done","requestId":")" + first + R"(","turn":{"finishReason":"stop","toolCalls":[]}})")
      << "keys of the event are compared as a tree";
  std::string text;
  // Pieces are joined because how the text is split over events depends on batching, which this
  // test leaves open.
  for (const auto& piece : h.texts_of(first)) text += piece;
  EXPECT_EQ(text, "Hallo, ich bin Tavik.");
  // Field order as sent.
  EXPECT_EQ(h.events.sent().back().payload,
            R"({"requestId":")" + first + R"(","kind":"done","turn":{"toolCalls":[],"finishReason":"stop"}})");
  // The run was started with the label "workspace", yet its events are addressed to "*".
  EXPECT_EQ(h.events.sent().back().label, "*");
  // Holds reliably only because a run leaves the registry before it emits its closing event. With
  // the opposite order this check would race with the removal.
  EXPECT_FALSE(h.registered(first));

  // The tool turn.
  const std::string second = request_id(2);
  Json args = start_args(second, "ollama", "llama3.2:3b");
  args["tools"] = Json::array({search_tool()});
  ASSERT_TRUE(h.call("start_local_ai", args.dump()).ok);
  done = h.closing(second);
  ASSERT_EQ(done["kind"], "done") << done.dump();
  // The server sent the arguments as an object and gave no id. The run turns them into a JSON
  // string, hence the escaped quotes, and makes up the id c00000000 for the call at position 0.
  EXPECT_EQ(done["turn"]["toolCalls"].dump(),
            R"([{"function":{"arguments":"{\"query\":\"Bienen\"}","name":"search"},"id":"c00000000","type":"function"}])");
  // The stream ended with done_reason "stop"; having a tool call is what turns the reason into
  // "tool_calls".
  EXPECT_EQ(done["turn"]["finishReason"], "tool_calls");

  // The next turn carries the tool result back.
  const std::string third = request_id(3);
  args = start_args(third, "ollama", "llama3.2:3b");
  // The conversation in messages already holds the system text and the question, so the two single
  // fields are removed.
  args.erase("system");
  args.erase("input");
  // Here the arguments are a string, as the done event delivered them, and tool_call_id repeats
  // the id made up in the turn before.
  args["messages"] = Json::parse(
      R"([{"role":"system","content":"Du bist Tavik."},{"role":"user","content":"Was machen Bienen?"},)"
      R"({"role":"assistant","content":"","tool_calls":[{"id":"c00000000","type":"function",)"
      R"("function":{"name":"search","arguments":"{\"query\":\"Bienen\"}"}}]},)"
      R"({"role":"tool","content":"Bienen sammeln Nektar.","tool_call_id":"c00000000"}])");
  ASSERT_TRUE(h.call("start_local_ai", args.dump()).ok);
  EXPECT_EQ(h.closing(third)["kind"], "done");

  const auto requests = server.requests();
  // Must be an ASSERT: requests[2] is read below and would be out of range if a run had sent
  // nothing.
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/chat");
    EXPECT_EQ(request.header("accept"), "application/x-ndjson");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("user-agent"), "Tavik/1.1.1");
    EXPECT_FALSE(request.has_header("authorization"));
    EXPECT_FALSE(request.has_header("accept-encoding"));
  }
  // Checks only that the result's text reaches the server, not the shape it has in the body.
  EXPECT_NE(requests[2].body.find("Bienen sammeln Nektar."), std::string::npos);
}

TEST(ModelRun, OpenAiOverHttpsSendsTheStoredKeyAndReturnsToolCalls) {
  AiHarness h;
  h.store_key("ai-key-openai", kOpenAiKey);
  LoopbackServer server(
      [](const ReceivedRequest& request, int index) {
        // The arguments of the first call arrive in two halves, {"query" and :"Bienen"}, which
        // belong together through index 0. The second event also opens a call at index 1 whose id
        // contains a space.
        if (index == 0) {
          EXPECT_NE(request.body.find(R"("tools":)"), std::string::npos);
          return stream_reply(
              {{sse(R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_1","type":"function",)"
                    R"("function":{"name":"search","arguments":"{\"query\""}}]}}]})")},
               {sse(R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":":\"Bienen\"}"}},)"
                    R"({"index":1,"id":"bad id","type":"function","function":{"name":"read","arguments":"{}"}}]}}]})")},
               {chat_finish("tool_calls")},
               {sse("[DONE]")}});
        }
        return stream_reply({{chat_text("Bienen ")}, {chat_text("sammeln Nektar.")}, {chat_finish("stop")}, {sse("[DONE]")}});
      },
      /*tls=*/true);
  h.route("api.openai.com", 443, server);

  const std::string first = request_id(10);
  Json args = start_args(first, "openai", "gpt-5.1");
  args["tools"] = Json::array({search_tool()});
  ASSERT_TRUE(h.call("start_local_ai", args.dump()).ok);
  Json done = h.closing(first);
  ASSERT_EQ(done["kind"], "done") << done.dump();
  EXPECT_EQ(done["turn"]["toolCalls"][0]["id"], "call_1");
  // The two halves joined in order of arrival give valid JSON; neither half is valid alone.
  EXPECT_EQ(done["turn"]["toolCalls"][0]["function"]["arguments"], R"({"query":"Bienen"})");
  // "bad id" is not passed on. It is replaced by an id built from the call's position, here 1,
  // while the usable "call_1" above is kept.
  EXPECT_EQ(done["turn"]["toolCalls"][1]["id"], "c00000001");
  EXPECT_EQ(done["turn"]["finishReason"], "tool_calls");

  const std::string second = request_id(11);
  ASSERT_TRUE(h.call("start_local_ai", start_args(second, "openai", "gpt-5.1").dump()).ok);
  done = h.closing(second);
  ASSERT_EQ(done["kind"], "done") << done.dump();
  std::string text;
  for (const auto& piece : h.texts_of(second)) text += piece;
  EXPECT_EQ(text, "Bienen sammeln Nektar.");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer " + std::string(kOpenAiKey));
  EXPECT_EQ(requests[0].header("accept"), "text/event-stream");
  // maxTokens from start_args reaches this service under the name max_completion_tokens.
  EXPECT_NE(requests[0].body.find(R"("max_completion_tokens":4096)"), std::string::npos);
  // The key never reaches an event.
  for (const auto& sent : h.events.sent()) EXPECT_EQ(sent.payload.find(kOpenAiKey), std::string::npos);
}

struct StatusCase {
  const char* name;
  const char* provider;
  int status;
  const char* body;
  const char* code;
  const char* message;  // empty: not checked
};

TEST(ModelRun, RefusedAnswersAreMappedToTheirCodes) {
  // For 400 and 422 the error text decides: a context length gives AI_REQUEST_TOO_LARGE, a missing
  // model AI_MODEL_UNAVAILABLE, anything else AI_REJECTED. The other rows with an empty body
  // depend on the status alone, and 402 and 503 get codes of their own for "tavik". The server's
  // wording is shown for the hosted 503 only if it is a JSON string; HTML or a number leads to the
  // fixed message.
  const StatusCase cases[] = {
      {"context", "lmstudio", 400, R"({"error":"This model's maximum context length is 8192 tokens"})", "AI_REQUEST_TOO_LARGE", ""},
      {"model", "lmstudio", 422, R"({"error":"The model `x` does not exist"})", "AI_MODEL_UNAVAILABLE", ""},
      {"other 400", "lmstudio", 400, "bad request", "AI_REJECTED",
       "Die KI hat die Anfrage nicht angenommen. Versuch es noch einmal."},
      {"401", "lmstudio", 401, "", "AI_KEY_REJECTED", ""},
      {"403", "lmstudio", 403, "", "AI_KEY_REJECTED", ""},
      {"402", "lmstudio", 402, "", "AI_CREDITS", ""},
      {"404", "lmstudio", 404, "", "AI_MODEL_UNAVAILABLE", ""},
      {"408", "lmstudio", 408, "", "AI_TIMEOUT", ""},
      {"504 is a time-out", "lmstudio", 504, "", "AI_TIMEOUT", ""},
      {"413", "lmstudio", 413, "", "AI_REQUEST_TOO_LARGE", ""},
      {"429", "lmstudio", 429, "", "AI_RATE_LIMITED",
       "Das Limit des KI-Dienstes ist gerade erreicht. Versuch es gleich noch einmal."},
      {"301 is not followed", "lmstudio", 301, "", "AI_REJECTED", ""},
      {"503 from a service", "openai", 503, R"({"error":{"message":"busy"}})", "AI_OVERLOADED", ""},
      {"hosted 503 with its text", "tavik", 503, R"({"error":{"message":"Wartung bis 12 Uhr"}})", "TAVIK_UNAVAILABLE",
       "Wartung bis 12 Uhr"},
      {"hosted 503 without JSON", "tavik", 503, "<html>", "TAVIK_UNAVAILABLE",
       "Tavik KI ist gerade nicht erreichbar. Versuch es gleich noch einmal."},
      {"hosted 503 with a number", "tavik", 503, R"({"error":{"message":5}})", "TAVIK_UNAVAILABLE",
       "Tavik KI ist gerade nicht erreichbar. Versuch es gleich noch einmal."},
      {"hosted 402", "tavik", 402, "", "TAVIK_CREDITS", "Deine KI-Credits für diesen Zeitraum sind aufgebraucht."},
      {"hosted 429", "tavik", 429, "", "AI_RATE_LIMITED",
       "Tavik KI ist gerade stark ausgelastet. Versuch es gleich noch einmal."},
  };
  AiHarness h;
  h.store_key("ai-key-openai", kOpenAiKey);
  int n = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only "lmstudio" is reached over plain HTTP in this table; the other two providers need a
    // server with a certificate.
    const bool tls = std::string_view(c.provider) != "lmstudio";
    // Lives for one iteration, so requests() starts empty for each case and the captured reference
    // to c stays valid while the handler can run.
    LoopbackServer server([&](const ReceivedRequest&, int) { return reply_with(c.status, c.body); }, tls);
    // Drops the mappings to the previous iteration's server, which no longer exists. This also
    // removes the trusted certificate, so it has to be set again before a TLS case can connect.
    net::test_hooks::clear();
    net::test_hooks::trust_ca_file(TestCertificates::get().ca_file.string());
    // The three hosts lead to the same server, so a case needs no routing of its own; its provider
    // decides which mapping is used.
    h.route("127.0.0.1", 1234, server);
    h.route("api.openai.com", 443, server);
    h.route("ai.tavik.app", 443, server);
    const std::string id = request_id(n++);
    const std::string model = std::string_view(c.provider) == "tavik" ? "tavik" : "some-model";
    ASSERT_TRUE(h.call("start_local_ai", start_args(id, c.provider, model).dump()).ok);
    const Json closing = h.closing(id);
    EXPECT_EQ(closing["kind"], "error") << closing.dump();
    EXPECT_EQ(closing["code"], c.code) << closing.dump();
    if (c.message[0] != '\0') {
      EXPECT_EQ(closing["message"], c.message);
    }
    // One request per case shows that these refusals are not retried.
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(ModelRun, FailuresInsideASuccessfulAnswer) {
  struct Case {
    const char* name;
    const char* provider;
    std::vector<BodyStep> body;
    const char* code;
  };
  // Here the failure arrives in the stream, not as a status. The byte \xff cannot occur in valid
  // UTF-8, so that event is refused. The think block is split over two records and counts as no
  // text, which leaves AI_EMPTY. A content_filter reason takes precedence over AI_EMPTY although
  // that stream has no text either.
  const Case cases[] = {
      {"error event", "lmstudio", {{sse(R"({"error":{"type":"overloaded_error","message":"Overloaded"}})")}}, "AI_OVERLOADED"},
      {"ndjson error", "ollama", {{line(R"({"error":"model 'x' not found"})")}}, "AI_MODEL_UNAVAILABLE"},
      {"not JSON", "lmstudio", {{sse("{broken")}}, "AI_INVALID_RESPONSE"},
      {"not UTF-8", "lmstudio", {{"data: {\"x\":\"\xff\"}\n\n"}}, "AI_INVALID_RESPONSE"},
      {"no text and no tool call", "lmstudio", {{chat_finish("stop")}, {sse("[DONE]")}}, "AI_EMPTY"},
      {"only a think block", "ollama", {{ndjson_text("<think>hm")}, {ndjson_text("</think>")}, {ndjson_done()}}, "AI_EMPTY"},
      {"filtered", "lmstudio", {{chat_finish("content_filter")}}, "AI_FILTERED"},
  };
  AiHarness h;
  int n = 200;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The ollama bodies also go out as text/event-stream, so their expected codes depend on the
    // reader not being chosen by content type.
    LoopbackServer server([&](const ReceivedRequest&, int) { return stream_reply(c.body); });
    // Clearing the trusted certificate as well does no harm here, since both providers in the
    // table use plain HTTP.
    net::test_hooks::clear();
    h.route("127.0.0.1", 1234, server);
    h.route("127.0.0.1", 11434, server);
    const std::string id = request_id(n++);
    ASSERT_TRUE(h.call("start_local_ai", start_args(id, c.provider, "m1").dump()).ok);
    const Json closing = h.closing(id);
    EXPECT_EQ(closing["kind"], "error") << closing.dump();
    EXPECT_EQ(closing["code"], c.code) << closing.dump();
    // Also shows that the content of the think block never went out as an event before the run
    // failed.
    EXPECT_TRUE(h.texts_of(id).empty());
  }
}

TEST(ModelRun, ALocalServerThatIsNotRunningIsNamed) {
  AiHarness h;
  // Mapping to a port where nothing listens keeps the result independent of an Ollama that may
  // really be running on the machine.
  net::test_hooks::map_host("127.0.0.1", 11434, closed_port());
  const std::string id = request_id(300);
  ASSERT_TRUE(h.call("start_local_ai", start_args(id, "ollama", "llama3").dump()).ok);
  const Json closing = h.closing(id);
  EXPECT_EQ(closing["code"], "AI_LOCAL_UNREACHABLE");
  // The message names the provider, so the user learns which program has to be started.
  EXPECT_EQ(closing["message"], "Ollama läuft gerade nicht auf diesem Computer.");
}

// A conversation whose question carries a picture.
Json picture_question_args(const std::string& id, const std::string& provider, const std::string& model) {
  Json args = start_args(id, provider, model);
  // As in any call that brings its own messages, the single system and input fields go, because
  // the conversation contains both.
  args.erase("system");
  args.erase("input");
  args["messages"] = Json::parse(
      R"([{"role":"system","content":"s"},{"role":"user","content":"Was ist das?","images":[{"mime":"image/png","data":"iVBORw0KGgoAAAANSUhEUg=="}]}])");
  return args;
}

TEST(ModelRun, RefusedFeaturesAreSwitchedOffOneByOne) {
  AiHarness h;
  h.store_key("ai-key-openai", kOpenAiKey);
  h.store_key("ai-key-anthropic", kOpenAiKey);
  // Counts the requests to /v1/messages alone. The handler's index would not do, as it goes on
  // counting from the requests of the first run. It is atomic because the handler runs outside the
  // test's thread.
  std::atomic<int> messages_calls{0};
  LoopbackServer server(
      [&](const ReceivedRequest& request, int) {
        const Json body = Json::parse(request.body);
        const bool images = request.body.find("image_url") != std::string::npos;
        if (request.target == "/v1/messages") {
          // Tools are never switched off for this format; thinking is.
          if (messages_calls++ == 0) return reply_with(400, R"({"error":"Invalid thinking block signature"})");
          return reply_with(400, R"({"error":"tool use unsupported"})");
        }
        // Pictures are tested before tools, which fixes the order of refusals. Request 1 has both
        // and is refused for the picture, request 2 still has tools and is refused for them, and
        // request 3 has neither and gets the answer.
        if (images) return reply_with(400, R"({"error":{"message":"Image input is not supported by this model"}})");
        if (body.contains("tools")) return reply_with(400, R"({"error":{"message":"No endpoints found that support tool use"}})");
        return stream_reply({{chat_text("ok")}, {sse("[DONE]")}});
      },
      true);
  h.route("api.openai.com", 443, server);
  h.route("api.anthropic.com", 443, server);

  // Pictures, then tools: two retries, then the answer.
  const std::string id = request_id(400);
  Json args = picture_question_args(id, "openai", "gpt-5.1");
  args["tools"] = Json::array({search_tool()});
  const Answer started = h.call("start_local_ai", args.dump());
  ASSERT_TRUE(started.ok) << started.json;
  EXPECT_EQ(h.closing(id)["kind"], "done");
  // Both refusals were absorbed: a run that gives up a feature emits no error event, since
  // closing() would have returned it first.
  ASSERT_EQ(server.requests().size(), 3u);

  // Messages format: thinking goes, then a tools refusal is mapped, not retried.
  const std::string second = request_id(401);
  ASSERT_TRUE(h.call("start_local_ai", start_args(second, "anthropic", "claude-sonnet-4-5").dump()).ok);
  const Json closing = h.closing(second);
  EXPECT_EQ(closing["code"], "AI_REJECTED") << closing.dump();
  // Three requests from the first run plus two from this one. A sixth would mean that the refusal
  // of tools had been retried.
  EXPECT_EQ(server.requests().size(), 5u);
}

// A row that takes no pictures leaves them out from its first request on, without a refusal first.
TEST(ModelRun, PicturesAreLeftOutForARowThatTakesNone) {
  AiHarness h;
  h.store_key("glm-coding-plan-api-key", kOpenAiKey);
  LoopbackServer server(
      [&](const ReceivedRequest& request, int) {
        // A picture sent by mistake would be refused, and dropping it on a retry could still end
        // in "done". The count of one request below is what rules that out.
        if (request.body.find("image_url") != std::string::npos) return reply_with(400, R"({"error":"picture sent"})");
        return stream_reply({{chat_text("ok")}, {sse("[DONE]")}});
      },
      true);
  h.route("api.z.ai", 443, server);
  const std::string id = request_id(402);
  ASSERT_TRUE(h.call("start_local_ai", picture_question_args(id, "zai", "glm-5.3").dump()).ok);
  EXPECT_EQ(h.closing(id)["kind"], "done");
  EXPECT_EQ(server.requests().size(), 1u);
}

// The run's read time-outs (a quarter of an hour) are far above the wait for its closing event, so a run that
// ends cancelled was ended by the cancel and not by a time-out.
TEST(ModelRun, CancelEndsAWaitingRunWithoutWaitingForTheServer) {
  AiHarness h;
  LoopbackServer server([](const ReceivedRequest& request, int) {
    // The model name travels in the request body and so selects the behaviour: "mid" gets some
    // text and then silence, the other run gets nothing at all.
    if (request.body.find("\"mid\"") != std::string::npos) {
      ScriptedReply reply = stream_reply({{chat_text(std::string(200, 'x'))}});
      reply.hold_after_body = true;
      return reply;
    }
    return held_before_head();
  });
  h.route("127.0.0.1", 1234, server);
  // The closing event does not wait for the connection's closing: the server has not seen it closed a while
  // into the event's emission.
  std::atomic<int> closed_during_closing_event{-1};
  // The hook runs as part of emitting the event. It starts from -1, so if it never ran, the
  // comparison with runs below would fail.
  h.events.on_record = [&](const tavik::testing::SentEvent& sent) {
    if (sent.payload.find(R"("kind":"cancelled")") == std::string::npos) return;
    // Gives a connection closed too early time to be noticed by the server; without the pause such
    // a mistake could slip through.
    std::this_thread::sleep_for(30ms);
    closed_during_closing_event = server.closed_by_client();
  };

  // Number of runs already finished, and so of connections the server should have seen closed. The
  // first pass expects 0 during the closing event and 1 after it, the second pass 1 and then 2.
  int runs = 0;
  for (const char* model : {"before-head", "mid"}) {
    SCOPED_TRACE(model);
    const std::string id = request_id(std::string_view(model) == "mid" ? 501 : 500);
    ASSERT_TRUE(h.call("start_local_ai", start_args(id, "lmstudio", model).dump()).ok);
    const auto until = Clock::now() + 5min;  // only against a hang
    // Requests add up over both runs, hence 1 and then 2. Cancelling before the request has
    // arrived would test a run that is not yet waiting for the server.
    while (Clock::now() < until && server.requests().size() < (std::string_view(model) == "mid" ? 2u : 1u)) {
      std::this_thread::sleep_for(1ms);
    }
    // For "mid" the request alone is not enough: a text event must be out, so that the cancel hits
    // a run in the middle of its answer.
    if (std::string_view(model) == "mid") {
      while (Clock::now() < until && h.texts_of(id).empty()) std::this_thread::sleep_for(1ms);
    }
    // The cancel comes with another label than the start did and still works, since the run is
    // found by its request id.
    ASSERT_EQ(h.call("cancel_local_ai", Json{{"requestId", id}}.dump(), "bar").json, "null");
    const Json closing = h.closing(id);
    // Compared as JSON values, so the order of the fields plays no part.
    const Json expected{{"requestId", id}, {"kind", "cancelled"}, {"message", "Abgebrochen."}, {"code", "AI_CANCELLED"}};
    EXPECT_EQ(closing, expected);
    EXPECT_FALSE(h.registered(id));
    for (const auto& e : h.events_of(id)) EXPECT_NE(e["kind"], "done");
    EXPECT_EQ(closed_during_closing_event, runs);
    // ...and the connection is closed right after it.
    ++runs;
    while (Clock::now() < until && server.closed_by_client() < runs) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(server.closed_by_client(), runs);
  }
  // Unknown ids are ignored.
  EXPECT_EQ(h.call("cancel_local_ai", R"({"requestId":"nothing"})").json, "null");
}

TEST(ModelRun, SilentServersRunIntoTheReadTimeOut) {
  AiHarness h;
  h.store_key("ai-key-openai", kOpenAiKey);
  // Must be set before the first run starts. The services object is shared with the registered
  // commands, so the change reaches them.
  h.services->timeouts.local_read = 300ms;
  h.services->timeouts.remote_read = 300ms;
  LoopbackServer plain([](const ReceivedRequest& request, int) {
    // Sends the head and no body, then stays silent. The run therefore already has a successful
    // status when the read times out.
    if (request.body.find("\"after-head\"") != std::string::npos) {
      ScriptedReply reply = stream_reply({});
      reply.hold_after_body = true;
      return reply;
    }
    return held_before_head();
  });
  LoopbackServer tls([](const ReceivedRequest&, int) { return held_before_head(); }, true);
  h.route("127.0.0.1", 1234, plain);
  h.route("api.openai.com", 443, tls);

  // The same silence has two meanings for a local provider: before the head it counts as
  // unreachable, after the head as a time-out. A remote provider reports AI_TIMEOUT even before
  // the head.
  const struct {
    const char* provider;
    const char* model;
    const char* code;
  } cases[] = {
      {"lmstudio", "before-head", "AI_LOCAL_UNREACHABLE"},  // every transport failure of a local row
      {"lmstudio", "after-head", "AI_TIMEOUT"},
      {"openai", "gpt-5.1", "AI_TIMEOUT"},
  };
  int n = 600;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    const std::string id = request_id(n++);
    const auto started = Clock::now();
    ASSERT_TRUE(h.call("start_local_ai", start_args(id, c.provider, c.model).dump()).ok);
    const Json closing = h.closing(id);
    EXPECT_EQ(closing["code"], c.code) << closing.dump();
    // Only a lower bound is checked, because an upper one would fail on a slow machine. It shows
    // that the run waited for the time-out and did not fail earlier for another reason.
    EXPECT_GE(Clock::now() - started, 300ms);
  }
}

TEST(ModelRun, ABrokenConnectionKeepsTheTextSoFar) {
  AiHarness h;
  LoopbackServer server([](const ReceivedRequest& request, int) {
    ScriptedReply reply;
    if (request.body.find("\"with-text\"") != std::string::npos) {
      // Three stages: 2000 bytes of text, a tool call whose arguments are complete, and an event
      // that breaks off in the middle of its JSON.
      reply = stream_reply({{chat_text(std::string(2000, 'a'))},
                            {sse(R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"c1","function":{"name":"search","arguments":"{}"}}]}}]})")},
                            {"data: {\"choices\":[{\"ind"}});
    } else {
      // A line starting with a colon is a comment in an event stream, so the run has received
      // bytes but no text when the connection breaks.
      reply = stream_reply({{": keep-alive\n\n"}});
    }
    reply.cut = true;
    return reply;
  });
  h.route("127.0.0.1", 1234, server);

  const std::string with_text = request_id(700);
  ASSERT_TRUE(h.call("start_local_ai", start_args(with_text, "lmstudio", "with-text").dump()).ok);
  const Json done = h.closing(with_text);
  // A break after some text still ends in "done", with the reason "length". The tool call is
  // dropped although its arguments had arrived in full, so nothing is run from an unfinished
  // answer.
  EXPECT_EQ(done["turn"].dump(), R"({"finishReason":"length","toolCalls":[]})") << done.dump();
  std::string text;
  for (const auto& piece : h.texts_of(with_text)) text += piece;
  EXPECT_EQ(text, std::string(2000, 'a'));

  const std::string without = request_id(701);
  ASSERT_TRUE(h.call("start_local_ai", start_args(without, "lmstudio", "no-text").dump()).ok);
  // Without any text there is nothing to keep, and the same break becomes an error.
  EXPECT_EQ(h.closing(without)["code"], "AI_INTERRUPTED");
}

// Which text goes out together is decided here by how the server sends it, never by how fast the machine is.
TEST(ModelRun, TextGoesOutInBatches) {
  AiHarness h;
  // Both ids are declared before the server because its handler refers to apart; the server is
  // then destroyed first.
  const std::string together = request_id(800);
  const std::string apart = request_id(801);
  LoopbackServer server([&h, &apart](const ReceivedRequest& request, int) {
    std::vector<BodyStep> steps;
    if (request.body.find("\"together\"") != std::string::npos) {
      // Twelve pieces of 100 bytes that arrive in one read go out as one event, never one per piece.
      std::string pieces;
      // Twelve different letters, so a lost or swapped piece would show up in the joined text.
      for (int i = 0; i < 12; ++i) pieces += chat_text(std::string(100, 'a' + i));
      steps.push_back({pieces});
      steps.push_back({sse("[DONE]")});
      return stream_reply(std::move(steps));
    }
    // Text past the flush size goes out at once; text sent after that event was seen is never merged into it.
    steps.push_back({chat_text(std::string(500, 'z'))});
    // Step 1, counted from zero. The delay alone would leave the outcome to timing; the wait in
    // on_send is what guarantees the order.
    steps.push_back({chat_text("!"), 300ms});
    steps.push_back({sse("[DONE]")});
    ScriptedReply reply = stream_reply(std::move(steps));
    // Holds back step 1 until the event with the 500 bytes has been recorded. The "!" can then no
    // longer join it, however slowly the client reads.
    reply.on_send = [&h, &apart](std::size_t step) {
      const auto until = Clock::now() + 5min;  // only against a hang
      while (step == 1 && h.texts_of(apart).empty() && Clock::now() < until) std::this_thread::sleep_for(1ms);
    };
    return reply;
  });
  h.route("127.0.0.1", 1234, server);

  ASSERT_TRUE(h.call("start_local_ai", start_args(together, "lmstudio", "together").dump()).ok);
  ASSERT_EQ(h.closing(together)["kind"], "done");
  std::string joined;
  for (int i = 0; i < 12; ++i) joined += std::string(100, static_cast<char>('a' + i));
  // The pieces add up to 1200 bytes, more than the 500 that go out at once in the other run, and
  // still form one event. So the size is looked at after a whole read, not after each piece.
  EXPECT_EQ(h.texts_of(together), std::vector<std::string>{joined});

  ASSERT_TRUE(h.call("start_local_ai", start_args(apart, "lmstudio", "apart").dump()).ok);
  ASSERT_EQ(h.closing(apart)["kind"], "done");
  // The short "!" never reaches the flush size and goes out because the stream ends.
  EXPECT_EQ(h.texts_of(apart), (std::vector<std::string>{std::string(500, 'z'), "!"}));
}

TEST(ModelRun, AtMostTwoBackgroundRequestsAndNoRepeatedId) {
  AiHarness h;
  // No run ends by itself here, so the number of active runs changes only through cancels.
  LoopbackServer server([](const ReceivedRequest&, int) { return held_before_head(); });
  h.route("127.0.0.1", 1234, server);
  const std::string a = request_id(900);
  const std::string b = request_id(901);
  ASSERT_TRUE(h.call("start_local_ai", start_args(a, "lmstudio", "m").dump()).ok);
  // Just one run is active at this point, so this refusal comes from the repeated id and not from
  // the limit of two.
  const Answer again = h.call("start_local_ai", start_args(a, "lmstudio", "m").dump());
  EXPECT_EQ(again.code(), "TASK_RUNNING");
  ASSERT_TRUE(h.call("start_local_ai", start_args(b, "lmstudio", "m").dump()).ok);
  // This id is new, so here it is the limit that refuses. The code is the same as for a repeated
  // id.
  const Answer third = h.call("start_local_ai", start_args(request_id(902), "lmstudio", "m").dump());
  EXPECT_EQ(third.json, R"({"code":"TASK_RUNNING","message":"Tavik arbeitet schon an einer Aufgabe."})");

  h.call("cancel_local_ai", Json{{"requestId", a}}.dump());
  h.call("cancel_local_ai", Json{{"requestId", b}}.dump());
  EXPECT_EQ(h.closing(a)["kind"], "cancelled");
  EXPECT_EQ(h.closing(b)["kind"], "cancelled");
  // A finished run leaves its id free at once.
  EXPECT_FALSE(h.registered(a));
  ASSERT_TRUE(h.call("start_local_ai", start_args(a, "lmstudio", "m").dump()).ok);
  h.call("cancel_local_ai", Json{{"requestId", a}}.dump());
  // closing(a) would return the first run's event at once, as both runs share the id. Waiting for
  // a second event is the way to see the later run end.
  const auto until = Clock::now() + 5min;  // only against a hang
  while (h.events_of(a).size() < 2u && Clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(h.events_of(a).size(), 2u);

  // Cloud tasks count as well.
  {
    // The inner scope releases the lock before the next command, which needs the registry itself.
    // The two entries have no run behind them, so the limit must count entries, whatever put them
    // there.
    auto runs = h.state.ai_runs.lock();
    (*runs)->emplace("cloud-1", std::make_shared<CancelSignal>());
    (*runs)->emplace("cloud-2", std::make_shared<CancelSignal>());
  }
  EXPECT_EQ(h.call("start_local_ai", start_args(request_id(903), "lmstudio", "m").dump()).code(), "TASK_RUNNING");
}

TEST(ModelRun, ARunRemovesOnlyItsOwnRegistryEntry) {
  AiHarness h;
  LoopbackServer server([](const ReceivedRequest&, int) { return held_before_head(); });
  h.route("127.0.0.1", 1234, server);
  const std::string id = request_id(950);
  ASSERT_TRUE(h.call("start_local_ai", start_args(id, "lmstudio", "m").dump()).ok);
  // The entry is taken away (as a task cancel does) and the id registered again by another request.
  CancelFlag first;
  const CancelFlag second = std::make_shared<CancelSignal>();
  {
    // Both changes happen under one lock, so the run never sees the id missing in between.
    auto runs = h.state.ai_runs.lock();
    // Copied before the erase, because afterwards the registry no longer leads to the running
    // request's flag.
    first = (**runs)[id];
    (*runs)->erase(id);
    (*runs)->emplace(id, second);
  }
  // Raised directly, since the id now leads to the second flag and a cancel by id would no longer
  // mean this run.
  first->raise();
  EXPECT_EQ(h.closing(id)["kind"], "cancelled");
  // Declared last, so the lock is released before the harness is destroyed and its runtime stops.
  auto runs = h.state.ai_runs.lock();
  ASSERT_TRUE((*runs)->contains(id));
  // Same pointer, not just the same id: a run that removed its entry by id alone would have
  // deleted the newer request's flag.
  EXPECT_EQ((**runs)[id], second);
}

}  // namespace
}  // namespace tavik::local_ai::testing

namespace tavik::local_ai::testing {
namespace {

TEST(ModelRun, HostedAnswersCarryTheCreditsLeft) {
  // A leading plus is accepted. 18446744073709551615 is the largest 64-bit value; one more gives
  // no value instead of wrapping to 0. A minus sign, an inner space, an empty header and an absent
  // one give no value either.
  const struct {
    std::optional<std::string_view> header;
    std::optional<std::uint64_t> credits;
  } cases[] = {
      {"+42", 42},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"4 2", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_credits_left(c.header), c.credits) << c.header.value_or("(none)");

  AiHarness h;
  h.store_key("ai-key-openai", kOpenAiKey);
  LoopbackServer server(
      [](const ReceivedRequest&, int) {
        ScriptedReply reply = stream_reply({{sse(R"({"choices":[{"index":0,"delta":{"content":"Hallo"}}]})")},
                                            {sse("[DONE]")}});
        // Sent with every reply, so the second run proves that the provider, not the header's
        // presence, decides whether credits are reported.
        reply.headers.emplace_back("x-tavik-credits-left", "+42");
        return reply;
      },
      true);
  h.route("ai.tavik.app", 443, server);
  h.route("api.openai.com", 443, server);
  const std::string hosted = request_id(980);
  ASSERT_TRUE(h.call("start_local_ai", start_args(hosted, "tavik", "tavik").dump()).ok);
  EXPECT_EQ(h.closing(hosted)["turn"]["creditsLeft"], 42);
  EXPECT_EQ(server.requests()[0].target, "/v1/ai/chat/completions");
  // The only key in the store belongs to another service, and the hosted request goes out without
  // it.
  EXPECT_FALSE(server.requests()[0].has_header("authorization"));
  // The same header from any other service is ignored.
  const std::string other = request_id(981);
  ASSERT_TRUE(h.call("start_local_ai", start_args(other, "openai", "gpt-5.1").dump()).ok);
  // The field is left out entirely, not set to null or 0, so the receiver can tell unknown credits
  // from none left.
  EXPECT_FALSE(h.closing(other)["turn"].contains("creditsLeft"));
}

}  // namespace
}  // namespace tavik::local_ai::testing
