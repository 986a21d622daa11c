#include "windows/desktop_reach.hpp"

#include <gtest/gtest.h>

#include "recording_emitter.hpp"

namespace tavik::windows {
namespace {

struct Recorder {
  std::vector<std::string> calls;
  // The callbacks capture this, so the recorder has to outlive the actions it hands out.
  ReachActions actions() {
    return {[this] { calls.push_back("bar"); }, [this] { calls.push_back("workspace"); },
            [this](int code) { calls.push_back("exit " + std::to_string(code)); }};
  }
};

TEST(TrayMenu, ItemsInOrderInBothLanguagesAndTheirActions) {
  // The flag picks the language: false gives German, true English. The ids are checked on the
  // German list only.
  const auto de = tray_menu_items(false);
  const auto en = tray_menu_items(true);
  ASSERT_EQ(de.size(), 3u);
  EXPECT_EQ(de[0].id, "bar");
  EXPECT_EQ(de[1].id, "workspace");
  EXPECT_EQ(de[2].id, "quit");
  EXPECT_EQ(de[0].text, "Tavik-Leiste öffnen");
  EXPECT_EQ(de[1].text, "Arbeitsbereich öffnen");
  EXPECT_EQ(de[2].text, "Tavik beenden");
  EXPECT_EQ(en[0].text, "Open Tavik bar");
  EXPECT_EQ(en[1].text, "Open workspace");
  EXPECT_EQ(en[2].text, "Quit Tavik");

  Recorder r;
  // Ids are matched exactly: "Quit" with a capital and the unknown "other" add no call, so five
  // events leave three entries.
  for (const char* id : {"bar", "workspace", "quit", "Quit", "other"}) on_tray_menu_event(r.actions(), id);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"bar", "workspace", "exit 0"}));
}

TEST(GlobalShortcut, OnlyThePressBringsTheBarForward) {
  Recorder r;
  on_global_shortcut(r.actions(), true);
  on_global_shortcut(r.actions(), false);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"bar"}));
}

TEST(SecondLaunch, AutostartAnywhereExactlyKeepsTheBarWhereItIs) {
  // The bool says whether the launch brings the bar forward, which shows as one recorded call
  // instead of none.
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"/usr/bin/tavik"}, true},
      {{"/usr/bin/tavik", "--autostart"}, false},
      {{"/usr/bin/tavik", "x", "--autostart", "y"}, false},
      {{"--autostart"}, false},  // the program path counts here
      {{"/usr/bin/tavik", "--Autostart"}, true},
      {{"/usr/bin/tavik", " --autostart"}, true},
      {{"/usr/bin/tavik", "--autostart=1"}, true},
      {{"/usr/bin/tavik", "a|--autostart|b"}, true},  // carried as a list: no splitting at "|"
  };
  for (const auto& [args, activates] : cases) {
    Recorder r;
    on_second_launch(r.actions(), args, "/home/someone");
    EXPECT_EQ(r.calls.size(), activates ? 1u : 0u) << ::testing::PrintToString(args);
  }
}

