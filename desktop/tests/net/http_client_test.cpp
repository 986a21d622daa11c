// The transport's rules: which addresses and headers it sends, what it never negotiates, and how it reports.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "loopback_server.hpp"
#include "net/http_client.hpp"

namespace tavik::net {
namespace {

using tavik::testing::LoopbackServer;
using tavik::testing::ReceivedRequest;
using tavik::testing::reply_with;
using tavik::testing::ScriptedReply;

// Time-outs far above anything a busy machine takes: where a test expects another failure (a refused
// certificate, a cancel), a time-out can never come first.
HttpClient client(bool local) {
  HttpClientSettings settings;
  settings.local = local;
  settings.user_agent = "Tavik/1.1.1";
  settings.connect_timeout = std::chrono::minutes(10);
  settings.read_timeout = std::chrono::minutes(10);
  return std::move(*HttpClient::create(settings));
}

struct HooksCleared {
  ~HooksCleared() { test_hooks::clear(); }
};

TEST(HttpClient, AddressesAndHeadersThatBreakTheRulesAreRefusedBeforeSending) {
  LoopbackServer server([](const ReceivedRequest&, int) { return reply_with(200, "{}"); });
  const std::string local_url = "http://127.0.0.1:" + std::to_string(server.port()) + "/x";
  struct Case {
    const char* name;
    bool local;
    std::string url;
    std::pair<std::string, std::string> header;
  };
  const Case cases[] = {
      {"line feed in a value", true, local_url, {"Authorization", "Bearer sk-secret\r\nX-Evil: 1"}},
      {"NUL in a value", true, local_url, {"X-Title", std::string("sk-secret\0b", 11)}},
      {"DEL in a value", true, local_url, {"X-Title", "sk-secret\x7f"}},
      {"blank in a name", true, local_url, {"X Title", "sk-secret"}},
      {"local name instead of the address", true, "http://localhost:" + std::to_string(server.port()) + "/x", {}},
      {"HTTPS to this computer", true, "https://127.0.0.1:" + std::to_string(server.port()) + "/x", {}},
      {"plain HTTP to a service", false, "http://api.openai.com/v1/models", {}},
      {"another scheme", false, "ftp://api.openai.com/x", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request;
    request.url = c.url;
    if (!c.header.first.empty()) request.headers.push_back(c.header);
    auto sent = client(c.local).send(request, nullptr);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind, TransportFailure::Refused);
    // The refusal does not repeat the value.
    if (!c.header.second.empty()) {
      EXPECT_EQ(sent.error().detail.find("sk-secret"), std::string::npos);
    }
  }
  EXPECT_EQ(server.connection_count(), 0);
  HttpRequest tab;
  tab.url = local_url;
  tab.headers.emplace_back("X-Title", "a\tb");
  EXPECT_TRUE(client(true).send(tab, nullptr));
}

TEST(HttpClient, LocalRequestsGoStraightToTheServerWithoutRedirectsOrCompression) {
  LoopbackServer server([](const ReceivedRequest& request, int) {
    if (request.method == "HEAD") return reply_with(200, "");
    ScriptedReply reply = reply_with(301, "moved");
    reply.headers.emplace_back("Location", "http://127.0.0.1:1/elsewhere");
    return reply;
  });
  // A configured proxy is never used for this computer.
  ::setenv("http_proxy", "http://127.0.0.1:9", 1);
  ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  HttpRequest get;
  get.url = base + "/models";
  auto sent = client(true).send(get, nullptr);
  ::unsetenv("http_proxy");
  ::unsetenv("ALL_PROXY");
  ASSERT_TRUE(sent) << sent.error().detail;
  EXPECT_EQ((*sent)->status(), 301);
  EXPECT_EQ((*sent)->header("location"), "http://127.0.0.1:1/elsewhere");
  auto body = (*sent)->read_body(3, nullptr);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->first, "mov");
  EXPECT_TRUE(body->second);

  HttpRequest head;
  head.method = HttpMethod::Head;
  head.url = base + "/latest.json";
  auto headed = client(true).send(head, nullptr);
  ASSERT_TRUE(headed);
  EXPECT_EQ((*headed)->status(), 200);
  auto rest = (*headed)->next_piece(nullptr);
  ASSERT_TRUE(rest);
  EXPECT_FALSE(rest->has_value());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);  // the redirect was not followed
  EXPECT_FALSE(requests[0].has_header("accept-encoding"));
  EXPECT_EQ(requests[0].header("user-agent"), "Tavik/1.1.1");
  EXPECT_EQ(requests[1].method, "HEAD");
}

TEST(HttpClient, ServicesAreReachedOverVerifiedTls) {
  HooksCleared cleared;
  LoopbackServer server([](const ReceivedRequest&, int) { return reply_with(200, "{\"ok\":true}"); }, true);
  test_hooks::map_host("api.openai.com", 443, server.port());
  HttpRequest request;
  request.url = "https://api.openai.com/v1/models";
  // Without the test CA the certificate is not trusted. The server answers the handshake at once, and the
  // client's time-outs are far above any delay, so the refusal is the only way this request can end.
  auto untrusted = client(false).send(request, nullptr);
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind, TransportFailure::Connect);

  test_hooks::trust_ca_file(tavik::testing::TestCertificates::get().ca_file.string());
  auto sent = client(false).send(request, nullptr);
  ASSERT_TRUE(sent) << sent.error().detail;
  auto body = (*sent)->read_body(1024, nullptr);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->first, "{\"ok\":true}");
}

