// Which window may call which command.

#include <gtest/gtest.h>

#include <map>

#include "lib/command_table.hpp"
#include "lib/permissions.hpp"

namespace tavik::config {
namespace {

// The table as the product defines it, written out independently of the capabilities that produce it.
const std::map<std::string, std::vector<std::string>>& expected_table() {
  // Built by the lambda on the first call and shared by the tests after that. The window lists are
  // compared as vectors, so order counts: "bar" has to come before "workspace".
  static const std::map<std::string, std::vector<std::string>> table = [] {
    const std::vector<std::string> both = {"bar", "workspace"};
    const std::vector<std::string> workspace = {"workspace"};
    const std::vector<std::string> bar = {"bar"};
    std::map<std::string, std::vector<std::string>> t;
    for (const char* c :
         {"activate_bar", "ai_status", "cancel_local_ai", "cancel_task", "capture_window", "cloud_request",
          "configure", "get_session", "load_workspace", "native_capabilities", "open_external", "open_workspace",
          "pick_files", "read_dropped_files", "save_export", "save_workspace", "set_ai_key", "set_autostart",
          "set_bar_expanded", "set_session", "set_widget_hit_regions", "start_local_ai", "start_task",
          "test_ai_provider", "widget_notch", "plugin:event|listen", "plugin:event|unlisten",
          "plugin:window|close", "plugin:window|internal_toggle_maximize", "plugin:window|is_maximized",
          "plugin:window|is_visible", "plugin:window|minimize", "plugin:window|start_dragging",
          "plugin:window|toggle_maximize"}) {
      // These are 25 application commands and 9 plug-in commands, 34 in all.
      t[c] = both;
    }
    for (const char* c : {"app_info", "open_log_folder", "read_cloud_bootstrap", "report_avatar_state",
                          "updater_check", "updater_install", "updater_status"}) {
      t[c] = workspace;
    }
    // The one command that the bar has and the workspace has not; it brings the table to 34 + 7 +
    // 1 = 42 entries.
    t["capture_dropped_window"] = bar;
    return t;
  }();
  return table;
}

TEST(CommandTable, CapabilitiesResolveToTheProductTable) {
  const auto resolved = resolve_command_table(capabilities());
  ASSERT_TRUE(resolved) << resolved.error();
  std::map<std::string, std::vector<std::string>> got;
  // The map drops the order and would merge a command that was granted twice, so the size and the
  // sorting are checked on the resolved list itself below.
  for (const auto& grant : *resolved) got[grant.command] = grant.windows;
  EXPECT_EQ(got, expected_table());
  EXPECT_EQ(resolved->size(), 42u);
  EXPECT_TRUE(std::is_sorted(resolved->begin(), resolved->end(),
                             [](const CommandGrant& a, const CommandGrant& b) { return a.command < b.command; }));
  EXPECT_EQ(resolved_command_table().size(), 42u);
  // The application's own commands are the 42 without the 9 whose names start with "plugin:". A
  // new command changes this count, the two of 42, the 66 permissions further down and the
  // expected table.
  EXPECT_EQ(app_commands().size(), 33u);
}

TEST(CommandTable, GrantsFollowTheWindowsColumnOfTheCommandTable) {
  for (const auto& spec : kCommands) {
    // The begin and end iterators come from separate calls, so this relies on
    // resolved_command_table() giving the same table each time and not a fresh copy.
    const auto& grant = std::find_if(resolved_command_table().begin(), resolved_command_table().end(),
                                     [&](const CommandGrant& g) { return g.command == spec.name; });
    ASSERT_NE(grant, resolved_command_table().end()) << spec.name;
    // A value that is neither Both nor Workspace is taken as the bar alone, so a further
    // CommandWindows value would need its own branch here.
    const std::vector<std::string> windows =
        spec.windows == CommandWindows::Both        ? std::vector<std::string>{"bar", "workspace"}
        : spec.windows == CommandWindows::Workspace ? std::vector<std::string>{"workspace"}
                                                    : std::vector<std::string>{"bar"};
    EXPECT_EQ(grant->windows, windows) << spec.name;
  }
}

TEST(CommandTable, CapabilitiesAreLocalGrantsInConfigurationOrder) {
  std::vector<std::string> names;
  for (const auto& capability : capabilities()) names.push_back(capability.identifier);
  // The vectors are compared element by element, so a capability that is moved fails this just as
  // a missing one does.
  EXPECT_EQ(names, (std::vector<std::string>{"tavik-local", "tavik-updates", "tavik-avatar-state",
                                             "tavik-cloud-bootstrap", "tavik-widget-drop", "tavik-diagnostics"}));
  for (const auto& capability : capabilities()) {
    for (const auto& permission : capability.permissions) {
      // Deny permissions have no place in a capability: resolving one fails, as
      // UnknownOrDenyPermissionsDoNotResolve shows. The sets are limited to the application's own
      // and the two core ones, which supply the event and window commands.
      EXPECT_TRUE(permission.identifier.starts_with("allow-")) << permission.identifier;
      EXPECT_TRUE(permission.set == kAppPermissionSet || permission.set == "core:event" ||
                  permission.set == "core:window")
          << permission.set;
    }
  }
}

TEST(CommandTable, OwnSetHoldsAllowAndDenyPerCommand) {
  const auto set = permission_set(kAppPermissionSet);
  // Two permissions for each of the 33 application commands, the allow entry directly followed by
  // its deny entry.
  ASSERT_EQ(set.size(), 66u);
  EXPECT_EQ(set[0].identifier, "allow-activate-bar");
  EXPECT_EQ(set[1].identifier, "deny-activate-bar");
  const auto save = std::find_if(set.begin(), set.end(), [](const Permission& p) { return p.identifier == "deny-save-workspace"; });
  ASSERT_NE(save, set.end());
  // A deny entry fills only the denied list. Its identifier has hyphens where the command has
  // underscores, so "deny-save-workspace" holds "save_workspace".
  EXPECT_TRUE(save->allowed_commands.empty());
  EXPECT_EQ(save->denied_commands, std::vector<std::string>{"save_workspace"});
  EXPECT_EQ(hyphen_form("set_widget_hit_regions"), "set-widget-hit-regions");
}

TEST(CommandTable, UnknownOrDenyPermissionsDoNotResolve) {
  // Each list holds a single capability with a single permission, so a failure can only come from
  // that entry. Here the set is real and the identifier names no command.
  const std::vector<Capability> unknown = {{"x", {"bar"}, {{std::string(kAppPermissionSet), "allow-format-disk"}}}};
  EXPECT_FALSE(resolve_command_table(unknown));
  // Here the set itself is not among those that capabilities may draw on.
  const std::vector<Capability> plugin = {{"x", {"bar"}, {{"dialog", "allow-open"}}}};
  EXPECT_FALSE(resolve_command_table(plugin));
  // This one names a real command, app_info, and still fails: denying is not a way to shape the
  // table.
  const std::vector<Capability> deny = {{"x", {"bar"}, {{std::string(kAppPermissionSet), "deny-app-info"}}}};
  EXPECT_FALSE(resolve_command_table(deny));
}

TEST(CommandCheck, EachWindowGetsExactlyItsCommands) {
  // Runs 42 commands against two labels, 84 checks: 34 × 2 + 7 + 1 = 76 are granted and 8 refused.
  for (const auto& [command, windows] : expected_table()) {
    for (const std::string label : {"bar", "workspace"}) {
      const bool granted = std::find(windows.begin(), windows.end(), label) != windows.end();
      const auto result = check_command(command, label, PageOrigin::Local);
      EXPECT_EQ(static_cast<bool>(result), granted) << label << " " << command;
      if (!granted) {
        EXPECT_EQ(result.error(), "Command " + command + " not allowed by ACL");
      }
    }
  }
}

TEST(CommandCheck, RefusalsNameTheCommand) {
  struct Case {
    std::string_view command;
    std::string_view label;
    PageOrigin origin;
  };
  // Every case has a single reason for refusal, so each rule is tested alone. The "configure" rows
  // use a command that both windows have, which leaves the label or the origin as the cause.
  for (const auto& c : std::initializer_list<Case>{
           // The seven workspace-only commands from the bar, and the bar's one from the workspace.
           {"app_info", "bar", PageOrigin::Local},
           {"open_log_folder", "bar", PageOrigin::Local},
           {"read_cloud_bootstrap", "bar", PageOrigin::Local},
           {"report_avatar_state", "bar", PageOrigin::Local},
           {"updater_check", "bar", PageOrigin::Local},
           {"updater_install", "bar", PageOrigin::Local},
           {"updater_status", "bar", PageOrigin::Local},
           {"capture_dropped_window", "workspace", PageOrigin::Local},
           // Names outside the table: plug-ins the native side uses itself, other window commands, near misses.
           {"format_disk", "workspace", PageOrigin::Local},
           {"plugin:dialog|open", "workspace", PageOrigin::Local},
           {"plugin:updater|check", "workspace", PageOrigin::Local},
           {"plugin:window|set_title", "bar", PageOrigin::Local},
           {"plugin:window|set_size", "workspace", PageOrigin::Local},
           {"App_info", "workspace", PageOrigin::Local},
           {"app-info", "workspace", PageOrigin::Local},
           {"", "workspace", PageOrigin::Local},
           // Labels match exactly; remote pages may call nothing.
           {"configure", "bar2", PageOrigin::Local},
           {"configure", "Bar", PageOrigin::Local},
           {"configure", "", PageOrigin::Local},
           {"configure", "workspace", PageOrigin::Remote},
           {"plugin:event|listen", "bar", PageOrigin::Remote},
       }) {
    const auto result = check_command(c.command, c.label, c.origin);
    // Asserted rather than expected, because error() may be read only from a failed result.
    ASSERT_FALSE(result) << c.label << " " << c.command;
    // The message is the same whatever the reason and repeats the name as it was given; an empty
    // name leaves two spaces in a row.
    EXPECT_EQ(result.error(), "Command " + std::string(c.command) + " not allowed by ACL");
  }
}

}  // namespace
}  // namespace tavik::config
