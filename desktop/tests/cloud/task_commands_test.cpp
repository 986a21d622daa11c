// start_task, cancel_task and the task event stream through the command layer against a loopback HTTPS
// endpoint, with the sign-in session in a private store.

#include <algorithm>
#include <string>
#include <vector>

#include "cloud_harness.hpp"
#include "local_ai/local_ai_commands.hpp"

namespace tavik::cloud::testing {
namespace {

// Drives the task commands from the caller's side: each test calls them through a CloudHarness,
// lets a scripted LoopbackServer play the endpoint, and compares the answer, the emitted events
// and the requests the endpoint received. A run shows up in three places that the tests watch
// separately: the registry of running ids, the recorded server task id, and the event list, which
// keeps the events of earlier runs under the same request id. Scripts that hold a connection open
// freeze a run at a chosen point, so a cancel or a second start meets a known state. Tests
// therefore wait for such a state before they act, and use fresh request ids where a leftover
// reader could disturb the result.
const std::string kServerTask = "6a1f0c3e-2b4d-4e8f-9a0b-1c2d3e4f5a6b";

Json task_request(const std::string& request_id) {
  // The smallest request that passes the checks; tests alter single fields of it. The order of the
  // keys here does not matter, since the sent body is expected with its keys sorted.
  return Json{{"requestId", request_id}, {"prompt", "Fasse zusammen"}, {"context", Json::array()}, {"research", false}};
}
// The key resumeAfter is left out entirely when no resume point is given, which is the case in
// which no last-event-id header may be sent.
Json start_args(const Json& request, std::optional<std::string> resume_after = std::nullopt) {
  Json args{{"request", request}, {"expectedOrigin", "https://cloud.example.com"}};
  if (resume_after) args["resumeAfter"] = *resume_after;
  return args;
}
std::string start_event() { return R"({"type":"start","taskId":")" + kServerTask + R"("})"; }
// The part after the colon is what comes back as the event's sequence: event_id(2) ends in ":2"
// and is delivered with sequence 2.
std::string event_id(int sequence) { return kServerTask + ":" + std::to_string(sequence); }

// Flattens the events for comparison in one step: the type sits inside the "event" object of each
// entry, and a code, where present, is appended, so a failed run reads "start",
// "error:NETWORK_ERROR".
std::vector<std::string> types_of(const std::vector<Json>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    std::string type = e["event"]["type"];
    if (e["event"].contains("code")) {
      type += ':';
      type += e["event"]["code"].get<std::string>();
    }
    out.push_back(type);
  }
  return out;
}

// Searches the raw payload text of everything sent, not selected fields, so a token would be found
// wherever in an event it turned up.
bool any_event_holds(const CloudHarness& h, std::string_view text) {
  for (const auto& sent : h.events.sent()) {
    if (sent.payload.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(CloudTasks, ATaskStreamsItsEventsThenResumesAfterTheLastOneReceived) {
  CloudHarness h;
  h.sign_in();
  const std::string id = "0F3B2C1A-9D8E-4F70-A1B2-C3D4E5F60718";  // capitals are kept as given
  LoopbackServer server(
      [](const ReceivedRequest& request, int index) {
        // The index counts requests from 0: the first start gets the stream that is cut, the
        // resumed one the rest.
        if (index == 0) {
          // Two events, then the connection is cut.
          ScriptedReply reply = event_stream({{sse_block(start_event(), event_id(1))},
                                              {sse_block(R"({"type":"text","text":"Hal"})", event_id(2))}});
          reply.cut = true;
          return reply;
        }
        // Checked inside the endpoint's script, because this is the second request: its header
        // must carry exactly the resumeAfter value of the second call.
        EXPECT_EQ(request.header("last-event-id"), event_id(2));
        return event_stream({{sse_block(R"({"type":"text","text":"lo"})", event_id(3))},
                             {sse_block(R"({"type":"done"})", event_id(4))}});
      },
      true);
  h.serve(server);
  Json request = task_request(id);
  // The inner keys are given as b, a on purpose; the expected body below has them as a, b, so
  // sorting reaches nested objects too.
  request["zTrace"] = Json{{"b", 1}, {"a", "ü"}};  // unknown keys go along
  const Answer started = h.call("start_task", start_args(request));
  ASSERT_TRUE(started.ok) << started.json;
  // A successful start answers with the request id as a JSON string, hence the added quotes.
  EXPECT_EQ(started.json, "\"" + id + "\"");
  auto events = h.finished(id);
  // A connection cut inside the body is a broken read.
  ASSERT_EQ(types_of(events), (std::vector<std::string>{"start", "text", "error:NETWORK_ERROR"}));
  // The id and the sequence of a delivered event come from the server's "id:" line.
  EXPECT_EQ(events[1]["eventId"], event_id(2));
  EXPECT_EQ(events[1]["sequence"], 2);
  // The error is produced locally and has no "id:" line behind it, so both fields are null and a
  // caller cannot mistake it for a resume point.
  EXPECT_TRUE(events[2]["eventId"].is_null());
  EXPECT_TRUE(events[2]["sequence"].is_null());
  EXPECT_EQ(events[2]["event"],
            Json({{"code", "NETWORK_ERROR"},
                  {"message", "Die sichere Cloud-Verbindung ist unterbrochen oder hat das Zeitlimit erreicht."},
                  {"type", "error"}}));

  const auto first = server.requests().at(0);
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.target, "/v1/tasks");
  EXPECT_EQ(first.header("authorization"), "Bearer " + std::string(kToken));
  EXPECT_EQ(first.header("accept"), "text/event-stream");
  EXPECT_EQ(first.header("content-type"), "application/json");
  EXPECT_FALSE(first.has_header("last-event-id"));
  // The body is compared byte for byte: no blanks, keys in sorted order at both levels, and the
  // umlaut as plain UTF-8 rather than as an escape.
  EXPECT_EQ(first.body, R"({"context":[],"prompt":"Fasse zusammen","requestId":")" + id +
                            R"(","research":false,"zTrace":{"a":"ü","b":1}})");
  EXPECT_FALSE(h.recorded_task_id(id).has_value()) << "the reader's clean-up removes the recorded id";

  // The same request again, after the last event received.
  const Answer resumed = h.call("start_task", start_args(request, event_id(2)));
  ASSERT_TRUE(resumed.ok) << resumed.json;
  events = h.finished(id);
  // The list still starts with the three events of the first run; only the last two belong to the
  // resumed one. That is why the "done" event is at index 4, which happens to equal its sequence.
  ASSERT_EQ(types_of(events), (std::vector<std::string>{"start", "text", "error:NETWORK_ERROR", "text", "done"}));
  EXPECT_EQ(events[4]["sequence"], 4);
  EXPECT_FALSE(any_event_holds(h, kToken));
}

TEST(CloudTasks, StartChecksRefuseBeforeAnythingIsRegisteredOrSent) {
  CloudHarness h;
  LoopbackServer server([](const ReceivedRequest&, int) { return event_stream({{sse_block(R"({"type":"done"})")}}); },
                        true);
  h.serve(server);
  const std::string id = uuid(1);
  // Replaces or adds one field of an otherwise valid request, so a refusal can only come from that
  // field.
  const auto with = [&](const char* key, Json value) {
    Json r = task_request(id);
    r[key] = std::move(value);
    return r;
  };
  const auto without = [&](const char* key) {
    Json r = task_request(id);
    r.erase(key);
    return r;
  };
  // The unit is a string and not a char, so that a letter of several bytes can be repeated: 4
  // items of 25,000 "ä" make 100,000 characters but 200,000 bytes.
  const auto context_of = [](std::size_t items, std::size_t chars_each, const std::string& unit = "a") {
    Json list = Json::array();
    for (std::size_t i = 0; i < items; ++i) {
      std::string text;
      for (std::size_t c = 0; c < chars_each; ++c) text += unit;
      list.push_back(Json{{"text", text}});
    }
    return list;
  };
  struct Row {
    std::string name;
    Json request;
    std::string code;  // empty: accepted (then ended by the endpoint's "done")
  };
  // A wrong shape gives TASK_INVALID, a well-formed value out of bounds TASK_LIMIT, and an id that
  // is text but no UUID counts as the latter. Limits are tested on both sides, for example 12 and
  // 13 items. The prompt is measured with its blanks: one blank and 32,000 letters are 32,001
  // bytes and too long. Context is counted in characters and only over text fields that are
  // strings, so the two items with 400,000 letters elsewhere pass. In the 2 MiB row the extra text
  // alone is 2,097,152 bytes, and the JSON around it takes the value over.
  std::vector<Row> rows = {
      {"array form", Json::array({id, "Hallo", Json::array(), true}), ""},
      {"array of three", Json::array({id, "Hallo", Json::array()}), "TASK_INVALID"},
      {"text in place of the object", "Hallo", "TASK_INVALID"},
      {"research as text", with("research", "false"), "TASK_INVALID"},
      {"research missing", without("research"), "TASK_INVALID"},
      {"context not a list", with("context", Json::object()), "TASK_INVALID"},
      {"request id not text", with("requestId", 7), "TASK_INVALID"},
      {"request id no UUID", with("requestId", "task-1"), "TASK_LIMIT"},
      {"prompt of blanks", with("prompt", " \n\t\u3000 "), "TASK_LIMIT"},
      {"prompt of 32,000 bytes", with("prompt", std::string(32'000, 'p')), ""},
      {"prompt of 32,001 bytes", with("prompt", " " + std::string(32'000, 'p')), "TASK_LIMIT"},
      {"12 context items", with("context", context_of(12, 1)), ""},
      {"13 context items", with("context", context_of(13, 1)), "TASK_LIMIT"},
      {"100,000 umlauts", with("context", context_of(4, 25'000, "ä")), ""},
      {"100,001 characters", with("context", Json::array({Json{{"text", std::string(100'001, 'a')}}})), "TASK_LIMIT"},
      {"items without text count nothing",
       with("context", Json::array({std::string(200'000, 'a'), Json{{"text", 5}, {"body", std::string(200'000, 'b')}}})),
       ""},
      {"the whole value over 2 MiB", with("extra", std::string(2'097'152, 'x')), "TASK_LIMIT"},
  };
  // The endpoint's answers are awaited so that each accepted task leaves the registry before the next.
  h.sign_in();
  for (const auto& row : rows) {
    // Counted anew for each row, because accepted rows add one request each and refused ones must
    // add none.
    const auto before = server.requests().size();
    const Answer answer = h.call("start_task", start_args(row.request));
    if (row.code.empty()) {
      ASSERT_TRUE(answer.ok) << row.name << ": " << answer.json;
      h.finished(id);
      EXPECT_EQ(server.requests().size(), before + 1) << row.name;
    } else {
      EXPECT_EQ(answer.code(), row.code) << row.name;
      EXPECT_EQ(server.requests().size(), before) << row.name;
      EXPECT_FALSE(h.registered(id)) << row.name;
    }
  }
  // Taken after all rows have ended; the counts must be unchanged once every refusal below has
  // been tried.
  const auto sent_before = server.requests().size();
  const auto events_before = h.events.sent().size();

  // The caller's knowledge of the address, the session and the resume point.
  struct Check {
    std::string name;
    // Changes the one harness that all rows share, and the change stays in force for the rows
    // after it.
    std::function<void()> arrange;
    Json args;
    std::string code;
  };
  Json no_origin = start_args(task_request(id));
  no_origin.erase("expectedOrigin");
  // The order of the rows matters. Each arrange step builds on the state left by the one before:
  // the session files written for the token rows stay until the 81-byte row signs in again, and
  // the last two rows arrange nothing because they rely on that sign-in. The 81 bytes are the
  // UUID's 36, the colon and 44 digits.
  const std::vector<Check> checks = {
      {"no origin", [&] { h.sign_in(); }, no_origin, "NATIVE_ORIGIN_MISMATCH"},
      {"not configured", [&] { h.configure("", std::string(kSupabaseUrl)); }, start_args(task_request(id)),
       "NOT_CONFIGURED"},
      {"no session", [&] {
         // Puts back the addresses that the previous row took away, so that the missing session is
         // all that is wrong here.
         h.configure(std::string(kApiUrl), std::string(kSupabaseUrl));
         ASSERT_TRUE(store::delete_session_file(h.services->files).ok());
       }, start_args(task_request(id)), "AUTH_REQUIRED"},
      {"session not JSON", [&] { h.store_session("{\"access_token\":"); }, start_args(task_request(id)),
       "SESSION_UNREADABLE"},
      {"token missing", [&] { h.store_session(R"({"refresh_token":"r"})"); }, start_args(task_request(id)),
       "SESSION_TOKEN_INVALID"},
      {"token not text", [&] { h.store_session(R"({"access_token":5})"); }, start_args(task_request(id)),
       "SESSION_TOKEN_INVALID"},
      {"token empty", [&] { h.store_session(R"({"access_token":""})"); }, start_args(task_request(id)),
       "SESSION_TOKEN_INVALID"},
      {"token of 8,192 bytes", [&] { h.store_session(R"({"access_token":")" + std::string(8'192, 't') + "\"}"); },
       start_args(task_request(id)), "SESSION_TOKEN_INVALID"},
      {"session an array", [&] { h.store_session("[1]"); }, start_args(task_request(id)), "SESSION_TOKEN_INVALID"},
      {"resume point of 81 bytes", [&] { h.sign_in(); },
       start_args(task_request(id), kServerTask + ":" + std::string(44, '1')), "TASK_CURSOR_INVALID"},
      {"resume point with a negative sequence", [] {}, start_args(task_request(id), kServerTask + ":-3"),
       "TASK_SEQUENCE_INVALID"},
      {"resume point without a UUID", [] {}, start_args(task_request(id), "t:3"), "TASK_SERVER_ID_INVALID"},
  };
  for (const auto& check : checks) {
    check.arrange();
    EXPECT_EQ(h.call("start_task", check.args).code(), check.code) << check.name;
  }
  // With the whole request argument absent, the answer is matched by its text instead of by a
  // code.
  EXPECT_NE(h.call("start_task", Json{{"expectedOrigin", "https://cloud.example.com"}}).json.find(
                "invalid args `request` for command `start_task`"),
            std::string::npos);
  // Covers all refusals since the counts were taken: none of them reached the endpoint or emitted
  // an event, so a refusal is told only by the command's answer.
  EXPECT_EQ(server.requests().size(), sent_before);
  EXPECT_EQ(h.events.sent().size(), events_before);
  EXPECT_FALSE(h.registered(id));
  // A token of 8,191 bytes is taken.
  h.store_session(R"({"access_token":")" + std::string(8'191, 't') + "\"}");
  ASSERT_TRUE(h.call("start_task", start_args(task_request(id))).ok);
  h.finished(id);
  // The longest token accepted, one byte below the refused 8,192, must arrive whole in the header.
  EXPECT_EQ(server.requests().back().header("authorization"), "Bearer " + std::string(8'191, 't'));
}

TEST(CloudTasks, AnswersThatAreNoEventStreamEndTheTaskWithOneErrorEvent) {
  struct Row {
    int status;
    std::string content_type;
    // A Content-Length to declare in place of the real size of the body.
    std::optional<std::size_t> announced;
    std::string code;  // empty: ends with "done"
  };
  // The status is judged before the content type: 403 with JSON is AUTH_REJECTED, while 200 with
  // JSON is STREAM_MISSING. A 201 is as good as a 200. The type may carry parameters such as a
  // charset, but it must be in lower case, and a stray byte behind it spoils the match. The
  // announced 4,194,305 bytes are 4 MiB and one byte.
  const std::vector<Row> rows = {
      {200, "text/event-stream; charset=utf-8", std::nullopt, ""},
      {201, "text/event-stream", std::nullopt, ""},
      {401, "text/event-stream", std::nullopt, "AUTH_REJECTED"},
      {403, "application/json", std::nullopt, "AUTH_REJECTED"},
      {429, "application/json", std::nullopt, "LIMIT_REACHED"},
      {302, "text/event-stream", std::nullopt, "API_ERROR"},
      {500, "text/event-stream", std::nullopt, "API_ERROR"},
      {200, "application/json", std::nullopt, "STREAM_MISSING"},
      {200, "Text/Event-Stream", std::nullopt, "STREAM_MISSING"},
      {200, "text/event-stream\x80", std::nullopt, "STREAM_MISSING"},
      {200, "text/event-stream", 4'194'305, "STREAM_SIZE"},
  };
  for (const auto& row : rows) {
    CloudHarness h;
    h.sign_in();
    LoopbackServer server(
        [&row](const ReceivedRequest&, int) {
          ScriptedReply reply;
          reply.status = row.status;
          reply.headers.emplace_back("Content-Type", row.content_type);
          // Every reply carries a valid "done" block, even the refused ones. If the body of a
          // refused answer were read, that event would appear and the comparison would fail.
          const std::string body = sse_block(R"({"type":"done"})");
          if (row.announced) reply.content_length = *row.announced;
          reply.body.push_back({body});
          // The connection stays open after the short body, so the run has to end by the announced
          // length and not by the stream closing early.
          if (row.announced) reply.hold_after_body = true;
          return reply;
        },
        true);
    h.serve(server);
    const std::string id = uuid(2);
    ASSERT_TRUE(h.call("start_task", start_args(task_request(id))).ok);
    const auto events = h.finished(id);
    // Stops here if the count is wrong, since the next line reads element 0.
    ASSERT_EQ(events.size(), 1u) << row.status;
    EXPECT_EQ(types_of(events)[0], row.code.empty() ? "done" : "error:" + row.code) << row.status << " " << row.content_type;
    EXPECT_FALSE(any_event_holds(h, kToken));
    server.stop();
  }
}

TEST(CloudTasks, StreamFaultsEndTheTaskAfterTheEventsBeforeThem) {
  struct Row {
    std::string name;
    std::vector<BodyStep> steps;
    // The events expected in order, in the form that types_of gives them.
    std::vector<std::string> types;
  };
  std::vector<BodyStep> bytewise;
  // Uses CRLF line ends, and a text event whose JSON is spread over two data lines. Such lines are
  // joined with a line feed, which here falls between two JSON members and so leaves the JSON
  // valid.
  const std::string whole = "id: " + event_id(1) + "\r\ndata: " + start_event() + "\r\n\r\ndata: {\"type\":\"text\",\r\ndata: \"text\":\"ä\"}\r\n\r\n" +
                            "data: {\"type\":\"done\"}\r\n\r\n";
  // One step for each byte, so a CRLF pair and the two bytes of "ä" are both split across reads;
  // the reader has to keep incomplete pieces until the rest arrives.
  for (const char c : whole) bytewise.push_back({std::string(1, c)});
  // Events before a fault are still delivered. A block counts only once its blank line has come:
  // the "done" with a single line end is never passed on, and the run ends as incomplete. The
  // pending row has 6 bytes of "data: " and 262,139 letters, in all 262,145, one over 256 KiB,
  // without any line end. The byte 0xFF cannot occur in UTF-8.
  const std::vector<Row> rows = {
      {"bytes one at a time", bytewise, {"start", "text", "done"}},
      {"unknown type", {{sse_block(start_event())}, {sse_block(R"({"type":"note"})")}}, {"start", "error:STREAM_EVENT"}},
      {"start without a UUID task id",
       {{sse_block(R"({"type":"start","taskId":"t-9"})")}, {sse_block(R"({"type":"done"})")}}, {"start", "done"}},
      {"ends right after done", {{sse_block(R"({"type":"done"})")}}, {"done"}},
      {"ends after a text event", {{sse_block(R"({"type":"text","text":"a"})")}}, {"text", "error:STREAM_INCOMPLETE"}},
      {"a partial block at the end", {{sse_block(R"({"type":"text"})")}, {"data: {\"type\":\"done\"}\n"}},
       {"text", "error:STREAM_INCOMPLETE"}},
      {"262,145 pending bytes", {{"data: " + std::string(262'139, 'a')}}, {"error:STREAM_SIZE"}},
      {"invalid text", {{"data: \xFF\n\n"}}, {"error:STREAM_TEXT_INVALID"}},
      {"no JSON", {{sse_block("{")}}, {"error:STREAM_FORMAT"}},
  };
  for (const auto& row : rows) {
    CloudHarness h;
    h.sign_in();
    const std::string id = uuid(3);
    LoopbackServer server([&row](const ReceivedRequest&, int) { return event_stream(row.steps); }, true);
    h.serve(server);
    ASSERT_TRUE(h.call("start_task", start_args(task_request(id))).ok);
    const auto events = h.finished(id);
    EXPECT_EQ(types_of(events), row.types) << row.name;
    if (row.name == "start without a UUID task id") {
      // The event is passed on as it came, although its task id is no UUID.
      EXPECT_EQ(events[0]["event"]["taskId"], "t-9");
    }
    // Whatever way the run ended, no server id may stay recorded, or a later cancel under this
    // request id could find a stale one.
    EXPECT_FALSE(h.recorded_task_id(id).has_value()) << row.name;
  }
}

TEST(CloudTasks, SilenceAndTricklingEndTheTaskWithANetworkError) {
  CloudHarness h;
  h.sign_in();
  LoopbackServer server(
      [](const ReceivedRequest&, int index) {
        if (index == 0) {
          ScriptedReply reply;
          // Not even a status line is sent, so the run waits for the head of the answer.
          reply.hold_before_head = true;
          return reply;
        }
        // A trickle that never ends before the server stops.
        std::vector<BodyStep> steps;
        // 60,000 pieces at 100 ms make 6,000 seconds, far more than the total time-out of 2
        // seconds set below.
        for (int i = 0; i < 60'000; ++i) {
          steps.push_back({sse_block(R"({"type":"progress"})"), std::chrono::milliseconds(100)});
        }
        return event_stream(steps);
      },
      true);
  h.serve(server);
  // Silence: only the read time-out can end the task.
  h.services->timeouts.read = std::chrono::milliseconds(500);
  ASSERT_TRUE(h.call("start_task", start_args(task_request(uuid(4)))).ok);
  EXPECT_EQ(types_of(h.finished(uuid(4))).back(), "error:NETWORK_ERROR");
  // Trickling: every piece far within the read time-out, so only the total time-out can end the task.
  h.services->timeouts.read = std::chrono::minutes(30);
  h.services->timeouts.total = std::chrono::milliseconds(2'000);
  ASSERT_TRUE(h.call("start_task", start_args(task_request(uuid(4)))).ok);
  // Only the last event is looked at, because the list also holds the error of the silent run and
  // the progress events that came through before the time-out.
  EXPECT_EQ(types_of(h.finished(uuid(4))).back(), "error:NETWORK_ERROR");
}

// The endpoint's cancel route is answered by this script; the task route streams a start event (or
// nothing) and then holds the connection open.
struct CancelServer {
  // Atomic because the test changes it while the server is up and its script reads it. Both
  // settings are declared before the server, which uses them through this: they exist before it is
  // built and outlive it on destruction.
  std::atomic<int> cancel_status{200};
  bool send_start = true;
  LoopbackServer server{[this](const ReceivedRequest& request, int) {
                          // Recognised by the end of the path, so any task id is accepted here and
                          // the tests check the full target themselves.
                          if (request.target.ends_with("/cancel")) return reply_with(cancel_status.load(), "{}");
                          ScriptedReply reply;
                          if (!send_start) {
                            // Without a head the client learns no server id, which is the state
                            // needed for a cancel that can only act locally.
                            reply.hold_before_head = true;
                            return reply;
                          }
                          reply = event_stream({{sse_block(start_event(), event_id(1))}});
                          // Keeps the reader waiting after the start event, so the run ends only
                          // when the client closes the connection.
                          reply.hold_after_body = true;
                          return reply;
                        },
                        true};
  std::vector<ReceivedRequest> cancels() const {
    std::vector<ReceivedRequest> out;
    for (const auto& r : server.requests()) {
      if (r.target.ends_with("/cancel")) out.push_back(r);
    }
    return out;
  }
};

// Whether the reader has recorded the server id and passed the start event on (it records the id first), so
// that a cancel now comes after that event. With `starts`, that many start events.
bool started(CloudHarness& h, const std::string& id, std::ptrdiff_t starts = 1) {
  const auto types = types_of(h.task_events(id));
  // Counting matters when an id is used twice: the first run's start event stays in the list, so
  // only a second one shows that the new run has got that far.
  return h.recorded_task_id(id).has_value() && std::count(types.begin(), types.end(), "start") >= starts;
}

// Waits for a state; the limit only guards against a hang.
void wait_until(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(done());
}

TEST(CloudTasks, CancelStopsTheReaderFirstAndReachesTheServerOnceItsTaskIsKnown) {
  CloudHarness h;
  h.sign_in();
  CancelServer endpoint;
  h.serve(endpoint.server);
  const Json cancel_a{{"requestId", uuid(5)}};
  // A stopped reader has ended once the endpoint saw its held connection closed: nothing it emits after.
  int readers_stopped = 0;
  const auto reader_ended = [&] {
    ++readers_stopped;
    wait_until([&] { return endpoint.server.closed_by_client() >= readers_stopped; });
  };

  // Before the start event: the local stop only.
  endpoint.send_start = false;
  ASSERT_TRUE(h.call("start_task", start_args(task_request(uuid(5)))).ok);
  // Makes sure the request has reached the endpoint, so that the cancel meets a reader already
  // waiting for its answer and not one still connecting.
  wait_until([&] { return endpoint.server.requests().size() == 1; });
  // The local stop has worked, yet the answer is an error code, because with no server id known
  // the server's task could not be cancelled.
  EXPECT_EQ(h.call("cancel_task", cancel_a).code(), "CANCEL_LOCAL_ONLY");
  // The id leaves the registry by the time the cancel returns, without waiting for the reader to
  // end.
  EXPECT_FALSE(h.registered(uuid(5)));
  reader_ended();
  // Read only after the reader has ended: closing its connection must not add a NETWORK_ERROR
  // behind the ABORTED event.
  EXPECT_EQ(types_of(h.task_events(uuid(5))), (std::vector<std::string>{"error:ABORTED"}));
  EXPECT_EQ(h.task_events(uuid(5))[0]["event"]["message"], "Aufgabe abgebrochen.");
  EXPECT_TRUE(endpoint.cancels().empty());
  // Not running and nothing recorded: no event at all.
  EXPECT_EQ(h.call("cancel_task", cancel_a).code(), "CANCEL_LOCAL_ONLY");
  EXPECT_EQ(h.task_events(uuid(5)).size(), 1u);

  // After the start event: the recorded server id is cancelled on the server.
  endpoint.send_start = true;
  ASSERT_TRUE(h.call("start_task", start_args(task_request(uuid(6)))).ok);
  wait_until([&] { return started(h, uuid(6)); });
  EXPECT_EQ(*h.recorded_task_id(uuid(6)), kServerTask);
  // Passes a server id equal to the recorded one; a differing id is tried in the rows below.
  const Answer cancelled = h.call("cancel_task", Json{{"requestId", uuid(6)}, {"taskId", kServerTask}});
  EXPECT_TRUE(cancelled.ok) << cancelled.json;
  EXPECT_EQ(cancelled.json, "null");
  ASSERT_EQ(endpoint.cancels().size(), 1u);
  EXPECT_EQ(endpoint.cancels()[0].method, "POST");
  EXPECT_EQ(endpoint.cancels()[0].target, "/v1/tasks/" + kServerTask + "/cancel");
  EXPECT_EQ(endpoint.cancels()[0].header("authorization"), "Bearer " + std::string(kToken));
  // The cancel request has neither a body nor a content type; the task is named by the path alone.
  EXPECT_EQ(endpoint.cancels()[0].body, "");
  EXPECT_FALSE(endpoint.cancels()[0].has_header("content-type"));
  reader_ended();
  EXPECT_EQ(types_of(h.task_events(uuid(6))), (std::vector<std::string>{"start", "error:ABORTED"}));
  EXPECT_FALSE(any_event_holds(h, kToken));

  // The other outcomes, each after the local stop; each row has a request id of its own, so that no reader
  // of an earlier row is still about.
  struct Row {
    std::string name;
    Json args;
    // Whether a run is started and its server id recorded before the cancel; only then is there a
    // reader to wait for.
    bool start_first;
    int status;
    std::string code;
  };
  // The three rows with a bad or differing id must send nothing to the server. Where the ids
  // differ, uuid(99) is well formed but is not the recorded kServerTask. The last row has no run
  // and no record, so the given id alone is enough, and a 202 counts as confirmed like a 200.
  const std::vector<Row> rows = {
      {"request id no UUID", Json{{"requestId", "r-1"}}, false, 200, "TASK_REQUEST_ID_INVALID"},
      {"server id no UUID", Json{{"requestId", uuid(7)}, {"taskId", "t-1"}}, true, 200, "TASK_SERVER_ID_INVALID"},
      {"server ids differ", Json{{"requestId", uuid(14)}, {"taskId", uuid(99)}}, true, 200, "TASK_ID_MISMATCH"},
      {"server not confirming", Json{{"requestId", uuid(15)}}, true, 500, "CANCEL_NOT_CONFIRMED"},
      {"only the given id", Json{{"requestId", uuid(8)}, {"taskId", kServerTask}}, false, 202, ""},
  };
  for (const auto& row : rows) {
    // Set before the call, since the script reads it when the cancel request arrives.
    endpoint.cancel_status = row.status;
    const std::string request_id = row.args["requestId"];
    if (row.start_first) {
      ASSERT_TRUE(h.call("start_task", start_args(task_request(request_id))).ok);
      wait_until([&] { return started(h, request_id); });
    }
    const Answer answer = h.call("cancel_task", row.args);
    if (row.code.empty()) {
      EXPECT_TRUE(answer.ok) << row.name << ": " << answer.json;
    } else {
      EXPECT_EQ(answer.code(), row.code) << row.name;
    }
    EXPECT_FALSE(h.registered(request_id)) << row.name << ": the local reader is stopped whatever follows";
    if (row.start_first) {
      reader_ended();
      EXPECT_EQ(types_of(h.task_events(request_id)), (std::vector<std::string>{"start", "error:ABORTED"})) << row.name;
    }
  }
  EXPECT_EQ(endpoint.cancels().size(), 3u);  // the first, the unconfirmed and the given id
}

// The stopped reader clears the recorded server id as it ends; a cancel that it outruns still cancels the
// server task. The reader is given all the time it needs: the cancel's ABORTED event is held until the
// reader has ended and the record is gone.
TEST(CloudTasks, ACancelOutrunByItsStoppedReaderStillReachesTheServer) {
  CloudHarness h;
  h.sign_in();
  CancelServer endpoint;
  h.serve(endpoint.server);
  const std::string id = uuid(16);
  // The hook runs as an event is recorded and holds up the sender, here the cancel in the middle
  // of its work. No taskId is passed below and the record is gone when the hook returns, so the
  // cancel must have taken the server id before it emits ABORTED.
  h.events.on_record = [&](const tavik::testing::SentEvent& sent) {
    // Lets all other events through at once; blocking the start event would wait for a clean-up
    // that cannot have happened yet.
    if (sent.payload.find("ABORTED") == std::string::npos || sent.payload.find(id) == std::string::npos) return;
    wait_until([&] { return !h.recorded_task_id(id).has_value() && endpoint.server.closed_by_client() >= 1; });
  };
  ASSERT_TRUE(h.call("start_task", start_args(task_request(id))).ok);
  wait_until([&] { return started(h, id); });
  const Answer cancelled = h.call("cancel_task", Json{{"requestId", id}});
  EXPECT_TRUE(cancelled.ok) << cancelled.json;
  ASSERT_EQ(endpoint.cancels().size(), 1u);
  EXPECT_EQ(endpoint.cancels()[0].target, "/v1/tasks/" + kServerTask + "/cancel");
  EXPECT_EQ(types_of(h.task_events(id)), (std::vector<std::string>{"start", "error:ABORTED"}));
}

TEST(CloudTasks, AnOldReadersCleanUpLeavesANewerTaskOfTheSameIdAlone) {
  CloudHarness h;
  h.sign_in();
  CancelServer endpoint;
  h.serve(endpoint.server);
  const std::string id = uuid(9);
  ASSERT_TRUE(h.call("start_task", start_args(task_request(id))).ok);
  wait_until([&] { return started(h, id); });
  ASSERT_TRUE(h.call("cancel_task", Json{{"requestId", id}}).ok);
  // At once a reconnect under the same id, before the old reader has noticed its flag.
  ASSERT_TRUE(h.call("start_task", start_args(task_request(id))).ok);
  // The three requests are the first start, its cancel and the second start.
  wait_until([&] { return endpoint.server.requests().size() == 3; });
  // The old reader has ended once the endpoint saw its connection closed.
  wait_until([&] { return endpoint.server.closed_by_client() >= 1; });
  // The old reader's clean-up has the same request id as the new run; it must not take the new run
  // out of the registry.
  EXPECT_TRUE(h.registered(id));
  // Also requires a recorded server id, so the old clean-up must not have removed the new run's
  // record either.
  wait_until([&] { return started(h, id, 2); });
  EXPECT_EQ(types_of(h.task_events(id)), (std::vector<std::string>{"start", "error:ABORTED", "start"}));
}

TEST(CloudTasks, AtMostTwoRunsOfEitherKindAtOnce) {
  CloudHarness h;
  h.sign_in();
  CancelServer endpoint;
  h.serve(endpoint.server);
  // The AI commands share the registry.
  auto keys = std::make_shared<platform::MemoryCredentialStore>();
  // Built on the harness's own state and event sink, which is what makes both kinds of run count
  // against one limit.
  auto ai = std::make_shared<local_ai::AiServices>(local_ai::AiServices{
      h.state, h.events, h.runtime,
      [keys](std::string_view account) -> Expected<CredentialEntry, std::string> {
        return CredentialEntry(keys, std::string(account));
      },
      local_ai::AiHttpTimeouts{}});
  local_ai::register_ai_commands(h.dispatcher, ai);
  LoopbackServer model([](const ReceivedRequest&, int) {
    ScriptedReply reply;
    // The model never answers, so the AI run keeps its place until it is cancelled.
    reply.hold_before_head = true;
    return reply;
  });
  // The test server has a port of its own, so the address used for the ollama provider is mapped
  // to it.
  net::test_hooks::map_host("127.0.0.1", 11434, model.port());
  const auto ai_args = [](const std::string& id) {
    return Json{{"requestId", id}, {"system", "Du bist Tavik."}, {"input", "Hallo"}, {"provider", "ollama"},
                {"model", "llama3"}, {"effort", "high"}, {"maxTokens", 4096}};
  };

  ASSERT_TRUE(h.call("start_task", start_args(task_request(uuid(10)))).ok);
  // Only one run is active here, so the refusal is due to the repeated id and not to the limit.
  EXPECT_EQ(h.call("start_task", start_args(task_request(uuid(10)))).code(), "TASK_RUNNING") << "the same id again";
  ASSERT_TRUE(h.call("start_local_ai", ai_args(uuid(11))).ok);
  // A fresh id while one cloud task and one AI run are active: this time the refusal is due to the
  // limit. The message covers both causes.
  const Answer third = h.call("start_task", start_args(task_request(uuid(12))));
  EXPECT_EQ(third.code(), "TASK_RUNNING");
  EXPECT_EQ(third.value()["message"], "Es laufen bereits Aufgaben oder diese Anfrage wurde schon gestartet.");
  ASSERT_TRUE(h.call("cancel_local_ai", Json{{"requestId", uuid(11)}}).ok);
  // Waits until the AI run has left the registry, since the next start needs its place.
  wait_until([&] { return !h.registered(uuid(11)); });
  ASSERT_TRUE(h.call("start_task", start_args(task_request(uuid(12)))).ok);
  // The limit holds the other way round too: two cloud tasks keep an AI run out.
  EXPECT_EQ(h.call("start_local_ai", ai_args(uuid(13))).code(), "TASK_RUNNING") << "two cloud tasks run";
  // Ends the two runs still held open, 10 and 12; their answers are not of interest here.
  for (int n : {10, 12}) (void)h.call("cancel_task", Json{{"requestId", uuid(n)}});
  model.stop();
}

}  // namespace
}  // namespace tavik::cloud::testing
