// The store against a real gnome-keyring (run through scripts/harness/with-keyring, which gives a fresh HOME
// and an unlocked keyring): the key is made by the first writer only, two windows' saves follow the conflict
// rule, and a stored session is bound to its Supabase origin.
#include <gtest/gtest.h>

#include <thread>

#include "lib/native_state.hpp"
#include "recording_emitter.hpp"
#include "store/session.hpp"
#include "store/workspace.hpp"
#include "tavik/paths.hpp"

namespace tavik::store {
namespace {

TEST(RealKeyring, ReaderMakesNoKeyAndFirstWriterDoes) {
  NativeState state;
  tavik::testing::RecordingEmitter emitter;
  // Precondition: the keyring holds no store key yet. With a key left from an earlier run the rest
  // would prove nothing, so the test stops here.
  ASSERT_EQ(get_or_create_store_key(false).error().code, "KEYCHAIN_UNAVAILABLE");
  // Without a key there is no workspace to read, which is the answer null and not an error.
  EXPECT_EQ(*load_workspace(state), "null");
  // The load above must not have created the key as a side effect.
  EXPECT_EQ(get_or_create_store_key(false).error().code, "KEYCHAIN_UNAVAILABLE");
  ASSERT_TRUE(save_workspace(state, emitter, "workspace", "{}", std::nullopt).ok());
  EXPECT_TRUE(get_or_create_store_key(false).ok());
  // load_workspace answers in JSON, so the stored text {} comes back as a quoted string.
  EXPECT_EQ(*load_workspace(state), "\"{}\"");
  EXPECT_TRUE(std::filesystem::exists(*app_data_folder() / "workspace.enc"));
}

TEST(RealKeyring, TwoWindowsSavingFromOneRevision) {
  NativeState state;
  tavik::testing::RecordingEmitter emitter;
  const std::string base = R"({"round":"base"})";
  // The expected revision is that of "{}", the text the test before this one saved. This test
  // therefore relies on running after it in the same HOME.
  auto first = save_workspace(state, emitter, "workspace", base, workspace_revision("{}"));
  ASSERT_TRUE(first.ok()) << first.error().code;
  const std::string r0 = workspace_revision(base);
  for (int round = 0; round < 10; ++round) {
    // load_workspace_blocking gives the stored text itself and not a JSON string, so its revision
    // is the one the next save is checked against.
    const std::string base_revision = workspace_revision(*load_workspace_blocking(state).value());
    // Both start as failures, so a save that never assigned its result could not pass for a
    // winner.
    Result<std::string> bar = fail(errors::NATIVE_STATE), workspace = fail(errors::NATIVE_STATE);
    const std::string bar_text = "{\"bar\":" + std::to_string(round) + "}";
    const std::string workspace_text = "{\"workspace\":" + std::to_string(round) + "}";
    // Both threads offer the same revision and either may come first. The first save changes the
    // stored text, so the other's revision is out of date. The captured references stay valid
    // because both threads are joined in this round.
    std::thread a([&] { bar = save_workspace(state, emitter, "bar", bar_text, base_revision); });
    std::thread b([&] { workspace = save_workspace(state, emitter, "workspace", workspace_text, base_revision); });
    a.join();
    b.join();
    // True when exactly one save succeeded. The test must stop otherwise, since the next lines
    // read the loser's error.
    ASSERT_NE(bar.ok(), workspace.ok()) << "exactly one of two saves from the same revision wins";
    const auto& loser = bar.ok() ? workspace : bar;
    EXPECT_EQ(loser.error().code, "WORKSPACE_CONFLICT");
    const std::string& winner_text = bar.ok() ? bar_text : workspace_text;
    EXPECT_EQ(*load_workspace_blocking(state).value(), winner_text);
    // Only the winner announces its save, so the last event names the winning window.
    EXPECT_EQ(emitter.sent().back().payload, std::string("{\"windowLabel\":\"") + (bar.ok() ? "bar" : "workspace") + "\"}");
  }
  // One event from the base save and one from each of the 10 rounds; the 10 losers sent none.
  EXPECT_EQ(emitter.sent().size(), 11u);
  (void)r0;
}

TEST(RealKeyring, SessionIsBoundToItsSupabaseOrigin) {
  NativeState state;
  tavik::testing::RecordingEmitter emitter;
  (*state.settings.lock())->supabaseUrl = "https://proj.supabase.co";
  // Differs from the configured address in case and path but has the same origin.
  const std::optional<std::string> project = "https://Proj.Supabase.co/auth/v1";
  ASSERT_TRUE(set_session(state, emitter, "bar", std::string(R"({"access_token":"a"})"), project).ok());
  EXPECT_EQ(*get_session(state, project), R"("{\"access_token\":\"a\"}")");
  // Reading with a foreign address gives null, while writing with one is an error.
  EXPECT_EQ(*get_session(state, std::string("https://other.supabase.co")), "null");
  EXPECT_EQ(set_session(state, emitter, "bar", std::string("{}"), std::string("https://other.supabase.co")).error().code,
            "SESSION_ORIGIN_MISMATCH");

  (*state.settings.lock())->supabaseUrl = "https://other.supabase.co";
  // The requested address fits the file but no longer the configured one. In the next check it
  // fits the configured address but not the file. A session is returned only when all three agree.
  EXPECT_EQ(*get_session(state, project), "null");
  EXPECT_EQ(*get_session(state, std::string("https://other.supabase.co")), "null");
  // The session read as configure reads it: present but foreign to the configured origin.
  auto text = read_store_file(kSessionFile);
  ASSERT_TRUE(text.ok() && text->has_value());
  EXPECT_FALSE(read_session_envelope(**text, *configured_supabase_origin(state)).has_value());
  // The file was only hidden, not changed: under its own origin it still reads.
  EXPECT_TRUE(read_session_envelope(**text, std::string("https://proj.supabase.co")).has_value());

  // Signing out without an address deletes the file even though it belongs to another project than
  // the configured one.
  ASSERT_TRUE(set_session(state, emitter, "workspace", std::nullopt, std::nullopt).ok());
  EXPECT_FALSE(std::filesystem::exists(*app_data_folder() / "session.enc"));
  // One event for the sign-in and one for the sign-out; the refused write sent none.
  EXPECT_EQ(emitter.sent().size(), 2u);
}

}  // namespace
}  // namespace tavik::store
