// cloud_request and read_cloud_bootstrap through the command layer against loopback HTTPS endpoints.

#include <string>
#include <vector>

#include "cloud_harness.hpp"

namespace tavik::cloud::testing {
namespace {

// Builds the argument object of one cloud_request call. The caller's origin is preset to the API
// address that CloudHarness configures, so a test that calls the other service has to replace it,
// as supabase_args does. Body and headers are left out; tests add them to the returned object when
// they need them.
Json request_args(std::string service, std::string path, std::string method) {
  return Json{{"service", std::move(service)}, {"path", std::move(path)}, {"method", std::move(method)},
              {"expectedOrigin", "https://cloud.example.com"}};
}
// Starts from request_args and swaps the origin for the Supabase project's, because the command
// compares expectedOrigin with the configured address and refuses a difference as
// NATIVE_ORIGIN_MISMATCH.
Json supabase_args(std::string path, std::string method) {
  Json args = request_args("supabase", std::move(path), std::move(method));
  args["expectedOrigin"] = "https://project.supabase.co";
  return args;
}

// Gives the same 200 reply to whatever arrives, so the tests using it learn from the recorded
// requests, not from the reply, what the command did. The server is returned as a temporary and so
// is constructed directly in the caller's variable.
LoopbackServer ok_server() {
  return LoopbackServer([](const ReceivedRequest&, int) { return reply_with(200, R"({"ok":true})"); }, true);
}

// Runs the whole table against one harness and one server. The server's list of requests therefore
// grows by one for each accepted row and must stay as it was for a refused one, which is how a
// request that slipped out before its refusal would show.
TEST(CloudRoutes, EveryRouteRuleDecidesBeforeAnythingIsSent) {
  // The same UUID in two notations, upper case with hyphens and lower case without. Accepted rows
  // expect it back in the notation they used, so a route check that rewrote the id would fail
  // here.
  const std::string id = "0F3B2C1A-9D8E-4F70-A1B2-C3D4E5F60718";
  const std::string simple = "0f3b2c1a9d8e4f70a1b2c3d4e5f60718";
  // Refused rows end after the code; target and sent_as then stay empty and are not read.
  struct Row {
    std::string service, path, method;
    std::string code;     // empty: sent
    std::string target;   // what the endpoint receives when sent
    std::string sent_as;  // the method on the wire
  };
  // Methods match in any letter case and go out in capitals ("get" becomes "GET"), while paths and
  // service names are case-sensitive. A UUID passes in plain, hyphenated, braced or urn form, with
  // braces sent as %7B and %7D. Dot segments, also as %2e%2e, are refused in the path, yet
  // "?next=/../admin" passes because a query has no segments. A malformed path gives PATH_DENIED,
  // a well-formed one outside the table ROUTE_DENIED. The row with a NUL passes its length, 13,
  // since a plain literal would be cut at the NUL.
  const std::vector<Row> rows = {
      {"api", "/v1/usage?from=2024-01", "GET", "", "/v1/usage?from=2024-01", "GET"},
      {"api", "/v1/Usage", "GET", "ROUTE_DENIED"},
      {"api", "/v1/config", "get", "", "/v1/config", "GET"},
      {"api", "/health", "GET", "", "/health", "GET"},
      {"api", "/v1/documents", "GET", "", "/v1/documents", "GET"},
      {"api", "/v1/documents/not-a-uuid", "GET", "ROUTE_DENIED"},
      {"api", "/v1/documents/" + id + "/", "GET", "ROUTE_DENIED"},
      {"api", "/v1/documents/" + id, "put", "", "/v1/documents/" + id, "PUT"},
      {"api", "/v1/documents/{" + id + "}", "GET", "", "/v1/documents/%7B" + id + "%7D", "GET"},
      {"api", "/v1/documents/{" + simple + "}", "GET", "", "/v1/documents/%7B" + simple + "%7D", "GET"},
      {"api", "/v1/documents/urn:uuid:" + id, "GET", "", "/v1/documents/urn:uuid:" + id, "GET"},
      {"api", "/v1/documents/" + simple, "GET", "", "/v1/documents/" + simple, "GET"},
      {"api", "/v1/documents/" + id, "DELETE", "ROUTE_DENIED"},
      {"api", "/v1/tasks/" + id + "/cancel", "POST", "", "/v1/tasks/" + id + "/cancel", "POST"},
      {"api", "/v1/tasks/" + id + "/cancel", "GET", "ROUTE_DENIED"},
      {"api", "/v1/tasks/x/cancel", "POST", "ROUTE_DENIED"},
      {"api", "/v1/tasks", "GET", "ROUTE_DENIED"},
      {"api", "/v1/account/retention", "Put", "", "/v1/account/retention", "PUT"},
      {"api", "/v1/usage", "PUT", "ROUTE_DENIED"},
      {"api", "/v1/account/export", "GET", "", "/v1/account/export", "GET"},
      {"api", "/v1/account/data", "delete", "", "/v1/account/data", "DELETE"},
      {"api", "/v1/account/data/", "DELETE", "ROUTE_DENIED"},
      {"api", "/rest/v1/notes", "GET", "ROUTE_DENIED"},
      {"supabase", "/rest/v1/notes?id=eq.1", "patch", "", "/rest/v1/notes?id=eq.1", "PATCH"},
      {"supabase", "/storage/v1/object/a.png", "HEAD", "", "/storage/v1/object/a.png", "HEAD"},
      {"supabase", "/auth/v1/token?grant_type=refresh_token", "POST", "", "/auth/v1/token?grant_type=refresh_token",
       "POST"},
      {"supabase", "/rest/v1/notes", "OPTIONS", "ROUTE_DENIED"},
      {"supabase", "/functions/v1/x", "GET", "ROUTE_DENIED"},
      {"supabase", "/rest/v1", "GET", "ROUTE_DENIED"},
      {"supabase", "/v1/usage", "GET", "ROUTE_DENIED"},
      {"api", "", "GET", "PATH_DENIED"},
      {"api", "v1/usage", "GET", "PATH_DENIED"},
      {"api", "//cloud.example.com/v1/usage", "GET", "PATH_DENIED"},
      {"supabase", "/auth/v1/../admin", "GET", "PATH_DENIED"},
      {"supabase", "/rest/v1/./x", "GET", "PATH_DENIED"},
      {"supabase", "/rest/v1/%2e%2e", "GET", "PATH_DENIED"},
      {"supabase", "/rest/v1/x?filter=a%20b", "GET", "", "/rest/v1/x?filter=a%20b", "GET"},
      {"supabase", "/rest/v1/x?next=/../admin", "GET", "", "/rest/v1/x?next=/../admin", "GET"},
      {"api", "/v1/usage#top", "GET", "PATH_DENIED"},
      {"api", "/v1/usage?a=#", "GET", "PATH_DENIED"},
      {"api", "/v1\\usage", "GET", "PATH_DENIED"},
      {"api", std::string("/v1/usage?x=\0", 13), "GET", "PATH_DENIED"},
      {"API", "/v1/usage", "GET", "SERVICE_DENIED"},
      {"Supabase", "/rest/v1/x", "GET", "SERVICE_DENIED"},
      {"storage", "/v1/usage", "GET", "SERVICE_DENIED"},
  };
  CloudHarness h;
  auto server = ok_server();
  // Both service hosts are mapped to this one server, so rows of either service are counted in the
  // same list.
  h.serve(server);
  // Number of accepted rows so far, which is also the number of requests the server must have
  // recorded.
  std::size_t sent = 0;
  for (const auto& row : rows) {
    // Only the exact name "supabase" gets the Supabase origin. "Supabase", "API" and "storage" go
    // out with the API origin and must fail on the service name with SERVICE_DENIED.
    Json args = row.service == "supabase" ? supabase_args(row.path, row.method)
                                          : request_args(row.service, row.path, row.method);
    const Answer answer = h.call("cloud_request", args);
    const auto received = server.requests();
    if (row.code.empty()) {
      ASSERT_TRUE(answer.ok) << row.service << " " << row.method << " " << row.path << ": " << answer.json;
      // This has to stop the test on failure: if the request had not arrived, back() below would
      // be the request of an earlier row, or would read an empty list.
      ASSERT_EQ(received.size(), ++sent) << row.path;
      EXPECT_EQ(received.back().method, row.sent_as) << row.path;
      EXPECT_EQ(received.back().target, row.target);
      EXPECT_EQ(answer.value()["status"], 200);
    } else {
      EXPECT_EQ(answer.code(), row.code) << row.service << " " << row.method << " " << row.path << ": " << answer.json;
      // The counter was not raised, so a single extra request makes this row fail.
      EXPECT_EQ(received.size(), sent) << "a refused request reached the endpoint: " << row.path;
    }
  }
}

// The URL standard drops tabs and newlines anywhere and trims C0 controls and spaces at the ends before it
// resolves dot segments, so text that hides a dot segment from the segment check would still climb out of an
// allowed prefix once joined. Every such path is refused before anything is sent, with the Authorization header
// of the caller never leaving the program.
TEST(CloudRoutes, ControlCharactersAndTextTheParserDropsNeverReachTheEndpoint) {
  // A well-formed id, so that the hidden dot segment is what sets the tasks path below apart from
  // an allowed cancel route.
  const std::string id = "0F3B2C1A-9D8E-4F70-A1B2-C3D4E5F60718";
  struct Row {
    std::string service, path, method;
  };
  // The loops add 48 rows, four characters times ten paths with hidden dots and two without, and
  // the lines after them six more.
  std::vector<Row> rows;
  // The NUL is built by count, because std::string("\0") would be an empty string and its rows
  // would then test ordinary paths.
  for (const std::string& c : {std::string("\t"), std::string("\r"), std::string("\n"), std::string(1, '\0')}) {
    const std::string inside = "." + c + ".";  // ".<c>." : neither "." nor ".." as text
    const std::string after = ".." + c;        // "..<c>"
    for (const std::string& dots : {inside, after}) {
      // Once a tab is dropped, ".\t." reads "..", and two of them climb out of /rest/v1
      // altogether: "/rest/v1/../../functions/v1/admin" resolves to "/functions/v1/admin", under a
      // prefix that the route table refuses when it is asked for directly.
      rows.push_back({"supabase", "/rest/v1/" + dots + "/" + dots + "/functions/v1/admin", "GET"});
      rows.push_back({"supabase", "/auth/v1/" + dots + "/admin", "POST"});
      // Here the climb ends in another allowed prefix, /rest/v1/notes, so a check of the resolved
      // path alone would let it through. The expected refusal has to come from the text as given.
      rows.push_back({"supabase", "/storage/v1/" + dots + "/" + dots + "/rest/v1/notes", "GET"});
      rows.push_back({"api", "/v1/documents/" + dots + "/" + dots + "/v1/usage", "GET"});
      rows.push_back({"api", "/v1/tasks/" + id + "/" + dots + "/cancel", "POST"});
    }
    // These two rows hold no dots at all: the character is refused for itself, at the end of a
    // query and in the middle of one.
    rows.push_back({"supabase", "/rest/v1/notes?id=eq.1" + c, "GET"});
    rows.push_back({"api", "/v1/usage?from=" + c + "2024-01", "GET"});
  }
  // Other controls: trimmed at the end (so a last ".." would still resolve), or a DEL anywhere.
  rows.push_back({"supabase", "/rest/v1/..\x0c", "GET"});
  rows.push_back({"supabase", "/auth/v1/..\x01", "GET"});
  rows.push_back({"supabase", "/rest/v1/x\x7f", "GET"});
  // Without its last character this is the allowed route /v1/usage, so the control character is
  // the sole reason for the refusal.
  rows.push_back({"api", "/v1/usage\x1f", "GET"});
  // A trailing space is trimmed as well: the last ".. " turns into "..".
  rows.push_back({"supabase", "/rest/v1/.. ", "GET"});
  rows.push_back({"supabase", "/auth/v1/.. ", "POST"});

  CloudHarness h;
  auto server = ok_server();
  h.serve(server);
  for (const auto& row : rows) {
    Json args = row.service == "supabase" ? supabase_args(row.path, row.method)
                                          : request_args(row.service, row.path, row.method);
    // Authorization is a header the relay accepts, so it cannot be the cause of a refusal, and a
    // request that did get out would carry it into the failure message below.
    args["headers"] = Json{{"Authorization", "Bearer caller-token"}};
    // Counted anew before each call, so that a request that gets out is blamed on its own row and
    // not on all the rows after it.
    const std::size_t sent = server.requests().size();
    const Answer answer = h.call("cloud_request", args);
    // The path is printed through dump() because JSON escapes tabs, line ends and NULs, which
    // would otherwise garble the message.
    EXPECT_EQ(answer.code(), "PATH_DENIED") << row.service << " " << row.method << " " << Json(row.path).dump()
                                            << ": " << answer.json;
    const auto received = server.requests();
    // A nonfatal failure, so the remaining rows still run. The list has grown when this branch is
    // entered, which makes back() valid.
    if (received.size() != sent) {
      ADD_FAILURE() << Json(row.path).dump() << " reached " << received.back().method << " "
                    << received.back().target << " with Authorization " << received.back().header("authorization");
    }
  }
  // A clean request on the same harness still goes through.
  const std::size_t sent = server.requests().size();
  // Guards the table against passing for the wrong reason: a harness that refused every path would
  // satisfy all the rows above.
  ASSERT_TRUE(h.call("cloud_request", supabase_args("/rest/v1/notes?id=eq.1", "GET")).ok);
  ASSERT_EQ(server.requests().size(), sent + 1);
  EXPECT_EQ(server.requests().back().target, "/rest/v1/notes?id=eq.1");
}

// Changes the settings of one running harness before each call, so a command that kept the address
// from an earlier request would give the wrong code on a later row.
TEST(CloudRoutes, AddressesAndTheCallersOriginAreCheckedOnTheSettingsOfTheRequest) {
  CloudHarness h;
  auto server = ok_server();
  h.serve(server);
  struct Row {
    std::string api_url;
    std::string path;
    // Without a value the argument is sent as an explicit null, not left out.
    std::optional<std::string> expected_origin;
    std::string code;
  };
  const std::vector<Row> rows = {
      // Nothing configured decides before the path does.
      {"", "/v1/usage", "https://cloud.example.com", "NOT_CONFIGURED"},
      {"", "//bad", "https://cloud.example.com", "NOT_CONFIGURED"},
      {"http://cloud.example.com", "/v1/usage", "http://cloud.example.com", "HTTPS_REQUIRED"},
      {"https://cloud.example.com:8443", "/v1/usage", "https://cloud.example.com:8443", "HTTPS_REQUIRED"},
      // A malformed path is refused before the route table is consulted.
      {"https://cloud.example.com", "/v1/../x", "https://cloud.example.com", "PATH_DENIED"},
      {"https://cloud.example.com", "/v1/usage", std::nullopt, "NATIVE_ORIGIN_MISMATCH"},
      {"https://cloud.example.com", "/v1/usage", "https://cloud.example.com/", "NATIVE_ORIGIN_MISMATCH"},
      {"https://cloud.example.com", "/v1/usage", "https://CLOUD.example.com", "NATIVE_ORIGIN_MISMATCH"},
      {"https://cloud.example.com", "/v1/usage", "https://other.example.com", "NATIVE_ORIGIN_MISMATCH"},
      // The base's own path is replaced by the request's.
      {"https://Cloud.Example.com/prefix/", "/v1/usage", "https://cloud.example.com", ""},
  };
  for (const auto& row : rows) {
    h.configure(row.api_url, std::string(kSupabaseUrl));
    Json args = request_args("api", row.path, "GET");
    args["expectedOrigin"] = row.expected_origin ? Json(*row.expected_origin) : Json(nullptr);
    const Answer answer = h.call("cloud_request", args);
    if (row.code.empty()) {
      EXPECT_TRUE(answer.ok) << row.api_url << ": " << answer.json;
    } else {
      EXPECT_EQ(answer.code(), row.code) << row.api_url << " " << row.path << ": " << answer.json;
    }
  }
  // Only the last row is accepted, so one request in total proves that none of the refused rows
  // was sent. It stops the test on failure because the next line indexes the list.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/v1/usage");
}

// Accepted rows are compared with the raw head the server received, since a lookup by name would
// hide a change in the spelling of a header name.
TEST(CloudRelay, HeadersPassUnderTheCallersNamesOnlyWhenAllowedAndClean) {
  CloudHarness h;
  auto server = ok_server();
  h.serve(server);
  struct Row {
    Json headers;
    std::string code;  // empty: sent
  };
  // The longest header value that passes; the same string with one more byte is refused below.
  const std::string at_limit(8192, 'a');
  // One refused header is enough to stop the whole request, as the row pairing a good apikey with
  // Host shows. Line breaks are caught by the relay itself, because a value such as
  // "a\nX-Injected: 1" would otherwise become a header line of its own. An empty value is allowed.
  const std::vector<Row> rows = {
      {Json{{"Authorization", "Bearer abc"}, {"apikey", "anon"}, {"X-Client-Info", "supabase-js/2"}}, ""},
      {Json{{"aUtHoRiZaTiOn", "Bearer x"}}, ""},
      {Json{{"prefer", "return=representation"}, {"Accept", "application/vnd.pgrst.object+json"},
            {"x-supabase-api-version", "2024-01-01"}}, ""},
      {Json{{"apikey", at_limit}}, ""},
      {Json{{"apikey", ""}}, ""},
      {Json{{"Cookie", "a=b"}}, "HEADER_DENIED"},
      {Json{{"X-Custom", "1"}}, "HEADER_DENIED"},
      {Json{{"apikey", "ok"}, {"Host", "evil.example.com"}}, "HEADER_DENIED"},
      {Json{{"apikey", at_limit + "a"}}, "HEADER_DENIED"},
      {Json{{"apikey", "a\rb"}}, "HEADER_DENIED"},
      {Json{{"apikey", "a\nX-Injected: 1"}}, "HEADER_DENIED"},
      // Another control character is left to the HTTP layer, which refuses to send it.
      {Json{{"apikey", std::string("a\x01z")}}, "NETWORK_ERROR"},
  };
  std::size_t sent = 0;
  for (const auto& row : rows) {
    Json args = supabase_args("/rest/v1/notes", "GET");
    args["headers"] = row.headers;
    const Answer answer = h.call("cloud_request", args);
    if (row.code.empty()) {
      ASSERT_TRUE(answer.ok) << row.headers.dump() << ": " << answer.json;
      ASSERT_EQ(server.requests().size(), ++sent);
      const ReceivedRequest got = server.requests().back();
      for (const auto& [name, value] : row.headers.items()) {
        // Under the name as written, with the value as given.
        const std::string line = value.get<std::string>().empty() ? name + ":" : name + ": " + value.get<std::string>();
        // The line breaks on both sides make this a match of a whole header line, not of part of
        // one, and the pair added to the end of the head lets its last line match too. For an
        // empty apikey the text sought is "\r\napikey:\r\n", with no space after the colon.
        // Messages are cut to 60 characters because a value may have 8192.
        EXPECT_NE((got.head + "\r\n").find("\r\n" + line + "\r\n"), std::string::npos) << line.substr(0, 60);
      }
      EXPECT_EQ(got.header("user-agent"), "Tavik/0.1");
    } else {
      EXPECT_EQ(answer.code(), row.code) << row.headers.dump().substr(0, 80);
      // Holds for the NETWORK_ERROR row as well: that value passes the relay's own check but still
      // must not arrive.
      EXPECT_EQ(server.requests().size(), sent) << "a refused request reached the endpoint";
    }
  }
  // The command layer's own refusals of the argument's shape.
  Json args = supabase_args("/rest/v1/notes", "GET");
  // The value is a number where a string is required. Such a refusal carries a message text, so
  // these checks search the answer for it instead of comparing a code.
  args["headers"] = Json{{"apikey", 5}};
  EXPECT_NE(h.call("cloud_request", args).json.find("invalid args `headers` for command `cloud_request`"),
            std::string::npos);
  args["headers"] = Json::array({"apikey"});
  EXPECT_NE(h.call("cloud_request", args).json.find("invalid args `headers`"), std::string::npos);
  // The arguments are built afresh to get rid of the malformed headers, leaving the absent method
  // as the only thing wrong.
  args = supabase_args("/rest/v1/notes", "GET");
  args.erase("method");
  EXPECT_NE(h.call("cloud_request", args).json.find("invalid args `method`"), std::string::npos);
  EXPECT_EQ(server.requests().size(), sent);
}

// Checks that the relay adds no Content-Type when the caller gives none, even for a body that
// looks like JSON, and that it hands on the caller's own under either spelling of the name.
TEST(CloudRelay, BodiesGoOutAsGivenWithoutAContentTypeOfTheirOwn) {
  CloudHarness h;
  auto server = ok_server();
  h.serve(server);
  // 2'097'152 bytes, that is 2 x 1024 x 1024, the largest body that is accepted; one byte more
  // gives REQUEST_SIZE.
  const std::string limit_body(2'097'152, 'b');
  struct Row {
    std::string path, method;
    // Without a value the body argument is left out altogether, and the server must then see an
    // empty body.
    std::optional<std::string> body;
    Json headers;
    std::string code;
    std::string content_type;  // as received; "-" for none
  };
  const std::vector<Row> rows = {
      {"/rest/v1/notes", "POST", R"({"title":"Ä"})", Json{{"Content-Type", "application/json"}}, "", "application/json"},
      {"/rest/v1/notes?id=eq.1", "PATCH", R"({"title":"b"})", Json::object(), "", "-"},
      {"/rest/v1/notes?id=eq.1", "DELETE", "x=1", Json::object(), "", "-"},
      {"/storage/v1/object/a.txt", "PUT", "plain text", Json{{"content-type", "text/plain"}}, "", "text/plain"},
      {"/auth/v1/logout", "POST", std::nullopt, Json::object(), "", "-"},
      {"/rest/v1/big", "POST", limit_body, Json::object(), "", "-"},
      {"/rest/v1/big", "POST", limit_body + "b", Json::object(), "REQUEST_SIZE", ""},
  };
  std::size_t sent = 0;
  for (const auto& row : rows) {
    Json args = supabase_args(row.path, row.method);
    if (row.body) args["body"] = *row.body;
    args["headers"] = row.headers;
    const Answer answer = h.call("cloud_request", args);
    // A refused row leaves the counter alone, so the count after the table would expose it if it
    // had been sent.
    if (!row.code.empty()) {
      EXPECT_EQ(answer.code(), row.code);
      continue;
    }
    ASSERT_TRUE(answer.ok) << row.method << " " << row.path << ": " << answer.json;
    ASSERT_EQ(server.requests().size(), ++sent);
    const ReceivedRequest got = server.requests().back();
    EXPECT_EQ(got.method, row.method);
    EXPECT_EQ(got.body, row.body.value_or(""));
    // "-" stands for a header that was not sent, which keeps that case apart from one sent with an
    // empty value.
    EXPECT_EQ(got.has_header("content-type") ? got.header("content-type") : "-", row.content_type) << row.method;
  }
  // The size is the first check of all, before the service.
  Json args = request_args("nope", "//x", "GET");
  args["body"] = limit_body + "b";
  // The service "nope" and the path "//x" would each be refused with a code of their own, so
  // REQUEST_SIZE can only come from a check that runs before both.
  EXPECT_EQ(h.call("cloud_request", args).code(), "REQUEST_SIZE");
  EXPECT_EQ(server.requests().size(), sent);
}

// An error status or a redirect is a normal answer for the relay: the call succeeds and the status
// is handed to the caller, who has to judge it.
TEST(CloudRelay, EveryStatusIsAReplyWithTheAllowedResponseHeadersOnly) {
  struct Row {
    int status;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    Json expected_headers;
  };
  // Names come back in lower case, and headers outside the allowed set, here Location, Set-Cookie
  // and Server, are dropped. A value with a byte such as 0x80 or 0x01 costs only that header, not
  // the reply, while a tab inside a value is kept. Of two headers with the same name the first one
  // counts.
  const std::vector<Row> rows = {
      {404, {{"Content-Type", "application/json"}, {"X-Request-Id", "r-1\tr"}}, R"({"error":"missing"})",
       Json{{"content-type", "application/json"}, {"x-request-id", "r-1\tr"}}},
      {302, {{"Location", "https://other.example.com/"}, {"Content-Type", "text/plain; charset=utf-8"}}, "moved",
       Json{{"content-type", "text/plain; charset=utf-8"}}},
      {503, {{"Retry-After", "30"}, {"Content-Range", "0-9/10"}, {"Set-Cookie", "a=b"}, {"Server", "x"}}, "",
       Json{{"retry-after", "30"}, {"content-range", "0-9/10"}}},
      {200, {{"x-request-id", "a\x80z"}, {"Retry-After", std::string("1\x01")}}, "[]", Json::object()},
      {200, {{"X-Request-Id", "first"}, {"X-Request-Id", "second"}}, "{}", Json{{"x-request-id", "first"}}},
      {500, {}, "Fehler: ü", Json::object()},
  };
  // A new harness and server for each row, so that the request count at the end can be compared
  // with exactly one.
  for (const auto& row : rows) {
    CloudHarness h;
    // The script holds the row by reference, which works because the server is destroyed at the
    // end of the same turn of the loop.
    LoopbackServer server(
        [&row](const ReceivedRequest&, int) {
          ScriptedReply reply;
          reply.status = row.status;
          reply.headers = row.headers;
          reply.body.push_back({row.body});
          return reply;
        },
        true);
    h.serve(server);
    const Answer answer = h.call("cloud_request", request_args("api", "/v1/usage", "GET"));
    ASSERT_TRUE(answer.ok) << row.status << ": " << answer.json;
    // Compares the raw text, because parsing would lose the order of the fields: the first ten
    // characters are {"status": and the eleventh is the first digit, 4 for a 404.
    EXPECT_EQ(answer.json.substr(0, 11), "{\"status\":" + std::to_string(row.status).substr(0, 1));
    const Json reply = answer.value();
    EXPECT_EQ(reply["status"], row.status);
    EXPECT_EQ(reply["headers"], row.expected_headers) << row.status;
    EXPECT_EQ(reply["body"], row.body);
    EXPECT_EQ(server.requests().size(), 1u) << "a redirect was followed";
  }
}

// Each limit is tried at its exact size and one byte above it. The size may be known from
// Content-Length before the body is read or only be found out while reading, and both ways must
// end in the same code.
TEST(CloudRelay, ResponseLimitsHoldForAnnouncedAndStreamedBodies) {
  constexpr std::size_t kLimit = 4'194'304;
  // The export has a larger limit and an error code of its own. Both apply to the bare path only:
  // with "?full=1" added, a body of kLimit + 1 bytes is refused as an ordinary response.
  constexpr std::size_t kExport = 10'000'000;
  struct Row {
    std::string path;
    std::size_t size;
    // Whether the reply states its size in Content-Length up front.
    bool announced;
    std::string code;
    std::string service = "api";
    std::string method = "GET";
  };
  const std::vector<Row> rows = {
      {"/v1/usage", kLimit, false, ""},
      {"/v1/usage", kLimit, true, ""},
      {"/v1/usage", kLimit + 1, false, "RESPONSE_SIZE"},
      {"/v1/usage", kLimit + 1, true, "RESPONSE_SIZE"},
      {"/v1/account/export", kExport, false, ""},
      {"/v1/account/export", kExport + 1, false, "ACCOUNT_EXPORT_SIZE"},
      {"/v1/account/export", kExport + 1, true, "ACCOUNT_EXPORT_SIZE"},
      {"/v1/account/export?full=1", kLimit + 1, false, "RESPONSE_SIZE"},
      // A HEAD reply announces the object's length but carries no body.
      {"/storage/v1/object/big.bin", kLimit + 1, true, "", "supabase", "HEAD"},
  };
  for (const auto& row : rows) {
    CloudHarness h;
    LoopbackServer server(
        [&row](const ReceivedRequest& request, int) {
          ScriptedReply reply;
          reply.headers.emplace_back("Content-Type", "application/octet-stream");
          if (row.announced) reply.content_length = row.size;
          // Returns after the length was announced but before a body is added, so the client sees
          // a length of 4'194'305 and no bytes. A limit applied to the announced length alone
          // would wrongly refuse this reply.
          if (request.method == "HEAD") return reply;
          // The body goes out in pieces of 65'536 bytes with the remainder last: kLimit + 1 makes
          // 64 full pieces and one of a single byte, so the limit is crossed only by the final
          // piece.
          for (std::size_t sent = 0; sent < row.size; sent += 65'536) {
            reply.body.push_back({std::string(std::min<std::size_t>(65'536, row.size - sent), 'x')});
          }
          return reply;
        },
        true);
    h.serve(server);
    Json args = request_args(row.service, row.path, row.method);
    if (row.service == "supabase") args["expectedOrigin"] = "https://project.supabase.co";
    const Answer answer = h.call("cloud_request", args);
    if (row.code.empty()) {
      ASSERT_TRUE(answer.ok) << row.method << " " << row.path << " " << row.size << ": " << answer.json.substr(0, 200);
      // Takes the body by reference to avoid another copy of up to 10'000'000 characters.
      EXPECT_EQ(answer.value()["body"].get_ref<const std::string&>().size(), row.method == "HEAD" ? 0 : row.size);
    } else {
      EXPECT_EQ(answer.code(), row.code) << row.path << " " << row.size << (row.announced ? " announced" : "");
    }
  }
}

// One server plays four kinds of bad answer, chosen by the path, so each call below names its
// failure through an allowed route.
TEST(CloudRelay, InvalidTextSilenceAndTricklingEndTheRequest) {
  CloudHarness h;
  LoopbackServer server(
      [](const ReceivedRequest& request, int) {
        ScriptedReply reply;
        reply.headers.emplace_back("Content-Type", "text/plain");
        if (request.target == "/v1/usage") {
          reply.status = 500;
          // 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue it. The expected code is
          // RESPONSE_FORMAT, so broken text fails the call although a status of 500 alone would
          // not.
          reply.body.push_back({"ok \xC3\x28 broken"});
        } else if (request.target == "/v1/config") {
          reply.hold_before_head = true;  // silent
        } else if (request.target == "/health") {
          // Each piece within the read time-out, and no end before the server stops: only the total can end it.
          for (int i = 0; i < 40'000; ++i) reply.body.push_back({"x", std::chrono::milliseconds(150)});
        } else {
          reply.body.push_back({"partial", std::chrono::milliseconds(0)});
          reply.hold_after_body = true;  // the rest never comes
        }
        return reply;
      },
      true);
  h.serve(server);
  // Runs before the time-outs are shortened, since this answer is complete and a slow machine must
  // not turn it into a time-out.
  EXPECT_EQ(h.call("cloud_request", request_args("api", "/v1/usage", "GET")).code(), "RESPONSE_FORMAT");
  // Short time-outs only where the server never ends its answer, so that a time-out is the only way out.
  h.services->timeouts.read = std::chrono::milliseconds(600);
  // Pieces 150 ms apart keep resetting a 600 ms read time-out, so for /health it is the total that
  // ends the call, after about 16 pieces. The 40'000 pieces would take 100 minutes, far beyond the
  // five minutes the harness waits for an answer.
  h.services->timeouts.total = std::chrono::milliseconds(2'500);
  EXPECT_EQ(h.call("cloud_request", request_args("api", "/v1/config", "GET")).code(), "NETWORK_ERROR");
  EXPECT_EQ(h.call("cloud_request", request_args("api", "/health", "GET")).code(), "NETWORK_ERROR");
  EXPECT_EQ(h.call("cloud_request", request_args("api", "/v1/documents", "GET")).code(), "NETWORK_ERROR");
  // Nothing listens: a connection failure is the same code.
  LoopbackServer closed([](const ReceivedRequest&, int) { return reply_with(200, "{}"); }, true);
  // The port is noted while the server still runs and used after it has stopped, which gives an
  // address where a connection is refused.
  const auto port = closed.port();
  closed.stop();
  // Clears the old mapping to the running server, then sets up the certificate again together with
  // the new mapping, so that the dead port is the only difference from a working setup.
  net::test_hooks::clear();
  net::test_hooks::trust_ca_file(TestCertificates::get().ca_file.string());
  net::test_hooks::map_host("cloud.example.com", 443, port);
  EXPECT_EQ(h.call("cloud_request", request_args("api", "/v1/usage", "GET")).code(), "NETWORK_ERROR");
}

// The address travels as an argument because this command is used before one is in the settings;
// no expected origin goes with it.
Json bootstrap_args(std::string api_url) { return Json{{"apiUrl", std::move(api_url)}}; }

TEST(CloudBootstrap, ReadsTheConfigurationAtTheRootOfAPublicAddressOnly) {
  CloudHarness h;
  h.configure("", "");  // the address is not in the settings yet
  auto server = LoopbackServer(
      [](const ReceivedRequest&, int) {
        return reply_with(200, R"({"version":1,"auth":true})", "application/json; charset=utf-8");
      },
      true);
  h.serve(server);
  struct Row {
    std::string api_url;
    std::string code;  // empty: read
  };
  const std::vector<Row> rows = {
      {"https://cloud.example.com", ""},
      {"https://cloud.example.com/", ""},
      {"https://CLOUD.example.com:443/", ""},
      {"https://cloud.example.com/api", "BOOTSTRAP_ORIGIN_REQUIRED"},
      {"https://cloud.example.com/?x=1", "HTTPS_REQUIRED"},
      {"https://cloud.example.com/#x", "HTTPS_REQUIRED"},
      {"http://cloud.example.com", "HTTPS_REQUIRED"},
      {"https://user@cloud.example.com", "HTTPS_REQUIRED"},
      {"https://localhost", "HTTPS_REQUIRED"},
      {"", "HTTPS_REQUIRED"},
      {"https://cloud.example.com\t", "HTTPS_REQUIRED"},
      {"https://cloud.example.com/\xC2\x85", "HTTPS_REQUIRED"},
      {"https://cloud.example.com/" + std::string(2'048 - 26, 'a'), "BOOTSTRAP_ORIGIN_REQUIRED"},
      {"https://cloud.example.com/" + std::string(2'049 - 26, 'a'), "HTTPS_REQUIRED"},
  };
  std::size_t sent = 0;
  for (const auto& row : rows) {
    const Answer answer = h.call("read_cloud_bootstrap", bootstrap_args(row.api_url));
    if (row.code.empty()) {
      ASSERT_TRUE(answer.ok) << row.api_url << ": " << answer.json;
      // Compares the whole answer as text, which fixes the order of the fields and shows that the
      // body is handed on as a string and not as parsed JSON.
      EXPECT_EQ(answer.json,
                R"({"status":200,"headers":{"content-type":"application/json; charset=utf-8"},"body":"{\"version\":1,\"auth\":true}"})");
      ASSERT_EQ(server.requests().size(), ++sent);
      // The path is the command's own choice: the three accepted spellings of the address all lead
      // to the same target.
      EXPECT_EQ(server.requests().back().target, "/v1/config");
      EXPECT_EQ(server.requests().back().method, "GET");
      EXPECT_EQ(server.requests().back().header("accept"), "application/json");
    } else {
      EXPECT_EQ(answer.code(), row.code) << row.api_url.substr(0, 60);
    }
  }
  // The bar is refused before anything else, even before its arguments are read.
  EXPECT_EQ(h.call("read_cloud_bootstrap", bootstrap_args("https://cloud.example.com"), "bar").code(),
            "BOOTSTRAP_DENIED");
  // With no arguments at all the answer would otherwise be a complaint about their shape, so this
  // code shows that the window label is checked first.
  EXPECT_EQ(h.call("read_cloud_bootstrap", Json::object(), "bar").code(), "BOOTSTRAP_DENIED");
  EXPECT_EQ(server.requests().size(), sent);
}

TEST(CloudBootstrap, AnswersAreJudgedByStatusTypeSizeAndText) {
  struct Row {
    int status;
    // Without a value the reply has no Content-Type header.
    std::optional<std::string> content_type;
    std::string body;
    bool announced;
    std::string code;  // empty: the reply
  };
  // The type may be application/json in any case, with parameters, or a subtype ending in "+json"
  // with something before the plus. The size limit includes the two quotes: 32'766 letters make
  // 32'768 bytes and pass, 32'767 make 32'769 and fail, announced or not. An error status with
  // valid JSON is still a reply, but a redirect is an error here, unlike in cloud_request.
  const std::vector<Row> rows = {
      {200, "APPLICATION/JSON; charset=utf-8", "{}", false, ""},
      {200, "application/problem+json", "{}", false, ""},
      {200, "application/vnd.example+json", "[1]", false, ""},
      {404, "application/json", R"({"error":"none"})", false, ""},
      {500, "application/json", "null", false, ""},
      {301, "application/json", "{}", false, "BOOTSTRAP_REDIRECT"},
      {200, "text/json", "{}", false, "BOOTSTRAP_CONTENT_TYPE"},
      {200, "application/+json", "{}", false, "BOOTSTRAP_CONTENT_TYPE"},
      {200, "application/vnd example+json", "{}", false, "BOOTSTRAP_CONTENT_TYPE"},
      {200, "application/json\x80", "{}", false, "BOOTSTRAP_CONTENT_TYPE"},
      {200, std::nullopt, "{}", false, "BOOTSTRAP_CONTENT_TYPE"},
      {200, "application/json", "\"" + std::string(32'766, 'a') + "\"", false, ""},
      {200, "application/json", "\"" + std::string(32'767, 'a') + "\"", false, "BOOTSTRAP_SIZE"},
      {200, "application/json", "\"" + std::string(32'767, 'a') + "\"", true, "BOOTSTRAP_SIZE"},
      {200, "application/json", "", false, "BOOTSTRAP_JSON_INVALID"},
      {200, "application/json", "{\"a\":", false, "BOOTSTRAP_JSON_INVALID"},
      {200, "application/json", "\"\xC3\x28\"", false, "BOOTSTRAP_TEXT_INVALID"},
  };
  for (const auto& row : rows) {
    CloudHarness h;
    LoopbackServer server(
        [&row](const ReceivedRequest&, int) {
          ScriptedReply reply;
          reply.status = row.status;
          if (row.content_type) reply.headers.emplace_back("Content-Type", *row.content_type);
          // Points to a host that is mapped to this same server, so following the redirect would
          // show up as a second request in the count below.
          if (row.status == 301) reply.headers.emplace_back("Location", "https://cloud.example.com/v2/config");
          if (row.announced) reply.content_length = row.body.size();
          reply.body.push_back({row.body});
          return reply;
        },
        true);
    h.serve(server);
    const Answer answer = h.call("read_cloud_bootstrap", bootstrap_args("https://cloud.example.com"));
    if (row.code.empty()) {
      ASSERT_TRUE(answer.ok) << row.status << " " << row.content_type.value_or("-") << ": " << answer.json;
      const Json reply = answer.value();
      EXPECT_EQ(reply["status"], row.status);
      // The value comes back as the server spelled it, capitals included, although the check of
      // the type ignores case.
      EXPECT_EQ(reply["headers"], Json({{"content-type", *row.content_type}}));
      EXPECT_EQ(reply["body"], row.body);
    } else {
      EXPECT_EQ(answer.code(), row.code) << row.status << " " << row.content_type.value_or("-") << " "
                                         << row.body.size();
    }
    // Refused rows count one request too, because these refusals are decided from the answer and
    // not before sending.
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

// Covers the case that a read time-out cannot: a server that keeps sending a little at a time.
TEST(CloudBootstrap, OneDeadlineBoundsTheWholeRead) {
  CloudHarness h;
  // About 15 pieces fit into this deadline. All 30'000 would take 50 minutes, longer than the
  // harness waits, so the test cannot pass by reading to the end.
  h.services->timeouts.bootstrap = std::chrono::milliseconds(1'500);
  LoopbackServer server(
      [](const ReceivedRequest&, int) {
        ScriptedReply reply;
        reply.headers.emplace_back("Content-Type", "application/json");
        reply.body.push_back({"["});
        // The head comes at once, the body slowly: each piece well within the read time-out, and the body
        // never ends before the server stops, so only the one deadline can end the read.
        for (int i = 0; i < 30'000; ++i) reply.body.push_back({"1,", std::chrono::milliseconds(100)});
        // Closes the array, so the full body would be valid JSON and a NETWORK_ERROR cannot be put
        // down to its content.
        reply.body.push_back({"1]"});
        return reply;
      },
      true);
  h.serve(server);
  EXPECT_EQ(h.call("read_cloud_bootstrap", bootstrap_args("https://cloud.example.com")).code(), "NETWORK_ERROR");
}

}  // namespace
}  // namespace tavik::cloud::testing
