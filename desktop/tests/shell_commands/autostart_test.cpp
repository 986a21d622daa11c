// The XDG autostart entry: its Exec= line by the Desktop Entry quoting rules, and the file itself.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "tavik/platform/autostart.hpp"

namespace tavik::platform {
namespace {

TEST(DesktopEntryExec, QuotesOnlyWhatNeedsItAndEscapesForTheKeyFile) {
  struct Case {
    std::vector<std::string> command_line;
    const char* exec;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{"/usr/bin/tavik", "--autostart"}, "/usr/bin/tavik --autostart"},
           {{"/opt/My Apps/tavik", "--autostart"}, R"("/opt/My Apps/tavik" --autostart)"},
           // Inside quotes: \ " ` $ take a backslash; the key file then doubles every backslash.
           {{R"(/o/a"b`c$d\e)"}, R"("/o/a\\"b\\`c\\$d\\\\e")"},
           {{"/o/100%/tavik"}, "/o/100%%/tavik"},
           {{"/o/it's"}, R"("/o/it's")"},
           {{"/o/a\nb"}, R"("/o/a\nb")"},
       }) {
    EXPECT_EQ(desktop_entry_exec(c.command_line), std::optional<std::string>(c.exec)) << c.command_line[0];
  }
  EXPECT_FALSE(desktop_entry_exec({std::string("/o/a\0b", 6)}).has_value());
}

TEST(XdgAutostart, EntryIsWrittenUnderXdgConfigHomeAndRemoved) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavik-autostart-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path root = pattern;
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);

  auto autostart = make_xdg_autostart("/opt/Ta vik/tavik", {"--autostart"});
  const auto entry = root / "config" / "autostart" / "com.tavik.desktop.desktop";
  EXPECT_EQ(autostart->is_enabled(), false);
  EXPECT_TRUE(autostart->disable());  // nothing to remove is no failure
  ASSERT_TRUE(autostart->enable());
  ASSERT_TRUE(autostart->enable());
  EXPECT_EQ(autostart->is_enabled(), true);
  std::stringstream text;
  text << std::ifstream(entry).rdbuf();
  EXPECT_NE(text.str().find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.str().find("\nExec=\"/opt/Ta vik/tavik\" --autostart\n"), std::string::npos);
  EXPECT_TRUE(autostart->disable());
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(autostart->is_enabled(), false);

  // A relative XDG_CONFIG_HOME is ignored in favour of HOME.
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_EQ(xdg_autostart_folder(), std::filesystem::path(std::getenv("HOME")) / ".config" / "autostart");

  // So is a relative HOME: then there is no folder, and nothing is written below the working folder.
  const std::string home = std::getenv("HOME");
  const auto working = std::filesystem::current_path();
  std::filesystem::current_path(root);
  ::setenv("HOME", "relative", 1);
  EXPECT_EQ(xdg_autostart_folder(), std::nullopt);
  EXPECT_FALSE(autostart->enable());
  EXPECT_FALSE(std::filesystem::exists(root / "relative"));
  ::setenv("HOME", home.c_str(), 1);
  std::filesystem::current_path(working);

  if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace tavik::platform
