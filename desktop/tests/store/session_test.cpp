// The sign-in session: bound to the configured Supabase origin, refused when malformed, and announced to
// both windows after every change.
#include "store/session.hpp"
#include "store/store_errors.hpp"
#include "store_fixture.hpp"

namespace tavik::store {
namespace {

constexpr const char* kProject = "https://proj.supabase.co";
constexpr const char* kOrigin = "https://proj.supabase.co";

class SessionTest : public testing::StoreTest {
 protected:
  // Writes the address straight into the settings without the checks of the configure command, so
  // tests can also set one that command would refuse.
  void configure(std::string url) { (*state_.settings.lock())->supabaseUrl = std::move(url); }
  std::optional<std::string> url(const char* text) { return std::string(text); }
  Result<std::string> get(std::optional<std::string> supabase_url) { return get_session(state_, supabase_url, files_); }
  // An absent session means signing out; an absent address is passed on as such and differs from
  // an empty one.
  Result<std::string> set(std::optional<std::string> session, std::optional<std::string> supabase_url,
                          std::string_view label = "workspace") {
    return set_session(state_, emitter_, label, session, supabase_url, files_);
  }
};

TEST_F(SessionTest, StoredSessionIsFoundByOriginNotByAddressText) {
  configure(kProject);
  ASSERT_EQ(*set(std::string(R"({"access_token":"t"})"), url(kProject), "bar"), "null");
  const auto sent = emitter_.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].label, "*");
  EXPECT_EQ(sent[0].event, "tavik:session-updated");
  EXPECT_EQ(sent[0].payload, R"({"windowLabel":"bar"})");
  // The plaintext keeps the session as a string, behind the version and the origin.
  EXPECT_EQ(**read_store_file("session.enc", files_),
            R"({"version":1,"supabaseOrigin":"https://proj.supabase.co","session":"{\"access_token\":\"t\"}"})");

  // The reply is JSON, so the session text is quoted once more.
  const std::string stored = R"("{\"access_token\":\"t\"}")";
  // Case, a closing slash, a path and the default port 443 do not change the origin.
  for (const char* same : {"https://proj.supabase.co", "https://PROJ.Supabase.co/", "https://proj.supabase.co/auth/v1",
                           "https://proj.supabase.co:443"}) {
    EXPECT_EQ(*get(url(same)), stored) << same;
  }
  // A missing, empty, http or foreign address and one with a query find nothing, and none of them
  // is an error.
  for (const std::optional<std::string>& other :
       {std::optional<std::string>(), url(""), url("http://proj.supabase.co"), url("https://other.supabase.co"),
        url("https://proj.supabase.co/?x")}) {
    EXPECT_EQ(*get(other), "null") << other.value_or("<absent>");
  }
  // Changing the configured address hides the session at once.
  configure("https://other.supabase.co");
  // The request and the file still agree here; the configured address alone decides.
  EXPECT_EQ(*get(url(kProject)), "null");
  configure("");
  EXPECT_EQ(*get(url(kProject)), "null");
}

TEST_F(SessionTest, RecordsThatDoNotFitAreNoSession) {
  configure(kProject);
  // The array form lists the three values in the order of the members and counts as the same
  // record. Members may be neither added, repeated nor left out.
  const struct {
    const char* what;
    std::string plaintext;
    bool found;
  } cases[] = {
      {"object", R"({"version":1,"supabaseOrigin":"https://proj.supabase.co","session":"{}"})", true},
      {"array form", R"([1,"https://proj.supabase.co","{}"])", true},
      {"white space around", " \n{\"version\":1,\"supabaseOrigin\":\"https://proj.supabase.co\",\"session\":\"{}\"}\t", true},
      {"extra member", R"({"version":1,"supabaseOrigin":"https://proj.supabase.co","session":"{}","x":1})", false},
      {"repeated member", R"({"version":1,"version":1,"supabaseOrigin":"https://proj.supabase.co","session":"{}"})", false},
      {"missing member", R"({"version":1,"supabaseOrigin":"https://proj.supabase.co"})", false},
      {"version 2", R"({"version":2,"supabaseOrigin":"https://proj.supabase.co","session":"{}"})", false},
      {"version 256", R"({"version":256,"supabaseOrigin":"https://proj.supabase.co","session":"{}"})", false},
      {"version as text", R"({"version":"1","supabaseOrigin":"https://proj.supabase.co","session":"{}"})", false},
      {"origin with a slash", R"({"version":1,"supabaseOrigin":"https://proj.supabase.co/","session":"{}"})", false},
      {"session as object", R"({"version":1,"supabaseOrigin":"https://proj.supabase.co","session":{}})", false},
      {"two-element array", R"([1,"https://proj.supabase.co"])", false},
      {"text after the value", R"({"version":1,"supabaseOrigin":"https://proj.supabase.co","session":"{}"} x)", false},
      {"not JSON", "garbage", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Sealed with the store's key, so the file opens and only its plaintext decides. The origin in
    // it must already be in its plain form: a closing slash is refused here, though a requested
    // address may have one.
    plant("session.enc", c.plaintext);
    auto reply = get(url(kProject));
    // A record that does not fit is answered like a missing one, not with an error.
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(*reply, c.found ? R"("{}")" : "null");
    EXPECT_EQ(read_session_envelope(c.plaintext, std::nullopt), std::nullopt);  // no expected origin: never
  }
}

TEST_F(SessionTest, UnopenableFileIsAnErrorAndStays) {
  configure(kProject);
  plant("session.enc", "{}", /*with_store_key=*/false);
  (void)files_.key(true);
  // Unlike a misfit record, a file that cannot be opened must not look like being signed out, so
  // get answers with an error.
  auto reply = get(url(kProject));
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().code, "STORE_AUTHENTICATION");
  EXPECT_TRUE(std::filesystem::exists(path("session.enc")));
}

TEST_F(SessionTest, SessionTextMustBeSmallWellFormedJson) {
  configure(kProject);
  // Builds arrays inside each other, for example nested(2) gives [[]].
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The two quotes count towards the size, so the text has exactly kMaxSessionBytes bytes. The
  // blank added in the second case leaves it valid JSON, so only the size can be the reason for
  // its refusal.
  const std::string at_limit = "\"" + std::string(kMaxSessionBytes - 2, 'a') + "\"";
  const struct {
    const char* what;
    std::string session;
    bool accepted;
  } cases[] = {
      {"32768 bytes", at_limit, true},
      {"32769 bytes", at_limit + " ", false},
      {"not JSON", "abc", false},
      {"a number", "42", true},
      {"text after the value", "{} {}", false},
      {"127 levels", nested(127), true},
      {"128 levels", nested(128), false},
      {"empty", "", false},
  };
  // Any JSON value is accepted, even a bare number; size, syntax and depth are what is checked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = set(c.session, url(kProject));
    EXPECT_EQ(reply.ok(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(reply.error().code, "SESSION_INVALID");
      EXPECT_EQ(reply.error().message, "Die Sitzungsdaten sind ungültig.");
    }
  }
}

TEST_F(SessionTest, SignInNeedsTheConfiguredOriginAndLeavesTheFileOtherwise) {
  configure(kProject);
  ASSERT_TRUE(set(std::string("{}"), url(kProject)).ok());
  // The stored text is kept for comparison, since every refused sign-in below must leave it as it
  // is.
  const auto before = **read_store_file("session.enc", files_);
  const auto events_before = emitter_.sent().size();
  // Here a missing address is refused, although signing out accepts one.
  const struct {
    const char* what;
    std::string configured;
    std::optional<std::string> requested;
  } cases[] = {
      {"nothing configured", "", url(kProject)},
      {"other project requested", kProject, url("https://other.supabase.co")},
      {"no address given", kProject, std::nullopt},
      {"refused address", kProject, url("http://proj.supabase.co")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    configure(c.configured);
    // This session differs from the stored "{}", so a write that slipped through would show in the
    // comparison.
    auto reply = set(std::string(R"({"new":true})"), c.requested);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().code, "SESSION_ORIGIN_MISMATCH");
    configure(kProject);
    EXPECT_EQ(**read_store_file("session.enc", files_), before);
  }
  // Refused sign-ins are not announced.
  EXPECT_EQ(emitter_.sent().size(), events_before);
}

TEST_F(SessionTest, SignOutRules) {
  // In the third case the configured localhost address gives no valid origin and the empty request
  // gives none either, so the two agree and the file goes. With a project configured, the same
  // empty request is refused.
  const struct {
    const char* what;
    std::string configured;
    std::optional<std::string> requested;
    bool deleted;
  } cases[] = {
      {"address absent: deleted whatever is configured", kProject, std::nullopt, true},
      {"matching address", kProject, url("https://PROJ.supabase.co/"), true},
      {"empty address, nothing valid configured", "https://localhost", url(""), true},
      {"empty address, project configured", kProject, url(""), false},
      {"other project", kProject, url("https://other.supabase.co"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto events_before = emitter_.sent().size();
    // Planted anew in each round, because the round before may have deleted it.
    plant("session.enc", R"({"version":1,"supabaseOrigin":"https://proj.supabase.co","session":"{}"})");
    configure(c.configured);
    auto reply = set(std::nullopt, c.requested, "bar");
    EXPECT_EQ(reply.ok(), c.deleted);
    EXPECT_EQ(std::filesystem::exists(path("session.enc")), !c.deleted);
    // A deletion sends one event, a refusal none.
    EXPECT_EQ(emitter_.sent().size() - events_before, c.deleted ? 1u : 0u);
    if (!c.deleted) {
      EXPECT_EQ(reply.error().code, "SESSION_ORIGIN_MISMATCH");
    }
  }
  // Signing out with no file still succeeds and still tells the windows.
  const auto events_before = emitter_.sent().size();
  // The last case was refused and left its file behind, so it is removed by hand.
  std::filesystem::remove(path("session.enc"));
  EXPECT_TRUE(set(std::nullopt, std::nullopt).ok());
  EXPECT_EQ(emitter_.sent().size() - events_before, 1u);
}

TEST_F(SessionTest, LockAndEventFailures) {
  configure(kProject);
  // The file is written before the event is sent, so a failing emitter turns the answer into an
  // error but does not undo the change.
  emitter_.fail = true;
  auto reply = set(std::string("{}"), url(kProject));
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().code, "NATIVE_STATE");
  EXPECT_TRUE(std::filesystem::exists(path("session.enc")));  // the change stays; only the event is missing

  // Both reading a session and working out the configured origin need the settings, so both fail
  // with the same code.
  testing::poison(state_.settings);
  EXPECT_EQ(get(url(kProject)).error().code, "NATIVE_STATE");
  EXPECT_EQ(configured_supabase_origin(state_).error().code, "NATIVE_STATE");
  // The settings are still poisoned as well, so at this point neither lock can be taken.
  testing::poison(state_.store_lock);
  EXPECT_EQ(set(std::nullopt, std::nullopt).error().code, "NATIVE_STATE");
}

}  // namespace
}  // namespace tavik::store
