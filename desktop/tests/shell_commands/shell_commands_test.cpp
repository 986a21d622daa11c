// The shell's commands through the dispatcher, with fake desktop services and a private store.
#include <gtest/gtest.h>

#include <future>

#include "command_caller.hpp"
#include "fake_shell_services.hpp"
#include "shell_commands/shell_commands.hpp"
#include "store/session.hpp"
#include "store_fixture.hpp"
#include "tavik/language.hpp"

namespace tavik::shell {
namespace {

using Answer = tavik::testing::CommandAnswer;

// The desktop's surfaces as records.
struct Surfaces {
  // One entry is added for each call, so a test can tell a title set again from one left alone.
  std::vector<std::string> titles;
  // Each entry is the whole item list of one call, so tray[0][2] is the third item of the first
  // list.
  std::vector<std::vector<platform::TrayItem>> tray;
  // This matches the shortcut a fresh settings record holds, so a configure that names no shortcut
  // finds it registered and asks for no change.
  std::string registered = "CommandOrControl+Shift+D";
  // Holds accepted changes only; a refused one leaves no trace here.
  std::vector<std::string> shortcut_changes;
  bool refuse_shortcut = false;
  bool bar_exists = true;
  bool bar_fails = false;
  // Stays empty until a change succeeds, which keeps "not touched" apart from "set to false".
  std::optional<bool> bar_on_top;
};

class ShellCommandsTest : public store::testing::StoreTest {
 protected:
  // The callbacks capture this and look at surfaces_ when they are called, so a test can flip a
  // flag after the commands are registered and the next call sees it.
  void SetUp() override {
    StoreTest::SetUp();
    ConfigureSurfaces s;
    s.set_workspace_title = [this](const std::string& t) { surfaces_.titles.push_back(t); };
    s.set_tray_items = [this](const std::vector<platform::TrayItem>& items) { surfaces_.tray.push_back(items); };
    s.shortcut_registered = [this](const std::string& text) { return surfaces_.registered == text; };
    // A refusal returns before either record is touched, so the earlier shortcut stays the
    // registered one, as the tests of a refused change expect.
    s.change_shortcut = [this](const std::string& text) -> Status {
      if (surfaces_.refuse_shortcut) return fail(errors::SHORTCUT_UNAVAILABLE);
      surfaces_.shortcut_changes.push_back(text);
      surfaces_.registered = text;
      return {};
    };
    // The answer has three values: nullopt for no bar, false for a bar that could not be changed,
    // true for success. Existence is checked first, so bar_exists = false wins even while
    // bar_fails is still set.
    s.set_bar_always_on_top = [this](bool on_top) -> std::optional<bool> {
      if (!surfaces_.bar_exists) return std::nullopt;
      if (surfaces_.bar_fails) return false;
      surfaces_.bar_on_top = on_top;
      return true;
    };
    // The capture flag and the log folder are handed over as functions, so changes a test makes
    // later take effect on its next call. The version text comes back unchanged in app_info.
    services_ = std::make_unique<ShellServices>(ShellServices{
        state_, launch_, emitter_, "1.1.1", opener_, autostart_, s, [this] { return capture_; },
        [this] { return log_folder_; }, files_});
    register_shell_commands(dispatcher_, *services_);
    set_language_from_locale("de");
  }

  // Sends one command as the window named by label. A missing answer fails the test but does not
  // stop it, since ASSERT cannot be used in a function that returns a value; the caller then gets
  // an empty Answer.
  Answer call(std::string name, std::string args, std::string label = "workspace") {
    auto answer = tavik::testing::call_command(dispatcher_, std::move(name), std::move(args), std::move(label));
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(Answer{});
  }


  // Returns a copy; the lock is held only until the end of this expression, so a later call can
  // take it again.
  NativeSettings stored() { return **state_.settings.lock(); }
  // Writes a session file bound to the given origin directly, without set_session, so neither its
  // origin check nor its event takes part.
  void plant_session(std::string_view origin) {
    store::SessionEnvelope record;
    record.supabaseOrigin = std::string(origin);
    record.session.assign("{}");
    const auto text = store::write_session_envelope_json(record);
    plant("session.enc", std::string_view(text.data(), text.size()));
  }

