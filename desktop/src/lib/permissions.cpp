/*
 * Turns the command table and a fixed list of framework permissions into capabilities, resolves
 * these into a sorted table from command to windows, and judges calls by that table. Capabilities
 * hold only permission names; permission_set gives the commands behind a name, so both sides must
 * build names through the same hyphen form. Capabilities and table are built on first use and kept
 * until the process ends. A command that no capability grants has no entry and is refused.
 */
#include "lib/permissions.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "lib/command_table.hpp"

namespace tavik::config {

namespace {

// The command table's names in byte order.
constexpr std::array<std::string_view, kCommands.size()> sorted_command_names() {
  // Sorted during compilation, so the command table can stay in any order and app_commands can
  // hand out a view of static storage.
  std::array<std::string_view, kCommands.size()> names{};
  for (std::size_t i = 0; i < kCommands.size(); ++i) names[i] = kCommands[i].name;
  std::sort(names.begin(), names.end());
  return names;
}
constexpr std::array<std::string_view, kCommands.size()> kAppCommands = sorted_command_names();

// The framework's permissions we grant, with the command each allows.
struct FrameworkPermission {
  std::string_view set;
  std::string_view identifier;
  std::string_view command;
};
constexpr std::array<FrameworkPermission, 9> kFrameworkPermissions = {{
    {"core:event", "allow-listen", "plugin:event|listen"},
    {"core:event", "allow-unlisten", "plugin:event|unlisten"},
    {"core:window", "allow-close", "plugin:window|close"},
    {"core:window", "allow-minimize", "plugin:window|minimize"},
    {"core:window", "allow-toggle-maximize", "plugin:window|toggle_maximize"},
    {"core:window", "allow-internal-toggle-maximize", "plugin:window|internal_toggle_maximize"},
    {"core:window", "allow-is-maximized", "plugin:window|is_maximized"},
    {"core:window", "allow-is-visible", "plugin:window|is_visible"},
    {"core:window", "allow-start-dragging", "plugin:window|start_dragging"},
}};

// The identifier must equal the one permission_set builds: "read_cloud_bootstrap" becomes
// "allow-read-cloud-bootstrap" in both places, and a mismatch would make resolving fail.
PermissionRef app_allow(std::string_view command) {
  return {std::string(kAppPermissionSet), "allow-" + hyphen_form(command)};
}

std::vector<Capability> build_capabilities() {
  const std::string bar(kBarLabel);
  const std::string workspace(kWorkspaceLabel);
  // Every command of the table that both windows may call; the ones only one window may call are granted
  // by the capabilities below, grouped by purpose.
  Capability local{"tavik-local", {bar, workspace}, {}};
  for (const auto command : kAppCommands) {
    const CommandSpec* spec = find_command(command);
    // A command for a single window is left out here; without a grant in a capability below it
    // would be refused everywhere.
    if (spec != nullptr && spec->windows == CommandWindows::Both) local.permissions.push_back(app_allow(command));
  }
  // Both windows get the whole list, so a row added to it is granted to both.
  for (const auto& p : kFrameworkPermissions) local.permissions.push_back({std::string(p.set), std::string(p.identifier)});

  return {
      std::move(local),
      {"tavik-updates",
       {workspace},
       {app_allow("updater_check"), app_allow("updater_install"), app_allow("updater_status")}},
      {"tavik-avatar-state", {workspace}, {app_allow("report_avatar_state")}},
      {"tavik-cloud-bootstrap", {workspace}, {app_allow("read_cloud_bootstrap")}},
      {"tavik-widget-drop", {bar}, {app_allow("capture_dropped_window")}},
      {"tavik-diagnostics", {workspace}, {app_allow("open_log_folder"), app_allow("app_info")}},
  };
}

}  // namespace

std::span<const std::string_view> app_commands() { return kAppCommands; }

std::string hyphen_form(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

std::vector<Permission> permission_set(std::string_view set) {
  std::vector<Permission> out;
  if (set == kAppPermissionSet) {
    for (const auto command : kAppCommands) {
      // Each command yields a pair, so "app_info" gives "allow-app-info" and "deny-app-info";
      // resolving accepts only the first kind.
      out.push_back({"allow-" + hyphen_form(command), {std::string(command)}, {}});
      out.push_back({"deny-" + hyphen_form(command), {}, {std::string(command)}});
    }
    return out;
  }
  for (const auto& p : kFrameworkPermissions) {
    // An unknown set matches no row and comes back empty, which resolving then reports as an
    // unknown permission.
    if (p.set == set) out.push_back({std::string(p.identifier), {std::string(p.command)}, {}});
  }
  return out;
}

const std::vector<Capability>& capabilities() {
  static const std::vector<Capability> list = build_capabilities();
  return list;
}

Expected<std::vector<CommandGrant>, std::string> resolve_command_table(std::span<const Capability> caps) {
  // The map keeps commands in byte order, which the binary search in check_command relies on; the
  // sets sort the windows and drop duplicates when several capabilities grant the same command.
  std::map<std::string, std::set<std::string>> granted;
  for (const auto& capability : caps) {
    for (const auto& ref : capability.permissions) {
      const auto set = permission_set(ref.set);
      const auto found = std::find_if(set.begin(), set.end(), [&](const Permission& p) { return p.identifier == ref.identifier; });
      if (found == set.end()) {
        return unexpected(std::string("capability ") + capability.identifier + " names unknown permission " +
                          ref.set + ":" + ref.identifier);
      }
      // A deny permission stops the resolving instead of taking a grant away, so the order of
      // capabilities cannot change which windows a command gets.
      if (!found->denied_commands.empty()) {
        return unexpected(std::string("capability ") + capability.identifier + " grants deny permission " +
                          found->identifier);
      }
      for (const auto& command : found->allowed_commands) {
        auto& windows = granted[command];
        windows.insert(capability.windows.begin(), capability.windows.end());
      }
    }
  }
  std::vector<CommandGrant> table;
  table.reserve(granted.size());
  for (auto& [command, windows] : granted) {
    table.push_back({command, std::vector<std::string>(windows.begin(), windows.end())});
  }
  return table;
}

const std::vector<CommandGrant>& resolved_command_table() {
  // If resolving failed, the table would be empty and check_command would refuse every call.
  static const std::vector<CommandGrant> table = [] {
    auto resolved = resolve_command_table(capabilities());
    // The capabilities are fixed data of this program; a test proves they resolve.
    return resolved ? std::move(*resolved) : std::vector<CommandGrant>{};
  }();
  return table;
}

std::string command_not_allowed_text(std::string_view command) {
  std::string text = "Command ";
  text += command;
  text += " not allowed by ACL";
  return text;
}

Expected<void, std::string> check_command(std::string_view command, std::string_view window_label,
                                          PageOrigin origin) {
  // A remote page skips the lookup and gets the same refusal text as an ungranted command.
  if (origin == PageOrigin::Local) {
    const auto& table = resolved_command_table();
    // The search gives the first entry not less than the name, so a name without an entry lands on
    // a later one or the end; hence the test for equality.
    const auto entry = std::lower_bound(table.begin(), table.end(), command,
                                        [](const CommandGrant& grant, std::string_view name) { return grant.command < name; });
    if (entry != table.end() && entry->command == command &&
        std::find(entry->windows.begin(), entry->windows.end(), window_label) != entry->windows.end()) {
      return {};
    }
  }
  return unexpected(command_not_allowed_text(command));
}

}  // namespace tavik::config
