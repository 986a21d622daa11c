// configure's surfaces on the desktop shell: the tray items are re-texted by id, the shortcut counts as
// registered only when the shell holds exactly that text, and missing windows skip their step.
#include <gtest/gtest.h>

#include "fake_shell_services.hpp"
#include "fake_window_system.hpp"
#include "recording_emitter.hpp"
#include "shell_commands/shell_desktop.hpp"

namespace tavik::shell {
namespace {

class RecordingTray final : public platform::Tray {
 public:
  bool set_item_text(const std::string& id, const std::string& text) override {
    texts[id] = text;
    return id != "unknown";
  }
  std::map<std::string, std::string> texts;
};

TEST(DesktopSurfaces, TrayTitleShortcutAndBar) {
  platform::FakeWindowSystem windows;
  NativeState native;
  testing::RecordingEmitter events;
  platform::FakeWindowAttributes attributes;
  windows::DesktopShell desktop{windows, native, events, nullptr, nullptr, {}, nullptr, nullptr, "", nullptr};
  const ConfigureSurfaces s = desktop_surfaces(windows, desktop, attributes);

  // Nothing exists yet: every step is skipped.
  s.set_workspace_title("Tavik — Workspace");
  s.set_tray_items(windows::tray_menu_items(true));
  EXPECT_TRUE(attributes.titles.empty());
  EXPECT_EQ(s.set_bar_always_on_top(false), std::nullopt);
  EXPECT_FALSE(s.shortcut_registered("CommandOrControl+Shift+D"));
  EXPECT_EQ(s.change_shortcut("Alt+F5").error().code, std::string_view("SHORTCUT_UNAVAILABLE"));

  auto tray = std::make_unique<RecordingTray>();
  auto* items = tray.get();
  desktop.tray = std::move(tray);
  ASSERT_TRUE(windows.create_window({.label = "workspace", .page = "", .title = "Tavik — Arbeitsbereich"}).window);
  ASSERT_TRUE(windows.create_window({.label = "bar", .page = "", .title = "Tavik — Avatar"}).window);
  s.set_workspace_title("Tavik — Workspace");
  s.set_tray_items(windows::tray_menu_items(true));
  EXPECT_EQ(attributes.titles["workspace"], "Tavik — Workspace");
  EXPECT_EQ(items->texts, (std::map<std::string, std::string>{
                              {"bar", "Open Tavik bar"}, {"workspace", "Open workspace"}, {"quit", "Quit Tavik"}}));
  EXPECT_EQ(s.set_bar_always_on_top(false), true);
  EXPECT_EQ(attributes.always_on_top["bar"], false);
  attributes.fail = true;
  EXPECT_EQ(s.set_bar_always_on_top(true), false);
}

}  // namespace
}  // namespace tavik::shell