  // Must be declared before dispatcher_, which takes it in its initializer; members are built in
  // the order of declaration.
  Runtime runtime_{[](const std::string&) {}};
  Dispatcher dispatcher_{runtime_, [](const std::string&) {}};
  Launch launch_;
  platform::FakeDesktopOpener opener_;
  platform::FakeAutostart autostart_;
  bool capture_ = true;
  // Empty means that no log folder can be named, which open_log_folder answers with
  // LOG_FOLDER_UNAVAILABLE.
  std::optional<std::filesystem::path> log_folder_;
  Surfaces surfaces_;
  std::unique_ptr<ShellServices> services_;
};

TEST_F(ShellCommandsTest, ConfigureSwitchesLanguageAtOnceEvenWhenTheRecordIsRefused) {
  // The locale comes with blanks, a region and an encoding and must still count as English. The
  // http address makes the same call fail, which shows that the language is switched before the
  // failure can end the command.
  const auto refused = call("configure", R"({"settings":{"locale":" en_GB.UTF-8 ","apiUrl":"http://api.example.com"}})");
  EXPECT_EQ(refused.code(), "HTTPS_REQUIRED");
  EXPECT_TRUE(use_english());
  // SetUp chose German, so this one entry is the switch to English.
  ASSERT_EQ(surfaces_.titles, std::vector<std::string>{"Tavik — Workspace"});
  ASSERT_EQ(surfaces_.tray.size(), 1u);
  EXPECT_EQ(surfaces_.tray[0][0].text, "Open Tavik bar");
  EXPECT_EQ(surfaces_.tray[0][1].text, "Open workspace");
  EXPECT_EQ(surfaces_.tray[0][2].text, "Quit Tavik");
  EXPECT_EQ(stored().apiUrl, "");  // the record is not stored

  // The same language again re-texts nothing; German does.
  EXPECT_TRUE(call("configure", R"({"settings":{"locale":"en@variant"}})").ok);
  // "en@variant" is English as well, so the title count stays at 1.
  EXPECT_EQ(surfaces_.titles.size(), 1u);
  // Upper case is accepted too: "DE" switches back to German and adds a second title and tray
  // list.
  EXPECT_TRUE(call("configure", R"({"settings":{"locale":"DE"}})").ok);
  EXPECT_EQ(surfaces_.titles.back(), "Tavik — Arbeitsbereich");
  EXPECT_EQ(surfaces_.tray.back()[2].text, "Tavik beenden");
  EXPECT_FALSE(use_english());
}

TEST_F(ShellCommandsTest, ConfigureRefusalsAndTheirCodes) {
  struct Case {
    const char* settings;
    const char* code;
  };
  // Using https is not enough: a localhost Supabase address and an API address with a query are
  // refused as well. An empty shortcut is an error and does not stand for the default.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"supabaseUrl":"https://localhost"})", "HTTPS_REQUIRED"},
           {R"({"apiUrl":"https://api.example.com?x=1"})", "HTTPS_REQUIRED"},
           {R"({"supabaseAnonKey":"service"})", "PUBLIC_KEY_REQUIRED"},
           {R"({"shortcut":""})", "SHORTCUT_INVALID"},
           {R"({"shortcut":"Ctrl+Nope"})", "SHORTCUT_INVALID"},
       }) {
    // Wraps the case in the command's argument, for example {"settings":{"shortcut":""}}.
    const auto answer = call("configure", std::string(R"({"settings":)") + c.settings + "}");
    EXPECT_EQ(answer.code(), c.code) << c.settings;
  }
  // Refused at decoding: the channel's argument error, nothing applied.
  const auto null_url = call("configure", R"({"settings":{"apiUrl":null}})");
  // A member may be left out, as the calls with empty settings show, but null is not taken for a
  // missing one.
  EXPECT_FALSE(null_url.ok);
  EXPECT_NE(null_url.json.find("invalid args `settings` for command `configure`"), std::string::npos);
  // The settings argument itself is required, even though all its members may be absent.
  EXPECT_FALSE(call("configure", "{}").ok);
  // Neither the shortcut nor the bar was touched by any call above, so every one of these refusals
  // comes before the first change to the desktop.
  EXPECT_TRUE(surfaces_.shortcut_changes.empty());
  EXPECT_FALSE(surfaces_.bar_on_top.has_value());
}

TEST_F(ShellCommandsTest, ConfigureRegistersAChangedShortcutOnceAndKeepsTheOldOneWhenRefused) {
  EXPECT_TRUE(call("configure", R"({"settings":{}})").ok);
  EXPECT_TRUE(surfaces_.shortcut_changes.empty());  // the default is registered already
  // With alwaysOnTop left out the bar is put on top, so true is the default.
  EXPECT_EQ(surfaces_.bar_on_top, true);

  // The same settings are sent twice. The second call finds Alt+F5 registered and asks for no
  // change, hence the single entry below.
  EXPECT_TRUE(call("configure", R"({"settings":{"shortcut":"Alt+F5","alwaysOnTop":false}})").ok);
  EXPECT_TRUE(call("configure", R"({"settings":{"shortcut":"Alt+F5","alwaysOnTop":false}})").ok);
  EXPECT_EQ(surfaces_.shortcut_changes, std::vector<std::string>{"Alt+F5"});
  EXPECT_EQ(surfaces_.bar_on_top, false);
  EXPECT_EQ(stored().shortcut, "Alt+F5");

  // A refused change keeps the old shortcut in effect and in the record; the rest of the record is stored.
  surfaces_.refuse_shortcut = true;
  // The answer is an error although most of the record is stored: the checks below find the new
  // API address next to the old shortcut.
  EXPECT_EQ(call("configure", R"({"settings":{"shortcut":"Ctrl+Shift+K","apiUrl":"https://api.example.com"}})").code(),
            "SHORTCUT_UNAVAILABLE");
  EXPECT_EQ(surfaces_.registered, "Alt+F5");
  EXPECT_EQ(stored().shortcut, "Alt+F5");
  EXPECT_EQ(stored().apiUrl, "https://api.example.com");

  // A bar that cannot be changed: WINDOW_ACTION and the record unchanged; no bar at all is no failure.
  surfaces_.refuse_shortcut = false;
  // From here on the bar exists but cannot be changed. Unlike a refused shortcut, this ends
  // configure before the record is stored, so the API address from the call before must survive.
  surfaces_.bar_fails = true;
  EXPECT_EQ(call("configure", R"({"settings":{"shortcut":"Alt+F5","apiUrl":"https://cloud.example.com"}})").code(),
            "WINDOW_ACTION");
  EXPECT_EQ(stored().apiUrl, "https://api.example.com");
  // bar_fails is still true, but the fake checks for the bar first and answers nullopt, which
  // configure treats as nothing to do.
  surfaces_.bar_exists = false;
  EXPECT_TRUE(call("configure", R"({"settings":{"shortcut":"Alt+F5","apiUrl":"https://cloud.example.com"}})").ok);
  EXPECT_EQ(stored().apiUrl, "https://cloud.example.com");
  // Alt+F5 was registered throughout the last calls, so the list has not grown since the first
  // change.
  EXPECT_EQ(surfaces_.shortcut_changes, std::vector<std::string>{"Alt+F5"});
}

TEST_F(ShellCommandsTest, ADefaultShortcutTakenAtStartHoldsBackNoOtherSetting) {
  // Another program held the default when the program started: nothing is registered.
  surfaces_.registered.clear();
  // With nothing registered and every change refused, configure has to try the default and fail.
  surfaces_.refuse_shortcut = true;
  // The planted session belongs to project a while the settings below name project b, so this
  // configure also has a session to drop.
  plant_session("https://a.supabase.co");
  // No shortcut is named here, so the default is the one configure tries to register.
  const char* settings =
      R"({"settings":{"apiUrl":"https://api.example.com","supabaseUrl":"https://b.supabase.co",)"
      R"("supabaseAnonKey":"sb_publishable_x","alwaysOnTop":false,"localRetentionDays":7}})";
  EXPECT_EQ(call("configure", settings, "bar").code(), "SHORTCUT_UNAVAILABLE");
  const NativeSettings now = stored();
  EXPECT_EQ(now.apiUrl, "https://api.example.com");
  EXPECT_EQ(now.supabaseUrl, "https://b.supabase.co");
  EXPECT_EQ(now.supabaseAnonKey, "sb_publishable_x");
  EXPECT_EQ(now.localRetentionDays, 7);
  // The record keeps the default although it is not registered; that lets a later configure try it
  // again.
  EXPECT_EQ(now.shortcut, "CommandOrControl+Shift+D");
  EXPECT_EQ(surfaces_.bar_on_top, false);
  // The session of the project configured before is dropped as with any other configure.
  EXPECT_FALSE(std::filesystem::exists(path("session.enc")));
  // The drop was announced once, even though the command itself answered with an error.
  ASSERT_EQ(emitter_.sent().size(), 1u);

  // Each configure tries again; once the other program lets the combination go, it is registered.
  EXPECT_EQ(call("configure", settings, "bar").code(), "SHORTCUT_UNAVAILABLE");
  // The next call with the same settings now succeeds, and the list below holds one entry because
  // the two refused attempts were not recorded.
  surfaces_.refuse_shortcut = false;
  EXPECT_TRUE(call("configure", settings, "bar").ok);
  EXPECT_EQ(surfaces_.shortcut_changes, std::vector<std::string>{"CommandOrControl+Shift+D"});
  // The default is registered by now, so this call asks for no further change.
  EXPECT_TRUE(call("configure", settings, "bar").ok);
  EXPECT_EQ(surfaces_.shortcut_changes.size(), 1u);
}

TEST_F(ShellCommandsTest, ConfigureDropsASessionOfAnotherProjectOnly) {
  plant_session("https://a.supabase.co");
  EXPECT_TRUE(call("configure", R"({"settings":{"supabaseUrl":"https://A.supabase.co/"}})", "bar").ok);
  EXPECT_TRUE(std::filesystem::exists(path("session.enc")));
  EXPECT_TRUE(emitter_.sent().empty());

  EXPECT_TRUE(call("configure", R"({"settings":{"supabaseUrl":"https://b.supabase.co"}})", "bar").ok);
  EXPECT_FALSE(std::filesystem::exists(path("session.enc")));
  const auto sent = emitter_.sent();
  ASSERT_EQ(sent.size(), 1u);
  // The event goes to all windows, while the payload names the one that called, here the bar.
  EXPECT_EQ(sent[0].label, "*");
  EXPECT_EQ(sent[0].event, "tavik:session-updated");
  EXPECT_EQ(sent[0].payload, R"({"windowLabel":"bar"})");

  // Nothing stored: nothing sent. No Supabase address at all: a stored session goes.
  EXPECT_TRUE(call("configure", R"({"settings":{}})").ok);
  // The drop before left no file, so this configure had nothing to delete and the count stays at
  // 1.
  EXPECT_EQ(emitter_.sent().size(), 1u);
  // Configure replaces the whole record, so the empty settings above cleared the Supabase address.
  // The planted session matches no configured origin, and the next configure deletes it.
  plant_session("https://b.supabase.co");
  EXPECT_TRUE(call("configure", R"({"settings":{}})").ok);
  EXPECT_FALSE(std::filesystem::exists(path("session.enc")));
  EXPECT_EQ(emitter_.sent().size(), 2u);

  // A failed announcement is NATIVE_STATE.
  plant_session("https://b.supabase.co");
  // The session must be planted first, because without a file no event is sent and the emitter
  // could not fail.
  emitter_.fail = true;
  EXPECT_EQ(call("configure", R"({"settings":{}})").code(), "NATIVE_STATE");
}

TEST_F(ShellCommandsTest, UnreadableSessionFailsConfigureAfterTheRecordIsStored) {
  // The file is not sealed with the store's key. The key is then created, so that reading fails on
  // the file's authentication and not on a missing key.
  plant("session.enc", "{}", /*with_store_key=*/false);
  (void)files_.key(true);
  EXPECT_EQ(call("configure", R"({"settings":{"apiUrl":"https://api.example.com"}})").code(), "STORE_AUTHENTICATION");
  // The error comes after the record is stored, so the new address is kept.
  EXPECT_EQ(stored().apiUrl, "https://api.example.com");
  // A file that cannot be opened is not taken for a foreign session and is not deleted.
  EXPECT_TRUE(std::filesystem::exists(path("session.enc")));

  // A poisoned lock cannot be taken any more; configure has to report that instead of going on
  // without it.
  store::testing::poison(state_.store_lock);
  EXPECT_EQ(call("configure", R"({"settings":{}})").code(), "NATIVE_STATE");
}

TEST_F(ShellCommandsTest, CapabilitiesInKeyOrderWithTheLiveFacts) {
  autostart_.enabled = true;
  auto answer = call("native_capabilities", "{}", "bar");
  ASSERT_TRUE(answer.ok);
  // The whole text is compared, so a new member, another order or 220 in place of 220.0 fails
  // here.
  EXPECT_EQ(answer.json,
            R"({"autostart":true,"bar":{"focusable":true,"height":220.0,"kind":"avatar-widget","nativeHitRegions":true,)"
            R"("pointerArea":"validated-avatar-and-tool-regions","width":320.0},"browser":true,"browserError":null,)"
            R"("capture":{"adapter":"X11 Composite","available":true,"error":null,"permission":"system-picker",)"
            R"("snapshotOnly":true,)"
            R"("structuredText":false},"files":true,"limits":{"maxExportBytes":67108864,"maxImportBytes":26214400,)"
            R"("maxWorkspaceBytes":67108864},"nativeDragDrop":true,"platform":"linux","secureStorage":true,)"
            R"("transparencyReason":"X11 compositing with an RGBA visual and a transparent WebKitGTK view.",)"
            R"("transparentBar":true,"widgetWindowDrop":true,"windows":["bar","workspace"]})");

  **state_.bridge_error.lock() = "Port belegt";
  capture_ = false;
  // enabled is still true from above, so the false expected below comes from the failed read: an
  // unreadable autostart state counts as off and does not fail the command.
  autostart_.unreadable = true;
  auto parsed = *json::parse(call("native_capabilities", "{}").json);
  EXPECT_EQ(parsed["browser"], false);
  // The bridge error is passed on word for word, and its presence alone turns browser to false.
  EXPECT_EQ(parsed["browserError"], "Port belegt");
  EXPECT_EQ(parsed["capture"]["available"], false);
  // This text follows the current language, which SetUp made German.
  EXPECT_EQ(parsed["capture"]["error"], "Die Aufnahme von Fenstern ist in dieser Version nicht verfügbar.");
  EXPECT_EQ(parsed["autostart"], false);

  store::testing::poison(state_.bridge_error);
  EXPECT_EQ(call("native_capabilities", "{}").code(), "NATIVE_STATE");
}

TEST_F(ShellCommandsTest, AvatarStateGoesFromTheWorkspaceToTheBar) {
  // A command without a result answers with the JSON value null.
  EXPECT_EQ(call("report_avatar_state", R"({"state":"thinking"})").json, "null");
  EXPECT_EQ(call("report_avatar_state", R"({"state":"thinking"})").json, "null");
  auto sent = emitter_.sent();
  ASSERT_EQ(sent.size(), 2u);  // a repeat is forwarded too
  // Unlike the session event, this one goes to the bar alone and not to "*".
  EXPECT_EQ(sent[0].label, "bar");
  EXPECT_EQ(sent[0].event, "tavik:avatar-state");
  EXPECT_EQ(sent[0].payload, R"({"state":"thinking"})");

  struct Case {
    const char* args;
    const char* label;
    const char* code;
  };
  // States must match exactly, including case and length. The last case sends an unknown state
  // from the bar and gets DENIED, so the window is checked before the state.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"state":"Thinking"})", "workspace", "AVATAR_STATE_INVALID"},
           {R"({"state":""})", "workspace", "AVATAR_STATE_INVALID"},
           {R"({"state":"receivingContextX"})", "workspace", "AVATAR_STATE_INVALID"},
           {R"({"state":"thinking"})", "bar", "AVATAR_STATE_DENIED"},
           {R"({"state":"nonsense"})", "bar", "AVATAR_STATE_DENIED"},
       }) {
    EXPECT_EQ(call("report_avatar_state", c.args, c.label).code(), c.code) << c.args << " " << c.label;
  }
  EXPECT_FALSE(call("report_avatar_state", R"({"state":null})").ok);
  // Still the two events from the start: no refused call was forwarded.
  EXPECT_EQ(emitter_.sent().size(), 2u);
  emitter_.fail = true;
  // The state is a valid one, so the code can only come from the failing emitter.
  EXPECT_EQ(call("report_avatar_state", R"({"state":"needsAttention"})").code(), "AVATAR_STATE_FAILED");
}

TEST_F(ShellCommandsTest, AppInfoAndAutostart) {
  // Set after SetUp built the services, so app_info has to read the launch record when it is
  // called.
  launch_.autostarted = true;
  // Member order is part of the comparison, and the fixed os and arch tie this test to x86_64
  // Linux.
  EXPECT_EQ(call("app_info", "{}").json,
            R"({"version":"1.1.1","os":"linux","arch":"x86_64","locale":"de","autostarted":true})");
  set_language_from_locale("en");
  EXPECT_NE(call("app_info", "{}").json.find(R"("locale":"en")"), std::string::npos);

  EXPECT_EQ(call("set_autostart", R"({"enabled":true})").json, "null");
  EXPECT_TRUE(autostart_.enabled);
  EXPECT_EQ(call("set_autostart", R"({"enabled":true})").json, "null");  // passed on all the same
  // Both calls reached the system although the second changed nothing.
  EXPECT_EQ(autostart_.calls, 2);
  autostart_.fail = true;
  EXPECT_EQ(call("set_autostart", R"({"enabled":false})").code(), "AUTOSTART_FAILED");
  // Text in place of a boolean fails at decoding, so only the failure is checked and no code.
  EXPECT_FALSE(call("set_autostart", R"({"enabled":"no"})").ok);
}

TEST_F(ShellCommandsTest, OpenExternalHandsOverExactlyTheCheckedText) {
  const std::string base = "https://example.com/";
  // These are accepted: any case in scheme and host, a port, localhost, and a user part with
  // neither name nor password. The base has 20 bytes, so 4076 letters bring the last address to
  // exactly 4096.
  const std::vector<std::string> opened = {
      "https://example.com/",
      "HTTPS://Example.com/a?q=1#frag",
      "https://localhost:8443/x",
      "https://:@example.com/",
      base + std::string(4096 - base.size(), 'a'),
  };
  for (const auto& url : opened) {
    EXPECT_EQ(call("open_external", json::Json{{"url", url}}.dump(), "bar").json, "null") << url;
  }
  EXPECT_EQ(opener_.uris, opened);

  // The first address has 4097 bytes, one too many. The others have another scheme or none, a user
  // name or password, or a blank or control character at any place; \xc2\x85 is the control
  // character U+0085 in UTF-8.
  for (const std::string& url : {base + std::string(4097 - base.size(), 'a'), std::string("http://example.com/"),
                                std::string("mailto:a@example.com"), std::string("file:///etc/passwd"),
                                std::string("/relative"), std::string("https://user@example.com/"),
                                std::string("https://:secret@example.com/"), std::string("https://example.com/\tx"),
                                std::string(" https://example.com/"), std::string("https://example.com/a b"),
                                std::string("https://example.com/\x7f"), std::string("https://example.com/\xc2\x85"),
                                std::string("https://example.com/\n"), std::string("")}) {
    EXPECT_EQ(call("open_external", json::Json{{"url", url}}.dump()).code(), "HTTPS_REQUIRED") << url;
  }
  // None of the refused addresses reached the opener.
  EXPECT_EQ(opener_.uris.size(), opened.size());
  opener_.fail = true;
  EXPECT_EQ(call("open_external", R"({"url":"https://example.com/"})").code(), "BROWSER_OPEN");
}

TEST_F(ShellCommandsTest, OpenLogFolderCreatesAndShowsItForTheWorkspaceOnly) {
  log_folder_ = root_ / "state" / "com.tavik.desktop" / "logs";
  EXPECT_EQ(call("open_log_folder", "{}", "bar").code(), "LOG_FOLDER_DENIED");
  // The bar is turned away before the folder is created.
  EXPECT_FALSE(std::filesystem::exists(*log_folder_));
  EXPECT_EQ(call("open_log_folder", "{}").json, "null");
  EXPECT_TRUE(std::filesystem::is_directory(*log_folder_));
  EXPECT_EQ(opener_.folders, std::vector<std::string>{log_folder_->string()});

  // The folder exists by now, so this failure comes from the opener and has its own code.
  opener_.fail = true;
  EXPECT_EQ(call("open_log_folder", "{}").code(), "LOG_FOLDER_OPEN_FAILED");
  // A file where the folder should be.
  opener_.fail = false;
  std::filesystem::create_directories(root_ / "blocked");
  // An empty file takes the folder's name, so the folder cannot be created.
  std::FILE* f = std::fopen((root_ / "blocked" / "logs").c_str(), "w");
  std::fclose(f);
  log_folder_ = root_ / "blocked" / "logs";
  EXPECT_EQ(call("open_log_folder", "{}").code(), "LOG_FOLDER_UNAVAILABLE");
  // Without a folder path the answer is the same as for one that cannot be created.
  log_folder_.reset();
  EXPECT_EQ(call("open_log_folder", "{}").code(), "LOG_FOLDER_UNAVAILABLE");
}

}  // namespace
}  // namespace tavik::shell