TEST(HttpClient, HostMapsFromTextsAreTakenWholeOrNotAtAll) {
  HooksCleared cleared;
  LoopbackServer server([](const ReceivedRequest&, int) { return reply_with(200, "{\"ok\":true}"); }, true);
  const std::string port = std::to_string(server.port());
  const std::string ca = tavik::testing::TestCertificates::get().ca_file.string();
  HttpRequest request;
  request.url = "https://api.groq.com/openai/v1/models";
  // Each of these is refused and changes nothing: the request still goes to the real host, which the test
  // machine cannot reach under that name with the test CA.
  for (const std::string& refused : std::vector<std::string>{
           "api.groq.com:443", "api.groq.com:443:" + port + ":1", "API.groq.com:443:" + port, "api.groq.com:0:" + port,
        "api.groq.com:443:65536", "api.groq.com:443:" + port + " bad", "api.groq.com:44x:" + port,
        "api.groq.com::" + port}) {
    EXPECT_FALSE(test_hooks::apply(refused, ca)) << refused;
  }
  EXPECT_FALSE(test_hooks::apply("api.groq.com:443:" + port, "relative/ca.pem"));
  test_hooks::trust_ca_file(ca);
  auto unmapped = client(false).send(request, nullptr);
  EXPECT_FALSE(unmapped);
  test_hooks::clear();

  ASSERT_TRUE(test_hooks::apply("  127.0.0.1:11434:" + port + "  api.groq.com:443:" + port + " ", ca));
  auto sent = client(false).send(request, nullptr);
  ASSERT_TRUE(sent) << sent.error().detail;
  EXPECT_EQ((*sent)->status(), 200);
}

TEST(HttpClient, WaitsEndOnCancelOrTimeOut) {
  LoopbackServer server([](const ReceivedRequest&, int) {
    ScriptedReply reply;
    reply.hold_before_head = true;
    return reply;
  });
  HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/slow";
  HttpClientSettings settings;
  settings.local = true;
  settings.read_timeout = std::chrono::milliseconds(200);
  auto timed_out = HttpClient::create(settings)->send(request, nullptr);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().kind, TransportFailure::Timeout);

  int asked = 0;
  auto cancelled = client(true).send(request, [&] { return ++asked > 2; });
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, TransportFailure::Cancelled);

  // A signal raised by another thread wakes a wait that would otherwise sit out a long read time-out.
  auto signal = std::make_shared<CancelSignal>();
  const auto arrived = [&server] {
    for (const auto& received : server.requests()) {
      if (received.target == "/woken") return true;
    }
    return false;
  };
  std::thread raiser([&] {
    // Raised once this request waits for its head (the cancelled one above may never have reached the
    // server: on a busy machine the client can count its checks before it has connected).
    while (!arrived()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    signal->raise();
  });
  request.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/woken";
  settings.read_timeout = std::chrono::minutes(30);
  auto woken = HttpClient::create(settings)->send(request, CancelCheck(signal));
  raiser.join();
  ASSERT_FALSE(woken);
  // Had the wait sat out its read time-out, it would have ended with Timeout.
  EXPECT_EQ(woken.error().kind, TransportFailure::Cancelled);
}

// A transfer that ends (cancelled, or its response dropped before the body's end) closes its connection at
// once; while a DeferredClose lives, the connection stays open until it goes.
TEST(HttpClient, EndedTransfersCloseTheirConnectionsAtOnceOrWhenTheDeferredCloseGoes) {
  using namespace std::chrono_literals;
  for (const bool cancelled_before_head : {true, false}) {
    for (const bool deferred : {false, true}) {
      SCOPED_TRACE(std::string(cancelled_before_head ? "cancelled before the head" : "response dropped") +
                   (deferred ? ", deferred" : ""));
      LoopbackServer server([cancelled_before_head](const ReceivedRequest&, int) {
        ScriptedReply reply = reply_with(200, R"({"partial":)");
        reply.hold_before_head = cancelled_before_head;
        reply.hold_after_body = true;
        return reply;
      });
      HttpRequest request;
      request.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/held";
      const auto closed_soon = [&server] {
        const auto until = std::chrono::steady_clock::now() + 5min;
        while (std::chrono::steady_clock::now() < until && !server.client_closed()) std::this_thread::sleep_for(1ms);
        return server.client_closed();
      };
      {
        std::optional<DeferredClose> later;
        if (deferred) later.emplace();
        if (cancelled_before_head) {
          auto signal = std::make_shared<CancelSignal>();
          std::thread raiser([&] {
            while (server.requests().empty()) std::this_thread::sleep_for(1ms);
            signal->raise();
          });
          auto sent = client(true).send(request, CancelCheck(signal));
          raiser.join();
          ASSERT_FALSE(sent);
          EXPECT_EQ(sent.error().kind, TransportFailure::Cancelled);
        } else {
          auto sent = client(true).send(request, nullptr);
          ASSERT_TRUE(sent) << sent.error().detail;
        }
        if (deferred) {
          std::this_thread::sleep_for(50ms);
          EXPECT_FALSE(server.client_closed());
        } else {
          EXPECT_TRUE(closed_soon());
        }
      }
      EXPECT_TRUE(closed_soon());
    }
  }
}

}  // namespace
}  // namespace tavik::net
