// configure's surfaces on the desktop shell: the tray items are re-texted by id, the shortcut counts as
// registered only when the shell holds exactly that text, and missing windows skip their step.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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

// The autostart entry of a program started from an install names the install's `current` link, not the version
// folder it runs from: after an update moves the link, log-on starts the new version.
TEST(ProgramAutostart, NamesTheInstallsCurrentLinkNotTheRunningVersionsFolder) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "tavik-program-autostart-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path temp = pattern;
  const fs::path root = temp / "install";
  fs::create_directories(root / "versions" / "1.1.1");
  std::ofstream(root / "versions" / "1.1.1" / "tavik") << "#!/bin/sh\n";
  fs::create_directory_symlink("versions/1.1.1", root / "current");
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);

  for (const fs::path& running : {root / "versions" / "1.1.1" / "tavik", root / "current" / "tavik"}) {
    SCOPED_TRACE(running.string());
    ASSERT_TRUE(program_autostart(running)->enable());
    std::stringstream text;
    text << std::ifstream(temp / "config" / "autostart" / "com.tavik.desktop.desktop").rdbuf();
    const std::string entry = text.str();
    const auto exec = entry.find("\nExec=");
    ASSERT_NE(exec, std::string::npos) << entry;
    EXPECT_EQ(entry.substr(exec + 1, entry.find('\n', exec + 1) - exec - 1),
              "Exec=" + (root / "current" / "tavik").string() + " --autostart");
  }

  if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
  fs::remove_all(temp);
}

}  // namespace
}  // namespace tavik::shell