TEST(ShortcutText, ParsesModifiersAndKeys) {
  using platform::kModAlt;
  using platform::kModControl;
  using platform::kModShift;
  using platform::kModSuper;
  // Letter case and spaces around "+" don't matter on input, but the key comes out in one
  // spelling: "f12" becomes "F12", "Space" becomes "space". A modifier given twice, a missing key
  // or a function key outside the range, such as F0 or F25, yields nullopt.
  const std::pair<const char*, std::optional<platform::Shortcut>> cases[] = {
      {"CommandOrControl+Shift+D", platform::Shortcut{kModControl | kModShift, "D"}},
      {"ctrl+alt+f12", platform::Shortcut{kModControl | kModAlt, "F12"}},
      {"Super+Space", platform::Shortcut{kModSuper, "space"}},
      {"Shift + 5", platform::Shortcut{kModShift, "5"}},
      {"D", platform::Shortcut{0, "D"}},
      {"", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"Ctrl+Ctrl+D", std::nullopt},
      {"Hyper+D", std::nullopt},
      {"Ctrl+F25", std::nullopt},
      {"Ctrl+F0", std::nullopt},
      {"Ctrl+DD", std::nullopt},
      {"Shift+Ctrl", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_shortcut(text), expected) << text;
}

class ScriptedShortcuts final : public platform::GlobalShortcuts {
 public:
  std::vector<std::string> refused;  // keys the system refuses
  std::vector<platform::Shortcut> registered;
  std::vector<std::string> calls;  // "register K", "unregister D", "unregister all", in order
  bool register_shortcut(const platform::Shortcut& s) override {
    // Logged before the refusal check, so refused attempts show up in calls too.
    calls.push_back("register " + s.key);
    for (const auto& k : refused) {
      if (k == s.key) return false;
    }
    registered.push_back(s);
    return true;
  }
  void unregister_shortcut(const platform::Shortcut& s) override {
    calls.push_back("unregister " + s.key);
    // Removes every equal entry, while registering adds without looking for duplicates.
    // Registering a held J again gives two entries, and one unregister then leaves none.
    std::erase(registered, s);
  }
  void unregister_all() override {
    calls.push_back("unregister all");
    registered.clear();
  }
};

TEST(GlobalShortcut, DefaultAndChangedShortcutsWithTheirErrors) {
  ScriptedShortcuts s;
  ASSERT_TRUE(register_default_shortcut(s));
  EXPECT_EQ(s.registered, (std::vector<platform::Shortcut>{{platform::kModControl | platform::kModShift, "D"}}));

  ScriptedShortcuts held;
  held.refused = {"D"};
  EXPECT_FALSE(register_default_shortcut(held));
  EXPECT_TRUE(held.registered.empty());

  auto invalid = change_shortcut(s, "Ctrl+", kDefaultShortcut);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().code, "SHORTCUT_INVALID");
  // Text that can't be parsed leaves the default shortcut registered.
  EXPECT_EQ(s.registered.size(), 1u);

  // A refused change never lets go of the old shortcut, not even for a moment.
  s.refused = {"K"};
  s.calls.clear();
  auto taken = change_shortcut(s, "Alt+K", kDefaultShortcut);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().code, "SHORTCUT_UNAVAILABLE");
  EXPECT_EQ(taken.error().message, "Der Shortcut ist bereits belegt.");
  // A lone entry proves that no unregister was sent, not even one followed by a new registration.
  EXPECT_EQ(s.calls, std::vector<std::string>{"register K"});
  ASSERT_EQ(s.registered.size(), 1u);
  EXPECT_EQ(s.registered[0].key, "D");

  // The new one is taken first, then the old one let go.
  s.calls.clear();
  ASSERT_TRUE(change_shortcut(s, "Alt+J", kDefaultShortcut));
  EXPECT_EQ(s.calls, (std::vector<std::string>{"register J", "unregister D"}));
  ASSERT_EQ(s.registered.size(), 1u);
  EXPECT_EQ(s.registered[0].key, "J");

  // The held combination spelt differently is kept as it is: taking it again and letting the old spelling go
  // would let go of the one combination held.
  s.calls.clear();
  ASSERT_TRUE(change_shortcut(s, "alt + j", "Alt+J"));
  EXPECT_TRUE(s.calls.empty()) << ::testing::PrintToString(s.calls);
  EXPECT_EQ(s.registered, (std::vector<platform::Shortcut>{{platform::kModAlt, "J"}}));

  // With none held (the start-up registration failed) the new one is simply registered.
  s.calls.clear();
  ASSERT_TRUE(change_shortcut(held, "Alt+J", ""));
  // The log of this object still starts with the refused "register D", so only its last entry is
  // compared.
  EXPECT_EQ(held.calls.back(), "register J");
  EXPECT_EQ(held.registered.size(), 1u);
}

TEST(NativeErrorEvent, GoesToEveryWindowAsCodeAndMessage) {
  testing::RecordingEmitter events;
  ASSERT_TRUE(emit_native_error(events, make_error(errors::SHORTCUT_STARTUP_UNAVAILABLE)));
  const auto sent = events.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].label, "*");
  EXPECT_EQ(sent[0].event, "tavik:native-error");
  // Compared as raw text, so key order and spacing count as well as the values.
  EXPECT_EQ(sent[0].payload,
            R"({"code":"SHORTCUT_STARTUP_UNAVAILABLE","message":"Der Shortcut wird bereits verwendet. Wähle in den Einstellungen einen anderen."})");
}

}  // namespace
}  // namespace tavik::windows
